#include "features/printing/PrintingWiring.h"

#include "features/printing/infrastructure/PdfiumQrOverlayWriter.h"
#include "features/printing/infrastructure/SupabasePrintingRepositories.h"

#include <veskar/backend/BackendProviders.h>

namespace veskar::printing {

const di::Provider<PrintBatchRepository> printBatchRepositoryProvider{
    QStringLiteral("printBatchRepositoryProvider"),
    [](di::Ref& ref) -> std::shared_ptr<PrintBatchRepository> {
        return std::make_shared<SupabasePrintBatchRepository>(ref.read(backend::backendClientProvider),
                                                              std::chrono::seconds(20));
    },
    di::Lifetime::KeepAlive};

const di::Provider<TemplateRepository> templateRepositoryProvider{
    QStringLiteral("templateRepositoryProvider"), [](di::Ref& ref) -> std::shared_ptr<TemplateRepository> {
        return std::make_shared<SupabaseTemplateRepository>(ref.read(backend::backendClientProvider));
    }};

const di::Provider<PdfQrOverlayWriter> pdfQrOverlayWriterProvider{
    QStringLiteral("pdfQrOverlayWriterProvider"), [](di::Ref&) -> std::shared_ptr<PdfQrOverlayWriter> {
        return std::make_shared<PdfiumQrOverlayWriter>(PdfiumQrOverlayWriter::defaultLibraryPath());
    }};

const di::Provider<PrepareSurveyCopyPdf> prepareSurveyCopyPdfProvider{
    QStringLiteral("prepareSurveyCopyPdfProvider"), [](di::Ref& ref) {
        return std::make_shared<PrepareSurveyCopyPdf>(ref.watch(pdfQrOverlayWriterProvider));
    }};

} // namespace veskar::printing
