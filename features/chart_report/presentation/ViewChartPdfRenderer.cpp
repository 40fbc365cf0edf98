#include "features/chart_report/presentation/ViewChartPdfRenderer.h"

#include "features/chart_report/presentation/ChartPdfLayout.h"
#include "features/chart_report/presentation/ChartPdfQuestionChart.h"
#include "features/survey_results/presentation/ChartViews.h"

#include "shared/theme/AppTheme.h"

#include <veskar/async/Worker.h>

#include <QBuffer>
#include <QImage>
#include <QLayout>
#include <QVBoxLayout>

#include <stdexcept>
#include <string>

namespace veskar::chartreport {

namespace {

/// Qt maps PNG quality to zlib's level: 90 is level 1 of 9.
constexpr int kPngQuality = 90;

/// The offscreen root: the light theme's card colour and body font, no parent, never on screen.
std::unique_ptr<QWidget> captureRoot(std::unique_ptr<QWidget> chart)
{
    const theme::AppTheme appTheme = theme::StudioAppTheme::build();
    auto root = std::make_unique<QWidget>();
    root->setAttribute(Qt::WA_DontShowOnScreen);
    QPalette palette = appTheme.palette();
    palette.setColor(QPalette::Window, appTheme.colors.surfaceContainerLowest);
    root->setPalette(palette);
    root->setFont(appTheme.font(theme::TextRole::bodyMedium));
    root->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(chart.release());
    return root;
}

QByteArray encodePng(QImage image)
{
    // Opaque on white: without an alpha channel the PNG is smaller and the PDF needs no soft mask.
    image.convertTo(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A light compression: most of zlib's gain on flat chart colours for a fraction of its time.
    if (!image.save(&buffer, "PNG", kPngQuality))
        return {};
    return bytes;
}

} // namespace

ViewChartPdfRenderer::ViewChartPdfRenderer(ChartFactory makeChart)
    : m_makeChart(std::move(makeChart))
{
    if (!m_makeChart)
        m_makeChart = [](const ChartPdfQuestion& question) {
            return std::unique_ptr<QWidget>(new ChartPdfQuestionChart(question));
        };
}

QCoro::Task<RenderedChartPdf> ViewChartPdfRenderer::render(ChartPdfQuestion question)
{
    if (question.hasNegativeCount())
        throw std::invalid_argument("Negative chart count in question " + std::to_string(question.number));
    const ChartFactory makeChart = m_makeChart; // this renderer may go while we wait
    std::unique_ptr<QWidget> chart;
    try {
        chart = makeChart(question);
    } catch (...) {
        throw std::logic_error("Chart widget failed to build.");
    }
    auto capturing = captureChart(std::move(chart));
    QList<QByteArray> slices = co_await std::move(capturing);
    co_return RenderedChartPdf{slices, chartPdfTitleAboveChart(question.content)};
}

QCoro::Task<QList<QByteArray>> ViewChartPdfRenderer::captureChart(std::unique_ptr<QWidget> chart)
{
    std::unique_ptr<QWidget> root;
    int height = 0;
    try {
        root = captureRoot(std::move(chart));
        // Laid out once, completely: the views paint their final state with nothing deferred.
        root->layout()->activate();
        height = root->heightForWidth(kChartCaptureWidth);
        if (height < 0)
            height = root->sizeHint().height();
        root->resize(kChartCaptureWidth, height);
        root->layout()->activate();
        root->ensurePolished();
    } catch (...) {
        throw std::logic_error("Chart widget failed to build.");
    }
    QList<QByteArray> slices;
    for (int top = 0; top < height; top += kChartSliceHeight) {
        const QRect area(0, top, kChartCaptureWidth, std::min(kChartSliceHeight, height - top));
        QImage image = results::captureWidget(*root, area, kChartCaptureRatio, Qt::white);
        // The encoding is the slow part; it runs on a worker while the UI thread goes on.
        auto encoding = async::runOnWorker([image = std::move(image)] { return encodePng(image); });
        QByteArray png = co_await std::move(encoding);
        if (png.isEmpty())
            throw std::runtime_error("Chart PNG encoding failed.");
        slices << png;
    }
    co_return slices;
}

} // namespace veskar::chartreport
