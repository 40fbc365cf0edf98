#pragma once

// A time limit around a task. The limit stops only the waiting: the body runs on to its end, its late
// value or failure is dropped, and everything the body owns stays alive until then.

#include <QCoroTask>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace veskar::async {

/// Thrown to the waiter when a time limit passes before the awaited task finished.
class TimeoutException : public std::runtime_error
{
public:
    explicit TimeoutException(std::chrono::milliseconds limit);
    std::chrono::milliseconds limit() const noexcept { return m_limit; }

private:
    std::chrono::milliseconds m_limit;
};

namespace detail {

template<typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Shared by the waiter, the body's runner and the timer; whoever is left last frees it.
template<typename T>
struct Race
{
    std::optional<Stored<T>> value;
    std::exception_ptr error;
    bool settled = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
    QPointer<QTimer> timer;

    void wakeWaiter()
    {
        if (auto waiting = std::exchange(waiter, {}))
            waiting.resume();
    }
};

template<typename T>
QCoro::Task<> runToEnd(QCoro::Task<T> body, std::shared_ptr<Race<T>> race)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await body;
            race->value.emplace();
        } else {
            race->value.emplace(co_await body);
        }
    } catch (...) {
        race->error = std::current_exception();
    }
    race->settled = true;
    if (race->timer) {
        race->timer->stop();
        race->timer->deleteLater();
    }
    if (!race->timedOut)
        race->wakeWaiter();
}

template<typename T>
struct RaceAwaiter
{
    std::shared_ptr<Race<T>> race;
    std::coroutine_handle<> suspended;

    RaceAwaiter(std::shared_ptr<Race<T>> r)
        : race(std::move(r))
    {
    }
    // GCC 12 may copy an awaiter before suspending; only the copy that suspended holds the handle.
    RaceAwaiter(const RaceAwaiter& other)
        : race(other.race)
    {
    }
    RaceAwaiter& operator=(const RaceAwaiter&) = delete;
    // A waiter destroyed while suspended must never be resumed afterwards.
    ~RaceAwaiter()
    {
        if (suspended && race->waiter == suspended)
            race->waiter = {};
    }

    bool await_ready() const noexcept { return race->settled || race->timedOut; }
    void await_suspend(std::coroutine_handle<> caller) noexcept
    {
        suspended = caller;
        race->waiter = caller;
    }
    void await_resume() noexcept { suspended = {}; }
};

} // namespace detail

/// Waits for `task` at most `limit`; then throws TimeoutException. The task is not cancelled.
template<typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto race = std::make_shared<detail::Race<T>>();
    detail::runToEnd(std::move(task), race); // detached: QCoro frees the runner when the body ends

    if (!race->settled) {
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % early
        QObject::connect(timer, &QTimer::timeout, timer, [weak = std::weak_ptr(race), timer] {
            timer->deleteLater();
            const auto current = weak.lock();
            if (!current || current->settled)
                return;
            current->timedOut = true;
            current->wakeWaiter();
        });
        race->timer = timer;
        timer->start(limit);
    }

    detail::RaceAwaiter<T> waiting(race);
    co_await waiting;

    if (race->timedOut)
        throw TimeoutException(limit);
    if (race->error)
        std::rethrow_exception(race->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*race->value);
}

} // namespace veskar::async
