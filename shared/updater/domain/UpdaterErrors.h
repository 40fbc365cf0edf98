/*
 * Splits updater failures by operation under one base, so a caller can handle them together or
 * tell them apart by class.
 */
#pragma once

#include "core/AppError.h"

namespace veskar::updater {

/// Failures of the update gateway. Each carries its cause and stack trace; none is transient.
class UpdaterError : public AppError
{
protected:
    using AppError::AppError;
};

// Stands for both gateway queries, the yes-or-no check and the lookup of the latest release,
// including their time limit.
class UpdateCheckFailedError : public UpdaterError
{
    VESKAR_APP_ERROR(UpdateCheckFailedError)
public:
    explicit UpdateCheckFailedError(std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : UpdaterError(std::move(cause), std::move(stackTrace))
    {
    }
    QString displayMessage() const override;
};

// A download that stays silent too long also ends as this error, with the timeout as its cause.
class UpdateDownloadFailedError : public UpdaterError
{
    VESKAR_APP_ERROR(UpdateDownloadFailedError)
public:
    explicit UpdateDownloadFailedError(std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : UpdaterError(std::move(cause), std::move(stackTrace))
    {
    }
    QString displayMessage() const override;
};

class UpdateApplyFailedError : public UpdaterError
{
    VESKAR_APP_ERROR(UpdateApplyFailedError)
public:
    // Both arguments may be left out, which leaves a null cause.
    explicit UpdateApplyFailedError(std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : UpdaterError(std::move(cause), std::move(stackTrace))
    {
    }
    QString displayMessage() const override;
};

} // namespace veskar::updater
