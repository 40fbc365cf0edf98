#pragma once

// Failures of the response export. None is transient: a repeat of the same snapshot fails the same way.

#include "core/AppError.h"

namespace veskar::exports {

/// Base of the response export's own failures.
class ResponseExportError : public AppError
{
protected:
    using AppError::AppError;
};

/// The snapshot is inconsistent, a layout is missing or a workbook part cannot be written; the English
/// reason travels as the details.
class ResponseExportDataError : public ResponseExportError
{
    VESKAR_APP_ERROR(ResponseExportDataError)
public:
    explicit ResponseExportDataError(QString message, std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : ResponseExportError(std::move(cause), std::move(stackTrace))
        , m_message(std::move(message))
    {
    }
    const QString& message() const noexcept { return m_message; }
    QString displayMessage() const override;
    std::optional<QString> details() const override { return m_message; }

private:
    QString m_message;
};

#define VESKAR_RESPONSE_EXPORT_ERROR(Class)                                                                            \
    class Class : public ResponseExportError                                                                           \
    {                                                                                                                  \
        VESKAR_APP_ERROR(Class)                                                                                        \
    public:                                                                                                            \
        explicit Class(std::exception_ptr cause = nullptr, StackTrace stackTrace = {})                                 \
            : ResponseExportError(std::move(cause), std::move(stackTrace))                                             \
        {                                                                                                              \
        }                                                                                                              \
        QString displayMessage() const override;                                                                       \
    };

/// An export function is missing on the backend, or it is of an older version.
VESKAR_RESPONSE_EXPORT_ERROR(ResponseExportMigrationError)
/// The backend refused access to the template or its pages.
VESKAR_RESPONSE_EXPORT_ERROR(ResponseExportAccessError)
/// A table does not fit an XLSX worksheet.
VESKAR_RESPONSE_EXPORT_ERROR(ResponseExportSizeError)

#undef VESKAR_RESPONSE_EXPORT_ERROR

} // namespace veskar::exports
