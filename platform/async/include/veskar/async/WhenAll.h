#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <vector>

namespace veskar::async {

/// Waits until every task has ended (QCoro tasks run from their creation, so they run side by side),
/// then gives their values in the tasks' order. When any failed, the first failure in that order is
/// thrown, but only after all have ended, so none is left running unobserved.
template<typename T>
QCoro::Task<std::vector<T>> whenAll(std::vector<QCoro::Task<T>> tasks)
{
    std::vector<std::optional<T>> values;
    values.reserve(tasks.size());
    std::exception_ptr firstFailure;
    for (auto& task : tasks) {
        try {
            values.emplace_back(co_await task);
        } catch (...) {
            values.emplace_back(std::nullopt);
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    std::vector<T> result;
    result.reserve(values.size());
    for (auto& value : values)
        result.push_back(std::move(*value));
    co_return result;
}

inline QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks)
{
    std::exception_ptr firstFailure;
    for (auto& task : tasks) {
        try {
            co_await task;
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

} // namespace veskar::async
