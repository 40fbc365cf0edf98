/*
 * Drives an UpdateNotifier with a fake gateway, a clock set by hand and a real AppNotices, then
 * compares its state, the number of gateway calls and the notices shown. A test sets the gateway's
 * answers first and runs a check to its end with blockingWait. Where the middle of a check
 * matters, a gate or the onCheck hook exposes it. The last test builds the updater from the
 * container's providers instead.
 */
#include "shared/updater/application/UpdateNotifier.h"

#include "FakeUpdateGateway.h"
#include "core/AppLogger.h"
#include "shared/notices/application/AppNotices.h"
#include "shared/updater/UpdaterWiring.h"
#include "shared/updater/domain/UpdaterErrors.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/di/Container.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::updater;
using veskar::async::blockingWait;
using veskar::notices::AppNotices;
using veskar::notices::NoticeSeverity;
using veskar::updater::testing::FakeUpdateGateway;

namespace {

const QDateTime kBuiltAt = QDateTime::fromSecsSinceEpoch(1'700'000'000);

// Returns the optional rather than the bare struct, so the value can be assigned straight to the
// fake's latest result.
std::optional<AvailableUpdate> release(const char* version)
{
    return AvailableUpdate{QString::fromLatin1(version)};
}

QStringList messages(const AppNotices& notices)
{
    QStringList texts;
    for (const auto& notice : notices.state())
        texts.append(notice.message);
    return texts;
}

// Runs the event loop for three rounds, so work that one round queues can still run in the next.
// Needed where a test has no task to wait on.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class UpdateNotifierTest : public ::testing::Test
{
protected:
    // The lambdas read the fixture's members when called, so a test can move now or change the
    // gateway's answers after the updater is built. They capture this, so the updater must not be
    // used after the fixture is gone.
    std::unique_ptr<UpdateNotifier> makeUpdater(bool enabled)
    {
        return std::make_unique<UpdateNotifier>(
            enabled, [this] { return gateway; }, notices, [this] { return now; });
    }

    QDateTime now = kBuiltAt;
    std::shared_ptr<FakeUpdateGateway> gateway = std::make_shared<FakeUpdateGateway>();
    // Auto-close timers never fire here: the test looks at what was shown.
    std::shared_ptr<AppNotices> notices = std::make_shared<AppNotices>([](auto, auto) {});
};

} // namespace

TEST_F(UpdateNotifierTest, DisabledUpdaterStaysIdleForGood)
{
    // The log history may already hold records from earlier tests, so only those added after this
    // point are counted.
    const auto before = appLogger().history().size();
    const auto updater = makeUpdater(false);
    const auto records = appLogger().history().mid(before);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].message, "Background updater inactive (debug run or non-Windows)");
    EXPECT_FALSE(updater->isTimerRunning());

    blockingWait(updater->checkForUpdates());
    // Equality covers every field: lastCheckedAt is still empty too, unlike in an enabled updater,
    // which starts with its build time.
    EXPECT_EQ(updater->state(), UpdateState());
    EXPECT_EQ(gateway->checks, 0);
}

TEST_F(UpdateNotifierTest, EnabledUpdaterWaitsForItsTimerBeforeTheFirstCheck)
{
    const auto updater = makeUpdater(true);
    EXPECT_TRUE(updater->isTimerRunning());
    EXPECT_EQ(gateway->checks, 0);
    EXPECT_EQ(updater->state().status, UpdateStatus::idle);
    // No check has run yet; the value is the clock's reading when the updater was built.
    EXPECT_EQ(updater->state().lastCheckedAt, kBuiltAt);
}

TEST_F(UpdateNotifierTest, ReleaseIsDownloadedAndAnnouncedOncePerVersion)
{
    const auto updater = makeUpdater(true);
    gateway->latest = release("2.0");
    gateway->progress = {10, 55};
    // The first round reports 10 and 55 percent and then fails, which leaves a target and a
    // partial progress for the second round to start from.
    gateway->downloadResult = Err(std::make_shared<UpdateDownloadFailedError>());
    now = kBuiltAt.addSecs(60);
    blockingWait(updater->checkForUpdates());

    UpdateState failed = updater->state();
    EXPECT_EQ(failed.status, UpdateStatus::failed);
    EXPECT_EQ(failed.targetVersion, "2.0");
    // A failure keeps the last reported percentage instead of resetting it.
    EXPECT_EQ(failed.downloadProgress, 55);
    EXPECT_EQ(failed.lastCheckedAt, now);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->displayMessage(), "Nie udało się pobrać aktualizacji");
    EXPECT_EQ(messages(*notices), QStringList{"Dostępna aktualizacja 2.0 — pobieranie w tle..."});

    // Entering the check clears the error but keeps the last target and progress.
    std::optional<UpdateState> whileChecking;
    // The fake calls this hook on entering getLatestUpdateInfo, before it answers, so the copy
    // shows the state while the check is still running.
    gateway->onCheck = [&] { whileChecking = updater->state(); };
    gateway->progress = {100};
    gateway->downloadResult = Result<void>();
    blockingWait(updater->checkForUpdates());

    ASSERT_TRUE(whileChecking);
    EXPECT_EQ(whileChecking->status, UpdateStatus::checking);
    EXPECT_FALSE(whileChecking->error);
    EXPECT_EQ(whileChecking->targetVersion, "2.0");
    EXPECT_EQ(whileChecking->downloadProgress, 55);

    EXPECT_EQ(updater->state().status, UpdateStatus::restartPending);
    EXPECT_EQ(updater->state().downloadProgress, 100);
    // The failed attempt does not count as done: the second check downloads 2.0 again, although
    // its availability is announced just once.
    EXPECT_EQ(gateway->downloads, 2);
    // No second availability notice for 2.0; the ready notice replaced the update slot.
    EXPECT_EQ(messages(*notices), QStringList{"Aktualizacja 2.0 jest gotowa do zainstalowania."});
    EXPECT_EQ(notices->state().last().actionLabel, QStringLiteral("Uruchom ponownie teraz"));
}

TEST_F(UpdateNotifierTest, UpToDateKeepsTargetAndProgress)
{
    const auto updater = makeUpdater(true);
    gateway->latest = release("2.0");
    gateway->progress = {40};
    // Failing at 40 percent leaves a target and a progress that the next check could wrongly
    // clear.
    gateway->downloadResult = Err(std::make_shared<UpdateDownloadFailedError>());
    blockingWait(updater->checkForUpdates());

    // An empty optional is a successful answer meaning no newer release, which is different from
    // an Err.
    gateway->latest = std::optional<AvailableUpdate>();
    now = kBuiltAt.addSecs(3600);
    blockingWait(updater->checkForUpdates());
    const UpdateState& state = updater->state();
    EXPECT_EQ(state.status, UpdateStatus::upToDate);
    EXPECT_EQ(state.targetVersion, "2.0");
    EXPECT_EQ(state.downloadProgress, 40);
    EXPECT_EQ(state.lastCheckedAt, now);
    EXPECT_FALSE(state.error);
}

TEST_F(UpdateNotifierTest, FailedCheckEndsInFailedWithTheGatewaysError)
{
    const auto updater = makeUpdater(true);
    // The error sits in the check's own result, so the updater never learns of a release and must
    // stop before downloading.
    gateway->latest = Err(std::make_shared<UpdateCheckFailedError>());
    blockingWait(updater->checkForUpdates());
    EXPECT_EQ(updater->state().status, UpdateStatus::failed);
    EXPECT_EQ(updater->state().error->displayMessage(), "Nie udało się sprawdzić dostępności aktualizacji");
    EXPECT_EQ(gateway->downloads, 0);
}

TEST_F(UpdateNotifierTest, CheckWhileOneRunsIsIgnored)
{
    const auto updater = makeUpdater(true);
    gateway->holdCheck = true;
    // The first check stays suspended at the gate, so its task is kept and awaited later.
    auto first = updater->checkForUpdates();
    // Returns at once because a check is running. The gate is still closed, so a second real check
    // would wait here with nothing to open it.
    blockingWait(updater->checkForUpdates());
    EXPECT_EQ(gateway->checks, 1);
    EXPECT_EQ(updater->state().status, UpdateStatus::checking);

    // The gate only emits a signal and remembers nothing, so it must be opened after the call has
    // begun to wait.
    gateway->checkGate.open();
    blockingWait(std::move(first));
    EXPECT_EQ(updater->state().status, UpdateStatus::upToDate);
}

TEST_F(UpdateNotifierTest, ResultsAfterDisposalChangeNothing)
{
    auto updater = makeUpdater(true);
    gateway->latest = release("3.1");
    gateway->holdCheck = true;
    auto check = updater->checkForUpdates();
    // Destroys the updater while its check is suspended in the gateway. The fixture keeps the
    // gateway alive, so the answer still arrives, with no updater left to use it.
    updater.reset();
    gateway->checkGate.open();
    blockingWait(std::move(check));
    settle();
    // Release 3.1 was on offer, so a check that carried on would have started a download and shown
    // a notice.
    EXPECT_EQ(gateway->downloads, 0);
    EXPECT_TRUE(notices->state().isEmpty());
}

TEST_F(UpdateNotifierTest, RestartOnlyWithAReleaseWaitingAndFailureIsShown)
{
    const auto updater = makeUpdater(true);
    // The status is still idle, so the request must end before it reaches the gateway.
    blockingWait(updater->restartNow());
    EXPECT_EQ(gateway->restarts, 0);

    gateway->latest = release("2.1");
    // The fake's default download result is a success, so this single check goes all the way to
    // restartPending.
    blockingWait(updater->checkForUpdates());
    ASSERT_EQ(updater->state().status, UpdateStatus::restartPending);

    gateway->restartResult = Err(std::make_shared<UpdateApplyFailedError>());
    notices->state().last().onAction(); // "Uruchom ponownie teraz"
    // The button's action gives the test no task to await, so the event loop has to run before the
    // outcome is examined.
    settle();
    EXPECT_EQ(gateway->restarts, 1);
    // A failed install leaves the release waiting, so the user can try again.
    EXPECT_EQ(updater->state().status, UpdateStatus::restartPending);
    ASSERT_EQ(notices->state().last().severity, NoticeSeverity::error);
    EXPECT_EQ(notices->state().last().message, "Nie udało się zainstalować aktualizacji");
}

TEST(UpdaterWiringTest, ThisBuildKeepsTheBackgroundUpdaterInactive)
{
    // Updates run only in a Windows release build; this test runs on Linux.
    di::Container container;
    EXPECT_FALSE(*container.read(updatesEnabledProvider));
    const auto updater = container.read(updateProvider);
    EXPECT_FALSE(updater->isTimerRunning());
    blockingWait(updater->checkForUpdates());
    EXPECT_EQ(updater->state(), UpdateState());
    // Compares the two handles: a second read must give the same instance.
    EXPECT_EQ(container.read(updateProvider), updater) << "kept alive, never rebuilt";
}
