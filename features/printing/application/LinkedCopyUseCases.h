#pragma once

// From a linked-pages template's PDF to the printer: check its QR placements, stamp one copy, print
// the copies of a batch one by one with resumable progress.

#include "features/printing/application/PrintingPorts.h"
#include "shared/templates/application/TemplateRepositories.h"
#include "shared/templates/domain/TemplateBaseInfo.h"

#include <QCoroAsyncGenerator>

#include <memory>
#include <optional>

namespace veskar::printing {

using templates::SurveyType;
using templates::TemplateQrPlacement;

class PrepareLinkedPageGeometry
{
public:
    PrepareLinkedPageGeometry(std::shared_ptr<templates::TemplateQrPlacementRepository> placements,
                              std::shared_ptr<PdfPageInspector> inspector);
    /// One placement per page, in page order, checked against the PDF's measured pages.
    QCoro::Task<Result<QList<TemplateQrPlacement>>> operator()(QByteArray pdfBytes, QString templateShortUid) const;

private:
    std::shared_ptr<templates::TemplateQrPlacementRepository> m_placements;
    std::shared_ptr<PdfPageInspector> m_inspector;
};

class PrepareSurveyCopyPdf
{
public:
    struct Args
    {
        QByteArray pdfBytes;
        SurveyType surveyType = SurveyType::standard;
        QString templateShortUid;
        std::optional<QList<TemplateQrPlacement>> placements;
        std::optional<PrintBatch> batch;
        std::optional<SurveyCopy> copy;
    };

    explicit PrepareSurveyCopyPdf(std::shared_ptr<PdfQrOverlayWriter> writer);
    /// The template PDF itself for a standard survey; the copy's stamped PDF for a linked-pages one.
    QCoro::Task<Result<QByteArray>> operator()(Args args) const;

private:
    std::shared_ptr<PdfQrOverlayWriter> m_writer;
};

class PrintLinkedCopies
{
public:
    struct Args
    {
        QByteArray pdfBytes;
        QString templateShortUid;
        PrintBatch batch;
        QList<TemplateQrPlacement> placements;
        PrinterInfo printer;
        int submittedCopies = 0; ///< copies of the batch already sent: the run resumes after them
        CancellationTest isCancelled;
    };

    PrintLinkedCopies(std::shared_ptr<const PrepareSurveyCopyPdf> prepare,
                      std::shared_ptr<PrintingRepository> printing);
    /// Ok(copies of the batch sent so far) after each copy; at most one Err, always last. Works only
    /// while listened to; a listener that stops ends it.
    QCoro::AsyncGenerator<Result<int>> operator()(Args args) const;

private:
    std::shared_ptr<const PrepareSurveyCopyPdf> m_prepare;
    std::shared_ptr<PrintingRepository> m_printing;
};

} // namespace veskar::printing
