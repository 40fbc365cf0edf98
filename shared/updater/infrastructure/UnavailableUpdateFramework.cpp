/*
 * Stands in for a framework that is absent: each operation throws the same runtime_error.
 */
#include "shared/updater/infrastructure/UpdateFramework.h"

#include <stdexcept>

namespace veskar::updater {

namespace {

[[noreturn]] void notInitialised()
{
    throw std::runtime_error("The update framework is not initialised on this platform");
}

} // namespace

QCoro::Task<bool> UnavailableUpdateFramework::checkForUpdates()
{
    notInitialised();
    // Never reached, but co_return makes this a coroutine, so the exception is stored in the task
    // and rethrown when awaited.
    co_return false;
}

QCoro::Task<std::optional<UpdateInfo>> UnavailableUpdateFramework::getUpdateInfo()
{
    notInitialised();
    co_return std::nullopt;
}

std::unique_ptr<UpdateDownloadStream> UnavailableUpdateFramework::checkAndDownloadUpdates()
{
    // No coroutine here, so this throws straight at the caller.
    notInitialised();
}

QCoro::Task<> UnavailableUpdateFramework::applyUpdatesAndRestart()
{
    notInitialised();
    co_return;
}

} // namespace veskar::updater
