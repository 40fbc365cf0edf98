#pragma once

// A miniature report page for question lists: the dark sidebar with the question's number and the
// icon of its chart type.

#include "features/chart_report/presentation/ChartPdfEditorModel.h"

#include <QWidget>

namespace veskar::chartreport {

/// The report's sidebar and accent colours, as the PDF paints them.
inline constexpr QRgb kReportSidebarColour = 0x142E3E;
inline constexpr QRgb kReportAccentColour = 0x63D7BA;

/// The Material icon of a chart type: bar chart, donut, table, agenda view.
QString chartTypeIcon(ReportChartType type);

class ChartPdfQuestionThumbnail : public QWidget
{
    Q_OBJECT
public:
    explicit ChartPdfQuestionThumbnail(const ReportQuestion& question, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {43, 35}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_number;
    ReportChartType m_type;
};

} // namespace veskar::chartreport
