/*
 * Turns the editor's hand-over into the content that gets published, giving each answer a numeric
 * value chosen by its question's type. Question and answer order is kept, and the first bad answer
 * aborts the whole conversion with an exception.
 */
#include "features/creator/application/TemplateDraftMapper.h"

#include <stdexcept>

namespace veskar::creator {

namespace {

double numericValue(const QString& text)
{
    // Whole numbers are tried first, then decimals: "7" gives 7.0 at once, "1.5" fails as an
    // integer and gives 1.5, "1,5" fails both and throws.
    bool ok = false;
    const qlonglong whole = text.toLongLong(&ok, 10);
    if (ok)
        return static_cast<double>(whole);
    const double decimal = text.toDouble(&ok); // C locale: a dot, never the user's comma
    if (!ok)
        throw std::invalid_argument("Invalid number format: " + text.toStdString());
    return decimal;
}

QList<Answer> answersOf(const DraftQuestionInput& question)
{
    QList<Answer> answers;
    switch (question.type) {
    case QuestionType::open:
        // Answers entered for an open question are ignored; it gets one fixed answer with the
        // value -1.
        answers.append(Answer{QString::fromLatin1(kOpenQuestionAnswerText), -1});
        break;
    case QuestionType::multiLabelWithCode:
        for (const auto& answer : question.answers) {
            if (!answer.code)
                throw std::invalid_argument("A coded answer has no code");
            answers.append(Answer{answer.text, static_cast<double>(*answer.code)});
        }
        break;
    case QuestionType::multiNumeric:
        for (const auto& answer : question.answers)
            answers.append(Answer{answer.text, numericValue(answer.text)});
        break;
    }
    return answers;
}

} // namespace

TemplateContent TemplateDraftMapper::toTemplateContent(const TemplateDraft& draft)
{
    TemplateContent content{draft.title, draft.description, draft.surveyType, {}};
    for (const auto& question : draft.questions)
        content.questions.append(Question{question.type, question.answerLayout, question.text, answersOf(question)});
    return content;
}

} // namespace veskar::creator
