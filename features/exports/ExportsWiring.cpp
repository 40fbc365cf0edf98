/*
 * Builds the export objects and links them through providers. The file services sit at the bottom:
 * the save operations for responses, images and charts are made from them, and the two picture
 * notifiers are made from those operations and the shared notices. The response repository takes
 * the backend client instead and feeds PrepareResponseExport.
 */
#include "features/exports/ExportsWiring.h"

#include "features/exports/infrastructure/FilePickerExportOperations.h"
#include "features/exports/infrastructure/SupabaseResponseExportRepository.h"

#include "shared/notices/NoticesWiring.h"

#include <veskar/backend/BackendProviders.h>

#include <stdexcept>

namespace veskar::exports {

namespace {

// Building this set does not throw, so the providers above it can be created without an override;
// the logic_error appears when one of the functions is used.
ExportFileServices unwiredFileServices()
{
    // Reached only when the program forgot to hand in the results side's services.
    const auto missing = [] { return std::logic_error("export file services are not wired"); };
    ExportFileServices files;
    files.fileName = [missing](const QString&, const QStringList&) -> QString { throw missing(); };
    files.chooseDestination = [missing](QString, QString, QString) -> QCoro::Task<std::optional<QString>> {
        throw missing();
        // Unreachable, but it makes the lambda a coroutine: the exception is then kept in the task
        // and rethrown at co_await. Without it the call itself would throw. The same holds for the
        // two functions below.
        co_return std::nullopt;
    };
    files.chooseFolder = [missing](QString) -> QCoro::Task<std::optional<QString>> {
        throw missing();
        co_return std::nullopt;
    };
    files.writeAtomically = [missing](QString, QByteArray) -> QCoro::Task<> {
        throw missing();
        co_return;
    };
    return files;
}

} // namespace

const di::Provider<ExportFileServices> exportFileServicesProvider{
    QStringLiteral("exportFileServicesProvider"),
    [](di::Ref&) { return std::make_shared<ExportFileServices>(unwiredFileServices()); }};

const di::Provider<ResponseExportRepository> responseExportRepositoryProvider{
    QStringLiteral("responseExportRepositoryProvider"), [](di::Ref& ref) -> std::shared_ptr<ResponseExportRepository> {
        return std::make_shared<SupabaseResponseExportRepository>(ref.watch(backend::backendClientProvider));
    }};

const di::Provider<PrepareResponseExport> prepareResponseExportProvider{
    QStringLiteral("prepareResponseExportProvider"),
    [](di::Ref& ref) { return std::make_shared<PrepareResponseExport>(ref.watch(responseExportRepositoryProvider)); }};

const di::Provider<ResponseExportOperations> responseExportOperationsProvider{
    QStringLiteral("responseExportOperationsProvider"), [](di::Ref& ref) -> std::shared_ptr<ResponseExportOperations> {
        return std::make_shared<FilePickerResponseExportOperations>(*ref.watch(exportFileServicesProvider));
    }};

const di::Provider<ImageExportOperations> imageExportOperationsProvider{
    QStringLiteral("imageExportOperationsProvider"), [](di::Ref& ref) -> std::shared_ptr<ImageExportOperations> {
        return std::make_shared<FilePickerImageExportOperations>(*ref.watch(exportFileServicesProvider));
    }};

const di::Provider<ChartExportOperations> chartExportOperationsProvider{
    QStringLiteral("chartExportOperationsProvider"), [](di::Ref& ref) -> std::shared_ptr<ChartExportOperations> {
        return std::make_shared<FilePickerChartExportOperations>(*ref.watch(exportFileServicesProvider));
    }};

// A notifier destroyed during a save reports nothing, because its coroutine checks a QPointer
// before touching it. KeepAlive prevents that loss when the view that began the export is gone.
const di::Provider<ImageExportNotifier> imageExportProvider{
    QStringLiteral("imageExportProvider"),
    [](di::Ref& ref) {
        return std::make_shared<ImageExportNotifier>(ref.watch(imageExportOperationsProvider),
                                                     ref.watch(notices::appNoticesProvider));
    },
    di::Lifetime::KeepAlive};

const di::Provider<ChartExportNotifier> chartExportProvider{
    QStringLiteral("chartExportProvider"),
    [](di::Ref& ref) {
        // The chart notifier also needs the file services itself: it builds the default file name
        // before it calls the save operation. It takes them by value, so it holds its own set.
        return std::make_shared<ChartExportNotifier>(ref.watch(chartExportOperationsProvider),
                                                     *ref.watch(exportFileServicesProvider),
                                                     ref.watch(notices::appNoticesProvider));
    },
    di::Lifetime::KeepAlive};

} // namespace veskar::exports
