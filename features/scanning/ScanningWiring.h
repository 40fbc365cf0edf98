#pragma once

// Scanning's providers: one per port, repository and use case.

#include "features/scanning/application/LocalFileImport.h"
#include "features/scanning/infrastructure/OmrFileAnalyzer.h"
#include "features/scanning/infrastructure/ScanSources.h"

#include <veskar/di/Provider.h>

namespace ovrin {
class OmrService;
}

namespace veskar::scanning {

extern const di::Provider<ovrin::OmrService> omrServiceProvider;
extern const di::Provider<TemplateRepository> templateRepositoryProvider;
extern const di::Provider<ReferencePageRepository> referencePageRepositoryProvider;
extern const di::Provider<FileAnalyzer> fileAnalyzerProvider;
extern const di::Provider<ScannerConnection> scannerConnectionProvider;
extern const di::Provider<PdfFileOperations> pdfFileOperationsProvider;
extern const di::Provider<ScanFilePicker> scanFilePickerProvider;
extern const di::Provider<FetchScans> fetchScansProvider;
extern const di::Provider<NormalizeScanToPng> normalizeScanToPngProvider;
extern const di::Provider<FetchStructure> fetchStructureProvider;
extern const di::Provider<AnalyzeScan> analyzeScanProvider;
extern const di::Provider<MatchAnswers> matchAnswersProvider;
extern const di::Provider<UploadData> uploadDataProvider;
extern const di::Provider<EnsureAllJos> ensureAllJosProvider;
extern const di::Provider<FileAnalysisPipeline> fileAnalysisPipelineProvider;
extern const di::Provider<FileAnalysisManager> fileAnalysisManagerProvider;
extern const di::Provider<ScansProcessing> scansProcessingProvider;
extern const di::Provider<LocalFileImport> localFileImportProvider;

// The pipeline's steps over the use cases of `ref`'s container: what the pipeline provider runs, for
// callers that wrap a step (a seed that times or alters one) and build their own pipeline from it.
PipelineSteps pipelineStepsOf(di::Ref& ref);

} // namespace veskar::scanning
