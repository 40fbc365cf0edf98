#pragma once

// State holders of the results dashboard and its shared data. Dependent holders follow the holders
// they depend on through their changed() signals and rebuild in place, so a reload keeps the user's
// selection and the previous data stays on screen while the new one loads.

#include "features/survey_results/application/ResultsRepositories.h"
#include "features/survey_results/domain/ChartModel.h"
#include "features/survey_results/domain/Dashboard.h"
#include "features/survey_results/domain/Periods.h"

#include <veskar/di/AsyncNotifier.h>

#include <functional>
#include <memory>
#include <optional>

namespace veskar::results {

/// Turns a Result into a value for AsyncNotifier: an Err is thrown as its AppError.
template<typename T>
T valueOrThrow(Result<T> result)
{
    if (!result)
        result.error()->raise();
    return std::move(result).value();
}

using FailureReporter = std::function<void(std::exception_ptr)>;

/// All templates of the user, with questions and answers.
class TemplatesNotifier : public di::AsyncNotifier<QList<Template>>
{
    Q_OBJECT
public:
    TemplatesNotifier(std::shared_ptr<TemplateRepository> repository, FailureReporter report = {});
    void reload();

private:
    std::shared_ptr<TemplateRepository> m_repository;
};

/// The dates of all visible scanned pages.
class ScanDatesNotifier : public di::AsyncNotifier<QList<ScanDate>>
{
    Q_OBJECT
public:
    ScanDatesNotifier(std::shared_ptr<TemplateRepository> repository, FailureReporter report = {});
    void reload();

private:
    std::shared_ptr<TemplateRepository> m_repository;
};

/// Scanned pages per template and quarter.
class ScanCountsNotifier : public di::AsyncNotifier<QList<TemplateScanCount>>
{
    Q_OBJECT
public:
    ScanCountsNotifier(std::shared_ptr<TemplateRepository> repository, FailureReporter report = {});
    void reload();

private:
    std::shared_ptr<TemplateRepository> m_repository;
};

/// The quarters that have scans, from the scan counts.
class AvailablePeriodsNotifier : public di::AsyncNotifier<QList<TimePeriodWithCount>>
{
    Q_OBJECT
public:
    explicit AvailablePeriodsNotifier(std::shared_ptr<ScanCountsNotifier> counts);
    /// Loads the scan counts again (the period panel's retry).
    void retry();

private:
    void follow();
    std::shared_ptr<ScanCountsNotifier> m_counts;
};

/// The dashboard's applied period; starts as the whole period.
class SummaryPeriodNotifier : public QObject
{
    Q_OBJECT
public:
    const SummaryPeriod& state() const { return m_state; }
    void setPeriod(SummaryPeriod period);

signals:
    void changed();

private:
    SummaryPeriod m_state;
};

class SurveyResultsNotifier : public di::AsyncNotifier<SurveyResultsState>
{
    Q_OBJECT
public:
    SurveyResultsNotifier(std::shared_ptr<TemplatesNotifier> templates, std::shared_ptr<ScanDatesNotifier> scanDates,
                          std::shared_ptr<SummaryPeriodNotifier> period);

    /// Ignored while there is no data; fetches nothing.
    void selectSurvey(const SurveyItem& survey);
    /// "Spróbuj ponownie": loads a failed template or page-date list again, then rebuilds.
    void retry();

private:
    void rebuild();

    std::shared_ptr<TemplatesNotifier> m_templates;
    std::shared_ptr<ScanDatesNotifier> m_scanDates;
    std::shared_ptr<SummaryPeriodNotifier> m_period;
    std::optional<QString> m_selectedId;
};

/// Scores of one survey's closed questions in the applied period, in closedQuestionsInOrder.
class QuestionScoresNotifier : public di::AsyncNotifier<QList<QuestionScore>>
{
    Q_OBJECT
public:
    QuestionScoresNotifier(QString surveyId, std::shared_ptr<TemplatesNotifier> templates,
                           std::shared_ptr<SummaryPeriodNotifier> period,
                           std::shared_ptr<AnswerMarkCountRepository> marks);

private:
    void rebuild();
    static QCoro::Task<QList<QuestionScore>> compute(std::shared_ptr<AnswerMarkCountRepository> marks,
                                                     QList<Question> questions, MarkCountQuery query);

    QString m_surveyId;
    std::shared_ptr<TemplatesNotifier> m_templates;
    std::shared_ptr<SummaryPeriodNotifier> m_period;
    std::shared_ptr<AnswerMarkCountRepository> m_marks;
};

/// One question's text and kind, looked up in the template list and kept current as it changes.
class QuestionInfoNotifier : public QObject
{
    Q_OBJECT
public:
    QuestionInfoNotifier(QString templateShortUid, QString questionUid, std::shared_ptr<TemplatesNotifier> templates);

    /// None while the templates load, after they failed, or when they lack the question.
    const std::optional<QuestionInfo>& state() const { return m_info; }
    /// No info will come without a reload: the template list failed or has no such question.
    bool isUnresolved() const { return m_unresolved; }
    /// Loads the template list again.
    void retry();

signals:
    void changed();

private:
    void follow();

    QString m_shortUid;
    QString m_questionUid;
    std::shared_ptr<TemplatesNotifier> m_templates;
    std::optional<QuestionInfo> m_info;
    bool m_unresolved = false;
};

/// The units of one template as filter items (without the all-units item).
class JosOptionsNotifier : public di::AsyncNotifier<QList<JosFilterItem>>
{
    Q_OBJECT
public:
    JosOptionsNotifier(QString templateShortUid, std::shared_ptr<TemplateRepository> repository,
                       FailureReporter report = {});
    void reload();
    static QCoro::Task<QList<JosFilterItem>> fetch(std::shared_ptr<TemplateRepository> repository,
                                                   QString templateShortUid);

private:
    QString m_shortUid;
    std::shared_ptr<TemplateRepository> m_repository;
};

} // namespace veskar::results
