/*
 * Answers questions about the editor's values, gives them hashes and debug texts, and copies a
 * finished state into a TemplateDraft. Nothing here changes its input. The checks, hashes and
 * texts work from the inside out: the panel state relies on its questions, and those on their
 * answers. Drafts are built the same way, question by question and answer by answer.
 */
#include "features/creator/domain/CreationPanelState.h"

#include "core/Utils.h"

#include <QHashFunctions>
#include <QStringList>

namespace veskar::creator {

namespace {

QString optionalText(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("null");
}

template<typename T>
QString listText(const QList<T>& values)
{
    QStringList parts;
    for (const auto& value : values)
        parts << toString(value);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

bool parseWholeNumber(const QString& text, int& out)
{
    bool ok = false;
    out = text.toInt(&ok, 10);
    return ok;
}

} // namespace

// The uid is new on each call, so two answers created from the same arguments do not compare
// equal.
AnswerUi AnswerUi::create(int position, QString text, std::optional<int> code)
{
    return AnswerUi{generateUuid(), position, std::move(text), code};
}

// An open question needs only a text of three characters after trimming: " ab " is too short. The
// other types also need two answers, none of them blank, and coded answers need a code each.
bool QuestionUi::isReady() const
{
    if (text.trimmed().size() < 3)
        return false;
    if (type == QuestionType::open)
        return true;
    if (answers.size() < 2)
        return false;
    for (const auto& answer : answers) {
        if (answer.text.trimmed().isEmpty())
            return false;
    }
    if (type == QuestionType::multiLabelWithCode) {
        for (const auto& answer : answers) {
            if (!answer.code)
                return false;
        }
    }
    return true;
}

// Looks at the answer texts in list order, not at positions or codes. "3", "4", "5" gives (3, 5);
// "3", "5" fails at the second answer, where 4 is expected, and gives none.
std::optional<std::pair<int, int>> QuestionUi::numericRange() const
{
    if (answers.size() < 2)
        return std::nullopt;
    int first = 0;
    if (!parseWholeNumber(answers.first().text, first))
        return std::nullopt;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        int value = 0;
        if (!parseWholeNumber(answers[i].text, value) || value != first + i)
            return std::nullopt;
    }
    return std::pair{first, first + static_cast<int>(answers.size()) - 1};
}

bool CreationPanelState::isPristine() const
{
    // A title or description of spaces still counts as blank. The active question, the validation
    // flag and the save status are not looked at.
    return !draftUid && surveyType == templates::SurveyType::standard && title.trimmed().isEmpty()
           && description.trimmed().isEmpty() && questions.isEmpty();
}

int CreationPanelState::readyQuestionsCount() const
{
    int count = 0;
    for (const auto& question : questions)
        count += question.isReady() ? 1 : 0;
    return count;
}

size_t qHash(const AnswerUi& value, size_t seed)
{
    // Whether a code exists is hashed next to its value, so that no code and code 0 feed different
    // input to the hash.
    return qHashMulti(seed, value.uid, value.position, value.text, value.code.has_value(), value.code.value_or(0));
}

size_t qHash(const QuestionUi& value, size_t seed)
{
    seed = qHashMulti(seed, value.uid, value.position, value.text, static_cast<int>(value.type),
                      static_cast<int>(value.answerLayout));
    // Each answer's hash becomes the seed of the next, so the order of the answers affects the
    // result.
    for (const auto& answer : value.answers)
        seed = qHash(answer, seed);
    return seed;
}

size_t qHash(const CreationPanelState& value, size_t seed)
{
    seed = qHashMulti(seed, value.title, value.description, static_cast<int>(value.surveyType));
    for (const auto& question : value.questions)
        seed = qHash(question, seed);
    // LocalTimestamp compares by totalMicroseconds(), so the hash uses the same number; equal
    // states must give equal hashes.
    return qHashMulti(seed, value.activeQuestionUid.value_or(QString()), value.activeQuestionUid.has_value(),
                      value.showValidationErrors, value.draftUid.value_or(QString()), value.draftUid.has_value(),
                      value.lastSavedAt ? value.lastSavedAt->totalMicroseconds() : -1, value.draftSaveFailed);
}

QString toString(const AnswerUi& value)
{
    // All values go into one arg() call, which replaces the markers in a single pass. With chained
    // calls, a "%4" typed into the text would itself be replaced.
    return QStringLiteral("AnswerUi(uid: %1, position: %2, text: %3, code: %4)")
        .arg(value.uid, QString::number(value.position), value.text,
             value.code ? QString::number(*value.code) : QStringLiteral("null"));
}

QString toString(const QuestionUi& value)
{
    return QStringLiteral("QuestionUi(uid: %1, position: %2, text: %3, type: %4, answerLayout: %5, answers: %6)")
        .arg(value.uid, QString::number(value.position), value.text, toString(value.type), toString(value.answerLayout),
             listText(value.answers));
}

QString toString(const CreationPanelState& value)
{
    return QStringLiteral("CreationPanelState(title: %1, description: %2, surveyType: %3, questions: %4, "
                          "activeQuestionUid: %5, showValidationErrors: %6, draftUid: %7, lastSavedAt: %8, "
                          "draftSaveFailed: %9)")
        .arg(value.title, value.description, templates::toString(value.surveyType), listText(value.questions),
             optionalText(value.activeQuestionUid),
             value.showValidationErrors ? QStringLiteral("true") : QStringLiteral("false"),
             optionalText(value.draftUid), value.lastSavedAt ? value.lastSavedAt->toIsoText() : QStringLiteral("null"),
             value.draftSaveFailed ? QStringLiteral("true") : QStringLiteral("false"));
}

// Uids and positions are dropped here; from now on the list order alone places questions and
// answers.
DraftQuestionInput DraftQuestionInput::fromQuestionUi(const QuestionUi& question)
{
    DraftQuestionInput input{question.text, question.type, question.answerLayout, {}};
    for (const auto& answer : question.answers)
        input.answers.append(DraftAnswerInput::fromAnswerUi(answer));
    return input;
}

// Filled through a mutable pointer and returned as pointer to const, so receivers can share the
// object without changing it.
std::shared_ptr<const TemplateDraft> TemplateDraft::fromState(const CreationPanelState& state)
{
    auto draft = std::make_shared<TemplateDraft>();
    draft->title = state.title;
    draft->description = state.description;
    draft->surveyType = state.surveyType;
    for (const auto& question : state.questions)
        draft->questions.append(DraftQuestionInput::fromQuestionUi(question));
    draft->draftUid = state.draftUid;
    return draft;
}

} // namespace veskar::creator
