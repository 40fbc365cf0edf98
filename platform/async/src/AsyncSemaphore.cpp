/*
 * Permits live in one shared SemaphoreState: a count plus a queue of suspended coroutines.
 * acquire() takes from the count or suspends in a Waiter, and a Permit's release either raises the
 * count or resumes the front waiter, which then builds its own Permit. Nothing is locked, so all
 * calls must come from one thread.
 */
#include "veskar/async/AsyncSemaphore.h"

#include <algorithm>
#include <utility>

namespace veskar::async {

namespace detail {

struct SemaphoreState
{
    int available = 0;
    std::deque<std::coroutine_handle<>> waiters;

    void release()
    {
        if (waiters.empty()) {
            ++available;
            return;
        }
        // The permit passes to the waiter without touching the count.
        const auto next = waiters.front();
        // Popped before resuming, because the waiter runs inside this call and may itself acquire
        // or release on the same state.
        waiters.pop_front();
        next.resume();
    }
};

} // namespace detail

namespace {

struct Waiter
{
    std::shared_ptr<detail::SemaphoreState> state;
    std::coroutine_handle<> handle;

    Waiter(std::shared_ptr<detail::SemaphoreState> s)
        : state(std::move(s))
    {
    }
    // GCC 12 may copy an awaiter before suspending; only the copy that suspended holds the handle.
    Waiter(const Waiter& other)
        : state(other.state)
    {
    }
    Waiter& operator=(const Waiter&) = delete;
    // A frame destroyed while queued leaves the queue, so no one resumes it.
    ~Waiter()
    {
        if (handle)
            std::erase(state->waiters, handle);
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller)
    {
        handle = caller;
        state->waiters.push_back(caller);
    }
    // release() has already taken the handle off the queue, so the destructor has nothing left to
    // erase.
    void await_resume() noexcept { handle = {}; }
};

} // namespace

AsyncSemaphore::Permit::Permit(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

AsyncSemaphore::Permit::Permit(Permit&& other) noexcept
    : m_state(std::move(other.m_state))
{
}

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept
{
    if (this != &other) {
        // Gives back the permit held so far; overwriting m_state alone would lose it.
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

AsyncSemaphore::Permit::~Permit()
{
    release();
}

void AsyncSemaphore::Permit::release()
{
    // m_state is emptied first, so a second call, or the destructor after release(), does nothing.
    if (auto state = std::exchange(m_state, nullptr))
        state->release();
}

AsyncSemaphore::AsyncSemaphore(int permits)
    : m_state(std::make_shared<State>())
{
    m_state->available = std::max(permits, 0);
}

QCoro::Task<AsyncSemaphore::Permit> AsyncSemaphore::acquire()
{
    // A copy in the frame, since the semaphore may be gone by the time the waiter resumes.
    auto state = m_state;
    if (state->available > 0 && state->waiters.empty()) {
        --state->available;
        co_return Permit(state);
    }
    Waiter waiter(state);
    co_await waiter;
    co_return Permit(state);
}

int AsyncSemaphore::available() const
{
    return m_state->available;
}

int AsyncSemaphore::waiting() const
{
    return static_cast<int>(m_state->waiters.size());
}

} // namespace veskar::async
