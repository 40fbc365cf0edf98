/*
 * Defines the error hierarchy that carries a failure from where it happens to where it is shown or
 * logged. The abstract base holds the cause and stack trace and assembles the technical text from
 * virtual parts, while each concrete class supplies its message, its optional details and whether
 * a retry may help. A macro fills in the members that need the concrete type: its name, a copy and
 * a throw. That lets code holding only a base pointer copy or throw an error without losing its
 * type.
 */
#pragma once

// User-facing failures. Errors are immutable values held by AppErrorPtr; they may also be thrown, by value,
// and guard passes a thrown AppError through as it is.

#include "core/StackTrace.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace veskar {

class AppError;
using AppErrorPtr = std::shared_ptr<const AppError>;

// Abstract base of the errors below. It derives from std::exception, so a handler for that type
// catches these too; one that needs the AppError members has to come first.
class AppError : public std::exception
{
public:
    /// Polish text shown to the user.
    virtual QString displayMessage() const = 0;
    // Extra text for technicalMessage only, never part of displayMessage by itself. nullopt leaves
    // the brackets out, whereas a present but empty string would print " ()".
    virtual std::optional<QString> details() const { return std::nullopt; }
    /// Only a repeat of the same operation that may succeed is transient.
    virtual bool isTransient() const { return false; }
    /// "ClassName", then " (details)", then "\ncause: " + the cause's text form.
    QString technicalMessage() const;

    // Comes from the macro as the class name in the source, so renaming a class changes the logged
    // text.
    virtual QString className() const = 0;
    // Null when the error has no underlying exception; technicalMessage then omits the cause line.
    const std::exception_ptr& cause() const noexcept { return m_cause; }
    const StackTrace& stackTrace() const noexcept { return m_stackTrace; }

    // Copies through the concrete class, so an error caught by base reference can be kept in an
    // AppErrorPtr after the catch block ends, with its code, path or message intact.
    virtual AppErrorPtr clone() const = 0;
    /// Throws this error with its own dynamic type.
    [[noreturn]] virtual void raise() const = 0;

protected:
    // Protected because only subclasses build the base part. Both arguments are taken by value and
    // moved in, so a caller may pass std::current_exception() directly.
    explicit AppError(std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : m_cause(std::move(cause))
        , m_stackTrace(std::move(stackTrace))
    {
    }

private:
    // Copies of the error share this one exception object; clone() does not duplicate the cause.
    std::exception_ptr m_cause;
    StackTrace m_stackTrace;
};

/// The text form of any thrown object: an AppError names its class; other exceptions give what().
QString describeException(const std::exception_ptr& error);

} // namespace veskar

/// Put in the body of every concrete AppError class.
#define VESKAR_APP_ERROR(Class)                                                                                        \
public:                                                                                                                \
    QString className() const override                                                                                 \
    {                                                                                                                  \
        return QStringLiteral(#Class);                                                                                 \
    }                                                                                                                  \
    const char* what() const noexcept override                                                                         \
    {                                                                                                                  \
        return #Class;                                                                                                 \
    }                                                                                                                  \
    ::veskar::AppErrorPtr clone() const override                                                                       \
    {                                                                                                                  \
        return std::make_shared<Class>(*this);                                                                         \
    }                                                                                                                  \
    [[noreturn]] void raise() const override                                                                           \
    {                                                                                                                  \
        throw *this;                                                                                                   \
    }                                                                                                                  \
                                                                                                                       \
private:

namespace veskar {

class NetworkError : public AppError
{
    // The macro's clone() and raise() use the static type of *this, so a class derived from a
    // concrete error needs its own use of the macro; otherwise both would cut it down to its
    // parent. The macro ends in "private:", which is why "public:" follows.
    VESKAR_APP_ERROR(NetworkError)
public:
    explicit NetworkError(std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : AppError(std::move(cause), std::move(stackTrace))
    {
    }
    QString displayMessage() const override;
    bool isTransient() const override { return true; }
};

// Transient like NetworkError, but kept as a separate type so that the user reads that the
// operation took too long, not that the connection is missing.
class TimeoutError : public AppError
{
    VESKAR_APP_ERROR(TimeoutError)
public:
    explicit TimeoutError(std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : AppError(std::move(cause), std::move(stackTrace))
    {
    }
    QString displayMessage() const override;
    bool isTransient() const override { return true; }
};

// Keeps the default isTransient() of false: repeating the same call does not bring the session
// back, and the message asks the user to sign in again.
class UnauthorizedError : public AppError
{
    VESKAR_APP_ERROR(UnauthorizedError)
public:
    explicit UnauthorizedError(std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : AppError(std::move(cause), std::move(stackTrace))
    {
    }
    /// One shared error without cause, for "nobody is signed in".
    static const AppErrorPtr& shared();
    QString displayMessage() const override;
};

// Not transient, whatever the code. The code appears in both texts: with 42, the user sees it in
// brackets after the message and the technical text has "code: 42".
class ServerError : public AppError
{
    VESKAR_APP_ERROR(ServerError)
public:
    /// `code` is the backend's code; empty when the failure carried none.
    explicit ServerError(QString code, std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : AppError(std::move(cause), std::move(stackTrace))
        , m_code(std::move(code))
    {
    }
    const QString& code() const noexcept { return m_code; }
    QString displayMessage() const override;
    std::optional<QString> details() const override;

private:
    QString m_code;
};

// The path goes only into the technical text; the user's message is the same with or without it.
// nullopt means the path is unknown.
class FileAccessError : public AppError
{
    VESKAR_APP_ERROR(FileAccessError)
public:
    explicit FileAccessError(std::optional<QString> path = std::nullopt, std::exception_ptr cause = nullptr,
                             StackTrace stackTrace = {})
        : AppError(std::move(cause), std::move(stackTrace))
        , m_path(std::move(path))
    {
    }
    const std::optional<QString>& path() const noexcept { return m_path; }
    QString displayMessage() const override;
    std::optional<QString> details() const override;

private:
    std::optional<QString> m_path;
};

// For failures that fit no other class. The user sees a fixed general sentence, while the specific
// message reaches only the technical text.
class UnexpectedError : public AppError
{
    VESKAR_APP_ERROR(UnexpectedError)
public:
    explicit UnexpectedError(std::optional<QString> message = std::nullopt, std::exception_ptr cause = nullptr,
                             StackTrace stackTrace = {})
        : AppError(std::move(cause), std::move(stackTrace))
        , m_message(std::move(message))
    {
    }
    const std::optional<QString>& message() const noexcept { return m_message; }
    QString displayMessage() const override;
    // With the message "bad state", technicalMessage() starts "UnexpectedError (bad state)".
    std::optional<QString> details() const override { return m_message; }

private:
    std::optional<QString> m_message;
};

} // namespace veskar
