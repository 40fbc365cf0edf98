/*
 * Runs the gateway's check, download and install strictly one after another, announcing each step
 * before it begins. The first error ends the run and goes back to the caller. Having no update
 * counts as success and skips the other two steps.
 */
#include "app/bootstrap/StartupUpdater.h"

#include "core/AppLogger.h"
#include "shared/updater/application/UpdateGateway.h"

namespace veskar::app {

StartupUpdater::StartupUpdater(std::shared_ptr<updater::UpdateGateway> gateway)
    : m_gateway(std::move(gateway))
{
}

QCoro::Task<Result<>> StartupUpdater::call(std::function<void(BootstrapStep)> onStep) const
{
    const auto gateway = m_gateway; // kept for the whole call
    // Lets callers leave out the callback; an empty std::function would throw when called.
    auto step = [&onStep](BootstrapStep s) {
        if (onStep)
            onStep(s);
    };

    step(BootstrapStep::CheckingUpdate);
    QCoro::Task<Result<bool>> checking = gateway->isUpdateAvailable();
    const Result<bool> available = co_await checking;
    if (!available)
        co_return Err(available.error());
    if (!*available) {
        appLogger().i(QStringLiteral("Application is up to date"));
        co_return Ok();
    }

    step(BootstrapStep::DownloadingUpdate);
    QCoro::Task<Result<>> downloading = gateway->downloadUpdates();
    if (const Result<> downloaded = co_await downloading; !downloaded)
        co_return Err(downloaded.error());

    step(BootstrapStep::InstallingUpdate);
    QCoro::Task<Result<>> installing = gateway->updateAndRestart();
    if (const Result<> installed = co_await installing; !installed)
        co_return Err(installed.error());
    // An up-to-date application returns Ok as well, so the result alone does not tell the two
    // apart.
    co_return Ok();
}

} // namespace veskar::app
