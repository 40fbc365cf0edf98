#pragma once

#include "features/printing/application/LinkedCopyUseCases.h"
#include "features/printing/application/PrintingPorts.h"

#include <veskar/di/Provider.h>

namespace veskar::printing {

/// Lives as long as the application; the other providers are disposed when nothing watches them.
extern const di::Provider<PrintBatchRepository> printBatchRepositoryProvider;
extern const di::Provider<TemplateRepository> templateRepositoryProvider;
extern const di::Provider<PdfQrOverlayWriter> pdfQrOverlayWriterProvider;
extern const di::Provider<PrepareSurveyCopyPdf> prepareSurveyCopyPdfProvider;

} // namespace veskar::printing
