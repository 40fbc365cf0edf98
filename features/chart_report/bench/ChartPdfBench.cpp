// chartpdf_bench: saves a report of 20 bar-chart questions, then one of 20 donut-and-bar questions,
// through the real renderer, encoder and atomic write, and prints where the time goes.
//   chartpdf_bench [--out FILE]    keeps the bar-chart report at FILE

#include "features/chart_report/infrastructure/ChartPdfEncoder.h"
#include "features/chart_report/infrastructure/FilePickerChartPdfOperations.h"
#include "features/chart_report/presentation/ViewChartPdfRenderer.h"
#include "features/survey_results/application/ExportFiles.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/async/Worker.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

using namespace veskar;
using namespace veskar::chartreport;

namespace {

// Builds the same data on each call, so two reports differ in chart type alone and their timings
// can be compared.
ChartPdfDocument reportOf(ChartPdfType type)
{
    QList<ChartPdfQuestion> questions;
    for (int i = 0; i < 20; ++i) {
        ChartPdfQuestion q{QStringLiteral("q%1").arg(i),
                           i,
                           QStringLiteral("Jak oceniasz **obsługę** w punkcie %1?").arg(i + 1),
                           {},
                           type,
                           ChartPdfQuestionFilter()};
        // Counts lie between 1 and 40, so no bar is empty: question 3, answer 2 gives (21 + 26) %
        // 40 + 1 = 8.
        for (int a = 0; a < 5; ++a)
            q.counts << results::AnswerMarkCount{QStringLiteral("q%1a%2").arg(i).arg(a),
                                                 QStringLiteral("Odpowiedź %1").arg(a + 1), (i * 7 + a * 13) % 40 + 1};
        questions << q;
    }
    return ChartPdfDocument(QStringLiteral("Badanie satysfakcji"), QStringLiteral("BENCH1"),
                            QStringLiteral("Cały okres"), questions);
}

// Keeps just the file name of the asset path and reads it from the fonts directory set at build
// time. A font that cannot be opened throws instead of yielding empty bytes.
QByteArray font(const QString& asset)
{
    QFile file(QStringLiteral(VESKAR_FONTS_DIR "/") + QFileInfo(asset).fileName());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("font missing: run scripts/setup");
    return file.readAll();
}

/// Renders through the real renderer, timing each chart.
class TimedRenderer final : public ChartPdfChartRenderer
{
public:
    // One entry per finished chart; a render that throws adds none.
    QList<qint64> msPerChart;
    QCoro::Task<RenderedChartPdf> render(ChartPdfQuestion question) override
    {
        QElapsedTimer timer;
        timer.start();
        // The time is wall-clock and includes whatever the render spends suspended, not just its
        // painting.
        auto pending = m_real.render(question);
        RenderedChartPdf rendered = co_await std::move(pending);
        msPerChart << timer.elapsed();
        co_return rendered;
    }

private:
    ViewChartPdfRenderer m_real;
};

// A high-water mark of the whole process, in kilobytes on Linux. It never falls, so the second
// report's figure also covers the first.
long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void runOne(const char* name, ChartPdfType type, const QString& path)
{
    auto renderer = std::make_shared<TimedRenderer>();
    FilePickerChartPdfOperations operations(renderer, nullptr, &font);
    const ChartPdfDocument document = reportOf(type);

    // The UI thread's longest stretch without a turn of the event loop.
    QElapsedTimer sinceTick;
    // A tick is due every 2 ms, so a longer gap means the thread was busy: 30 ms of blocking shows
    // up as a gap of about 30. The ticker is declared after the variables its lambda refers to and
    // is therefore destroyed before them.
    qint64 longestBlock = 0;
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestBlock = std::max(longestBlock, sinceTick.restart()); });
    sinceTick.start();
    ticker.start();

    QElapsedTimer total;
    total.start();
    // The block figure depends on this wait turning the event loop, since a QTimer fires from
    // there.
    const Result<> saved = async::blockingWait(operations.save(path, document));
    const qint64 totalMs = total.elapsed();
    ticker.stop();
    if (!saved) {
        std::printf("%s: failed: %s\n", name, qPrintable(saved.error()->technicalMessage()));
        return;
    }
    qint64 renderMs = 0;
    for (qint64 ms : renderer->msPerChart)
        renderMs += ms;
    const double perChart = renderer->msPerChart.isEmpty() ? 0.0 : double(renderMs) / renderer->msPerChart.size();
    std::printf("%s: 20 charts\n", name);
    std::printf("  render per chart (paint and PNG): %.0f ms (all charts %lld ms)\n", perChart, renderMs);
    // Whatever was not rendering counts as encoding and writing: 900 ms in total with 600 ms of
    // charts leaves 300. This holds as long as the charts are rendered one after another.
    std::printf("  encode and write: %lld ms\n", totalMs - renderMs);
    std::printf("  total, save to file: %lld ms\n", totalMs);
    std::printf("  longest UI-thread block: %lld ms\n", longestBlock);
    std::printf("  PDF size: %lld bytes\n", QFileInfo(path).size());
    std::printf("  peak RSS so far: %ld MiB\n", peakRssKb() / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform plugin while being constructed. A
    // platform already set in the environment is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QString out;
    const QStringList args = app.arguments();
    // An --out at the very end has no value and is passed over, as are unknown arguments.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            out = args[++i];
    }
    // Deleted with its contents when main returns, so a report lasts beyond the run just when
    // --out names a place for it.
    QTemporaryDir folder;
    runOne("bar", ChartPdfType::bar, out.isEmpty() ? folder.filePath(QStringLiteral("bar.pdf")) : out);
    runOne("pieAndBar", ChartPdfType::pieAndBar, folder.filePath(QStringLiteral("pie-and-bar.pdf")));
    return 0;
}
