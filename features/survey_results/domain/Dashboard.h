#pragma once

// The results dashboard's values and the pure rules that build them.

#include "features/survey_results/domain/Periods.h"
#include "features/survey_results/domain/ResultsModel.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class QDebug;

namespace veskar::results {

struct SurveyItem
{
    QString id;
    QString shortUid;
    QString name;
    bool isActive = false;
    QDateTime createdAt;
    int questionCount = 0;
    int fillCount = 0;

    bool operator==(const SurveyItem&) const = default;
};

struct QuestionItem
{
    QString id;
    QString title;
    QuestionResponseType questionType = QuestionResponseType::closed;
    bool isNumericScale = false;

    bool operator==(const QuestionItem&) const = default;
};

struct SurveyResultsState
{
    QList<SurveyItem> surveys;
    std::optional<SurveyItem> selectedSurvey;
    QList<QuestionItem> questions;

    bool operator==(const SurveyResultsState&) const = default;
};

struct QuestionScore
{
    QString questionId;
    QString title;
    std::optional<double> average;
    double maxScale = 0.0;
    int responses = 0;

    bool operator==(const QuestionScore&) const = default;
};

/// Pages per template short uid that count for the period.
QHash<QString, int> fillCounts(const QList<ScanDate>& pages, const SummaryPeriod& period);

/// Newest first; keeps the previous selection by id, else the first survey with pages, else the first.
SurveyResultsState buildSurveyResults(const QList<Template>& templates, const QList<ScanDate>& pages,
                                      const SummaryPeriod& period, const std::optional<QString>& previousSelectedId);

/// All questions of the survey's template by number (open ones included); empty without a template.
QList<QuestionItem> questionItemsOf(const QList<Template>& templates, const std::optional<SurveyItem>& survey);

/// The score of one closed question from its marks (answers without an entry count 0).
QuestionScore scoreOf(const Question& question, const QList<AnswerMarkCount>& counts);

QDebug operator<<(QDebug out, const SurveyItem& item);
QDebug operator<<(QDebug out, const QuestionItem& item);
QDebug operator<<(QDebug out, const QuestionScore& score);
QDebug operator<<(QDebug out, const SurveyResultsState& state);

} // namespace veskar::results
