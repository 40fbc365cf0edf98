#pragma once

// Providers of the chart report. The three holders of an open report are families keyed by (template
// uid, period) and are disposed when nothing watches them.

#include "features/chart_report/application/ChartPdfExportNotifier.h"
#include "features/chart_report/application/ChartPdfNotifiers.h"

#include <veskar/di/Provider.h>

namespace veskar::chartreport {

extern const di::Provider<PrepareChartPdf> prepareChartPdfProvider;
extern const di::Provider<ChartPdfOperations> chartPdfOperationsProvider;
extern const di::Provider<ChartPdfExportNotifier> chartPdfExportProvider;
extern const di::Family<ChartPdfTemplatesNotifier, ChartPdfKey> chartPdfTemplatesProvider;
extern const di::Family<ChartPdfLoadingNotifier, ChartPdfKey> chartPdfLoadingProvider;
extern const di::Family<ChartPdfPreviewNotifier, ChartPdfKey> chartPdfPreviewProvider;

} // namespace veskar::chartreport
