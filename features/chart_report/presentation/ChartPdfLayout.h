#pragma once

// The two layout rules that the report page on screen and the PDF share.

#include <QFont>
#include <QString>

namespace veskar::chartreport {

/// Width of the sidebar's texts: the 244-wide sidebar less 28 on each side.
inline constexpr double kChartPdfSidebarTextWidth = 188;
/// A question text laid out taller than this goes above the chart.
inline constexpr double kChartPdfTitleHeightLimit = 150;

/// The theme's body family at `pixelSize` and `weight`, without text scaling.
QFont chartPdfFont(int pixelSize, QFont::Weight weight);
/// Height of `text` laid out in `font` at the sidebar's text width.
double chartPdfTextHeight(const QString& text, const QFont& font);

/// Whether the question text (markup stripped, 18 px bold) is too tall for the sidebar.
bool chartPdfTitleAboveChart(const QString& content);
/// 530 plus the heights of the period label (10 px) and the units label (9 px).
double chartPdfSidebarMinHeight(const QString& periodLabel, const QString& unitsLabel);

} // namespace veskar::chartreport
