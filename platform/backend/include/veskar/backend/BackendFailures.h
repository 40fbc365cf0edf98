#pragma once

// What the backend client throws. guard / guardSupabase turn these into AppErrors, so each kind that
// is mapped differently has a type of its own.

#include <veskar/io/SocketException.h>

#include <QString>

#include <optional>
#include <stdexcept>

namespace veskar::backend {

/// Base of every failure the backend client raises.
class BackendFailure : public std::runtime_error
{
public:
    explicit BackendFailure(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

/// The connection could not be made or broke: the generic socket failure, which plain guard maps too.
using veskar::SocketException;

/// A transport failure of the HTTP layer: connection closed, request failed.
class HttpClientException : public BackendFailure
{
public:
    explicit HttpClientException(const QString& message)
        : BackendFailure(QStringLiteral("HttpClientException: ") + message)
    {
    }

protected:
    struct Prefixed
    {
    };
    HttpClientException(Prefixed, const QString& text)
        : BackendFailure(text)
    {
    }
};

/// The HTTP layer's failure for a request that was aborted on purpose; not a network fault.
class RequestAbortedException : public HttpClientException
{
public:
    explicit RequestAbortedException(const QString& message)
        : HttpClientException(Prefixed{}, QStringLiteral("RequestAbortedException: ") + message)
    {
    }
};

/// A failure reported by the backend's database (REST) layer.
class PostgrestException : public BackendFailure
{
public:
    /// `status` is the reply's HTTP status when the failure came as a reply.
    PostgrestException(QString code, const QString& message, std::optional<int> status = std::nullopt)
        : BackendFailure(QStringLiteral("PostgrestException(code: %1, message: %2)").arg(code, message))
        , m_code(std::move(code))
        , m_status(status)
    {
    }
    /// The database or REST layer's code as the server sent it, e.g. "23505" or "PGRST303"; empty when none
    /// was given.
    const QString& code() const noexcept { return m_code; }
    std::optional<int> status() const noexcept { return m_status; }

private:
    QString m_code;
    std::optional<int> m_status;
};

/// A failure of the authentication client.
class AuthException : public BackendFailure
{
public:
    AuthException(const QString& message, std::optional<int> statusCode = std::nullopt)
        : BackendFailure(QStringLiteral("AuthException(message: %1, statusCode: %2)")
                             .arg(message, statusCode ? QString::number(*statusCode) : QStringLiteral("null")))
        , m_statusCode(statusCode)
    {
    }
    std::optional<int> statusCode() const noexcept { return m_statusCode; }

private:
    std::optional<int> m_statusCode;
};

/// A failure of the storage client.
class StorageException : public BackendFailure
{
public:
    StorageException(const QString& message, QString statusCode = {})
        : BackendFailure(QStringLiteral("StorageException(message: %1, statusCode: %2)")
                             .arg(message, statusCode.isEmpty() ? QStringLiteral("null") : statusCode))
        , m_statusCode(std::move(statusCode))
    {
    }
    /// HTTP status as text ("404"); empty when unknown.
    const QString& statusCode() const noexcept { return m_statusCode; }

private:
    QString m_statusCode;
};

} // namespace veskar::backend
