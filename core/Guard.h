#pragma once

// guard runs an asynchronous body and turns whatever it throws into an Err, logging each failure once.

#include "core/AppError.h"
#include "core/AppLogger.h"
#include "core/Result.h"

#include <veskar/async/Sleep.h>
#include <veskar/async/Timeout.h>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace veskar {

/// Maps a thrown object to an AppError, or returns null to leave it to guard's own rules.
using ErrorMapper = std::function<AppErrorPtr(const std::exception_ptr&, const StackTrace&)>;

struct GuardOptions
{
    ErrorMapper mapError;
    /// Stops only the waiting: the body runs on and its late result is dropped.
    std::optional<std::chrono::milliseconds> timeout;
};

/// The generic failures that guard maps by itself (a feature's mapError may leave these to guard).
enum class FailureKind { Socket, Timeout, FileSystem, Other };
FailureKind classifyFailure(const std::exception_ptr& error);

namespace detail {

AppErrorPtr toAppError(const std::exception_ptr& error, const StackTrace& stackTrace, const ErrorMapper& mapError);
AppErrorPtr catchFailure(const std::exception_ptr& error, const QString& context, const ErrorMapper& mapError);

template<typename T>
using TaskValue = typename T::value_type;

// Owns the callable for as long as its coroutine runs: a coroutine lambda's captures live in the
// lambda object, which must outlive a body that runs on after a time-out.
template<typename F>
std::invoke_result_t<F&> callKeepingAlive(std::shared_ptr<F> fn)
{
    if constexpr (std::is_void_v<TaskValue<std::invoke_result_t<F&>>>)
        co_await (*fn)();
    else
        co_return co_await (*fn)();
}

} // namespace detail

template<typename T>
QCoro::Task<Result<T>> guard(QCoro::Task<T> body, QString context, GuardOptions options = {})
{
    std::exception_ptr failure;
    try {
        if (options.timeout) {
            if constexpr (std::is_void_v<T>) {
                co_await async::withTimeout(std::move(body), *options.timeout);
                co_return Result<T>();
            } else {
                co_return Result<T>(co_await async::withTimeout(std::move(body), *options.timeout));
            }
        } else {
            if constexpr (std::is_void_v<T>) {
                co_await body;
                co_return Result<T>();
            } else {
                co_return Result<T>(co_await body);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Err(detail::catchFailure(failure, context, options.mapError));
}

/// The body is a callable returning QCoro::Task<T>; it is kept alive until its task ends.
template<typename F>
    requires std::invocable<F&>
auto guard(F body, QString context, GuardOptions options = {})
    -> QCoro::Task<Result<detail::TaskValue<std::invoke_result_t<F&>>>>
{
    return guard(detail::callKeepingAlive(std::make_shared<F>(std::move(body))), std::move(context),
                 std::move(options));
}

using RetryPredicate = std::function<bool(const std::exception_ptr&)>;

struct RetryOptions
{
    int maxAttempts = 3;
    /// How to wait between attempts; tests inject their own. Null waits on the event loop.
    std::function<QCoro::Task<>(std::chrono::milliseconds)> wait;
};

/// Runs `operation` (a callable returning QCoro::Task<T>) until it succeeds, waiting 100 ms x 2^i after
/// failure i while `retryIf` allows; the last failure is rethrown unchanged.
template<typename F>
auto withRetry(F operation, RetryPredicate retryIf, RetryOptions options = {}) -> std::invoke_result_t<F&>
{
    using T = detail::TaskValue<std::invoke_result_t<F&>>;
    if (options.maxAttempts <= 0)
        throw std::logic_error("withRetry: operation was never attempted");
    for (int attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        try {
            // A named task: GCC 12 destroys a temporary task inside co_await twice.
            auto pending = operation();
            if constexpr (std::is_void_v<T>) {
                co_await pending;
                co_return;
            } else {
                co_return co_await pending;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt >= options.maxAttempts - 1 || !retryIf(failure))
            std::rethrow_exception(failure);
        const auto delay = std::chrono::milliseconds(100) * (1LL << attempt);
        if (options.wait)
            co_await options.wait(delay);
        else
            co_await async::sleep(delay);
    }
}

/// Ok gives its value; Err throws its AppError, so a surrounding guard passes it through.
template<typename T>
QCoro::Task<T> getOrThrow(QCoro::Task<Result<T>> pending)
{
    auto result = co_await pending;
    if (!result)
        result.error()->raise();
    if constexpr (!std::is_void_v<T>)
        co_return std::move(result).value();
}

} // namespace veskar
