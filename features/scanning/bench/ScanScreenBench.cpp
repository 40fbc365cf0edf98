// scanning_screen_bench: the scan list over 500 pages with aligned 300 dpi PNGs, scrolled end to end,
// then the viewer paged through ten pages; reports the longest stretch the UI thread was held in each
// phase (a 1 ms ticker: the gap between two ticks), with the UI thread's own CPU time in that gap and
// the most CPU time it spent between two ticks, so a busy machine's scheduling shows as such.
#include "features/scanning/presentation/ScanListView.h"
#include "features/scanning/presentation/ScanningPage.h"
#include "features/scanning/presentation/ZoomedScanViewer.h"

#include "support/UiHarness.h"
#include "support/ImageBytes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>
#include <ctime>

#include <sys/resource.h>

using namespace veskar;
using namespace veskar::scanning;
using namespace veskar::scanning::testing;

namespace {

QByteArray alignedPage()
{
    QImage image(2480, 3508, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 4));
    for (int row = 0; row < 40; ++row) {
        painter.drawLine(200, 300 + row * 75, 2280, 300 + row * 75);
        for (int column = 0; column < 5; ++column)
            painter.drawRect(1400 + column * 160, 320 + row * 75, 44, 44);
    }
    painter.end();
    return imageBytes(image);
}

/// The UI thread's own CPU time, so a stall can be told apart from the thread waiting for a core.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

/// How often the UI thread gave up its core by itself (waiting) and was taken off it (preempted).
std::pair<long, long> threadSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

struct Stall
{
    QElapsedTimer tick;
    QTimer ticker;
    double longest = 0;
    double longestCpu = 0; ///< the UI thread's CPU time within the longest stall
    double busiest = 0;    ///< the most CPU time the UI thread spent between two ticks
    double lastCpu = 0;
    std::pair<long, long> lastSwitches;
    std::pair<long, long> longestSwitches; ///< waits and preemptions within the longest stall
    Stall()
    {
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            const double gap = double(tick.nsecsElapsed()) / 1e6;
            const double cpu = threadCpuMs();
            const auto switches = threadSwitches();
            if (gap > longest) {
                longest = gap;
                longestCpu = cpu - lastCpu;
                longestSwitches = {switches.first - lastSwitches.first, switches.second - lastSwitches.second};
            }
            busiest = std::max(busiest, cpu - lastCpu);
            lastCpu = cpu;
            lastSwitches = switches;
            tick.restart();
        });
    }
    void start()
    {
        longest = 0;
        longestCpu = 0;
        busiest = 0;
        lastCpu = threadCpuMs();
        lastSwitches = threadSwitches();
        longestSwitches = {};
        tick.start();
        ticker.start();
    }
    double stop()
    {
        ticker.stop();
        return longest;
    }
};

void spin(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

/// Names the events that held the UI thread longest, so a stall can be traced to its widget.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        QElapsedTimer clock;
        clock.start();
        const int type = event->type();
        const bool done = QApplication::notify(receiver, event);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (ms > 50 && depth == 0)
            std::printf("  slow event: %.1f ms, type %d, %s %s\n", ms, type, receiver->metaObject()->className(),
                        qPrintable(receiver->objectName()));
        return done;
    }
    static inline int depth = 0;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
    setScanningAnimationsEnabled(false);
    UiHarness h;
    const QByteArray png = alignedPage();
    std::printf("page: 2480x3508, %lld bytes; %d scans\n", static_cast<long long>(png.size()), count);
    QList<MatchedAnswer> answers;
    for (int row = 0; row < 40; ++row) {
        for (int column = 0; column < 5; ++column) {
            const double x = 1400 + column * 160;
            const double y = 320 + row * 75;
            answers.append(MatchedAnswer{QStringLiteral("a%1-%2").arg(row).arg(column),
                                         {{x, y}, {x + 44, y + 44}},
                                         column == row % 5,
                                         AnswerOnScanType::option,
                                         std::nullopt});
        }
    }
    Stall stall;
    for (int i = 0; i < count; ++i) {
        const auto file = h.files->write(png, tempfiles::FileExtensionType::png);
        auto scan = Scan::initial(file)->withPngRef(PngRef::fromFileRef(file));
        emit h.manager().scanUpdated(
            scan->withStatus(ScanSuccess{answersOf(answers)})->withAnalysisTime(std::chrono::milliseconds(2400)));
    }

    ScanningPage page(*h.container, QStringLiteral("Veskar"));
    page.resize(1280, 800);
    page.show();
    spin(100);

    QElapsedTimer clock;
    clock.start();
    stall.start();
    h.holder().showScanList(ScanCategory::scanned);
    ScanListView* list = page.listView();
    QScrollBar* bar = list->scrollArea()->verticalScrollBar();
    spin(50);
    std::printf("list shown: longest stall so far %.1f ms\n", stall.longest);
    for (int value = 0; value <= bar->maximum(); value += 150) {
        bar->setValue(value);
        spin(8);
    }
    bar->setValue(bar->maximum());
    while (list->thumbnails()->pending() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double listStall = stall.stop();
    std::printf("list: built and scrolled end to end in %.0f ms, cards alive at the end %d, longest stall %.1f ms "
                "(UI thread busy %.1f ms of it, %ld waits, %ld preemptions); longest busy stretch %.1f ms\n",
                double(clock.elapsed()), int(list->builtCards().size()), listStall, stall.longestCpu,
                stall.longestSwitches.first, stall.longestSwitches.second, stall.busiest);

    // Back at the top, the first page opens from its thumbnail, as a click on it does.
    list->ensureVisible(0);
    while (list->thumbnails()->pending() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ScanCard* first = list->card(list->filtered().first()->id());
    stall.start();
    clock.restart();
    page.openViewer(list->filtered(), 0, first ? first->previewImage() : std::nullopt);
    ZoomedScanViewer* viewer = page.viewer();
    for (int i = 0; i < 10; ++i) {
        while (viewer->pageState() == ZoomedScanViewer::PageState::loading)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        spin(30);
        viewer->goToNext();
    }
    while (viewer->pageState() == ZoomedScanViewer::PageState::loading)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double viewerStall = stall.stop();
    std::printf("viewer: ten pages in %.0f ms, %lld pages held, longest stall %.1f ms (UI thread busy %.1f ms of it, "
                "%ld waits, %ld preemptions); longest busy stretch %.1f ms\n",
                double(clock.elapsed()), static_cast<long long>(viewer->cachedIndices().size()), viewerStall,
                stall.longestCpu, stall.longestSwitches.first, stall.longestSwitches.second, stall.busiest);
    std::printf("longest stall: %.1f ms (target under 50 ms)\n", std::max(listStall, viewerStall));
    return 0;
}
