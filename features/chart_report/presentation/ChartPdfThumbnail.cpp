/*
 * Paints a small picture of a report page from two values, the question's number and its chart
 * type. The constructor copies both and paintEvent reads nothing else of the question, so a
 * question whose type changes needs a new thumbnail. chartTypeIcon turns the type into the icon
 * name that the painting passes on.
 */
#include "features/chart_report/presentation/ChartPdfThumbnail.h"

#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"

#include <QPainter>

namespace veskar::chartreport {

QString chartTypeIcon(ReportChartType type)
{
    switch (type) {
    case ReportChartType::bar:
        return QStringLiteral("bar_chart");
    case ReportChartType::pie:
        return QStringLiteral("donut_large");
    case ReportChartType::table:
        return QStringLiteral("table_chart");
    case ReportChartType::pieAndBar:
        return QStringLiteral("view_agenda");
    }
    return {};
}

// The question's number counts from 0 and the picture shows it from 1.
ChartPdfQuestionThumbnail::ChartPdfQuestionThumbnail(const ReportQuestion& question, QWidget* parent)
    : QWidget(parent)
    , m_number(question.number + 1)
    , m_type(question.chartType)
{
    // 43 by 32, three pixels below the element above it.
    setFixedSize(43, 35);
    setAccessibleName(QString()); // decoration only: the entry beside it says the same
}

void ChartPdfQuestionThumbnail::paintEvent(QPaintEvent*)
{
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    QPainter painter(this);
    // The half-pixel offsets put the one-pixel outline on whole pixels: columns 0 and 42, rows 3
    // and 34.
    const QRectF box(0.5, 3.5, 42, 31);
    painter.fillRect(box, Qt::white);
    // QColor::fromRgb ignores the alpha byte, so 0x142E3E is opaque.
    painter.fillRect(QRectF(box.left(), box.top(), 12, box.height()), QColor::fromRgb(kReportSidebarColour));
    QFont font = painter.font();
    font.setPointSizeF(7);
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(kReportAccentColour));
    painter.drawText(QRectF(box.left(), box.top() + 5, 12, 12), Qt::AlignHCenter | Qt::AlignTop,
                     QString::number(m_number));
    icons::paintIcon(painter, chartTypeIcon(m_type), QRectF(12 + (31 - 17) / 2.0, 3 + (32 - 17) / 2.0, 17, 17),
                     colours.primary);
    // The outline comes last, or the fills would cover it.
    painter.setPen(QPen(colours.outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
}

} // namespace veskar::chartreport
