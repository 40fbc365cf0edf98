/*
 * Runs the gateway against a scripted framework on real timers, with limits short enough for a
 * test to exceed. Each test sets the fake's fields, waits for one operation and inspects the value
 * or the error class in its Result. The last test uses the unavailable framework to see how thrown
 * exceptions are mapped.
 */
#include "shared/updater/infrastructure/VelopackUpdateGateway.h"

#include "FakeUpdateGateway.h"
#include "core/AppLogger.h"
#include "shared/updater/domain/UpdaterErrors.h"
#include "shared/updater/infrastructure/UpdateFramework.h"

#include <veskar/async/BlockingWait.h>

#include <QTimer>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::updater;
using namespace std::chrono_literals;
using veskar::async::blockingWait;
using veskar::updater::testing::Gate;

namespace {

/// Emits progress values at the given offsets after it was made, then completes.
class ScriptedStream : public UpdateDownloadStream
{
public:
    // Offsets count from construction, not from the previous step. Completion follows 10 ms after
    // the last one, so steps at 60 and 120 ms complete at 130 ms, and an empty script completes at
    // 10 ms. Without completes the stream just falls silent.
    ScriptedStream(std::vector<std::pair<std::chrono::milliseconds, int>> steps, bool completes)
    {
        std::chrono::milliseconds last{0};
        for (const auto& [at, percent] : steps) {
            // Percent is captured by value because the timer fires after the loop has ended.
            addTimer(at, [this, percent = percent] { emit progressed(percent); });
            last = at;
        }
        if (completes)
            addTimer(last + 10ms, [this] { emit completed(); });
    }
    // Stopping the timers that are still pending keeps the stream's promise to emit nothing after
    // a cancel.
    void cancel() override
    {
        for (QTimer* timer : m_timers)
            timer->stop();
    }

private:
    void addTimer(std::chrono::milliseconds at, std::function<void()> action)
    {
        // The stream is the parent and deletes the timers, so the vector holds plain pointers.
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, std::move(action));
        timer->start(at);
        m_timers.push_back(timer);
    }
    std::vector<QTimer*> m_timers;
};

class FakeFramework : public UpdateFramework
{
public:
    QCoro::Task<bool> checkForUpdates() override { co_return true; }
    QCoro::Task<std::optional<UpdateInfo>> getUpdateInfo() override
    {
        // Nothing opens this gate, so only the gateway's time limit can end the wait.
        if (silent) {
            auto waiting = qCoro(&never, &Gate::opened);
            co_await waiting;
        }
        co_return std::optional<UpdateInfo>(info); // a copy: co_return would move out of the member
    }
    std::unique_ptr<UpdateDownloadStream> checkAndDownloadUpdates() override
    {
        // The script's clock starts here, since the stream arms its timers while being built.
        return std::make_unique<ScriptedStream>(steps, completes);
    }
    QCoro::Task<> applyUpdatesAndRestart() override { co_return; }

    bool silent = false;
    Gate never;
    std::optional<UpdateInfo> info;
    std::vector<std::pair<std::chrono::milliseconds, int>> steps;
    bool completes = true;
};

// Looks only at records from the given index on, so errors logged by earlier tests do not match.
// The message needs to match just at its start, which leaves room for details after the
// operation's name.
bool logged(qsizetype from, const QString& message)
{
    for (const LogRecord& record : appLogger().history().mid(from)) {
        if (record.level == LogLevel::Error && record.message.startsWith(message))
            return true;
    }
    return false;
}

class VelopackUpdateGatewayTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeFramework> framework = std::make_shared<FakeFramework>();
    // Checks may take 50 ms and a download may stay silent for 150 ms. The framework member has to
    // be declared first, because this initialiser copies it.
    VelopackUpdateGateway gateway{framework, UpdateLimits{50ms, 150ms}};
};

} // namespace

TEST_F(VelopackUpdateGatewayTest, LatestReleaseIsItsTargetVersionOrNothing)
{
    // No release is a success holding an empty optional, not an error.
    EXPECT_EQ(*blockingWait(gateway.getLatestUpdateInfo()), std::nullopt);
    framework->info = UpdateInfo{QStringLiteral("8.1.0")};
    EXPECT_EQ(*blockingWait(gateway.getLatestUpdateInfo()), AvailableUpdate{QStringLiteral("8.1.0")});
}

TEST_F(VelopackUpdateGatewayTest, CheckThatDoesNotAnswerInTimeIsACheckFailure)
{
    framework->silent = true;
    const auto from = appLogger().history().size();
    const auto result = blockingWait(gateway.getLatestUpdateInfo());
    ASSERT_TRUE(result.isErr());
    EXPECT_EQ(result.error()->className(), "UpdateCheckFailedError");
    EXPECT_EQ(result.error()->displayMessage(), "Nie udało się sprawdzić dostępności aktualizacji");
    EXPECT_TRUE(logged(from, "updater/getLatestUpdateInfo"));
}

TEST_F(VelopackUpdateGatewayTest, DownloadSilentForTooLongFailsAndIsCancelled)
{
    // The single event at 20 ms restarts the silence limit, so the download fails at about 170 ms
    // rather than 150.
    framework->steps = {{20ms, 10}};
    framework->completes = false;
    std::vector<int> seen;
    const auto result = blockingWait(gateway.downloadUpdates([&seen](int percent) { seen.push_back(percent); }));
    ASSERT_TRUE(result.isErr());
    EXPECT_EQ(result.error()->className(), "UpdateDownloadFailedError");
    EXPECT_EQ(result.error()->displayMessage(), "Nie udało się pobrać aktualizacji");
    // Progress reported before the timeout has still reached the callback.
    EXPECT_EQ(seen, std::vector<int>{10});
}

TEST_F(VelopackUpdateGatewayTest, SlowDownloadThatKeepsReportingSucceeds)
{
    // Six events 60 ms apart: the whole download takes well over twice the 150 ms silence limit.
    framework->steps = {{60ms, 10}, {120ms, 30}, {180ms, 50}, {240ms, 70}, {300ms, 90}, {360ms, 100}};
    std::vector<int> seen;
    const auto result = blockingWait(gateway.downloadUpdates([&seen](int percent) { seen.push_back(percent); }));
    EXPECT_TRUE(result.isOk());
    // Each 60 ms gap leaves about 90 ms of the limit unused, and every percentage arrives in
    // order.
    EXPECT_EQ(seen, (std::vector<int>{10, 30, 50, 70, 90, 100}));
}

TEST(VelopackUpdateGatewayUnavailableTest, MissingFrameworkFailsEachOperationWithItsOwnError)
{
    // The default limits of many seconds do not slow this down, because each call throws at once.
    VelopackUpdateGateway gateway(std::make_shared<UnavailableUpdateFramework>());
    EXPECT_EQ(blockingWait(gateway.isUpdateAvailable()).error()->className(), "UpdateCheckFailedError");
    EXPECT_EQ(blockingWait(gateway.getLatestUpdateInfo()).error()->className(), "UpdateCheckFailedError");
    EXPECT_EQ(blockingWait(gateway.downloadUpdates()).error()->className(), "UpdateDownloadFailedError");
    EXPECT_EQ(blockingWait(gateway.updateAndRestart()).error()->className(), "UpdateApplyFailedError");
}
