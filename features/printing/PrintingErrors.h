#pragma once

#include "core/AppError.h"

namespace veskar::printing {

/// Base of the printing feature's own failures. None is transient.
class PrintingError : public AppError
{
protected:
    using AppError::AppError;
};

#define VESKAR_PRINTING_ERROR(Class)                                                                                   \
    class Class : public PrintingError                                                                                 \
    {                                                                                                                  \
        VESKAR_APP_ERROR(Class)                                                                                        \
    public:                                                                                                            \
        explicit Class(std::exception_ptr cause = nullptr, StackTrace stackTrace = {})                                 \
            : PrintingError(std::move(cause), std::move(stackTrace))                                                   \
        {                                                                                                              \
        }                                                                                                              \
        QString displayMessage() const override;                                                                       \
    };

/// A linked-pages template without stored QR placements.
VESKAR_PRINTING_ERROR(MissingQrGeometryError)
/// Placements invalid or not matching the PDF's pages.
VESKAR_PRINTING_ERROR(InvalidQrGeometryError)
/// No batch or copy, or an empty copy uid or template short uid.
VESKAR_PRINTING_ERROR(MissingSurveyCopyError)
/// The batch belongs to another template, the copy is not in it, or a resume position lies outside it.
VESKAR_PRINTING_ERROR(InvalidSurveyCopyError)
/// Any other failure of stamping a copy.
VESKAR_PRINTING_ERROR(QrOverlayFailedError)
/// A stamping request not finished within its time limit after it was queued.
VESKAR_PRINTING_ERROR(QrOverlayTimeoutError)
/// A stamping request refused or dropped while a timed-out one still runs.
VESKAR_PRINTING_ERROR(QrOverlayWorkerUnavailableError)
/// Listing the printers failed.
VESKAR_PRINTING_ERROR(PrintSystemError)
VESKAR_PRINTING_ERROR(NoPdfSelectedError)
VESKAR_PRINTING_ERROR(TemplateNotAvailableError)
VESKAR_PRINTING_ERROR(NoPrinterSelectedError)
VESKAR_PRINTING_ERROR(NoCopiesSelectedError)

#undef VESKAR_PRINTING_ERROR

/// The backend refused the print batch with "22023", "42501" or "PGRST202".
class PrintBatchRejectedError : public PrintingError
{
    VESKAR_APP_ERROR(PrintBatchRejectedError)
public:
    explicit PrintBatchRejectedError(QString code, std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : PrintingError(std::move(cause), std::move(stackTrace))
        , m_code(std::move(code))
    {
    }
    const QString& code() const noexcept { return m_code; }
    QString displayMessage() const override;
    std::optional<QString> details() const override;

private:
    QString m_code;
};

/// A print job failed or was refused; `submittedCopies` were confirmed in this attempt before it.
class PrintJobFailedError : public PrintingError
{
    VESKAR_APP_ERROR(PrintJobFailedError)
public:
    explicit PrintJobFailedError(int submittedCopies, std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : PrintingError(std::move(cause), std::move(stackTrace))
        , m_submittedCopies(submittedCopies)
    {
    }
    int submittedCopies() const noexcept { return m_submittedCopies; }
    QString displayMessage() const override;
    std::optional<QString> details() const override;

private:
    int m_submittedCopies = 0;
};

} // namespace veskar::printing
