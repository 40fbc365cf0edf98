// printing_stamp_bench: 100 copies of a 4-page linked-pages form with a logo stamped one at a time through
// PdfiumQrOverlayWriter (serial runner, a fresh thread and library session per copy), as printing does.
#include "features/printing/infrastructure/PdfiumQrOverlayWriter.h"
#include "support/PdfFixtures.h"

#include <veskar/async/BlockingWait.h>

#include <QCoreApplication>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace veskar::printing;

// Stamps the same form once per copy, each with its own uid, and waits for each write before
// starting the next, so the timings never overlap. The first failed copy ends the run with exit
// code 1 and no summary.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Without an argument 100 copies are made. Text that is not a number reads as 0 and is raised
    // to 1, so the median below always has an element to pick.
    const int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const auto form = testing::linkedForm("B3NC", 20);
    std::printf("form: %d pages, %lld bytes\n", static_cast<int>(form.placements.size()),
                static_cast<long long>(form.pdf.size()));

    PdfiumQrOverlayWriter writer(QStringLiteral(VESKAR_QR_PDFIUM));
    std::vector<double> perCopyMs;
    qsizetype stampedSize = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < copies; ++i) {
        // Rebuilt for each copy because the copy's uid goes into the QR text. The values are
        // positional and must follow the field order of PdfQrStamp.
        QList<PdfQrStamp> stamps;
        const QString copyUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        for (const auto& p : form.placements)
            stamps.append({p.pageIndex, p.pageWidthMm, p.pageHeightMm, p.leftMm, p.topMm, p.widthMm, p.heightMm,
                           QStringLiteral("B3NC"), copyUid});
        // The clock starts after the stamps are built: the per-copy figure covers the write alone,
        // while the total also includes the preparation.
        const auto t0 = std::chrono::steady_clock::now();
        const auto result = veskar::async::blockingWait(writer.write(form.pdf, stamps));
        perCopyMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (!result) {
            std::fprintf(stderr, "copy %d failed: %s\n", i, qPrintable(result.error()->technicalMessage()));
            return 1;
        }
        stampedSize = result->size();
    }
    const double totalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::sort(perCopyMs.begin(), perCopyMs.end());
    // With an even count this takes the upper of the two middle values: index 50 of 100 sorted
    // times. The size printed is that of the last copy.
    std::printf("copies: %d\nmedian per copy: %.2f ms\ntotal: %.0f ms\nstamped size: %lld bytes\n", copies,
                perCopyMs[perCopyMs.size() / 2], totalMs, static_cast<long long>(stampedSize));
    return 0;
}
