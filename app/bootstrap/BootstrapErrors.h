#pragma once

#include "core/AppError.h"

namespace veskar::app {

/// Any start-up failure that is neither an AppError nor a network, time-out or file failure.
class BootstrapUnexpectedError : public AppError
{
    VESKAR_APP_ERROR(BootstrapUnexpectedError)
public:
    explicit BootstrapUnexpectedError(std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : AppError(std::move(cause), std::move(stackTrace))
    {
    }
    QString displayMessage() const override;
};

/// The start-up guards' mapping: nothing for socket, time-out and file-system failures (guard's own
/// errors follow), a BootstrapUnexpectedError for anything else.
AppErrorPtr mapBootstrapError(const std::exception_ptr& error, const StackTrace& stackTrace);

/// What the error screen shows for a failure: an AppError as it is, anything else wrapped.
AppErrorPtr normalizeBootstrapError(const std::exception_ptr& error, const StackTrace& stackTrace);

} // namespace veskar::app
