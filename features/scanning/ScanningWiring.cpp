/*
 * Connects scanning's interfaces to their implementations and hands each object its dependencies.
 * Every provider holds a builder function that reads the other providers it needs, so asking for a
 * use case at the top builds the chain beneath it. Scans from a device and files picked by the
 * user take separate routes in, but both are handed a FileAnalysisManager, whose pipeline runs the
 * steps assembled by pipelineStepsOf(). Objects with asynchronous shutdown register it when they
 * are built.
 */
#include "features/scanning/ScanningWiring.h"

#include "features/scanning/infrastructure/ScanSources.h"
#include "features/scanning/infrastructure/SupabaseReferencePageRepository.h"
#include "features/scanning/infrastructure/SupabaseTemplateRepository.h"

#include "shared/plugins/PluginsWiring.h"
#include "shared/tempfiles/TempFilesWiring.h"

#include <veskar/backend/BackendProviders.h>

#include <ovrin/OmrService.h>

#include <QCoroTask>

namespace veskar::scanning {

namespace {

// Takes the pointer by value so that the coroutine itself keeps the service alive until dispose()
// has finished, even after the container has let go of it.
QCoro::Task<> disposeService(std::shared_ptr<ovrin::OmrService> service)
{
    auto disposing = service->dispose();
    co_await disposing;
}

// Owns the import for the same reason as disposeService(): discarding the selection is
// asynchronous and may end after the container has dropped its pointer.
QCoro::Task<> discard(std::shared_ptr<LocalFileImport> import)
{
    auto discarding = import->discardSelection();
    co_await discarding;
}

} // namespace

const di::Provider<ovrin::OmrService> omrServiceProvider{QStringLiteral("omrServiceProvider"),
                                                         [](di::Ref& ref) {
                                                             auto service = std::make_shared<ovrin::OmrService>();
                                                             // The callback cannot wait, so the task is started
                                                             // and left to finish by itself. The captured pointer
                                                             // keeps the service available until the callback
                                                             // runs.
                                                             ref.onDispose([service] { disposeService(service); });
                                                             return service;
                                                         },
                                                         di::Lifetime::KeepAlive};

// Besides building the repository, this builder ties the static caches to the signed-in account.
// The connection is made when the provider is first built, so caches are not cleared by account
// changes before that.
const di::Provider<TemplateRepository> templateRepositoryProvider{
    QStringLiteral("templateRepositoryProvider"),
    [](di::Ref& ref) {
        auto client = ref.read(backend::backendClientProvider);
        // Structures, pages and PDFs are keyed by short uid only: another user must not see them.
        QObject::connect(client.get(), &backend::BackendClient::authStateChanged, [](backend::AuthChangeEvent event) {
            // Signing in clears as well as signing out, so a change of account that reports only a
            // sign-in still starts with empty caches. Other events leave the caches as they are.
            if (event == backend::AuthChangeEvent::SignedIn || event == backend::AuthChangeEvent::SignedOut) {
                FetchStructure::clearCache();
                SupabaseReferencePageRepository::clearCaches();
            }
        });
        return std::make_shared<SupabaseTemplateRepository>(client, std::chrono::seconds(30));
    },
    di::Lifetime::KeepAlive};

// Reads the template repository through its provider, which also puts the cache clearing on
// account changes in place before any reference page is fetched.
const di::Provider<ReferencePageRepository> referencePageRepositoryProvider{
    QStringLiteral("referencePageRepositoryProvider"), [](di::Ref& ref) {
        return std::make_shared<SupabaseReferencePageRepository>(ref.read(templateRepositoryProvider),
                                                                 *ref.read(plugins::pluginRegistryProvider));
    }};

// Brings the three inputs of recognition together: reference pages to compare with, access to
// temporary files, and the recognition service.
const di::Provider<FileAnalyzer> fileAnalyzerProvider{
    QStringLiteral("fileAnalyzerProvider"), [](di::Ref& ref) {
        return std::make_shared<OmrFileAnalyzer>(ref.read(referencePageRepositoryProvider),
                                                 ref.read(tempfiles::fileRefRepositoryProvider),
                                                 ref.read(omrServiceProvider));
    }};

const di::Provider<ScannerConnection> scannerConnectionProvider{
    QStringLiteral("scannerConnectionProvider"), [](di::Ref& ref) {
        return std::make_shared<ScannerConnectionImpl>(ref.read(tempfiles::fileRefRepositoryProvider),
                                                       *ref.read(plugins::pluginRegistryProvider));
    }};

const di::Provider<PdfFileOperations> pdfFileOperationsProvider{
    QStringLiteral("pdfFileOperationsProvider"), [](di::Ref& ref) {
        return std::make_shared<PdfFileOperationsImpl>(ref.read(tempfiles::fileRefRepositoryProvider),
                                                       *ref.read(plugins::pluginRegistryProvider));
    }};

const di::Provider<ScanFilePicker> scanFilePickerProvider{
    QStringLiteral("scanFilePickerProvider"), [](di::Ref& ref) {
        return std::make_shared<DesktopScanFilePicker>(ref.read(tempfiles::fileRefRepositoryProvider));
    }};

const di::Provider<FetchScans> fetchScansProvider{
    QStringLiteral("fetchScansProvider"),
    [](di::Ref& ref) { return std::make_shared<FetchScans>(ref.read(scannerConnectionProvider)); }};

const di::Provider<NormalizeScanToPng> normalizeScanToPngProvider{
    QStringLiteral("normalizeScanToPngProvider"),
    [](di::Ref& ref) { return std::make_shared<NormalizeScanToPng>(ref.read(tempfiles::fileRefRepositoryProvider)); }};

const di::Provider<FetchStructure> fetchStructureProvider{
    QStringLiteral("fetchStructureProvider"),
    [](di::Ref& ref) { return std::make_shared<FetchStructure>(ref.read(templateRepositoryProvider)); }};

const di::Provider<AnalyzeScan> analyzeScanProvider{
    QStringLiteral("analyzeScanProvider"),
    [](di::Ref& ref) { return std::make_shared<AnalyzeScan>(ref.read(fileAnalyzerProvider)); }};

// Needs nothing from the container: the detection, the structure and the request all arrive as
// arguments of the call.
const di::Provider<MatchAnswers> matchAnswersProvider{QStringLiteral("matchAnswersProvider"),
                                                      [](di::Ref&) { return std::make_shared<MatchAnswers>(); }};

const di::Provider<UploadData> uploadDataProvider{
    QStringLiteral("uploadDataProvider"),
    [](di::Ref& ref) { return std::make_shared<UploadData>(ref.read(templateRepositoryProvider)); }};

const di::Provider<EnsureAllJos> ensureAllJosProvider{
    QStringLiteral("ensureAllJosProvider"),
    [](di::Ref& ref) { return std::make_shared<EnsureAllJos>(ref.read(templateRepositoryProvider)); }};

// Reads the use cases once, up front, and wraps each in a function. The functions own their use
// case through a captured shared pointer, so the steps remain usable after this call returns and
// do not touch `ref` again. A caller can replace one member of the result and leave the others as
// they are.
PipelineSteps pipelineStepsOf(di::Ref& ref)
{
    auto normalize = ref.read(normalizeScanToPngProvider);
    auto fetchStructure = ref.read(fetchStructureProvider);
    auto analyze = ref.read(analyzeScanProvider);
    auto match = ref.read(matchAnswersProvider);
    auto upload = ref.read(uploadDataProvider);
    PipelineSteps steps;
    steps.normalize = [normalize](FileRefPtr file) { return normalize->call(std::move(file)); };
    steps.fetchStructure = [fetchStructure](QString shortUid) { return fetchStructure->call(std::move(shortUid)); };
    // The fetcher is a parameter here, not the fetchStructure step itself: the pipeline passes its
    // own wrapper in order to keep the structure that the analysis looked up.
    steps.analyze = [analyze](PngRef page, StructureFetcher fetch) {
        return analyze->call(std::move(page), std::move(fetch));
    };
    steps.match = [match](DetectionResults detection, TemplateStructure structure, MatchRequest request) {
        return match->call(std::move(detection), std::move(structure), std::move(request));
    };
    steps.upload = [upload](MatchedAnswers answers) { return upload->call(std::move(answers)); };
    return steps;
}

// Builds from the same steps that other callers get, so a change in pipelineStepsOf() reaches
// both.
const di::Provider<FileAnalysisPipeline> fileAnalysisPipelineProvider{
    QStringLiteral("fileAnalysisPipelineProvider"),
    [](di::Ref& ref) { return std::make_shared<FileAnalysisPipeline>(pipelineStepsOf(ref)); }};

const di::Provider<FileAnalysisManager> fileAnalysisManagerProvider{
    QStringLiteral("fileAnalysisManagerProvider"),
    [](di::Ref& ref) { return std::make_shared<FileAnalysisManager>(ref.read(fileAnalysisPipelineProvider)); }};

// The route for scans from a connected scanner: FetchScans delivers the pages and the manager
// analyses them.
const di::Provider<ScansProcessing> scansProcessingProvider{
    QStringLiteral("scansProcessingProvider"),
    [](di::Ref& ref) {
        return std::make_shared<ScansProcessing>(ref.read(fetchScansProvider), ref.read(fileAnalysisManagerProvider));
    },
    di::Lifetime::KeepAlive};

// The route for files from disk: the picker and the PDF operations come first, then the same kind
// of manager as for scanner pages.
const di::Provider<LocalFileImport> localFileImportProvider{
    QStringLiteral("localFileImportProvider"),
    [](di::Ref& ref) {
        auto import =
            std::make_shared<LocalFileImport>(ref.read(scanFilePickerProvider), ref.read(pdfFileOperationsProvider),
                                              ref.read(fileAnalysisManagerProvider));
        // Disposal drops what the user had selected. The callback holds the import, so the object
        // still exists when the discarding starts.
        ref.onDispose([import] { discard(import); });
        return import;
    },
    di::Lifetime::KeepAlive};

} // namespace veskar::scanning
