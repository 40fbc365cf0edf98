/*
 * Turns stored question types into the two response types and the scale flag, picks out a
 * template's closed questions in a fixed order, and writes model values as debug text. An unknown
 * type text is not an error: it counts as closed and not as a scale.
 */
#include "features/survey_results/domain/ResultsModel.h"

#include <QDebug>

#include <algorithm>

namespace veskar::results {

QuestionResponseType responseTypeOf(const QString& storedType)
{
    // The match is exact and case-sensitive, so "openanswer" counts as closed.
    return storedType == QLatin1String("openAnswer") ? QuestionResponseType::open : QuestionResponseType::closed;
}

bool isNumericScaleType(const QString& storedType)
{
    return storedType == QLatin1String("multiNumeric");
}

// Builds a sorted copy and leaves the template's own list as it was.
QList<Question> Template::closedQuestionsInOrder() const
{
    QList<Question> closed;
    for (const Question& question : questions) {
        if (question.responseType == QuestionResponseType::closed)
            closed.append(question);
    }
    // Question numbers may repeat, so the uid breaks ties and the order does not depend on how the
    // questions were loaded.
    std::stable_sort(closed.begin(), closed.end(), [](const Question& a, const Question& b) {
        if (a.questionNumber != b.questionNumber)
            return a.questionNumber < b.questionNumber;
        return a.uid < b.uid; // QString compares UTF-16 code units
    });
    return closed;
}

QDebug operator<<(QDebug out, QuestionResponseType type)
{
    // Restores the caller's spacing and quoting settings when the operator returns.
    QDebugStateSaver saver(out);
    out.nospace().noquote() << (type == QuestionResponseType::open ? "QuestionResponseType.open"
                                                                   : "QuestionResponseType.closed");
    return out;
}

QDebug operator<<(QDebug out, const TemplateScanCount& count)
{
    QDebugStateSaver saver(out);
    out.nospace().noquote() << "TemplateScanCount(templateUid: " << count.templateUid
                            << ", templateTitle: " << count.templateTitle << ", year: " << count.year
                            << ", quarter: " << count.quarter << ", scanCount: " << count.scanCount << ')';
    return out;
}

QDebug operator<<(QDebug out, const AnswerMarkCount& count)
{
    QDebugStateSaver saver(out);
    out.nospace().noquote() << "AnswerMarkCount(answerUid: " << count.answerUid
                            << ", answerContent: " << count.answerContent << ", count: " << count.count << ')';
    return out;
}

} // namespace veskar::results
