#pragma once

#include "shared/updater/application/UpdateGateway.h"

#include <chrono>
#include <memory>

namespace veskar::updater {

class UpdateFramework;

struct UpdateLimits
{
    std::chrono::milliseconds check{15'000};
    /// Longest wait for the next progress event of a download.
    std::chrono::milliseconds downloadSilence{60'000};
};

/// The gateway over the update framework. Holds no state of its own.
class VelopackUpdateGateway : public UpdateGateway
{
public:
    explicit VelopackUpdateGateway(std::shared_ptr<UpdateFramework> framework, UpdateLimits limits = {});

    QCoro::Task<Result<bool>> isUpdateAvailable() override;
    QCoro::Task<Result<std::optional<AvailableUpdate>>> getLatestUpdateInfo() override;
    QCoro::Task<Result<void>> downloadUpdates(std::function<void(int)> onProgress = {}) override;
    QCoro::Task<Result<void>> updateAndRestart() override;

private:
    std::shared_ptr<UpdateFramework> m_framework;
    UpdateLimits m_limits;
};

} // namespace veskar::updater
