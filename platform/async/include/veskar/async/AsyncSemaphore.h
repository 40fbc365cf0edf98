#pragma once

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>

namespace veskar::async {

namespace detail {
struct SemaphoreState;
}

/// Counts permits for coroutines on one event loop. Waiters are served first come, first served;
/// a released permit goes straight to the longest waiter.
class AsyncSemaphore
{
    using State = detail::SemaphoreState;

public:
    /// Held while the permit is in use; releases it when destroyed.
    class Permit
    {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept;
        Permit& operator=(Permit&& other) noexcept;
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit();
        void release();

    private:
        friend class AsyncSemaphore;
        explicit Permit(std::shared_ptr<State> state);
        std::shared_ptr<State> m_state;
    };

    explicit AsyncSemaphore(int permits);

    [[nodiscard]] QCoro::Task<Permit> acquire();
    int available() const;
    int waiting() const;

private:
    // Shared with permits and waiters, so either may outlive the semaphore object.
    std::shared_ptr<State> m_state;
};

} // namespace veskar::async
