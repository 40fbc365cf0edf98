/*
 * Holds the survey being edited and turns user actions into new states. Question edits copy the
 * list, change the copy and pass it to setState, the one place that writes m_state, counts content
 * revisions and emits the signals. Questions and answers are found by uid; an edit aimed at an
 * unknown question is dropped, while the validators throw for it. Saving goes through DraftSaver,
 * which gets the state and a guarded pointer to this holder, and the outcome comes back through
 * applySaved or applySaveFailed.
 */
#include "features/creator/application/CreatingNotifier.h"

#include "features/creator/application/CreateTemplate.h"
#include "features/creator/application/DraftSaver.h"
#include "features/creator/domain/DraftMappers.h"
#include "core/Utils.h"

#include <QVariantMap>

#include <algorithm>
#include <stdexcept>

namespace veskar::creator {

namespace {

// Shared by the title and question text rules. The empty case is tested first so that it gets its
// own message; \"ab\" is too short and \"abc\" passes. Spaces count, since the text is not
// trimmed.
std::optional<QString> lengthRule(const QString& text, const QString& empty, const QString& tooShort)
{
    if (text.isEmpty())
        return empty;
    if (text.size() < 3)
        return tooShort;
    return std::nullopt;
}

// Positions count from one and must follow the list order, so edits that insert, move or remove a
// question pass their list through here before storing it.
QList<QuestionUi> renumbered(QList<QuestionUi> questions)
{
    for (qsizetype i = 0; i < questions.size(); ++i)
        questions[i].position = static_cast<int>(i + 1);
    return questions;
}

// Returns -1 for an unknown uid, which callers must test before indexing.
qsizetype indexOf(const QList<QuestionUi>& questions, const QString& q)
{
    const auto found =
        std::find_if(questions.begin(), questions.end(), [&q](const QuestionUi& x) { return x.uid == q; });
    return found == questions.end() ? -1 : found - questions.begin();
}

} // namespace

// Both bounds are included: -1 to 1 gives the texts \"-1\", \"0\" and \"1\" at positions 1 to 3. A
// lower bound above the upper one gives an empty list.
QList<AnswerUi> numericRangeAnswers(int lower, int upper)
{
    QList<AnswerUi> answers;
    for (int value = lower, position = 1; value <= upper; ++value, ++position)
        answers.append(AnswerUi::create(position, QString::number(value)));
    return answers;
}

QList<AnswerUi> defaultAnswers(QuestionType type)
{
    switch (type) {
    case QuestionType::open:
        return {};
    case QuestionType::multiNumeric:
        return numericRangeAnswers(1, 5);
    case QuestionType::multiLabelWithCode:
        // The third argument is the answer's code, which validateAnswerCode requires for this
        // type; the defaults therefore start out with valid codes, 1 and 0.
        return {AnswerUi::create(1, QStringLiteral("Tak"), 1), AnswerUi::create(2, QStringLiteral("Nie"), 0)};
    }
    return {};
}

// The three dependencies go straight to the saver; this class keeps no reference to them itself.
CreatingNotifier::CreatingNotifier(std::shared_ptr<SavedDraftRepository> drafts,
                                   std::shared_ptr<notices::AppNotices> notices, std::shared_ptr<DraftsChangedHub> hub,
                                   QObject* parent)
    : QObject(parent)
    , m_saver(std::make_shared<DraftSaver>(std::move(drafts), std::move(notices), std::move(hub)))
{
}

CreatingNotifier::~CreatingNotifier() = default;

// Callers set questionsReplaced when they supply a new question list, because the lists are not
// compared here to detect a content edit. Changes to the selection, the validation flag or the
// save status leave it false and so do not count as content.
void CreatingNotifier::setState(CreationPanelState next, bool questionsReplaced)
{
    // Both comparisons need the old state, so they must come before m_state is overwritten.
    const bool contentChanged = questionsReplaced || next.title != m_state.title
                                || next.description != m_state.description || next.surveyType != m_state.surveyType;
    const bool differs = !(next == m_state);
    m_state = std::move(next);
    // The revision rises before either signal, so a slot that reads contentRevision() sees the new
    // number.
    if (contentChanged)
        ++m_contentRevision;
    if (differs)
        emit changed();
    // Independent of changed(): retyping an answer's existing text leaves the state equal, yet the
    // list was replaced, so this signal still goes out.
    if (contentChanged)
        emit contentEdited();
}

// The callback receives the old question and returns its replacement, so m_state stays untouched
// until setState stores the whole new list.
void CreatingNotifier::editQuestion(const QString& q, const std::function<QuestionUi(const QuestionUi&)>& edit)
{
    const auto index = indexOf(m_state.questions, q);
    if (index < 0)
        return;
    auto questions = m_state.questions;
    questions[index] = edit(questions[index]);
    setState(m_state.withQuestions(std::move(questions)), true);
}

void CreatingNotifier::updateTitle(const QString& text)
{
    setState(m_state.withTitle(text));
}

void CreatingNotifier::updateDescription(const QString& text)
{
    setState(m_state.withDescription(text));
}

void CreatingNotifier::updateSurveyType(templates::SurveyType type)
{
    setState(m_state.withSurveyType(type));
}

void CreatingNotifier::addQuestion(QuestionType type)
{
    // The new question goes to the end, so with three questions present it gets position 4 and no
    // renumbering is needed.
    QuestionUi question{
        generateUuid(),      static_cast<int>(m_state.questions.size() + 1), QString(), type, AnswerLayout::vertical,
        defaultAnswers(type)};
    auto questions = m_state.questions;
    questions.append(question);
    // The new question becomes the active one. Its text is still empty, so the validation messages
    // are hidden again instead of greeting the user with an error.
    setState(
        m_state.withQuestions(std::move(questions)).withActiveQuestionUid(question.uid).withShowValidationErrors(false),
        true);
}

void CreatingNotifier::updateQuestion(const QString& q, std::optional<QString> text, std::optional<QuestionType> type,
                                      std::optional<AnswerLayout> answerLayout)
{
    editQuestion(q, [&](const QuestionUi& old) {
        auto next = old;
        if (text)
            next.text = *text;
        if (answerLayout)
            next.answerLayout = *answerLayout;
        // Default answers replace the old ones only on a real change of type; passing the current
        // type again keeps what the user entered.
        if (type && *type != old.type) {
            next.type = *type;
            next.answers = defaultAnswers(*type);
        }
        return next;
    });
}

void CreatingNotifier::duplicateQuestion(const QString& q)
{
    const auto index = indexOf(m_state.questions, q);
    if (index < 0)
        return;
    auto copy = m_state.questions[index].withUid(generateUuid());
    // Only the uid is taken from the freshly created answer; text and code stay as copied. Without
    // this the original and the copy would share answer uids.
    for (auto& answer : copy.answers)
        answer.uid = AnswerUi::create(answer.position, {}).uid;
    auto questions = m_state.questions;
    questions.insert(index + 1, copy);
    setState(m_state.withQuestions(renumbered(std::move(questions)))
                 .withActiveQuestionUid(copy.uid)
                 .withShowValidationErrors(false),
             true);
}

void CreatingNotifier::moveQuestion(const QString& q, int offset)
{
    const auto index = indexOf(m_state.questions, q);
    const auto count = m_state.questions.size();
    if (index < 0 || count <= 1)
        return;
    // A target beyond either end is pulled back: from index 1 of four questions, an offset of 5
    // gives 6, clamped to 3. At the first question an offset of -1 gives 0 again, and the call
    // ends without counting as an edit.
    const auto target = std::clamp<qsizetype>(index + offset, 0, count - 1);
    if (target == index)
        return;
    auto questions = m_state.questions;
    questions.move(index, target);
    setState(m_state.withQuestions(renumbered(std::move(questions))), true);
}

void CreatingNotifier::removeQuestion(const QString& q)
{
    const auto index = indexOf(m_state.questions, q);
    if (index < 0)
        return;
    auto questions = m_state.questions;
    questions.remove(index);
    auto active = m_state.activeQuestionUid;
    // The selection passes to the question that slid into the gap, or to the new last one.
    // Removing index 2 of three leaves two, so min(2, 1) picks index 1. The size must be read
    // after the removal. If another question was active, it stays active.
    if (active == q)
        active = questions.isEmpty() ? std::nullopt
                                     : std::optional<QString>(questions[std::min(index, questions.size() - 1)].uid);
    setState(m_state.withQuestions(renumbered(std::move(questions))).withActiveQuestionUid(active), true);
}

void CreatingNotifier::setActiveQuestion(const QString& q)
{
    // The uid is checked so that the selection cannot point at a question that is not in the list.
    if (m_state.activeQuestionUid == q || indexOf(m_state.questions, q) < 0)
        return;
    setState(m_state.withActiveQuestionUid(q));
}

void CreatingNotifier::addAnswer(const QString& q)
{
    editQuestion(q, [](const QuestionUi& old) {
        auto answers = old.answers;
        answers.append(AnswerUi::create(static_cast<int>(answers.size() + 1), QString()));
        return old.withAnswers(std::move(answers));
    });
}

void CreatingNotifier::updateAnswer(const QString& q, const QString& a, const QString& text)
{
    editQuestion(q, [&](const QuestionUi& old) {
        auto answers = old.answers;
        for (auto& answer : answers) {
            if (answer.uid == a)
                answer.text = text;
        }
        return old.withAnswers(std::move(answers));
    });
}

void CreatingNotifier::updateAnswerCode(const QString& q, const QString& a, std::optional<int> code)
{
    editQuestion(q, [&](const QuestionUi& old) {
        auto answers = old.answers;
        for (auto& answer : answers) {
            if (answer.uid == a)
                answer.code = code;
        }
        return old.withAnswers(std::move(answers));
    });
}

void CreatingNotifier::removeAnswer(const QString& q, const QString& a)
{
    const auto index = indexOf(m_state.questions, q);
    // At two answers the call does nothing, which keeps the question at the minimum that
    // validateQuestionAnswers asks for.
    if (index < 0 || m_state.questions[index].answers.size() <= 2)
        return;
    editQuestion(q, [&](const QuestionUi& old) {
        auto answers = old.answers;
        answers.removeIf([&a](const AnswerUi& answer) { return answer.uid == a; });
        return old.withAnswers(std::move(answers));
    });
}

void CreatingNotifier::setNumericRange(const QString& q, int lower, int upper)
{
    // A refused range leaves the old answers in place. The lower bound must be below the upper, so
    // at least two answers result; 1 to 62 gives 62 and is accepted, 0 to 62 gives 63 and is not.
    // The width is computed in 64 bits because the difference of two ints can overflow an int.
    const auto index = indexOf(m_state.questions, q);
    if (index < 0 || m_state.questions[index].type != QuestionType::multiNumeric || lower >= upper
        || static_cast<qint64>(upper) - lower + 1 > kMaxAnswersPerQuestion)
        return;
    editQuestion(q, [&](const QuestionUi& old) { return old.withAnswers(numericRangeAnswers(lower, upper)); });
}

// The reference points into m_state, so it must not be kept across an edit, which replaces the
// state.
const QuestionUi& CreatingNotifier::question(const QString& q) const
{
    const auto index = indexOf(m_state.questions, q);
    if (index < 0)
        throw std::logic_error("Question not found");
    return m_state.questions[index];
}

// An unknown question throws from question() before the answers are searched. The result is a
// reference into m_state as well, with the same short life.
const AnswerUi& CreatingNotifier::answer(const QString& q, const QString& a) const
{
    const auto& answers = question(q).answers;
    const auto found = std::find_if(answers.begin(), answers.end(), [&a](const AnswerUi& x) { return x.uid == a; });
    if (found == answers.end())
        throw std::logic_error("Answer not found");
    return *found;
}

std::optional<QString> CreatingNotifier::validateTitle() const
{
    return lengthRule(m_state.title, QStringLiteral("Tytuł jest wymagany"),
                      QStringLiteral("Tytuł musi mieć co najmniej 3 znaki"));
}

std::optional<QString> CreatingNotifier::validateQuestionText(const QString& q) const
{
    return lengthRule(question(q).text, QStringLiteral("Treść pytania jest wymagana"),
                      QStringLiteral("Pytanie musi mieć co najmniej 3 znaki"));
}

std::optional<QString> CreatingNotifier::validateQuestionAnswers(const QString& q) const
{
    const auto& item = question(q);
    // Open questions are exempt, since they start with no answers by default.
    if (item.type != QuestionType::open && item.answers.size() < 2)
        return QStringLiteral("Pytanie musi mieć co najmniej dwie odpowiedzi");
    return std::nullopt;
}

std::optional<QString> CreatingNotifier::validateAnswerText(const QString& q, const QString& a) const
{
    if (answer(q, a).text.isEmpty())
        return QStringLiteral("Odpowiedź nie może być pusta");
    return std::nullopt;
}

std::optional<QString> CreatingNotifier::validateAnswerCode(const QString& q, const QString& a) const
{
    // Tests whether a code is present, not its value, so the default code 0 of \"Nie\" passes. For
    // other types the answer is not looked up at all.
    if (question(q).type == QuestionType::multiLabelWithCode && !answer(q, a).code)
        return QStringLiteral("Kod jest wymagany");
    return std::nullopt;
}

// Builds a nested map: form fields at the top, then one entry per faulty question uid, with answer
// messages under their own uids. Each level is inserted only if it holds something, so an empty
// result means a valid form, and isFormValid depends on that.
QVariantMap CreatingNotifier::validateForm() const
{
    // QVariantMap sorts its keys; the order of the messages lives in the state, and only emptiness is read.
    QVariantMap form;
    if (const auto message = validateTitle())
        form.insert(QStringLiteral("title"), *message);
    if (m_state.questions.isEmpty())
        form.insert(QStringLiteral("noQuestions"), QStringLiteral("Dodaj co najmniej jedno pytanie"));
    QVariantMap questions;
    for (const auto& item : m_state.questions) {
        QVariantMap entry;
        if (const auto message = validateQuestionText(item.uid))
            entry.insert(QStringLiteral("text"), *message);
        if (const auto message = validateQuestionAnswers(item.uid))
            entry.insert(QStringLiteral("answers"), *message);
        QVariantMap texts, codes;
        for (const auto& a : item.answers) {
            if (const auto message = validateAnswerText(item.uid, a.uid))
                texts.insert(a.uid, *message);
            if (const auto message = validateAnswerCode(item.uid, a.uid))
                codes.insert(a.uid, *message);
        }
        if (!texts.isEmpty())
            entry.insert(QStringLiteral("answerDetails"), texts);
        if (!codes.isEmpty())
            entry.insert(QStringLiteral("answerCodeDetails"), codes);
        if (!entry.isEmpty())
            questions.insert(item.uid, entry);
    }
    if (!questions.isEmpty())
        form.insert(QStringLiteral("questions"), questions);
    return form;
}

bool CreatingNotifier::isFormValid() const
{
    return validateForm().isEmpty();
}

bool CreatingNotifier::triggerValidation()
{
    // Setting the flag is no content edit, so the revision stays as it is. The flag remains set
    // until a question is added or duplicated, or a draft is restored.
    setState(m_state.withShowValidationErrors(true));
    return isFormValid();
}

QCoro::Task<Result<>> CreatingNotifier::saveDraft()
{
    // The QPointer turns null when this holder is destroyed, so a save that outlasts the editor
    // can tell that there is nobody left to report to.
    return m_saver->save(m_state, QPointer<CreatingNotifier>(this));
}

void CreatingNotifier::restoreDraft(const SavedDraft& draft)
{
    auto next = SavedDraftToStateMapper::toCreationPanelState(draft);
    next.activeQuestionUid =
        next.questions.isEmpty() ? std::nullopt : std::optional<QString>(next.questions.first().uid);
    // The saver must be told before the next line moves the state away, and also before
    // contentEdited() goes out to listeners.
    m_saver->restored(next);
    setState(std::move(next), true);
}

void CreatingNotifier::applySaved(const QString& uid, const LocalTimestamp& savedAt)
{
    // Touches the draft uid, time and failure flag but no content, so contentEdited() is not
    // emitted and a finished save does not look like a new edit.
    setState(m_state.withDraftUid(uid).withLastSavedAt(savedAt).withDraftSaveFailed(false));
}

void CreatingNotifier::applySaveFailed()
{
    // The flag stays until a later save succeeds and applySaved clears it, or another draft is
    // restored.
    setState(m_state.withDraftSaveFailed(true));
}

} // namespace veskar::creator
