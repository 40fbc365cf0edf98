#pragma once

// What the form generator lays out and what it reports back, in creator terms.

#include "features/creator/domain/QuestionKinds.h"
#include "shared/templates/domain/TemplateBaseInfo.h"
#include "shared/templates/domain/TemplateQrPlacement.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace veskar::creator {

struct Answer
{
    QString text;     ///< markup
    double value = 0; ///< the answer's assigned value

    bool operator==(const Answer&) const = default;
};

/// The creator's question (the results model has its own).
struct Question
{
    QuestionType type = QuestionType::open;
    AnswerLayout answerLayout = AnswerLayout::vertical;
    QString text;          ///< markup
    QList<Answer> answers; ///< an open question carries exactly one, "OPEN-QUESTION" with value -1

    bool operator==(const Question&) const = default;
};

inline constexpr char kOpenQuestionAnswerText[] = "OPEN-QUESTION";

struct TemplateContent
{
    QString title;
    QString description;
    templates::SurveyType surveyType = templates::SurveyType::standard;
    QList<Question> questions;

    bool operator==(const TemplateContent&) const = default;
};

/// Edges of one answer field in pixels of the page rendered at 300 dpi, origin top-left, not rounded.
struct AnswerBox
{
    int pageIndex = 0;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    bool operator==(const AnswerBox&) const = default;
};

struct QuestionGeometry
{
    int questionIndex = 0;
    QList<AnswerBox> boxes; ///< in answer order

    bool operator==(const QuestionGeometry&) const = default;
};

struct GeneratedTemplate
{
    QByteArray pdfBytes;
    int pageCount = 0;
    QList<QuestionGeometry> geometries;                 ///< by ascending question index, questions with fields only
    QList<templates::TemplateQrPlacement> qrPlacements; ///< one per page

    bool operator==(const GeneratedTemplate&) const = default;
};

} // namespace veskar::creator
