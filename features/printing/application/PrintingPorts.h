#pragma once

// What the printing use cases need of the backend, the stamping worker, the printers and the PDF plugins.

#include "core/Result.h"
#include "features/printing/domain/PdfQrStamp.h"
#include "features/printing/domain/PrintBatch.h"
#include "features/printing/domain/PrinterInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace veskar::printing {

class PrintBatchRepository
{
public:
    virtual ~PrintBatchRepository() = default;
    /// The batch of that uid; asking again with the same uid returns the same batch.
    virtual QCoro::Task<Result<PrintBatch>> fetchOrCreate(QString batchUid, int copies, QString templateShortUid) = 0;
};

/// Printing's own access to a template's form PDF.
class TemplateRepository
{
public:
    virtual ~TemplateRepository() = default;
    virtual QCoro::Task<Result<QByteArray>> fetchPdf(QString templateShortUid) = 0;
};

class PdfQrOverlayWriter
{
public:
    virtual ~PdfQrOverlayWriter() = default;
    /// The template PDF with every page stamped for one copy.
    virtual QCoro::Task<Result<QByteArray>> write(QByteArray pdf, QList<PdfQrStamp> stamps) = 0;
};

class PrintingRepository
{
public:
    virtual ~PrintingRepository() = default;
    virtual QCoro::Task<Result<QList<PrinterInfo>>> listPrinters() = 0;
    /// One job per copy; PrintJobFailedError counts the copies handed over before the failing one.
    virtual QCoro::Task<Result<void>> printDocument(int copies, QByteArray pdf, PrinterInfo printer) = 0;
};

using CancellationTest = std::function<bool()>;

class PdfRasterizer
{
public:
    virtual ~PdfRasterizer() = default;
    /// One PNG per page; an empty list when cancelled.
    virtual QCoro::Task<Result<QList<QByteArray>>> rasterize(QByteArray pdf, CancellationTest isCancelled) = 0;
};

class PdfPageInspector
{
public:
    virtual ~PdfPageInspector() = default;
    virtual QCoro::Task<Result<QList<PdfPageSize>>> inspect(QByteArray pdf) = 0;
};

} // namespace veskar::printing
