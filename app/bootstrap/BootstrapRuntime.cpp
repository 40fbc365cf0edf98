/*
 * Supplies the awaited start-up steps on the desktop: the splash wait, the backend and the locale
 * check. The last two run their work inside guard() with mapBootstrapError and hand back a Result,
 * while the splash wait is a plain task.
 */
#include "app/bootstrap/BootstrapRuntime.h"

#include "app/bootstrap/BootstrapErrors.h"
#include "core/Guard.h"

#include <veskar/async/Sleep.h>

#include <QLocale>

namespace veskar::app {

// An empty sleep falls back to async::sleep, so waitForMinimumSplash() has a function to call
// either way.
DesktopBootstrapRuntime::DesktopBootstrapRuntime(PreferencesPreflight preflight,
                                                 std::function<QCoro::Task<>()> initializeBackendClient,
                                                 SleepFunction sleep)
    : m_preflight(std::move(preflight))
    , m_initializeBackendClient(std::move(initializeBackendClient))
    , m_sleep(sleep ? std::move(sleep) : SleepFunction(&async::sleep))
{
}

QCoro::Task<> DesktopBootstrapRuntime::waitForMinimumSplash()
{
    return m_sleep(kMinimumSplash);
}

QCoro::Task<Result<>> DesktopBootstrapRuntime::initializeBackend()
{
    return guard(
        [preflight = m_preflight, initialize = m_initializeBackendClient]() -> QCoro::Task<> {
            // The order matters: a preflight that throws ends the lambda here, so the client is
            // not initialised on a store that could not be opened.
            co_await preflight.call();
            co_await initialize();
        },
        QStringLiteral("bootstrap/initializeBackend"), GuardOptions{&mapBootstrapError, std::nullopt});
}

QCoro::Task<Result<>> DesktopBootstrapRuntime::initializeLocale()
{
    return guard(
        []() -> QCoro::Task<> {
            // Qt carries the date-formatting data of every locale; what must hold is that Polish is there.
            if (QLocale(QLocale::Polish, QLocale::Poland).language() != QLocale::Polish)
                throw std::runtime_error("Polish date-formatting data is missing");
            co_return;
        },
        QStringLiteral("bootstrap/initializeLocale"), GuardOptions{&mapBootstrapError, std::nullopt});
}

} // namespace veskar::app
