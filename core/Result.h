/*
 * Carries the outcome of an operation as a value or an error without throwing. Ok and Err build
 * small tagged objects that convert to Result, so a function can return either without naming T.
 * The general template keeps a variant whose index decides the case; the void specialization keeps
 * only the error pointer, where null means success. An Err must therefore hold a non-null error,
 * which the asserts check in debug builds.
 */
#pragma once

// Result<T>: either Ok with a value or Err with an AppError. Callers branch on which case they hold:
//
//     if (!result) showError(result.error()->displayMessage()); else use(*result);

#include "core/AppError.h"

#include <QtGlobal>

#include <concepts>
#include <memory>
#include <utility>
#include <variant>

namespace veskar {

template<typename T>
struct OkValue
{
    T value;
};

template<>
struct OkValue<void>
{
};

struct ErrValue
{
    AppErrorPtr error;
};

// The value is stored decayed, so Ok(5) is an OkValue of int, and an lvalue is copied in rather
// than referred to.
template<typename T>
OkValue<std::decay_t<T>> Ok(T&& value)
{
    return {std::forward<T>(value)};
}

inline OkValue<void> Ok()
{
    return {};
}

inline ErrValue Err(AppErrorPtr error)
{
    Q_ASSERT(error);
    return {std::move(error)};
}

template<typename T = void>
class [[nodiscard]] Result
{
public:
    using value_type = T;

    Result(T value)
        : m_data(std::in_place_index<0>, std::move(value))
    {
    }
    // Lets Ok(5) become a Result of long long: U need only be able to construct T.
    template<typename U>
        requires std::constructible_from<T, U&&> Result(OkValue<U>&& ok)
            : m_data(std::in_place_index<0>, std::move(ok.value))
        {
        }
        Result(ErrValue err)
            : m_data(std::in_place_index<1>, std::move(err.error))
        {
            Q_ASSERT(std::get<1>(m_data));
        }
        // Takes a pointer to a concrete error directly; by way of AppErrorPtr it would need two
        // user-defined conversions, which an implicit conversion may not chain.
        template<std::derived_from<AppError> E>
        Result(std::shared_ptr<E> error)
            : Result(ErrValue{std::move(error)})
        {
        }

        bool isOk() const noexcept
        {
            return m_data.index() == 0;
        }
        bool isErr() const noexcept
        {
            return !isOk();
        }
        explicit operator bool() const noexcept
        {
            return isOk();
        }

        // Requires an Ok: on an Err std::get throws std::bad_variant_access.
        T& value() &
        {
            return std::get<0>(m_data);
        }
        const T& value() const&
        {
            return std::get<0>(m_data);
        }
        // The reference points into this Result, so take the value before a temporary Result ends.
        T&& value() &&
        {
            return std::get<0>(std::move(m_data));
        }
        T& operator*() &
        {
            return value();
        }
        const T& operator*() const&
        {
            return value();
        }
        T&& operator*() &&
        {
            return std::move(*this).value();
        }
        T* operator->()
        {
            return &value();
        }
        const T* operator->() const
        {
            return &value();
        }

        /// The error of an Err; null for an Ok.
        AppErrorPtr error() const
        {
            return isOk() ? AppErrorPtr() : std::get<1>(m_data);
        }

    private:
        std::variant<T, AppErrorPtr> m_data;
};

template<>
class [[nodiscard]] Result<void>
{
public:
    using value_type = void;

    /// The Ok without a value.
    Result() = default;
    Result(OkValue<void>) {}
    Result(ErrValue err)
        : m_error(std::move(err.error))
    {
        Q_ASSERT(m_error);
    }
    template<std::derived_from<AppError> E>
    Result(std::shared_ptr<E> error)
        : Result(ErrValue{std::move(error)})
    {
    }

    bool isOk() const noexcept { return !m_error; }
    bool isErr() const noexcept { return !isOk(); }
    explicit operator bool() const noexcept { return isOk(); }
    const AppErrorPtr& error() const noexcept { return m_error; }

private:
    AppErrorPtr m_error;
};

} // namespace veskar
