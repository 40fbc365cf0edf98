/*
 * Measures report texts with unscaled theme fonts at the fixed sidebar width, so the result
 * depends on the text and font and not on a widget's size. Both layout rules, the title's place
 * and the sidebar's minimum height, get their numbers from chartPdfTextHeight().
 */
#include "features/chart_report/presentation/ChartPdfLayout.h"

#include "shared/theme/AppTheme.h"

#include <plenko/Markup.h>

#include <QTextLayout>

namespace veskar::chartreport {

QFont chartPdfFont(int pixelSize, QFont::Weight weight)
{
    QFont font = theme::StudioAppTheme::build().font(theme::TextRole::bodyMedium);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

double chartPdfTextHeight(const QString& text, const QFont& font)
{
    // QTextLayout does not break at '\n'.
    QString plain = text;
    plain.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(plain, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    double height = 0;
    layout.beginLayout();
    // Each line needs its width before its height is read, because the width decides where the
    // text breaks. The running height is also the next line's top.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(kChartPdfSidebarTextWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

bool chartPdfTitleAboveChart(const QString& content)
{
    const QString stripped = QString::fromStdString(plenko::stripMarkup(content.toStdString()));
    const double height = chartPdfTextHeight(stripped, chartPdfFont(18, QFont::Bold));
    // The limit itself still fits: a height of 150 stays in the sidebar, 151 goes above the chart.
    return height > kChartPdfTitleHeightLimit; // false for a NaN as well
}

double chartPdfSidebarMinHeight(const QString& periodLabel, const QString& unitsLabel)
{
    // With labels 14 and 24 high the result is 530 + 14 + 24 = 568.
    return 530 + chartPdfTextHeight(periodLabel, chartPdfFont(10, QFont::Normal))
           + chartPdfTextHeight(unitsLabel, chartPdfFont(9, QFont::Normal));
}

} // namespace veskar::chartreport
