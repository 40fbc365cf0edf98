/*
 * Tells the container how to build the printing ports and the use cases on top of them. The ports
 * are bound here to their Supabase, PDFium and plugin implementations, so swapping one means
 * changing a single factory. The linked-copy use cases are then put together from those ports:
 * PrintLinkedCopies takes PrepareSurveyCopyPdf, which takes the QR overlay writer. Other providers
 * are named only inside the factories, which run when a value is asked for, so the order in which
 * these global objects are initialised does not matter to them.
 */
#include "features/printing/PrintingWiring.h"

#include "features/printing/infrastructure/PdfiumQrOverlayWriter.h"
#include "features/printing/infrastructure/PluginPrintingServices.h"
#include "features/printing/infrastructure/SupabasePrintingRepositories.h"
#include "shared/plugins/PluginsWiring.h"
#include "shared/templates/TemplatesWiring.h"

#include <veskar/backend/BackendProviders.h>

namespace veskar::printing {

const di::Provider<PrintBatchRepository> printBatchRepositoryProvider{
    QStringLiteral("printBatchRepositoryProvider"),
    [](di::Ref& ref) -> std::shared_ptr<PrintBatchRepository> {
        // The repository is given 20 seconds here; the template repository below gets no such
        // value.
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
        // Needs nothing from the container: the library path comes from the writer class itself.
        return std::make_shared<PdfiumQrOverlayWriter>(PdfiumQrOverlayWriter::defaultLibraryPath());
    }};

// The plugin registry is read, not watched: it is the host's and never changes while the program runs.
const di::Provider<PrintingRepository> printingRepositoryProvider{
    QStringLiteral("printingRepositoryProvider"), [](di::Ref& ref) -> std::shared_ptr<PrintingRepository> {
        return std::make_shared<OsPrintingRepository>(ref.read(plugins::pluginRegistryProvider));
    }};

const di::Provider<PdfRasterizer> pdfRasterizerProvider{
    QStringLiteral("pdfRasterizerProvider"), [](di::Ref& ref) -> std::shared_ptr<PdfRasterizer> {
        return std::make_shared<PrintingPdfRasterizer>(
            PrintingPdfRasterizer::pluginRaster(ref.read(plugins::pluginRegistryProvider)));
    }};

const di::Provider<PdfPageInspector> pdfPageInspectorProvider{
    QStringLiteral("pdfPageInspectorProvider"), [](di::Ref& ref) -> std::shared_ptr<PdfPageInspector> {
        return std::make_shared<PdfRendererPageInspector>(
            PdfRendererPageInspector::pluginSizes(ref.read(plugins::pluginRegistryProvider)));
    }};

// Watched rather than read, because the writer's provider is disposed when nobody watches it; the
// use case thus keeps its writer's entry alive for as long as it lives itself.
const di::Provider<PrepareSurveyCopyPdf> prepareSurveyCopyPdfProvider{
    QStringLiteral("prepareSurveyCopyPdfProvider"),
    [](di::Ref& ref) { return std::make_shared<PrepareSurveyCopyPdf>(ref.watch(pdfQrOverlayWriterProvider)); }};

const di::Provider<PrepareLinkedPageGeometry> prepareLinkedPageGeometryProvider{
    QStringLiteral("prepareLinkedPageGeometryProvider"), [](di::Ref& ref) {
        return std::make_shared<PrepareLinkedPageGeometry>(ref.watch(templates::templateQrPlacementRepositoryProvider),
                                                           ref.watch(pdfPageInspectorProvider));
    }};

// Watches both the stamping use case and the printing repository, so the whole chain down to the
// overlay writer stays alive while this one is watched.
const di::Provider<PrintLinkedCopies> printLinkedCopiesProvider{
    QStringLiteral("printLinkedCopiesProvider"), [](di::Ref& ref) {
        return std::make_shared<PrintLinkedCopies>(ref.watch(prepareSurveyCopyPdfProvider),
                                                   ref.watch(printingRepositoryProvider));
    }};

} // namespace veskar::printing
