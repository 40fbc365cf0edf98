#pragma once

#include "shared/updater/application/UpdateGateway.h"
#include "shared/updater/application/UpdateNotifier.h"
#include "shared/updater/infrastructure/UpdateFramework.h"

#include <veskar/di/Provider.h>

namespace veskar::updater {

/// Fixed when the application is built: true only for a release build on Windows.
extern const di::Provider<bool> updatesEnabledProvider;

/// The update framework of this platform; on Linux one that was never initialised.
extern const di::Provider<UpdateFramework> updateFrameworkProvider;

/// A new gateway over the framework; disposed when nothing watches it.
extern const di::Provider<UpdateGateway> updateGatewayProvider;

/// The background updater, kept alive for the whole run once read (the root application reads it once).
extern const di::Provider<UpdateNotifier> updateProvider;

} // namespace veskar::updater
