/*
 * Converts question types and answer layouts to text and back. The plain names are one spelling
 * for both directions, so what a name function writes its FromName partner reads back. The backend
 * text and the toString forms are built on those names and are for output.
 */
#include "features/creator/domain/QuestionKinds.h"

namespace veskar::creator {

QString questionTypeName(QuestionType type)
{
    switch (type) {
    case QuestionType::open:
        return QStringLiteral("open");
    case QuestionType::multiNumeric:
        return QStringLiteral("multiNumeric");
    case QuestionType::multiLabelWithCode:
        return QStringLiteral("multiLabelWithCode");
    }
    return {};
}

std::optional<QuestionType> questionTypeFromName(const QString& name)
{
    // Compares against questionTypeName itself, so the spellings live in one place. A new
    // enumerator must join this list too, or its name reads back as nullopt.
    for (const auto type : {QuestionType::open, QuestionType::multiNumeric, QuestionType::multiLabelWithCode}) {
        if (questionTypeName(type) == name)
            return type;
    }
    return std::nullopt;
}

QString questionTypeBackendText(QuestionType type)
{
    return type == QuestionType::open ? QStringLiteral("openAnswer") : questionTypeName(type);
}

QString answerLayoutName(AnswerLayout layout)
{
    return layout == AnswerLayout::horizontal ? QStringLiteral("horizontal") : QStringLiteral("vertical");
}

std::optional<AnswerLayout> answerLayoutFromName(const QString& name)
{
    if (name == QLatin1String("vertical"))
        return AnswerLayout::vertical;
    if (name == QLatin1String("horizontal"))
        return AnswerLayout::horizontal;
    return std::nullopt;
}

QString toString(QuestionType type)
{
    return QStringLiteral("QuestionType.") + questionTypeName(type);
}

QString toString(AnswerLayout layout)
{
    return QStringLiteral("AnswerLayout.") + answerLayoutName(layout);
}

} // namespace veskar::creator
