/*
 * Runs StartupUpdater against a scripted gateway and checks, outcome by outcome, how far the
 * update goes. ScriptedGateway returns preset results and logs every call by name, while the test
 * collects the steps reported through the callback. A table pairs each outcome with the expected
 * calls, steps and final result, so a skipped, repeated or reordered stage shows up as a list
 * mismatch.
 */
#include "app/bootstrap/StartupUpdater.h"

#include "shared/updater/application/UpdateGateway.h"

#include <veskar/async/BlockingWait.h>

#include <gtest/gtest.h>

namespace {

using namespace veskar;
using namespace veskar::app;

class ScriptedGateway : public updater::UpdateGateway
{
public:
    // The defaults describe an update that exists, downloads and installs, so a case only changes
    // the result it wants to differ.
    Result<bool> available = true;
    Result<> download;
    Result<> install;
    QStringList calls;

    QCoro::Task<Result<bool>> isUpdateAvailable() override
    {
        calls << "check";
        co_return available;
    }
    QCoro::Task<Result<std::optional<updater::AvailableUpdate>>> getLatestUpdateInfo() override
    {
        // No case lists "info", so a StartupUpdater that asked for the details would fail the call
        // comparison.
        calls << "info";
        co_return std::optional<updater::AvailableUpdate>();
    }
    QCoro::Task<Result<void>> downloadUpdates(std::function<void(int)>) override
    {
        calls << "download";
        co_return download;
    }
    QCoro::Task<Result<void>> updateAndRestart() override
    {
        calls << "install";
        co_return install;
    }
};

TEST(StartupUpdaterTest, ReportsStepsAndStopsAtTheFirstFailure)
{
    const auto failed = [] { return Err(std::make_shared<UnexpectedError>()); };
    struct Case
    {
        const char* name;
        std::function<void(ScriptedGateway&)> arrange;
        QStringList calls;
        QList<BootstrapStep> steps;
        bool ok;
    };
    using S = BootstrapStep;
    const Case cases[] = {
        {"up to date", [](ScriptedGateway& g) { g.available = false; }, {"check"}, {S::CheckingUpdate}, true},
        {"check fails", [&](ScriptedGateway& g) { g.available = failed(); }, {"check"}, {S::CheckingUpdate}, false},
        {"download fails",
         [&](ScriptedGateway& g) { g.download = failed(); },
         {"check", "download"},
         {S::CheckingUpdate, S::DownloadingUpdate},
         false},
        {"install fails",
         [&](ScriptedGateway& g) { g.install = failed(); },
         {"check", "download", "install"},
         {S::CheckingUpdate, S::DownloadingUpdate, S::InstallingUpdate},
         false},
        {"installed",
         [](ScriptedGateway&) {},
         {"check", "download", "install"},
         {S::CheckingUpdate, S::DownloadingUpdate, S::InstallingUpdate},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto gateway = std::make_shared<ScriptedGateway>();
        c.arrange(*gateway);
        QList<BootstrapStep> steps;
        // The temporary StartupUpdater lives until the end of this full expression, so it outlasts
        // the task that blockingWait runs to completion.
        const Result<> result = async::blockingWait(StartupUpdater(gateway).call([&](BootstrapStep s) { steps << s; }));
        EXPECT_EQ(result.isOk(), c.ok);
        EXPECT_EQ(gateway->calls, c.calls);
        // A step is reported even when its work then fails: "download fails" still expects
        // DownloadingUpdate, but not InstallingUpdate.
        EXPECT_EQ(steps, c.steps);
    }
}

} // namespace
