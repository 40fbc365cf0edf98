#pragma once

// The one value the printing screen shows; the printing state holder replaces it on every change.

#include "core/AppError.h"
#include "features/printing/domain/PrintBatch.h"
#include "features/printing/domain/PrinterInfo.h"
#include "shared/templates/domain/TemplateBaseInfo.h"
#include "shared/templates/domain/TemplateQrPlacement.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QDebug;

namespace veskar::printing {

enum class PrintOutcome { notAttempted, success, failure };

/// "PrintOutcome.success".
QString toString(PrintOutcome outcome);

/// Printers compare by identity: the same listed instance, never an equal-looking one.
using PrinterPtr = std::shared_ptr<const PrinterInfo>;

struct PrintingState
{
    std::optional<QByteArray> pdfData;
    std::optional<QString> templateShortUid;
    std::optional<templates::SurveyType> surveyType;
    std::optional<QList<templates::TemplateQrPlacement>> qrPlacements;
    bool isTemplateAvailable = false;
    QList<PrinterPtr> printers;
    int copiesNumber = 0;
    PrinterPtr selectedPrinter;
    PrintOutcome printOutcome = PrintOutcome::notAttempted;
    bool isPrintingInProgress = false;
    bool hasPendingPrint = false;
    std::optional<QString> printBatchUid;
    std::optional<PrintBatch> printBatch;
    int submittedCopies = 0;
    bool isLoadingPrintersList = false;
    bool isLoadingPdf = false;
    AppErrorPtr pdfError;

// Copy-with, one field at a time; an optional field is set back to none with std::nullopt / nullptr.
#define VESKAR_PRINTING_WITH(Name, field)                                                                              \
    [[nodiscard]] PrintingState Name(decltype(field) value) const                                                      \
    {                                                                                                                  \
        auto next = *this;                                                                                             \
        next.field = std::move(value);                                                                                 \
        return next;                                                                                                   \
    }
    VESKAR_PRINTING_WITH(withPdfData, pdfData)
    VESKAR_PRINTING_WITH(withTemplateShortUid, templateShortUid)
    VESKAR_PRINTING_WITH(withSurveyType, surveyType)
    VESKAR_PRINTING_WITH(withQrPlacements, qrPlacements)
    VESKAR_PRINTING_WITH(withTemplateAvailable, isTemplateAvailable)
    VESKAR_PRINTING_WITH(withPrinters, printers)
    VESKAR_PRINTING_WITH(withCopiesNumber, copiesNumber)
    VESKAR_PRINTING_WITH(withSelectedPrinter, selectedPrinter)
    VESKAR_PRINTING_WITH(withPrintOutcome, printOutcome)
    VESKAR_PRINTING_WITH(withPrintingInProgress, isPrintingInProgress)
    VESKAR_PRINTING_WITH(withPendingPrint, hasPendingPrint)
    VESKAR_PRINTING_WITH(withPrintBatchUid, printBatchUid)
    VESKAR_PRINTING_WITH(withPrintBatch, printBatch)
    VESKAR_PRINTING_WITH(withSubmittedCopies, submittedCopies)
    VESKAR_PRINTING_WITH(withLoadingPrintersList, isLoadingPrintersList)
    VESKAR_PRINTING_WITH(withLoadingPdf, isLoadingPdf)
    VESKAR_PRINTING_WITH(withPdfError, pdfError)
#undef VESKAR_PRINTING_WITH

    /// A run is printing or pending: template, printer, printer list and copy count are locked.
    bool isBusy() const
    {
        return isPrintingInProgress || hasPendingPrint;
    }
    /// Copies still to print: the rest of a pending run, else the whole count.
    int remainingCopies() const
    {
        return hasPendingPrint ? copiesNumber - submittedCopies : copiesNumber;
    }
    /// Copies of the pending run already sent; 0 without one.
    int alreadySent() const
    {
        return hasPendingPrint ? submittedCopies : 0;
    }

    /// Bytes and lists by content, printers and the error by identity.
    bool operator==(const PrintingState&) const = default;
};

/// Whether the print button is enabled.
bool canPrint(const PrintingState& state);

/// "PrintingState(pdfData: …, templateShortUid: …, …, pdfError: …)".
QString toString(const PrintingState& state);
QDebug operator<<(QDebug out, const PrintingState& state);
void PrintTo(const PrintingState& state, std::ostream* out);

} // namespace veskar::printing
