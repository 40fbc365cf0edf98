/*
 * Replaces time, waiting and the start-up services so that tests can drive start-up on one thread
 * without real delays. FakeStartup::services hands out functions and a Runtime that refer back to
 * the FakeStartup, write each call into its log and answer from its fields, so it must outlive
 * whatever uses them. A coroutine that waits on the clock or on a gate is resumed inside advance
 * or release, on the test's own stack; what it does next has therefore happened by the time those
 * calls return.
 */
#pragma once

#include "app/bootstrap/BootstrapNotifier.h"
#include "app/bootstrap/BootstrapRuntime.h"

#include <coroutine>
#include <vector>
#include <QStringList>

#include <chrono>
#include <memory>

namespace veskar::app::testing {

/// Time that moves only when the test says so.
class FakeClock
{
public:
    std::chrono::milliseconds now{0};

    struct Sleep
    {
        FakeClock& clock;
        std::chrono::milliseconds deadline;
        // A deadline already reached does not suspend, so a sleep of zero goes straight on.
        bool await_ready() const noexcept { return clock.now >= deadline; }
        void await_suspend(std::coroutine_handle<> waiter) { clock.m_sleepers.push_back({deadline, waiter}); }
        void await_resume() const noexcept {}
    };

    // The deadline is absolute: a sleep of 2000 ms begun at 0 is due at 2000, so advancing by 1999
    // leaves it waiting and 1 more releases it.
    QCoro::Task<> sleep(std::chrono::milliseconds duration) { co_await Sleep{*this, now + duration}; }
    void advance(std::chrono::milliseconds step)
    {
        now += step;
        // Due sleepers leave m_sleepers before any is resumed, because a resumed coroutine may
        // sleep again and so change that vector. They all see the final time, and nothing sorts
        // them by deadline.
        std::vector<std::pair<std::chrono::milliseconds, std::coroutine_handle<>>> due;
        std::erase_if(m_sleepers, [&](const auto& sleeper) {
            if (sleeper.first > now)
                return false;
            due.push_back(sleeper);
            return true;
        });
        for (const auto& sleeper : due)
            sleeper.second.resume();
    }

private:
    std::vector<std::pair<std::chrono::milliseconds, std::coroutine_handle<>>> m_sleepers;
};

/// Releases a waiting step when the test opens it.
class Gate
{
public:
    struct Wait
    {
        Gate& gate;
        bool await_ready() const noexcept { return gate.m_open; }
        void await_suspend(std::coroutine_handle<> waiter) { gate.m_waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    QCoro::Task<> wait() { co_await Wait{*this}; }
    void release()
    {
        // Opened first, so a resumed coroutine that waits again passes straight through. The
        // exchange empties the list beforehand, which keeps a handle from being resumed twice. A
        // gate does not close again.
        m_open = true;
        for (auto waiter : std::exchange(m_waiters, {}))
            waiter.resume();
    }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

/// Start-up services that write every call into one log and answer as the test set them.
struct FakeStartup
{
    FakeClock clock;
    QStringList log;
    // Default results mean success, so an untouched FakeStartup starts up without an update and
    // without a session.
    Result<> backend;
    Result<> policy;
    Result<> locale;
    Result<> update;
    bool signedIn = false;
    bool updatesEnabled = false;
    // Not owned; null lets the backend step answer without waiting.
    Gate* backendGate = nullptr;
    QList<BootstrapStep> updateSteps{BootstrapStep::CheckingUpdate, BootstrapStep::DownloadingUpdate,
                                     BootstrapStep::InstallingUpdate};

    class Runtime : public BootstrapRuntime
    {
    public:
        explicit Runtime(FakeStartup& fake)
            : m_fake(fake)
        {
        }
        QCoro::Task<> waitForMinimumSplash() override
        {
            m_fake.log << "splash started";
            co_await m_fake.clock.sleep(std::chrono::milliseconds(2000));
            m_fake.log << "splash over";
        }
        QCoro::Task<Result<>> initializeBackend() override
        {
            m_fake.log << "backend";
            if (m_fake.backendGate)
                co_await m_fake.backendGate->wait();
            co_return m_fake.backend;
        }
        QCoro::Task<Result<>> initializeLocale() override
        {
            m_fake.log << "locale";
            co_return m_fake.locale;
        }

    private:
        FakeStartup& m_fake;
    };

    BootstrapServices services()
    {
        BootstrapServices s;
        s.runtime = std::make_shared<Runtime>(*this);
        // Copied now, unlike the other answers, which are read when the call is made: set
        // updatesEnabled before calling services.
        s.updatesEnabled = updatesEnabled;
        s.startTempFileSweep = [this] { log << "sweep"; };
        s.applyRememberMePolicy = [this]() -> QCoro::Task<Result<>> {
            log << "policy";
            co_return policy;
        };
        s.isSignedIn = [this] {
            log << "isSignedIn";
            return signedIn;
        };
        s.startupUpdate = [this](std::function<void(BootstrapStep)> onStep) -> QCoro::Task<Result<>> {
            log << "update";
            for (BootstrapStep step : updateSteps)
                onStep(step);
            co_return update;
        };
        return s;
    }
};

} // namespace veskar::app::testing
