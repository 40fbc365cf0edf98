/*
 * Checks the notice list without widgets or real waiting: a hand-moved clock stands in for the
 * timers, and ids() reduces the list to its ids. Every test starts with a new list whose ids count
 * from 0, so the expected lists name notices by their order of creation.
 */
#include "shared/notices/application/AppNotices.h"

#include "ManualScheduler.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace veskar;
using namespace veskar::notices;
using namespace std::chrono_literals;
using veskar::notices::testing::ManualScheduler;

namespace {

QList<int> ids(const AppNotices& notices)
{
    QList<int> result;
    for (const AppNotice& notice : notices.state())
        result.append(notice.id);
    return result;
}

class AppNoticesTest : public ::testing::Test
{
protected:
    // Declared before the list so that it is destroyed after it; the list's scheduler points back
    // to this clock.
    ManualScheduler clock;
    AppNotices notices{clock.scheduler()};
};

} // namespace

TEST_F(AppNoticesTest, InfoAndWarningCloseAfterSixSecondsErrorAndUpdateStay)
{
    notices.showInfo("info");
    notices.showWarning("warning");
    notices.showError(UnexpectedError());
    notices.showUpdate("update");

    // Stops 1 ms short of the 6000 ms limit, so the next step tests the limit itself.
    clock.advance(5999ms);
    EXPECT_EQ(ids(notices), (QList<int>{0, 1, 2, 3}));
    clock.advance(1ms);
    EXPECT_EQ(ids(notices), (QList<int>{2, 3}));
    clock.advance(1h);
    EXPECT_EQ(ids(notices), (QList<int>{2, 3}));
}

TEST_F(AppNoticesTest, TimerOfANoticeClosedByHandChangesNothing)
{
    notices.showInfo("first");
    notices.showInfo("second");
    clock.advance(1s);
    notices.dismiss(0);
    notices.showInfo("third");

    QSignalSpy changes(&notices, &AppNotices::changed);
    // Now at 6 s: the timers of ids 0 and 1 are due, while the third notice, raised at 1 s, is due
    // at 7 s.
    clock.advance(5s);             // the first notice's timer fires and finds nothing
    EXPECT_EQ(changes.count(), 1); // only the second notice's own timer changed the list
    EXPECT_EQ(ids(notices), (QList<int>{2}));
}

TEST_F(AppNoticesTest, IdsKeepGrowingAcrossDismissAll)
{
    notices.showInfo("a");
    notices.showInfo("b");
    notices.dismissAll();
    notices.showInfo("a");
    EXPECT_EQ(ids(notices), (QList<int>{2}));
    notices.dismiss(42); // unknown: no change
    EXPECT_EQ(ids(notices), (QList<int>{2}));
}

TEST_F(AppNoticesTest, SameTextTwiceGivesTwoNotices)
{
    notices.showWarning("Brak skanera");
    notices.showWarning("Brak skanera");
    EXPECT_EQ(notices.state().size(), 2);
}

TEST_F(AppNoticesTest, NewUpdateNoticeReplacesThePreviousOne)
{
    // Gets id 0 and an auto-close due at 6 s, which outlasts the notice itself.
    notices.showUpdate("Dostępna aktualizacja 2.0 — pobieranie w tle...", std::nullopt, {}, true);
    notices.showInfo("between");
    int restarts = 0;
    notices.showUpdate("Aktualizacja 2.0 jest gotowa do zainstalowania.", QStringLiteral("Uruchom ponownie teraz"),
                       [&restarts] { ++restarts; });

    ASSERT_EQ(ids(notices), (QList<int>{1, 2}));
    // Refers into the list's own storage, so it must not be used once the clock moves and the list
    // is replaced.
    const AppNotice& update = notices.state().last();
    EXPECT_EQ(update.severity, NoticeSeverity::update);
    EXPECT_EQ(update.actionLabel, QStringLiteral("Uruchom ponownie teraz"));
    update.onAction();
    EXPECT_EQ(restarts, 1);

    clock.advance(6s); // the replaced notice's auto-close must not touch the new one
    EXPECT_EQ(ids(notices), (QList<int>{2}));
}

TEST_F(AppNoticesTest, ErrorWithoutDetailsStillCarriesTechnicalText)
{
    // Goes through the pointer overload, with an error that was given no text of its own.
    notices.showError(std::make_shared<UnexpectedError>());
    const AppNotice& notice = notices.state().first();
    EXPECT_EQ(notice.message, UnexpectedError().displayMessage());
    ASSERT_TRUE(notice.technicalDetails.has_value());
    EXPECT_EQ(*notice.technicalDetails, "UnexpectedError");
}

TEST(AppNoticesLifetimeTest, TimerAfterDisposalIsIgnored)
{
    ManualScheduler clock;
    auto notices = std::make_unique<AppNotices>(clock.scheduler());
    notices->showInfo("closing soon");
    // Clears the QPointer held by the pending action, which then skips dismiss().
    notices.reset();
    EXPECT_NO_FATAL_FAILURE(clock.advance(6s));
}
