#pragma once

// The sign-in failures.

#include "core/AppError.h"

namespace veskar::auth {

class LoggingError : public AppError
{
protected:
    using AppError::AppError;
};

/// Wrong e-mail or password (the server answered 400 or 401).
class IncorrectLoginDetails : public LoggingError
{
    VESKAR_APP_ERROR(IncorrectLoginDetails)
public:
    IncorrectLoginDetails() = default;
    static const AppErrorPtr& shared();
    QString displayMessage() const override;
};

/// Any other refusal of the sign-in; `code` is the HTTP status, none when there was no status.
class UnhandledAuthStatus : public LoggingError
{
    VESKAR_APP_ERROR(UnhandledAuthStatus)
public:
    explicit UnhandledAuthStatus(std::optional<QString> code = std::nullopt, std::exception_ptr cause = nullptr,
                                 StackTrace stackTrace = {})
        : LoggingError(std::move(cause), std::move(stackTrace))
        , m_code(std::move(code))
    {
    }
    const std::optional<QString>& code() const noexcept { return m_code; }
    QString displayMessage() const override;

private:
    std::optional<QString> m_code;
};

} // namespace veskar::auth
