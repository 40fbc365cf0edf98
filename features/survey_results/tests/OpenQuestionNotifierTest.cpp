/*
 * Runs the notifier for an open question's answer cards against a fake repository whose crop
 * loads, label writes and creations stay open until a test resolves them. Label changes show in
 * the state at once and are sent as writes, recorded in call order, so a test can let them succeed
 * or fail in any order. The checks centre on what a failure takes back: its own change and nothing
 * that was accepted or requested in the meantime. Crop loading is followed through the list of
 * started requests.
 */
#include "features/survey_results/application/OpenQuestionNotifier.h"

#include "features/survey_results/tests/fakes/FakeResultsRepositories.h"
#include "shared/notices/application/AppNotices.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::results;
using namespace veskar::results::testing;

namespace {

// Loading goes through several queued steps, so one pass is not enough; the fixed number keeps a
// stuck load from hanging the test.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The id is part of the bytes, so a test can tell that a crop reached its own card.
OpenAnswerCrop cropOf(const QString& id)
{
    return {"q", id, "p", QByteArray("png-") + id.toUtf8(), 1, 1};
}

class OpenQuestionNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Seven answers against a limit of four loads at once leave three waiting. Only c0 starts
        // with a label, t1.
        for (int i = 0; i < 7; ++i) {
            OpenAnswerOnScanRef ref;
            ref.questionUid = "q";
            ref.answerOnScanUid = QStringLiteral("c%1").arg(i);
            if (i == 0)
                ref.answerTags = {{"t1", "Pochwała"}};
            repo->refs << ref;
        }
        repo->tags = {{"t1", "Pochwała"}, {"t2", "Skarga"}};
        notifier = std::make_unique<OpenQuestionNotifier>("q", repo, notices);
        settle();
        ASSERT_TRUE(notifier->state().value());
    }

    const OpenQuestionState& state() const { return *notifier->state().value(); }

    std::shared_ptr<FakeOpenAnswerRepository> repo = std::make_shared<FakeOpenAnswerRepository>();
    std::shared_ptr<notices::AppNotices> notices = std::make_shared<notices::AppNotices>([](auto, auto) {});
    // Declared last so that it is destroyed before the repository and the notices it uses.
    std::unique_ptr<OpenQuestionNotifier> notifier;
};

} // namespace

TEST_F(OpenQuestionNotifierTest, CropsLoadFourAtATimeInOrderAndAVisibleCardGoesFirst)
{
    ASSERT_EQ(state().images.size(), 7);
    EXPECT_EQ(state().images[0].categoryIds, QSet<QString>{"t1"});
    ASSERT_EQ(repo->crops.size(), 4u);
    EXPECT_EQ(repo->crops[3].first, "c3");
    // c6 is last in line, behind c4 and c5, and moves to the front without starting yet, since all
    // four places are taken.
    notifier->prioritise("c6");
    repo->crops[1].second.resolve(cropOf("c1"));
    ASSERT_EQ(repo->crops.size(), 5u);
    EXPECT_EQ(repo->crops[4].first, "c6");
    // A failed load frees its place too, and the card becomes ready with empty bytes, so it does
    // not go on waiting.
    repo->crops[0].second.resolve(Err(serverError()));
    EXPECT_TRUE(state().images[0].imageData->isReady());
    EXPECT_TRUE(state().images[0].imageData->bytes().isEmpty());
    EXPECT_EQ(state().images[1].imageData->bytes(), QByteArray("png-c1"));
    EXPECT_EQ(repo->crops.size(), 6u);
    EXPECT_LE(repo->mostCropsAtOnce, 4);

    // Gone holder: what has not started never starts.
    const auto pending = state().images[5].imageData;
    notifier.reset();
    for (auto& crop : repo->crops)
        if (!crop.second.isResolved())
            crop.second.resolve(cropOf(crop.first));
    // The replies freed places, yet c5 was not requested, because nothing may start new loads
    // after the notifier's end.
    EXPECT_EQ(repo->crops.size(), 6u);
    EXPECT_FALSE(pending->isReady());
}

TEST_F(OpenQuestionNotifierTest, LabelCallsThatChangeNothingSendNothing)
{
    // c0 already has t1, c1 does not have t2, and no label "nope" exists.
    auto a = notifier->addCategory("c0", "t1");
    auto b = notifier->removeCategory("c1", "t2");
    auto c = notifier->deleteCategory("nope");
    EXPECT_TRUE(repo->writes.empty());
}

TEST_F(OpenQuestionNotifierTest, AFailedAddUndoesOnlyItsOwnLabel)
{
    // The three calls become writes[0] to writes[2] in this order. The oldest is answered last,
    // with a failure.
    auto add = notifier->addCategory("c0", "t2");
    auto other = notifier->addCategory("c1", "t2");
    auto remove = notifier->removeCategory("c0", "t1");
    EXPECT_EQ(state().effectiveLabels("c0"), QSet<QString>{"t2"});
    repo->writes[1].reply.resolve(Result<>());
    repo->writes[2].reply.resolve(Result<>());
    repo->writes[0].reply.resolve(Err(serverError()));
    // The removal of t1 accepted meanwhile stays; only t2 goes.
    EXPECT_TRUE(state().effectiveLabels("c0").isEmpty());
    EXPECT_EQ(state().effectiveLabels("c1"), QSet<QString>{"t2"});
    EXPECT_EQ(notices->state().size(), 1);

    // A later operation on the same crop and label wins over an older failure.
    auto first = notifier->addCategory("c2", "t1");
    auto undo = notifier->removeCategory("c2", "t1");
    auto again = notifier->addCategory("c2", "t1");
    repo->writes[3].reply.resolve(Err(serverError()));
    EXPECT_EQ(state().effectiveLabels("c2"), QSet<QString>{"t1"});
}

TEST_F(OpenQuestionNotifierTest, AFailedDeletionBringsBackOnlyThatLabel)
{
    // Puts t1 on a second card during the session, so the deletion has to give back a label that
    // was loaded and one that was added later.
    auto assign = notifier->addCategory("c1", "t1");
    repo->writes[0].reply.resolve(Result<>());
    auto deletion = notifier->deleteCategory("t1");
    EXPECT_EQ(state().categories.size(), 1);
    EXPECT_TRUE(state().effectiveLabels("c0").isEmpty());
    EXPECT_TRUE(state().effectiveLabels("c1").isEmpty());
    // This write is accepted while the deletion is still open. Restoring a full snapshot from
    // before the deletion would lose t2 on c3.
    auto meanwhile = notifier->addCategory("c3", "t2");
    repo->writes[2].reply.resolve(Result<>());
    repo->writes[1].reply.resolve(Err(serverError()));
    ASSERT_EQ(state().categories.size(), 2);
    // The label returns to its old place in the list, not to the end.
    EXPECT_EQ(state().categories[0].id, "t1");
    EXPECT_EQ(state().effectiveLabels("c0"), QSet<QString>{"t1"});
    EXPECT_EQ(state().effectiveLabels("c1"), QSet<QString>{"t1"});
    EXPECT_EQ(state().effectiveLabels("c3"), QSet<QString>{"t2"});
}

TEST_F(OpenQuestionNotifierTest, NewLabelsAppearOnlyAfterTheBackendCreatedThem)
{
    auto creating = notifier->createAndAssignCategory("c4", "Nowa");
    // The id comes from the backend, so there is nothing to show yet, unlike the other label
    // changes.
    EXPECT_EQ(state().categories.size(), 2);
    repo->created.resolve(AnswerTag{"t3", "Nowa"});
    ASSERT_EQ(state().categories.size(), 3);
    EXPECT_EQ(state().categories.last().id, "t3");
    // The assignment is sent only once the creation has returned the id t3.
    ASSERT_EQ(repo->writes.size(), 1u);
    repo->writes[0].reply.resolve(Result<>());
    EXPECT_EQ(state().effectiveLabels("c4"), QSet<QString>{"t3"});
}

TEST_F(OpenQuestionNotifierTest, AFailedRemovalOrCreationLeavesTheLabelsAsTheyWere)
{
    // c0 carries t1 from the start: a removal that fails puts it back and says so once.
    auto remove = notifier->removeCategory("c0", "t1");
    EXPECT_TRUE(state().effectiveLabels("c0").isEmpty()) << "shown at once";
    ASSERT_EQ(repo->writes.size(), 1u);
    repo->writes[0].reply.resolve(Err(serverError()));
    EXPECT_EQ(state().effectiveLabels("c0"), QSet<QString>{"t1"});
    EXPECT_EQ(notices->state().size(), 1);

    // A creation that fails adds no label, assigns nothing and gives none back.
    std::optional<std::optional<AnswerCategory>> created;
    auto creating = notifier->createCategory("Nowa");
    auto waiting = creating.then([&created](std::optional<AnswerCategory> label) { created = label; });
    repo->created.resolve(Err(serverError()));
    ASSERT_TRUE(created.has_value());
    EXPECT_FALSE(created->has_value());
    EXPECT_EQ(state().categories.size(), 2);
    // Still only the removal from above; the failed creation sent no assignment.
    EXPECT_EQ(repo->writes.size(), 1u);
    EXPECT_EQ(notices->state().size(), 2);
}
