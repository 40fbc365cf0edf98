/*
 * Declares the exception types that scanning throws, all under one base, so that a caller can
 * catch the whole family or a single case. Macros generate the classes that share a shape; the
 * ones with their own fields are written out. Each constructor ends with an optional cause and
 * stack trace, which it forwards to the base. Classes keep raw values such as uids and page
 * numbers, and displayMessage() and details() turn them into text on request. The file analysis
 * pipeline depends on the type: it reports ScanCancelledError as a cancelled scan and other
 * failures as failed ones.
 */
#pragma once

// Scanning's failures; the scan list shows their Polish texts and the English reason as details.

#include "core/AppError.h"

#include <optional>

namespace veskar::scanning {

// Adds no data or behaviour to AppError; it exists to be caught. A handler for a derived class has
// to come before one for this class, and this one before AppError, or the broader handler takes
// the error first.
class ScannerError : public AppError
{
protected:
    using AppError::AppError;
};

/// Errors without fields of their own.
#define VESKAR_SCANNER_PLAIN_ERROR(Class)                                                                              \
    class Class : public ScannerError                                                                                  \
    {                                                                                                                  \
        VESKAR_APP_ERROR(Class)                                                                                        \
    public:                                                                                                            \
        explicit Class(std::exception_ptr cause = nullptr, StackTrace stackTrace = {})                                 \
            : ScannerError(std::move(cause), std::move(stackTrace))                                                    \
        {                                                                                                              \
        }                                                                                                              \
        QString displayMessage() const override;                                                                       \
    };

/// Errors whose raiser gives an English reason, returned as details.
#define VESKAR_SCANNER_MESSAGE_ERROR(Class)                                                                            \
    class Class : public ScannerError                                                                                  \
    {                                                                                                                  \
        VESKAR_APP_ERROR(Class)                                                                                        \
    public:                                                                                                            \
        explicit Class(QString message, std::exception_ptr cause = nullptr, StackTrace stackTrace = {})                \
            : ScannerError(std::move(cause), std::move(stackTrace))                                                    \
            , m_message(std::move(message))                                                                            \
        {                                                                                                              \
        }                                                                                                              \
        const QString& message() const noexcept { return m_message; }                                                  \
        QString displayMessage() const override;                                                                       \
        std::optional<QString> details() const override { return m_message; }                                          \
                                                                                                                       \
    private:                                                                                                           \
        QString m_message;                                                                                             \
    };

// Each line defines a whole class but only declares its displayMessage(), so a new entry also
// needs a body in the .cpp file or the program will not link. The macros are undefined after the
// list, which keeps them out of the files that include this header.
VESKAR_SCANNER_PLAIN_ERROR(EmptyScanFolderError)
VESKAR_SCANNER_PLAIN_ERROR(ScanSavePermissionDeniedError)
VESKAR_SCANNER_PLAIN_ERROR(ScanSaveContractUnavailableError)
VESKAR_SCANNER_PLAIN_ERROR(AnswerCorrectionUnavailableError)
VESKAR_SCANNER_PLAIN_ERROR(OriginalOmrUnknownError)
VESKAR_SCANNER_PLAIN_ERROR(ScanCancelledError)

VESKAR_SCANNER_MESSAGE_ERROR(QrCodeUnreadableError)
VESKAR_SCANNER_MESSAGE_ERROR(InvalidLinkedSurveyQrError)
VESKAR_SCANNER_MESSAGE_ERROR(ScanDoesNotMatchTemplateError)

#undef VESKAR_SCANNER_PLAIN_ERROR
#undef VESKAR_SCANNER_MESSAGE_ERROR

/// The scanner helper program could not be started, or ended without an answer: a broken installation
/// or a crash, never "no scanner connected".
class ScannerHelperError : public ScannerError
{
    VESKAR_APP_ERROR(ScannerHelperError)
public:
    // The flag has no default, so whoever raises the error must say which of the two failures
    // happened. The message is the technical reason and goes to details(), not into the sentence
    // shown to the user.
    ScannerHelperError(QString message, bool notStarted, std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : ScannerError(std::move(cause), std::move(stackTrace))
        , m_message(std::move(message))
        , m_notStarted(notStarted)
    {
    }
    // True when the program could not be started, false when it ended without an answer.
    // displayMessage() chooses its advice by the same flag.
    bool notStarted() const noexcept { return m_notStarted; }
    QString displayMessage() const override;
    std::optional<QString> details() const override { return m_message; }

private:
    QString m_message;
    bool m_notStarted;
};

/// A file that is no readable scan page (empty, damaged, cut short, too large or too small, not an
/// image); the reason is a Polish sentence and is what the scan list shows.
class ScanFileRejectedError : public ScannerError
{
    VESKAR_APP_ERROR(ScanFileRejectedError)
public:
    // The reason is shown word for word, so it must be a finished sentence for the user. Technical
    // text belongs in the second argument, which may be left out; details() then returns an empty
    // optional.
    explicit ScanFileRejectedError(QString reason, std::optional<QString> details = std::nullopt,
                                   std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : ScannerError(std::move(cause), std::move(stackTrace))
        , m_reason(std::move(reason))
        , m_details(std::move(details))
    {
    }
    const QString& reason() const noexcept { return m_reason; }
    // Returns the stored sentence directly, which is why this class has no text in the .cpp file.
    QString displayMessage() const override { return m_reason; }
    std::optional<QString> details() const override { return m_details; }

private:
    QString m_reason;
    // Empty when the raiser gave no technical text, which is different from a text of zero length.
    std::optional<QString> m_details;
};

// Raised for one particular scanner, which it names in the message, unlike ScannerHelperError,
// which concerns the helper program as a whole.
class ScannerUnavailableError : public ScannerError
{
    VESKAR_APP_ERROR(ScannerUnavailableError)
public:
    explicit ScannerUnavailableError(QString scannerName, std::exception_ptr cause = nullptr,
                                     StackTrace stackTrace = {})
        : ScannerError(std::move(cause), std::move(stackTrace))
        , m_scannerName(std::move(scannerName))
    {
    }
    // This is a reference into the error object, so copy the name if it has to outlive the handler
    // that caught the error.
    const QString& scannerName() const noexcept { return m_scannerName; }
    QString displayMessage() const override;

private:
    QString m_scannerName;
};

// Keeps the short uid that led to no template. The user's sentence leaves it out and details()
// shows it, so a wrong code can be traced without confusing the reader.
class TemplateNotFoundError : public ScannerError
{
    VESKAR_APP_ERROR(TemplateNotFoundError)
public:
    explicit TemplateNotFoundError(QString shortUid, std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : ScannerError(std::move(cause), std::move(stackTrace))
        , m_shortUid(std::move(shortUid))
    {
    }
    const QString& shortUid() const noexcept { return m_shortUid; }
    QString displayMessage() const override;
    std::optional<QString> details() const override;

private:
    QString m_shortUid;
};

// Covers a survey copy that does not exist as well as one that belongs to another template or
// user; the message names these cases together, so a handler cannot tell them apart by type.
class InvalidSurveyCopyError : public ScannerError
{
    VESKAR_APP_ERROR(InvalidSurveyCopyError)
public:
    // The uid is optional but has no default: a raiser without one must pass std::nullopt
    // explicitly, and details() then prints "null" in its place.
    explicit InvalidSurveyCopyError(std::optional<QString> copyUid, std::exception_ptr cause = nullptr,
                                    StackTrace stackTrace = {})
        : ScannerError(std::move(cause), std::move(stackTrace))
        , m_copyUid(std::move(copyUid))
    {
    }
    const std::optional<QString>& copyUid() const noexcept { return m_copyUid; }
    QString displayMessage() const override;
    std::optional<QString> details() const override;

private:
    std::optional<QString> m_copyUid;
};

// One page of one survey copy has already been saved. The pair of uid and page number identifies
// the clash, since the same page number is normal in different copies.
class DuplicateScanPageError : public ScannerError
{
    VESKAR_APP_ERROR(DuplicateScanPageError)
public:
    // Two arguments are required here, so the uid and the page number cannot be given separately
    // or forgotten.
    DuplicateScanPageError(QString copyUid, int pageNumber, std::exception_ptr cause = nullptr,
                           StackTrace stackTrace = {})
        : ScannerError(std::move(cause), std::move(stackTrace))
        , m_copyUid(std::move(copyUid))
        , m_pageNumber(pageNumber)
    {
    }
    const QString& copyUid() const noexcept { return m_copyUid; }
    int pageNumber() const noexcept { return m_pageNumber; }
    QString displayMessage() const override;
    std::optional<QString> details() const override;

private:
    QString m_copyUid;
    // Printed unchanged in the message, so it has to be the number that people see on the page,
    // not an index from 0.
    int m_pageNumber;
};

// Pages of one survey copy must share one JOS. This is raised when another page of the copy is
// already assigned to a different one; the uid tells which copy to look up.
class SurveyCopyJosConflictError : public ScannerError
{
    VESKAR_APP_ERROR(SurveyCopyJosConflictError)
public:
    // Takes the uid by value and moves it into the field, so a temporary passed in is not copied
    // again.
    explicit SurveyCopyJosConflictError(QString copyUid, std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : ScannerError(std::move(cause), std::move(stackTrace))
        , m_copyUid(std::move(copyUid))
    {
    }
    const QString& copyUid() const noexcept { return m_copyUid; }
    QString displayMessage() const override;
    std::optional<QString> details() const override;

private:
    QString m_copyUid;
};

/// The two errors that name a save request.
#define VESKAR_SCANNER_SAVE_ERROR(Class)                                                                               \
    class Class : public ScannerError                                                                                  \
    {                                                                                                                  \
        VESKAR_APP_ERROR(Class)                                                                                        \
    public:                                                                                                            \
        explicit Class(QString saveRequestUid, std::exception_ptr cause = nullptr, StackTrace stackTrace = {})         \
            : ScannerError(std::move(cause), std::move(stackTrace))                                                    \
            , m_saveRequestUid(std::move(saveRequestUid))                                                              \
        {                                                                                                              \
        }                                                                                                              \
        const QString& saveRequestUid() const noexcept { return m_saveRequestUid; }                                    \
        QString displayMessage() const override;                                                                       \
        std::optional<QString> details() const override;                                                               \
                                                                                                                       \
    private:                                                                                                           \
        QString m_saveRequestUid;                                                                                      \
    };

// The two call for different handling. A conflict means the request uid was already used for a
// save with other data. An unconfirmed save has an unknown outcome: the data may be stored, so the
// saved results should be checked before the file is imported again.
VESKAR_SCANNER_SAVE_ERROR(ScanSaveConflictError)
VESKAR_SCANNER_SAVE_ERROR(ScanSaveUnconfirmedError)

#undef VESKAR_SCANNER_SAVE_ERROR

} // namespace veskar::scanning
