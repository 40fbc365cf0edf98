#include "shared/updater/infrastructure/VelopackUpdateGateway.h"

#include "core/Guard.h"
#include "shared/updater/domain/UpdaterErrors.h"
#include "shared/updater/infrastructure/DownloadWatch.h"
#include "shared/updater/infrastructure/UpdateFramework.h"

#include <QCoroSignal>

#include <stdexcept>

// GCC 12 may destroy temporaries inside a co_await expression twice, so every awaited task is a
// named local built in a statement of its own.

namespace veskar::updater {

namespace {

/// Every failure that is not already an AppError (framework errors, a missing framework, the time
/// limit) becomes the operation's own error.
template<typename E>
GuardOptions failingAs(std::optional<std::chrono::milliseconds> timeout = std::nullopt)
{
    return GuardOptions{[](const std::exception_ptr& cause, const StackTrace& stackTrace) -> AppErrorPtr {
                            return std::make_shared<E>(cause, stackTrace);
                        },
                        timeout};
}

// The framework lives for as long as a call on it runs, even when the gateway is dropped meanwhile.
QCoro::Task<bool> checkHolding(std::shared_ptr<UpdateFramework> framework)
{
    auto checking = framework->checkForUpdates();
    co_return co_await checking;
}

QCoro::Task<> applyHolding(std::shared_ptr<UpdateFramework> framework)
{
    auto applying = framework->applyUpdatesAndRestart();
    co_await applying;
}

QCoro::Task<std::optional<AvailableUpdate>> latestRelease(std::shared_ptr<UpdateFramework> framework)
{
    auto asking = framework->getUpdateInfo();
    const std::optional<UpdateInfo> info = co_await asking;
    if (!info)
        co_return std::nullopt;
    co_return AvailableUpdate{info->targetFullReleaseVersion};
}

QCoro::Task<> download(std::shared_ptr<UpdateFramework> framework, std::function<void(int)> onProgress,
                       std::chrono::milliseconds silenceLimit)
{
    const std::unique_ptr<UpdateDownloadStream> stream = framework->checkAndDownloadUpdates();
    DownloadWatch watch(silenceLimit, std::move(onProgress));
    // Listening before following: the stream emits from the event loop only, so nothing is missed.
    auto ended = qCoro(&watch, &DownloadWatch::ended);
    watch.follow(stream.get());
    co_await ended;
    if (watch.timedOut()) {
        stream->cancel();
        throw async::TimeoutException(silenceLimit);
    }
    if (watch.failure()) {
        stream->cancel();
        throw std::runtime_error(watch.failure()->toStdString());
    }
}

} // namespace

VelopackUpdateGateway::VelopackUpdateGateway(std::shared_ptr<UpdateFramework> framework, UpdateLimits limits)
    : m_framework(std::move(framework))
    , m_limits(limits)
{
}

QCoro::Task<Result<bool>> VelopackUpdateGateway::isUpdateAvailable()
{
    return guard(checkHolding(m_framework), QStringLiteral("updater/isUpdateAvailable"),
                 failingAs<UpdateCheckFailedError>(m_limits.check));
}

QCoro::Task<Result<std::optional<AvailableUpdate>>> VelopackUpdateGateway::getLatestUpdateInfo()
{
    return guard(latestRelease(m_framework), QStringLiteral("updater/getLatestUpdateInfo"),
                 failingAs<UpdateCheckFailedError>(m_limits.check));
}

QCoro::Task<Result<void>> VelopackUpdateGateway::downloadUpdates(std::function<void(int)> onProgress)
{
    return guard(download(m_framework, std::move(onProgress), m_limits.downloadSilence),
                 QStringLiteral("updater/downloadUpdates"), failingAs<UpdateDownloadFailedError>());
}

QCoro::Task<Result<void>> VelopackUpdateGateway::updateAndRestart()
{
    return guard(applyHolding(m_framework), QStringLiteral("updater/updateAndRestart"),
                 failingAs<UpdateApplyFailedError>());
}

} // namespace veskar::updater
