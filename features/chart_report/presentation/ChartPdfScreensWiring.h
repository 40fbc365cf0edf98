#pragma once

// The chart report page on the report's providers: what the screens read of the state holders and
// the operations they call.

#include "features/chart_report/domain/ChartPdfModel.h"
#include "features/chart_report/presentation/ChartPdfEditorModel.h"
#include "features/survey_results/domain/Periods.h"

#include <QString>

#include <memory>

class QWidget;

namespace veskar::di {
class Container;
}

namespace veskar::chartreport {

/// The editor's view of a document. `token` stands for the document's preparation: documents of one
/// preparation share it.
ReportSnapshot snapshotOf(const ChartPdfDocument& document, const void* token);
ChartPdfType toChartPdfType(ReportChartType type);
ReportChartType toReportChartType(ChartPdfType type);
/// Throws std::invalid_argument when the end precedes the start.
ChartPdfQuestionFilter toChartPdfFilter(const ReportFilter& filter, bool keepLabel);

/// The page at "/summary/chart-pdf/:templateUid" for the template and the dashboard's period.
QWidget* createChartPdfPreviewPage(di::Container& container, const QString& templateUid,
                                   const results::SummaryPeriod& period);

} // namespace veskar::chartreport
