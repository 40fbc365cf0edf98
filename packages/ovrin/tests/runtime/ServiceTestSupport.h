#pragma once

#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace ovrin::test {

/// The outcome of a task, waited for in a local event loop (at most `limit`, so a broken service
/// fails the test instead of hanging it).
template<class T>
struct Settled
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr error;
    bool finished = false;

    /// The exception's type name and message, or "(no error)".
    template<class E>
    std::string errorAs() const
    {
        if (!error)
            return "(no error)";
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e.what();
        } catch (...) {
        }
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return std::string("unexpected type: ") + e.what();
        } catch (...) {
            return "unexpected type";
        }
    }
};

template<class T>
Settled<T> settle(QCoro::Task<T>& task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    Settled<T> outcome;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                outcome.value.emplace();
            } else {
                outcome.value = co_await task;
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        outcome.finished = true;
        loop.quit();
    };
    auto running = runner();
    if (!outcome.finished) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return outcome;
}

template<class T>
Settled<T> settle(QCoro::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    return settle(task, limit);
}

} // namespace ovrin::test
