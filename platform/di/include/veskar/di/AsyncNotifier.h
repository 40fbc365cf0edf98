#pragma once

// A state holder for a value that arrives asynchronously: loading, then the value or the failure.

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>
#include <variant>

namespace veskar::di {

template<typename T>
class AsyncValue
{
public:
    /// A reload may carry the value it replaces, so screens keep showing it meanwhile.
    static AsyncValue loading(std::optional<T> previous = std::nullopt)
    {
        return AsyncValue(Loading{std::move(previous)});
    }
    static AsyncValue data(T value) { return AsyncValue(std::move(value)); }
    static AsyncValue error(std::exception_ptr failure) { return AsyncValue(std::move(failure)); }

    bool isLoading() const { return m_state.index() == 0; }
    bool hasValue() const { return m_state.index() == 1; }
    bool hasError() const { return m_state.index() == 2; }
    /// Null unless the value has arrived.
    const T* value() const { return std::get_if<1>(&m_state); }
    /// The value, or while loading the value the reload replaces; null otherwise.
    const T* lastValue() const
    {
        if (const auto* loading = std::get_if<0>(&m_state))
            return loading->previous ? &*loading->previous : nullptr;
        return value();
    }
    std::exception_ptr error() const { return hasError() ? std::get<2>(m_state) : nullptr; }

    bool operator==(const AsyncValue&) const = default;

private:
    struct Loading
    {
        std::optional<T> previous;
        bool operator==(const Loading&) const = default;
    };
    explicit AsyncValue(Loading loading)
        : m_state(std::in_place_index<0>, std::move(loading))
    {
    }
    explicit AsyncValue(T value)
        : m_state(std::in_place_index<1>, std::move(value))
    {
    }
    explicit AsyncValue(std::exception_ptr failure)
        : m_state(std::in_place_index<2>, std::move(failure))
    {
    }
    std::variant<Loading, T, std::exception_ptr> m_state;
};

/// The signal half of AsyncNotifier (a template cannot declare signals).
class AsyncStateHolder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

template<typename T>
class AsyncNotifier : public AsyncStateHolder
{
public:
    /// `reportFailure` receives failures of loads, e.g. Ref::failureReporter() for the container's observers.
    explicit AsyncNotifier(std::function<void(std::exception_ptr)> reportFailure = {}, QObject* parent = nullptr)
        : AsyncStateHolder(parent)
        , m_reportFailure(std::move(reportFailure))
    {
    }

    const AsyncValue<T>& state() const { return m_state; }

    /// Shows loading (carrying the last value, if any), then the task's value or failure. A newer load supersedes an older one, whose
    /// late outcome is dropped, as is any outcome arriving after this holder is gone.
    void load(QCoro::Task<T> task)
    {
        const T* last = m_state.lastValue();
        setState(AsyncValue<T>::loading(last ? std::optional<T>(*last) : std::nullopt));
        settle(QPointer<AsyncNotifier>(this), ++m_generation, std::move(task));
    }

    void setState(AsyncValue<T> next)
    {
        if (next == m_state)
            return;
        m_state = std::move(next);
        emit changed();
    }

private:
    static QCoro::Task<> settle(QPointer<AsyncNotifier> self, quint64 generation, QCoro::Task<T> task)
    {
        auto outcome = AsyncValue<T>::loading();
        try {
            outcome = AsyncValue<T>::data(co_await task);
        } catch (...) {
            outcome = AsyncValue<T>::error(std::current_exception());
        }
        if (!self || generation != self->m_generation)
            co_return;
        if (outcome.hasError() && self->m_reportFailure)
            self->m_reportFailure(outcome.error());
        self->setState(std::move(outcome));
    }

    AsyncValue<T> m_state = AsyncValue<T>::loading();
    quint64 m_generation = 0;
    std::function<void(std::exception_ptr)> m_reportFailure;
};

} // namespace veskar::di
