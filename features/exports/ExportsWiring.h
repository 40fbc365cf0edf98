#pragma once

// Providers of the exports. The file services (default names, save and folder dialogs, the atomic
// write) are the results side's: the program's wiring hands them in by overriding
// exportFileServicesProvider.

#include "features/exports/application/ExportPorts.h"
#include "features/exports/application/PictureExportNotifiers.h"
#include "features/exports/application/PrepareResponseExport.h"

#include <veskar/di/Provider.h>

namespace veskar::exports {

extern const di::Provider<ExportFileServices> exportFileServicesProvider;
extern const di::Provider<ResponseExportRepository> responseExportRepositoryProvider;
extern const di::Provider<PrepareResponseExport> prepareResponseExportProvider;
extern const di::Provider<ResponseExportOperations> responseExportOperationsProvider;
extern const di::Provider<ImageExportOperations> imageExportOperationsProvider;
extern const di::Provider<ChartExportOperations> chartExportOperationsProvider;
/// Kept for the whole run, so an export that is still writing always reports its outcome.
extern const di::Provider<ImageExportNotifier> imageExportProvider;
extern const di::Provider<ChartExportNotifier> chartExportProvider;

} // namespace veskar::exports
