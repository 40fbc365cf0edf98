/*
 * Logs a failed session stream without emitting changed(), so the router's redirects do not run
 * again.
 */
#include "app/shell/RouterRefreshStream.h"

#include "core/AppLogger.h"

namespace veskar::app {

void RouterRefreshStream::sessionStreamFailed(std::exception_ptr error, const StackTrace& stackTrace)
{
    appLogger().e(QStringLiteral("Session stream error; navigation state unchanged"), std::move(error), stackTrace);
}

} // namespace veskar::app
