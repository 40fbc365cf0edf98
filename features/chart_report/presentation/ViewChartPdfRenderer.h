#pragma once

// Draws a report question's chart offscreen, 800 logical pixels wide in the light theme, and cuts it
// into PNG slices of at most 1024 logical pixels at pixel ratio 3, one slice at a time so the UI
// thread stays free between them.

#include "features/chart_report/application/ChartPdfPorts.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

namespace veskar::chartreport {

inline constexpr int kChartCaptureWidth = 800;
inline constexpr int kChartSliceHeight = 1024;
inline constexpr qreal kChartCaptureRatio = 3.0;

class ViewChartPdfRenderer : public ChartPdfChartRenderer
{
public:
    /// Builds the view of a question; a test may hand in another.
    using ChartFactory = std::function<std::unique_ptr<QWidget>(const ChartPdfQuestion&)>;

    explicit ViewChartPdfRenderer(ChartFactory makeChart = {});

    QCoro::Task<RenderedChartPdf> render(ChartPdfQuestion question) override;

    /// Lays out and slices a chart view; owns and destroys it on every path. Throws
    /// std::logic_error("Chart widget failed to build.") when laying it out throws.
    static QCoro::Task<QList<QByteArray>> captureChart(std::unique_ptr<QWidget> chart);

private:
    ChartFactory m_makeChart;
};

} // namespace veskar::chartreport
