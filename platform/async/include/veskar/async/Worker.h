#pragma once

// Runs a function on a pool thread and resumes the caller on its own thread with the value, or with
// the function's exception rethrown as it was thrown.

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace veskar::async {

/// `fn` is moved to the worker: give it copies, never widgets, QPixmap or references to the caller's state.
template<typename F>
auto runOnWorker(F fn, QThreadPool* pool = QThreadPool::globalInstance()) -> QCoro::Task<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    struct Outcome
    {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;
    };
    // The outcome travels beside the future, so move-only values and any exception type come back intact.
    auto outcome = std::make_shared<Outcome>();
    QFuture<void> done = QtConcurrent::run(pool, [fn = std::move(fn), outcome]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                outcome->value.emplace(true);
            } else {
                outcome->value.emplace(fn());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
    });
    co_await done;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}

} // namespace veskar::async
