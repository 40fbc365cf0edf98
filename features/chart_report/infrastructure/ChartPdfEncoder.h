#pragma once

// The chart report as PDF bytes: one landscape page per question, a dark sidebar with the question,
// and the chart's slices under a header, a page growing with its chart. Pure: no UI, no files, so it
// runs on a worker with copies of its input.

#include "features/chart_report/domain/ChartPdfModel.h"

#include <QByteArray>
#include <QList>

namespace veskar::chartreport {

struct ChartPdfEncodeInput
{
    QByteArray boldFont;
    QList<RenderedChartPdf> charts; ///< one per question, in question order
    ChartPdfDocument document;
    QByteArray regularFont;
};

namespace chartpdf {
inline constexpr double kPageWidth = 841.89;
inline constexpr double kMinPageHeight = 595.28; ///< A4 landscape
inline constexpr double kMarginLeft = 278;
inline constexpr double kMarginTop = 30;
inline constexpr double kMarginRight = 32;
inline constexpr double kMarginBottom = 28;
inline constexpr double kContentWidth = kPageWidth - kMarginLeft - kMarginRight; ///< 531.89
inline constexpr double kSidebarWidth = 244;
inline constexpr double kSidebarTextWidth = 188;
inline constexpr double kSidebarMinHeightBase = 530;
/// The footer's rule: its thickness, and the height it takes in the footer.
inline constexpr double kFooterDividerThickness = 1.0;
inline constexpr double kFooterDividerSpace = 9.0;
} // namespace chartpdf

/// Throws std::invalid_argument for an empty document, charts that do not match the questions, or a
/// count below 0; passes on failures of the PDF library (e.g. an undecodable slice).
QByteArray encodeChartPdf(const ChartPdfEncodeInput& input);

} // namespace veskar::chartreport
