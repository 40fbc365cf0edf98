#pragma once

#include "app/bootstrap/PreferencesPreflight.h"
#include "core/Result.h"

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace veskar::app {

/// The start-up services the sequence waits for.
class BootstrapRuntime
{
public:
    virtual ~BootstrapRuntime() = default;
    /// Completes after the minimum splash time.
    virtual QCoro::Task<> waitForMinimumSplash() = 0;
    /// Checks the preferences store, then initialises the backend client.
    virtual QCoro::Task<Result<>> initializeBackend() = 0;
    /// Makes the date-formatting data ready.
    virtual QCoro::Task<Result<>> initializeLocale() = 0;
};

using SleepFunction = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

class DesktopBootstrapRuntime : public BootstrapRuntime
{
public:
    static constexpr std::chrono::milliseconds kMinimumSplash{2000};

    /// `initializeBackendClient` sets up the backend client (with its session restored from the
    /// preferences store); `sleep` waits on the event loop unless a test gives its own clock.
    DesktopBootstrapRuntime(PreferencesPreflight preflight, std::function<QCoro::Task<>()> initializeBackendClient,
                            SleepFunction sleep = {});

    QCoro::Task<> waitForMinimumSplash() override;
    QCoro::Task<Result<>> initializeBackend() override;
    QCoro::Task<Result<>> initializeLocale() override;

private:
    PreferencesPreflight m_preflight;
    std::function<QCoro::Task<>()> m_initializeBackendClient;
    SleepFunction m_sleep;
};

} // namespace veskar::app
