/*
 * Drives the editor state, its notifier, the autosave and the draft list against fake ports. Edits
 * go through the notifier; the tests then read its state, the drafts the fake repository recorded
 * and the list of notices. Saves are coroutines, so a test either waits for the task or runs the
 * event loop by hand, and the autosave delay is replaced by a callback that the test fires itself.
 * Notifiers and draft list share one repository, one notice list and one change hub, and through
 * that hub a save in the editor reaches the list.
 */
#include "features/creator/application/CreatingNotifier.h"
#include "features/creator/application/DraftList.h"

#include "fakes/FakeCreatorPorts.h"
#include "shared/notices/application/AppNotices.h"

#include <veskar/async/BlockingWait.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::creator;
using namespace veskar::creator::testing;
using async::blockingWait;

namespace {

// Hands the timeout callback to the test in place of waiting. The slot belongs to the test and
// must outlive the timer; a filled slot means that the timer is running.
class ManualTimer : public AutosaveTimer
{
public:
    explicit ManualTimer(std::function<void()>* slot)
        : m_slot(slot)
    {
    }
    // A second start overwrites the first callback, which is how a burst of edits ends in one
    // save. Calling the callback does not empty the slot, so a test clears it before asking
    // whether a later change starts the timer again.
    void start(std::chrono::milliseconds, std::function<void()> onTimeout) override { *m_slot = std::move(onTimeout); }
    void stop() override { *m_slot = nullptr; }

private:
    std::function<void()>* m_slot;
};

// Runs several rounds because a resumed coroutine can post further events that a single round
// might leave waiting.
void spin()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

class CreatingNotifierTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeDrafts> drafts = std::make_shared<FakeDrafts>();
    // The scheduler given here drops its callback, so nothing timed happens to a notice and the
    // size checks see what was raised.
    std::shared_ptr<notices::AppNotices> notices =
        std::make_shared<notices::AppNotices>([](std::chrono::milliseconds, std::function<void()>) {});
    std::shared_ptr<DraftsChangedHub> hub = std::make_shared<DraftsChangedHub>();
    std::shared_ptr<CreatingNotifier> notifier = std::make_shared<CreatingNotifier>(drafts, notices, hub);
    // Reads through the notifier on every call, so none of these helpers may be used once a test
    // has reset it.
    const CreationPanelState& state() const { return notifier->state(); }
    // Finds the question standing at that index now. A test that moves or removes questions copies
    // the uids first.
    QString uid(int i) const { return state().questions.at(i).uid; }
    QStringList texts(int i) const
    {
        QStringList out;
        for (const auto& a : state().questions.at(i).answers)
            out << a.text;
        return out;
    }
    QList<int> positions() const
    {
        QList<int> out;
        for (const auto& q : state().questions)
            out << q.position;
        return out;
    }
};

} // namespace

TEST(EditingModelTest, PristineReadyAndRange)
{
    CreationPanelState fresh;
    EXPECT_TRUE(fresh.isPristine());
    EXPECT_TRUE(fresh.withTitle("   ").isPristine());
    EXPECT_FALSE(fresh.withSurveyType(templates::SurveyType::linkedPages).isPristine());
    EXPECT_FALSE(fresh.withDraftUid(QStringLiteral("x")).isPristine());

    struct Case
    {
        const char* name;
        QuestionUi question;
        bool ready;
    };
    // Leaves the answer uid empty and gives all answers position 1, since readiness and range are
    // tested on the texts and codes. With codes set, each answer gets code 1.
    auto answers = [](QStringList texts, bool codes = false) {
        QList<AnswerUi> out;
        for (const auto& t : texts)
            out << AnswerUi{QString(), 1, t, codes ? std::optional<int>(1) : std::nullopt};
        return out;
    };
    // "ab " has three characters but only two without the trailing space, so readiness counts
    // trimmed text. The row with a missing code joins one coded answer with one uncoded, which
    // shows that a single gap is enough to fail. An open question is ready with no answers.
    const Case cases[] = {
        {"two letters and a blank", {"u", 1, "ab ", QuestionType::open, AnswerLayout::vertical, {}}, false},
        {"open with three letters", {"u", 1, "abc", QuestionType::open, AnswerLayout::vertical, {}}, true},
        {"blank second answer",
         {"u", 1, "abc", QuestionType::multiNumeric, AnswerLayout::vertical, answers({"1", " "})},
         false},
        {"a code missing",
         {"u", 1, "abc", QuestionType::multiLabelWithCode, AnswerLayout::vertical,
          answers({"Tak", "Nie"}, true).mid(0, 1) + answers({"Nie"})},
         false},
        {"scale 1 to 5",
         {"u", 1, "abc", QuestionType::multiNumeric, AnswerLayout::vertical, answers({"1", "2", "3", "4", "5"})},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.question.isReady(), c.ready);
    }

    // A range exists only for two or more consecutive whole numbers: -2, -1, 0 gives -2 to 0,
    // while the gap in 1, 2, 4 and the single 7 give none.
    struct RangeCase
    {
        QStringList texts;
        std::optional<std::pair<int, int>> range;
    };
    const RangeCase ranges[] = {{{"1", "2", "3", "4", "5"}, std::pair{1, 5}},
                                {{"-2", "-1", "0"}, std::pair{-2, 0}},
                                {{"1", "2", "4"}, std::nullopt},
                                {{"Tak", "Nie"}, std::nullopt},
                                {{"7"}, std::nullopt}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.texts.join(',').toStdString());
        EXPECT_EQ((QuestionUi{"u", 1, "abc", QuestionType::multiNumeric, AnswerLayout::vertical, answers(r.texts)}
                       .numericRange()),
                  r.range);
    }

    // Equal values in different list objects are equal and hash alike; an explicit none clears.
    CreationPanelState a =
        fresh.withQuestions({{"q", 1, "t", QuestionType::open, AnswerLayout::vertical, answers({"x"})}});
    CreationPanelState b =
        fresh.withQuestions({{"q", 1, "t", QuestionType::open, AnswerLayout::vertical, answers({"x"})}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_FALSE(a.withDraftUid(QStringLiteral("d")).withDraftUid(std::nullopt).draftUid.has_value());
    EXPECT_TRUE(toString(a.questions[0])
                    .startsWith("QuestionUi(uid: q, position: 1, text: t, type: QuestionType.open, "
                                "answerLayout: AnswerLayout.vertical, answers: [AnswerUi(uid: "));
}

TEST_F(CreatingNotifierTest, AddingAndChangingQuestions)
{
    // Validating the empty form turns the error display on, so the check below proves that adding
    // a question turns it off again.
    notifier->triggerValidation();
    notifier->addQuestion(QuestionType::multiLabelWithCode);
    EXPECT_EQ(texts(0), (QStringList{"Tak", "Nie"}));
    EXPECT_EQ(state().questions[0].answers[0].code, 1);
    EXPECT_EQ(state().questions[0].answers[1].code, 0);
    EXPECT_EQ(state().activeQuestionUid, uid(0));
    EXPECT_FALSE(state().showValidationErrors);

    notifier->updateAnswer(uid(0), state().questions[0].answers[0].uid, QStringLiteral("Jasne"));
    notifier->updateQuestion(uid(0), QStringLiteral("Nowy"), QuestionType::multiLabelWithCode,
                             AnswerLayout::horizontal);
    EXPECT_EQ(texts(0), (QStringList{"Jasne", "Nie"})); // same type keeps edited answers
    // The new type replaces the edited answers with its default scale, while the omitted layout
    // stays horizontal from the call before.
    notifier->updateQuestion(uid(0), std::nullopt, QuestionType::multiNumeric);
    EXPECT_EQ(texts(0), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(state().questions[0].answerLayout, AnswerLayout::horizontal);

    // count is the number of answers afterwards, not the number asked for. The rows share one
    // question and depend on their order: 1 to 62 is stored, then 63 values, equal bounds and
    // reversed bounds are refused and leave those 62, and -3 to 3 stores seven.
    struct Range
    {
        int lower, upper;
        int count;
    };
    for (const Range r : {Range{1, 62, 62}, Range{1, 63, 62}, Range{5, 5, 62}, Range{6, 2, 62}, Range{-3, 3, 7}}) {
        notifier->setNumericRange(uid(0), r.lower, r.upper);
        EXPECT_EQ(state().questions[0].answers.size(), r.count) << r.lower << ".." << r.upper;
    }
    EXPECT_EQ(texts(0).first(), QStringLiteral("-3"));
    notifier->addQuestion(QuestionType::open);
    // A range has no meaning for an open question, so the call must leave its answers empty.
    notifier->setNumericRange(uid(1), 1, 3);
    EXPECT_TRUE(state().questions[1].answers.isEmpty());
}

TEST_F(CreatingNotifierTest, AnswersKeepTheirPositions)
{
    notifier->addQuestion(QuestionType::multiLabelWithCode);
    const QString q = uid(0);
    // The question starts with two answers, the least it may have, so this removal is refused.
    notifier->removeAnswer(q, state().questions[0].answers[0].uid);
    EXPECT_EQ(state().questions[0].answers.size(), 2);
    notifier->addAnswer(q);
    // Removing the middle one of three leaves positions 1 and 3: the remaining answers are not
    // renumbered.
    notifier->removeAnswer(q, state().questions[0].answers[1].uid);
    EXPECT_EQ(state().questions[0].answers[0].position, 1);
    EXPECT_EQ(state().questions[0].answers[1].position, 3);
    // Two answers remain, so the new one gets position 3 although its neighbour already has 3.
    // Positions can repeat; only the uid identifies an answer.
    notifier->addAnswer(q);
    EXPECT_EQ(state().questions[0].answers[2].position, 3);
}

TEST_F(CreatingNotifierTest, MovingDuplicatingAndRemovingQuestions)
{
    for (int i = 0; i < 3; ++i)
        notifier->addQuestion(QuestionType::open);
    const QString first = uid(0), second = uid(1), third = uid(2);
    // Both moves would pass an end of the list, so nothing changes.
    notifier->moveQuestion(first, -1);
    notifier->moveQuestion(third, +1);
    EXPECT_EQ(uid(0), first);
    // A step that is too long stops at the end: first, second, third becomes second, third, first,
    // with positions counted again from 1. The move by -5 restores the old order in the same way.
    notifier->moveQuestion(first, +5);
    EXPECT_EQ(uid(2), first);
    EXPECT_EQ(positions(), (QList<int>{1, 2, 3}));
    notifier->moveQuestion(first, -5);

    // The copy goes directly after its source, at index 2, with its own uid, and becomes the
    // active question.
    notifier->duplicateQuestion(second);
    EXPECT_EQ(positions(), (QList<int>{1, 2, 3, 4}));
    EXPECT_NE(uid(2), second);
    EXPECT_EQ(state().activeQuestionUid, uid(2));
    notifier->removeQuestion(uid(2));
    // The active second of three: the former third becomes active.
    notifier->setActiveQuestion(second);
    notifier->removeQuestion(second);
    EXPECT_EQ(state().activeQuestionUid, third);
    notifier->removeQuestion(third); // active and last: the new last
    EXPECT_EQ(state().activeQuestionUid, first);
    notifier->addQuestion(QuestionType::open);
    notifier->setActiveQuestion(first);
    notifier->removeQuestion(uid(1)); // inactive: active stays
    EXPECT_EQ(state().activeQuestionUid, first);
    notifier->removeQuestion(first);
    EXPECT_FALSE(state().activeQuestionUid);
}

TEST_F(CreatingNotifierTest, ValidationMessages)
{
    auto form = notifier->validateForm();
    EXPECT_EQ(form.value("title").toString(), QStringLiteral("Tytuł jest wymagany"));
    EXPECT_EQ(form.value("noQuestions").toString(), QStringLiteral("Dodaj co najmniej jedno pytanie"));
    notifier->updateTitle(QStringLiteral("ab"));
    EXPECT_EQ(notifier->validateTitle(), QStringLiteral("Tytuł musi mieć co najmniej 3 znaki"));
    // Three spaces meet the minimum of three characters, so the title is measured untrimmed here,
    // although isPristine treats such a title as blank.
    notifier->updateTitle(QStringLiteral("   "));
    EXPECT_FALSE(notifier->validateTitle());

    notifier->addQuestion(QuestionType::multiLabelWithCode);
    const QString q = uid(0);
    const QString a = state().questions[0].answers[0].uid;
    notifier->updateAnswer(q, a, QString());
    notifier->updateAnswerCode(q, a, std::nullopt);
    notifier->removeAnswer(q, state().questions[0].answers[1].uid); // two answers: stays
    form = notifier->validateForm();
    // Messages are nested by question uid, then by field, and for answers once more by answer uid.
    const auto entry = form.value("questions").toMap().value(q).toMap();
    EXPECT_EQ(entry.value("text").toString(), QStringLiteral("Treść pytania jest wymagana"));
    EXPECT_EQ(entry.value("answerDetails").toMap().value(a).toString(), QStringLiteral("Odpowiedź nie może być pusta"));
    EXPECT_EQ(entry.value("answerCodeDetails").toMap().value(a).toString(), QStringLiteral("Kod jest wymagany"));
    EXPECT_FALSE(notifier->triggerValidation());
    EXPECT_TRUE(state().showValidationErrors);
    // An unknown uid is a caller's mistake and throws; it is not reported as a validation message.
    EXPECT_THROW((void)notifier->validateQuestionText(QStringLiteral("none")), std::logic_error);
    EXPECT_THROW((void)notifier->validateAnswerText(q, QStringLiteral("none")), std::logic_error);

    // These three repairs are enough: the title is still the three spaces and the second answer
    // kept its default text and code.
    notifier->updateQuestion(q, QStringLiteral("Czy?"));
    notifier->updateAnswer(q, a, QStringLiteral("Tak"));
    notifier->updateAnswerCode(q, a, 1);
    EXPECT_TRUE(notifier->triggerValidation());
}

TEST_F(CreatingNotifierTest, DraftSavesNamesSnapshotsAndOneNoticeForRepeatedFailures)
{
    // Having nothing to save counts as success, so true does not prove that a draft was written.
    EXPECT_TRUE(blockingWait(notifier->saveDraft()));
    EXPECT_TRUE(drafts->saved.isEmpty()); // pristine: nothing written

    notifier->addQuestion(QuestionType::open);
    ASSERT_TRUE(blockingWait(notifier->saveDraft()));
    ASSERT_EQ(drafts->saved.size(), 1);
    EXPECT_EQ(drafts->saved[0].name, QStringLiteral("Szkic bez nazwy"));
    EXPECT_TRUE(isCanonicalDraftUid(drafts->saved[0].uid));
    // The uid made by the first save goes into the state, so later saves replace the same draft
    // and do not add new ones.
    EXPECT_EQ(state().draftUid, drafts->saved[0].uid);
    EXPECT_TRUE(state().lastSavedAt);
    EXPECT_TRUE(blockingWait(notifier->saveDraft()));
    EXPECT_EQ(drafts->saved.size(), 1); // nothing new

    drafts->failSaves = true;
    for (int i = 0; i < 3; ++i) {
        // A new title in each round gives the save something to write, so the fake repository can
        // fail three times and still only one notice may remain.
        notifier->updateTitle(QStringLiteral("Ankieta %1").arg(i));
        EXPECT_FALSE(blockingWait(notifier->saveDraft()));
    }
    EXPECT_TRUE(state().draftSaveFailed);
    EXPECT_EQ(notices->state().size(), 1);
    drafts->failSaves = false;
    notifier->updateTitle(QStringLiteral("  Ankieta  "));
    ASSERT_TRUE(blockingWait(notifier->saveDraft()));
    EXPECT_FALSE(state().draftSaveFailed);
    EXPECT_EQ(drafts->saved.last().name, QStringLiteral("Ankieta"));
    EXPECT_EQ(drafts->saved.last().uid, drafts->saved.first().uid);

    // A restored draft is not written again until it changes.
    auto restored = std::make_shared<CreatingNotifier>(drafts, notices, hub);
    restored->restoreDraft(drafts->saved.last());
    EXPECT_EQ(restored->state().activeQuestionUid, restored->state().questions.first().uid);
    const auto before = drafts->saved.size();
    EXPECT_TRUE(blockingWait(restored->saveDraft()));
    EXPECT_EQ(drafts->saved.size(), before);
}

TEST_F(CreatingNotifierTest, AutosaveOncePerBurstAndNotForSelectionOrValidation)
{
    // Declared before the autosave so that it outlives the timer that writes through its address.
    std::function<void()> pending;
    DraftAutosave autosave(notifier, std::make_unique<ManualTimer>(&pending));
    // Creating the autosave already starts the timer, before any edit. Firing it on the pristine
    // form must write nothing.
    ASSERT_TRUE(pending);
    pending();
    spin();
    EXPECT_TRUE(drafts->saved.isEmpty()); // pristine

    pending = nullptr;
    for (const char* text : {"A", "An", "Ank"})
        notifier->updateTitle(QString::fromLatin1(text));
    ASSERT_TRUE(pending);
    pending();
    spin();
    ASSERT_EQ(drafts->saved.size(), 1);
    EXPECT_EQ(drafts->saved[0].title, QStringLiteral("Ank"));

    // Showing errors changes the state but not the draft's content, and neither does setting the
    // same title, so the timer must stay idle.
    pending = nullptr;
    notifier->triggerValidation();
    notifier->updateTitle(QStringLiteral("Ank")); // the same text
    EXPECT_FALSE(pending);
    notifier->addQuestion(QuestionType::open);
    pending = nullptr;
    notifier->setActiveQuestion(uid(0));
    EXPECT_FALSE(pending);
}

TEST_F(CreatingNotifierTest, ASaveAskedForDuringASaveFollowsItEvenAfterTheEditorIsGone)
{
    int reloads = 0;
    QObject::connect(hub.get(), &DraftsChangedHub::draftsChanged, [&reloads] { ++reloads; });
    notifier->updateTitle(QStringLiteral("Pierwsza"));
    // The closed gate holds the first save inside the repository. The title changes meanwhile and
    // the second request has to wait its turn, then write the newer title under the same uid.
    drafts->gate.m_open = false;
    auto running = notifier->saveDraft();
    notifier->updateTitle(QStringLiteral("Ostatnia"));
    auto followUp = notifier->saveDraft();
    // Drops the test's reference while both saves are unfinished; they must still complete without
    // it.
    notifier.reset(); // the creator page is left during the autosave
    drafts->gate.release();
    EXPECT_TRUE(blockingWait(std::move(running)));
    EXPECT_TRUE(blockingWait(std::move(followUp)));
    ASSERT_EQ(drafts->saved.size(), 2);
    EXPECT_EQ(drafts->saved[1].title, QStringLiteral("Ostatnia"));
    EXPECT_EQ(drafts->saved[1].uid, drafts->saved[0].uid);
    EXPECT_EQ(reloads, 2);
}

TEST_F(CreatingNotifierTest, DraftListReloadsAfterChangesAndShowsFailures)
{
    // Creating the list already starts the first fetch, which ends once the event loop runs.
    DraftList list(drafts, notices, hub);
    spin();
    EXPECT_FALSE(list.state().loading);
    EXPECT_EQ(drafts->fetches, 1);
    EXPECT_TRUE(blockingWait(list.remove(QStringLiteral("11111111-2222-4333-8444-555555555555"))));
    spin();
    EXPECT_EQ(drafts->fetches, 2);
    drafts->failRename = true;
    EXPECT_FALSE(blockingWait(list.rename(QStringLiteral("11111111-2222-4333-8444-555555555555"), "x")));
    spin();
    EXPECT_EQ(drafts->fetches, 2); // not reloaded on failure
    EXPECT_EQ(notices->state().size(), 1);
    notifier->updateTitle(QStringLiteral("Nowa"));
    ASSERT_TRUE(blockingWait(notifier->saveDraft()));
    spin();
    EXPECT_EQ(drafts->fetches, 3); // a saved draft reaches the list
}
