/*
 * Suspends the caller and lets a single-shot timer resume it from the event loop; even a zero
 * duration suspends first, since await_ready is always false.
 */
#include "veskar/async/Sleep.h"

#include <QTimer>

namespace veskar::async {

namespace {

struct SleepAwaiter
{
    std::chrono::milliseconds duration;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) const
    {
        QTimer::singleShot(duration, [caller] { caller.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> sleep(std::chrono::milliseconds duration)
{
    co_await SleepAwaiter{duration};
}

} // namespace veskar::async
