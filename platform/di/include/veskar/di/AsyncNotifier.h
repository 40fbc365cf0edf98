#pragma once

// A state holder for a value that arrives asynchronously: loading, then the value or the failure.

#include <QCoroTask>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <stdexcept>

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

    /// Shows loading (carrying the last value, if any), then the task's value or failure. A newer load supersedes an
    /// older one, whose late outcome is dropped, as is any outcome arriving after this holder is gone.
    void load(QCoro::Task<T> task)
    {
        const T* last = m_state.lastValue();
        setState(AsyncValue<T>::loading(last ? std::optional<T>(*last) : std::nullopt));
        settle(QPointer<AsyncNotifier>(this), ++m_generation, std::move(task));
    }

    /// The settled value: at once when it has arrived or failed, else after the load in progress
    /// settles. Fails with the load's failure, or std::runtime_error when the holder goes first.
    static QCoro::Task<T> future(QPointer<AsyncNotifier> self)
    {
        if (self && self->m_state.isLoading()) {
            SettledAwaiter settled{self}; // named: GCC 12 destroys a temporary in co_await twice
            co_await settled;
        }
        if (!self)
            throw std::runtime_error("The value's holder was disposed before it settled");
        if (const T* value = self->m_state.value())
            co_return T(*value);
        if (self->m_state.hasError())
            std::rethrow_exception(self->m_state.error());
        throw std::runtime_error("The value's holder was disposed before it settled");
    }

    void setState(AsyncValue<T> next)
    {
        if (next == m_state)
            return;
        m_state = std::move(next);
        emit changed();
    }

private:
    /// Resumes, after the current event, once the holder has settled or is gone.
    struct SettledAwaiter
    {
        QPointer<AsyncNotifier> holder;

        bool await_ready() const { return !holder || !holder->m_state.isLoading(); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            auto connections = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
            auto resume = [handle, connections] {
                if (!connections->first && !connections->second)
                    return;
                QObject::disconnect(connections->first);
                QObject::disconnect(connections->second);
                *connections = {};
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
            };
            AsyncNotifier* target = holder.data();
            connections->first = QObject::connect(target, &AsyncStateHolder::changed, [target, resume] {
                if (!target->m_state.isLoading())
                    resume();
            });
            connections->second = QObject::connect(target, &QObject::destroyed, resume);
        }
        void await_resume() const {}
    };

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
