#pragma once

// The printers, the preview rasteriser and the page inspector, over the host's plugin channels.

#include "features/printing/application/PrintingPorts.h"

#include <veskar/PluginChannel.h>

#include <QCoroAsyncGenerator>

#include <functional>
#include <memory>

namespace veskar::printing {

/// Printers and print jobs through channels::printing (the host's CUPS plugin).
class OsPrintingRepository : public PrintingRepository
{
public:
    explicit OsPrintingRepository(std::shared_ptr<host::PluginRegistry> plugins);

    QCoro::Task<Result<QList<PrinterInfo>>> listPrinters() override;
    /// No time limit: a job CUPS accepted late but reported failed would print twice on resume.
    QCoro::Task<Result<void>> printDocument(int copies, QByteArray pdf, PrinterInfo printer) override;

    static PrinterInfo printerFromJson(const host::Json& json);
    static host::Json printerToJson(const PrinterInfo& printer);

private:
    std::shared_ptr<host::PluginRegistry> m_plugins;
};

/// Preview pages as PNG images.
class PrintingPdfRasterizer : public PdfRasterizer
{
public:
    /// PDF bytes -> the pages' PNG images, one at a time.
    using RasterFunction = std::function<QCoro::AsyncGenerator<QByteArray>(QByteArray)>;

    explicit PrintingPdfRasterizer(RasterFunction raster);
    /// Every page at 110 dpi through channels::pdfRasterizer; the document is closed on every way out.
    static RasterFunction pluginRaster(std::shared_ptr<host::PluginRegistry> plugins);

    QCoro::Task<Result<QList<QByteArray>>> rasterize(QByteArray pdf, CancellationTest isCancelled) override;

private:
    RasterFunction m_raster;
};

/// Page sizes in millimetres through channels::pdfRasterizer.
class PdfRendererPageInspector : public PdfPageInspector
{
public:
    /// PDF bytes -> the page sizes in points, one per page.
    using SizeFunction = std::function<QCoro::Task<QList<QSizeF>>(QByteArray)>;

    explicit PdfRendererPageInspector(SizeFunction sizes);
    static SizeFunction pluginSizes(std::shared_ptr<host::PluginRegistry> plugins);

    QCoro::Task<Result<QList<PdfPageSize>>> inspect(QByteArray pdf) override;

private:
    SizeFunction m_sizes;
};

} // namespace veskar::printing
