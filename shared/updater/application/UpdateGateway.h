#pragma once

#include "core/Result.h"
#include "shared/updater/domain/UpdateState.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace veskar::updater {

/// The update framework as the application uses it. Every failure comes back as the operation's own
/// UpdaterError, whatever its cause (a time-out of a check included), logged once by the gateway.
class UpdateGateway
{
public:
    virtual ~UpdateGateway() = default;

    /// Whether the feed offers a newer release; at most 15 s.
    virtual QCoro::Task<Result<bool>> isUpdateAvailable() = 0;
    /// The newest release, or none when the installed one is current; at most 15 s.
    virtual QCoro::Task<Result<std::optional<AvailableUpdate>>> getLatestUpdateInfo() = 0;
    /// Downloads the newest release; `onProgress` gets each percentage. Fails after 60 s without progress,
    /// however long the whole download takes.
    virtual QCoro::Task<Result<void>> downloadUpdates(std::function<void(int)> onProgress = {}) = 0;
    /// Applies the downloaded release and restarts the application; returns only when that failed.
    virtual QCoro::Task<Result<void>> updateAndRestart() = 0;
};

} // namespace veskar::updater
