#pragma once

#include <QString>

#include <optional>

namespace veskar::creator {

/// The order is fixed: other code branches on it.
enum class QuestionType { open, multiNumeric, multiLabelWithCode };
enum class AnswerLayout { vertical, horizontal };

/// The value's own name ("open", "multiNumeric", "multiLabelWithCode"), as draft files store it.
QString questionTypeName(QuestionType type);
std::optional<QuestionType> questionTypeFromName(const QString& name);
/// What the backend stores: "openAnswer" for open, the name otherwise.
QString questionTypeBackendText(QuestionType type);

QString answerLayoutName(AnswerLayout layout);
std::optional<AnswerLayout> answerLayoutFromName(const QString& name);

/// "QuestionType.open", "AnswerLayout.vertical".
QString toString(QuestionType type);
QString toString(AnswerLayout layout);

} // namespace veskar::creator
