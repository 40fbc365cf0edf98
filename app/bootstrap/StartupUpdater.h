#pragma once

#include "app/bootstrap/BootstrapState.h"
#include "core/Result.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace veskar::updater {
class UpdateGateway;
}

namespace veskar::app {

/// The start-up update: check, download and install before the first screen. Its failures are
/// returned (the gateway has logged them); start-up goes on regardless.
class StartupUpdater
{
public:
    explicit StartupUpdater(std::shared_ptr<updater::UpdateGateway> gateway);

    QCoro::Task<Result<>> call(std::function<void(BootstrapStep)> onStep = {}) const;

private:
    std::shared_ptr<updater::UpdateGateway> m_gateway;
};

} // namespace veskar::app
