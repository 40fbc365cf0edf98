// printing_preview_bench: the preview's page images of a 4-page linked-pages form through
// pdfPreviewProvider and the real rasteriser channel (110 dpi), timed from the first watch until the
// pages are in; also the longest stretch the UI thread was blocked meanwhile (one page's render).
#include "ChannelRegistry.h"
#include "plugins/PdfRasterizerPlugin.h"

#include "features/printing/application/PdfPreview.h"
#include "shared/plugins/PluginsWiring.h"
#include "support/PdfFixtures.h"

#include <veskar/di/Container.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace veskar;
using namespace veskar::printing;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto form = testing::linkedForm("B3NC", 20);
    std::printf("form: %d pages, %lld bytes\n", static_cast<int>(form.placements.size()),
                static_cast<long long>(form.pdf.size()));

    auto plugins = std::make_shared<host::ChannelRegistry>();
    plugins->registerChannel(host::channels::pdfRasterizer, std::make_shared<host::PdfRasterizerPlugin>());
    di::Container container;
    container.overrideWith(plugins::pluginRegistryProvider,
                           [plugins](di::Ref&) -> std::shared_ptr<host::PluginRegistry> { return plugins; });

    std::vector<double> totals;
    double longestBlock = 0;
    for (int run = 0; run < runs; ++run) {
        const QByteArray pdf(form.pdf.constData(), form.pdf.size()); // a new buffer: a new entry
        QElapsedTimer clock;
        clock.start();
        // A 1 ms ticker: the gap between two ticks is how long the UI thread was held.
        QElapsedTimer tick;
        tick.start();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestBlock = std::max(longestBlock, static_cast<double>(tick.nsecsElapsed()) / 1e6);
            tick.restart();
        });
        ticker.start();
        auto subscription = container.watch(pdfPreviewProvider(PdfBytesKey{pdf}));
        const auto pages = subscription.get();
        while (pages->state().isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ticker.stop();
        totals.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (!pages->state().hasValue()) {
            std::fprintf(stderr, "run %d failed\n", run);
            return 1;
        }
        if (run == 0)
            std::printf("pages: %d, first PNG %lld bytes\n", static_cast<int>(pages->state().value()->size()),
                        static_cast<long long>(pages->state().value()->value(0).size()));
    }
    std::sort(totals.begin(), totals.end());
    std::printf("runs: %d\nmedian all pages in: %.0f ms\nworst: %.0f ms\nlongest UI-thread block: %.0f ms\n", runs,
                totals[totals.size() / 2], totals.back(), longestBlock);
    return 0;
}
