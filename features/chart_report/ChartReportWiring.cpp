/*
 * Builds the chart report's objects and connects them through providers. There is one export
 * holder, while templates, loading and preview exist once per ChartPdfKey; the preview watches the
 * other two under its own key, which ties the three to one open report. What a holder needs only
 * later is read through a Reader inside a callback, not watched at construction. The export,
 * loading and preview holders have their dispose() called when their provider is disposed.
 */
#include "features/chart_report/ChartReportWiring.h"

#include "features/chart_report/infrastructure/FilePickerChartPdfOperations.h"
#include "features/chart_report/presentation/ViewChartPdfRenderer.h"
#include "features/survey_results/ResultsWiring.h"
#include "features/survey_results/presentation/QtSaveFileDialog.h"

#include "shared/notices/NoticesWiring.h"

#include <veskar/di/Container.h>

namespace veskar::chartreport {

const di::Provider<PrepareChartPdf> prepareChartPdfProvider{
    QStringLiteral("prepareChartPdfProvider"), [](di::Ref& ref) {
        return std::make_shared<PrepareChartPdf>(ref.watch(results::answerMarkCountRepositoryProvider));
    }};

const di::Provider<ChartPdfOperations> chartPdfOperationsProvider{
    QStringLiteral("chartPdfOperationsProvider"), [](di::Ref&) -> std::shared_ptr<ChartPdfOperations> {
        return std::make_shared<FilePickerChartPdfOperations>(std::make_shared<ViewChartPdfRenderer>(),
                                                              std::make_shared<results::QtSaveFileDialog>());
    }};

const di::Provider<ChartPdfExportNotifier> chartPdfExportProvider{
    QStringLiteral("chartPdfExportProvider"), [](di::Ref& ref) {
        // Copied into the callbacks, which run long after the factory and its `ref` parameter are
        // gone.
        const di::Reader reader = ref.reader();
        ChartPdfExportNotifier::Dependencies deps{
            [reader] { return reader.read(chartPdfOperationsProvider); },
            [reader] { return reader.read(notices::appNoticesProvider); },
            [reader]() -> std::shared_ptr<void> {
                // The holder watches its own provider while a save runs. As a shared_ptr<void> the
                // subscription can be dropped by the notifier without it knowing the container's
                // types.
                return std::make_shared<di::Subscription<ChartPdfExportNotifier>>(reader.watch(chartPdfExportProvider));
            }};
        auto notifier = std::make_shared<ChartPdfExportNotifier>(std::move(deps));
        // A weak pointer, so that the hook does not itself keep the notifier alive.
        ref.onDispose([weak = std::weak_ptr<ChartPdfExportNotifier>(notifier)] {
            if (auto holder = weak.lock())
                holder->dispose();
        });
        return notifier;
    }};

// The key is not used in the factory; it gives each report its own list, so restarting one report
// leaves the lists of the others alone.
const di::Family<ChartPdfTemplatesNotifier, ChartPdfKey> chartPdfTemplatesProvider{
    QStringLiteral("chartPdfTemplatesProvider"), [](di::Ref& ref, const ChartPdfKey&) {
        return std::make_shared<ChartPdfTemplatesNotifier>(ref.watch(results::templateRepositoryProvider),
                                                           ref.failureReporter());
    }};

const di::Family<ChartPdfLoadingNotifier, ChartPdfKey> chartPdfLoadingProvider{
    QStringLiteral("chartPdfLoadingProvider"), [](di::Ref& ref, const ChartPdfKey&) {
        auto notifier = std::make_shared<ChartPdfLoadingNotifier>();
        ref.onDispose([weak = std::weak_ptr<ChartPdfLoadingNotifier>(notifier)] {
            if (auto holder = weak.lock())
                holder->dispose();
        });
        return notifier;
    }};

const di::Family<ChartPdfPreviewNotifier, ChartPdfKey> chartPdfPreviewProvider{
    QStringLiteral("chartPdfPreviewProvider"), [](di::Ref& ref, const ChartPdfKey& key) {
        const di::Reader reader = ref.reader();
        // Filled by position, so the order must match the fields of the struct. The last two
        // callbacks may be called after the provider has ended and ask isAlive() first: the export
        // then counts as not busy, and a restart does nothing.
        ChartPdfPreviewNotifier::Dependencies deps{
            ref.watch(prepareChartPdfProvider),
            ref.watch(chartPdfLoadingProvider(key)),
            ref.watch(chartPdfTemplatesProvider(key)),
            ref.read(notices::appNoticesProvider),
            [reader] { return reader.isAlive() && reader.read(chartPdfExportProvider)->state().isBusy; },
            [reader, key] {
                // The preview watches the list, so it is rebuilt with it.
                if (reader.isAlive())
                    reader.invalidate(chartPdfTemplatesProvider(key));
            }};
        auto notifier = std::make_shared<ChartPdfPreviewNotifier>(key, std::move(deps), ref.failureReporter());
        ref.onDispose([weak = std::weak_ptr<ChartPdfPreviewNotifier>(notifier)] {
            if (auto holder = weak.lock())
                holder->dispose();
        });
        return notifier;
    }};

} // namespace veskar::chartreport
