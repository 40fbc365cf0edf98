/*
 * Declares the container entries through which callers get the printing ports and the linked-copy
 * use cases, typed by port so that they do not depend on the concrete implementations.
 */
#pragma once

#include "features/printing/application/LinkedCopyUseCases.h"
#include "features/printing/application/PrintingPorts.h"

#include <veskar/di/Provider.h>

namespace veskar::printing {

/// Lives as long as the application; the other providers are disposed when nothing watches them.
extern const di::Provider<PrintBatchRepository> printBatchRepositoryProvider;
extern const di::Provider<TemplateRepository> templateRepositoryProvider;
extern const di::Provider<PdfQrOverlayWriter> pdfQrOverlayWriterProvider;
extern const di::Provider<PrintingRepository> printingRepositoryProvider;
extern const di::Provider<PdfRasterizer> pdfRasterizerProvider;
extern const di::Provider<PdfPageInspector> pdfPageInspectorProvider;
// The three use cases watch the ports they need, so watching a use case is enough to keep those
// ports alive.
extern const di::Provider<PrepareSurveyCopyPdf> prepareSurveyCopyPdfProvider;
extern const di::Provider<PrepareLinkedPageGeometry> prepareLinkedPageGeometryProvider;
extern const di::Provider<PrintLinkedCopies> printLinkedCopiesProvider;

} // namespace veskar::printing
