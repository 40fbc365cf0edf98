#pragma once

#include <veskar/di/AsyncNotifier.h>
#include <veskar/di/Provider.h>

#include <QCoroTask>
#include <QString>

namespace veskar {

/// The installed application's version (the CMake project version, e.g. "8.0.5"), without a build number; fails when it
/// is unknown.
QCoro::Task<QString> readAppVersion();

/// Loading, then the version text or the failure; disposed when nothing watches it.
extern const di::Provider<di::AsyncNotifier<QString>> appVersionProvider;

} // namespace veskar
