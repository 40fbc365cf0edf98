/*
 * Checks rendering and caching of reference pages, and caching of template structures, against an
 * in-memory template repository. PDFs are drawn on the spot, and counters in the fake show whether
 * an answer came from a cache or needed another download. Time comes from a lambda that reads a
 * local variable, so the tests can age entries without waiting. The caches belong to the classes,
 * not to their instances, which is why each test clears them before it starts.
 */
#include "features/scanning/ScannerErrors.h"
#include "features/scanning/application/ScanningUseCases.h"
#include "features/scanning/infrastructure/SupabaseReferencePageRepository.h"

#include "seed/Seed.h"

#include "ChannelRegistry.h"

#include <veskar/async/BlockingWait.h>

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::scanning;
using async::blockingWait;

namespace {

/// Pages of the given sizes, each with a black square at its top left.
QByteArray pdfOf(const QList<QPageSize>& sizes)
{
    // Declared before the buffer and the writer, which put their output into it. The list of sizes
    // must not be empty, as the first one is read unconditionally.
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // The first page exists as soon as painting begins, so its size and margins have to be set
    // before that.
    writer.setPageSize(sizes.first());
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int i = 0; i < sizes.size(); ++i) {
        if (i > 0) {
            // The size applies to pages begun later, so it is set before newPage.
            writer.setPageSize(sizes[i]);
            writer.newPage();
        }
        // A tenth of the page width: about 247 pixels on an A4 page at 300 dpi, so the pixel
        // checked at 20, 20 lies well inside.
        painter.fillRect(QRect(0, 0, writer.width() / 10, writer.width() / 10), Qt::black);
    }
    // Ending the painter completes the PDF; returning earlier would hand out unfinished bytes.
    painter.end();
    return pdf;
}

// Serves PDFs from a map the test can change at any time. The other operations just fail, so a
// test that strays into them gets an error instead of made-up data.
class PdfRepository : public TemplateRepository
{
public:
    QMap<QString, QByteArray> pdfs;
    // Counts failed downloads as well as successful ones.
    int downloads = 0;
    QCoro::Task<Result<QByteArray>> fetchTemplatePdf(QString shortUid) override
    {
        ++downloads;
        if (!pdfs.contains(shortUid))
            co_return Err(std::make_shared<TemplateNotFoundError>(shortUid));
        co_return QByteArray(pdfs[shortUid]);
    }
    QCoro::Task<Result<TemplateStructure>> getByShortUid(QString) override
    {
        co_return Err(std::make_shared<UnexpectedError>());
    }
    QCoro::Task<Result<void>> uploadMatchedAnswers(MatchedAnswers) override
    {
        co_return Err(std::make_shared<UnexpectedError>());
    }
    QCoro::Task<Result<QList<Jos>>> fetchJosList() override { co_return Err(std::make_shared<UnexpectedError>()); }
    QCoro::Task<Result<Jos>> createJos(QString) override { co_return Err(std::make_shared<UnexpectedError>()); }
    QCoro::Task<Result<AnswerMarkState>> updateAnswerMark(QString, bool, QString) override
    {
        co_return Err(std::make_shared<UnexpectedError>());
    }
    QCoro::Task<Result<AnswerMarkState>> restoreAnswerMark(QString, QString) override
    {
        co_return Err(std::make_shared<UnexpectedError>());
    }
};

} // namespace

TEST(ReferencePagesTest, RendersAt300DpiOnWhiteWithinThePdfsPages)
{
    SupabaseReferencePageRepository::clearCaches();
    const auto registry = seed::makePluginRegistry();
    auto templates = std::make_shared<PdfRepository>();
    templates->pdfs["T1"] = pdfOf({QPageSize(QPageSize::A4), QPageSize(QPageSize::Letter)});
    // The repository's clock reads this variable by reference, so changing it later moves the time
    // for entries already cached.
    QDateTime now = QDateTime::currentDateTimeUtc();
    SupabaseReferencePageRepository pages(templates, *registry, [&] { return now; });

    const auto a4 = blockingWait(pages.fetchReferencePage("T1", 1));
    ASSERT_TRUE(a4) << a4.error()->technicalMessage().toStdString();
    // QPdfWriter writes A4 as 595 x 842 points: 2479.17 and 3508.33 pixels.
    EXPECT_EQ(a4->widthPx, 2479);
    EXPECT_EQ(a4->heightPx, 3508);
    const QImage image = QImage::fromData(a4->pngBytes, "PNG");
    EXPECT_EQ(image.size(), QSize(2479, 3508));
    // Far from the black square, so this shows the page background.
    EXPECT_EQ(qGray(image.pixel(2400, 3400)), 255); // white, not transparent
    // Allows for a dark grey, since rendering need not give an exact 0.
    EXPECT_LT(qGray(image.pixel(20, 20)), 64);
    const auto letter = blockingWait(pages.fetchReferencePage("T1", 2));
    ASSERT_TRUE(letter);
    // Letter is 612 x 792 points; times 300 / 72 that gives 2550 x 3300 pixels.
    EXPECT_EQ(QSize(letter->widthPx, letter->heightPx), QSize(2550, 3300));
    // Both pages came from one download, because the PDF itself is cached too.
    EXPECT_EQ(templates->downloads, 1);

    // The nearest numbers outside the valid pages 1 and 2.
    for (int outside : {0, 3}) {
        const auto refused = blockingWait(pages.fetchReferencePage("T1", outside));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error()->className(), "ScanDoesNotMatchTemplateError");
        EXPECT_EQ(refused.error()->details(),
                  QStringLiteral("QR points at page %1, but the template PDF of T1 has 2 pages").arg(outside));
    }
    EXPECT_EQ(blockingWait(pages.fetchReferencePage("NONE", 1)).error()->className(), "TemplateNotFoundError");
    templates->pdfs["BAD"] = "not a pdf";
    EXPECT_EQ(blockingWait(pages.fetchReferencePage("BAD", 1)).error()->className(), "UnexpectedError");

    // Cached for under five minutes, fetched again from five minutes on; emptied on a change of user.
    const int before = templates->downloads;
    // One second short of five minutes, so nothing new is downloaded.
    now = now.addSecs(299);
    EXPECT_TRUE(blockingWait(pages.fetchReferencePage("T1", 1)));
    EXPECT_EQ(templates->downloads, before);
    // Now exactly 300 seconds old, which already counts as expired. The hit a second ago did not
    // extend the life of the entry.
    now = now.addSecs(1);
    EXPECT_TRUE(blockingWait(pages.fetchReferencePage("T1", 1)));
    EXPECT_EQ(templates->downloads, before + 1);
    SupabaseReferencePageRepository::clearCaches();
    // The entry had just been renewed, so only the clearing can explain this further download.
    EXPECT_TRUE(blockingWait(pages.fetchReferencePage("T1", 1)));
    EXPECT_EQ(templates->downloads, before + 2);
}

TEST(ReferencePagesTest, KeepsTheLastEightPagesAndTheLastThreePdfs)
{
    SupabaseReferencePageRepository::clearCaches();
    const auto registry = seed::makePluginRegistry();
    auto templates = std::make_shared<PdfRepository>();
    const QPageSize small(QPageSize::A7);
    templates->pdfs["T1"] = pdfOf(QList<QPageSize>(8, small));
    for (const char* other : {"T2", "T3", "T4"})
        templates->pdfs[other] = pdfOf({small, small});
    // Time stands still here: entries can leave the caches only because of the limits on their
    // number.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SupabaseReferencePageRepository pages(templates, *registry, [&] { return now; });
    // Returns the running total of downloads, so an unchanged number means that a cached page or
    // PDF was enough.
    const auto fetch = [&](const char* shortUid, int page) {
        const auto fetched = blockingWait(pages.fetchReferencePage(QString::fromLatin1(shortUid), page));
        EXPECT_TRUE(fetched) << shortUid << "#" << page;
        return templates->downloads;
    };
    // Eleven pages of four PDFs, one after another.
    for (int page = 1; page <= 8; ++page)
        fetch("T1", page);
    // Leaves eight pages kept: 4 to 8 of T1 and one each of T2, T3 and T4.
    for (const char* other : {"T2", "T3", "T4"})
        fetch(other, 1);
    ASSERT_EQ(templates->downloads, 4);
    // The eighth page from the end is still kept, so T1's PDF, dropped as the fourth PDF, is not needed.
    EXPECT_EQ(fetch("T1", 4), 4);
    // The ninth from the end is gone, and so is T1's PDF.
    EXPECT_EQ(fetch("T1", 3), 5);
    // The PDFs now kept are T3, T4 and T1 again: another page of T3 renders from the kept PDF.
    EXPECT_EQ(fetch("T3", 2), 5);
    // T2 went when T1's PDF came back, and its second page was never rendered, so a sixth download
    // is needed.
    EXPECT_EQ(fetch("T2", 2), 6) << "T2's PDF was the one dropped";
}

TEST(FetchStructureTest, FreshForFiveMinutesAtMostTenLeastRecentlyUsedOut)
{
    FetchStructure::clearCache();
    // Replaces the failing getByShortUid with one that counts calls per uid and succeeds for any
    // uid but FAIL.
    struct Counting : PdfRepository
    {
        QMap<QString, int> fetches;
        QCoro::Task<Result<TemplateStructure>> getByShortUid(QString shortUid) override
        {
            ++fetches[shortUid];
            if (shortUid == "FAIL")
                co_return Err(std::make_shared<NetworkError>());
            co_return TemplateStructure{shortUid, SurveyType::standard, {}};
        }
    };
    auto repository = std::make_shared<Counting>();
    QDateTime now = QDateTime::currentDateTimeUtc();
    FetchStructure fetch(repository, [&] { return now; });

    EXPECT_TRUE(blockingWait(fetch.call("T0")));
    // Four minutes old and still fresh, so the count stays at 1.
    now = now.addSecs(240);
    EXPECT_EQ(blockingWait(fetch.call("T0"))->shortUid, "T0");
    EXPECT_EQ(repository->fetches["T0"], 1);
    // Five minutes after the first fetch. Age runs from the fetch, not from the last use, so the
    // hit at 240 seconds does not help.
    now = now.addSecs(60);
    EXPECT_TRUE(blockingWait(fetch.call("T0")));
    EXPECT_EQ(repository->fetches["T0"], 2);

    EXPECT_FALSE(blockingWait(fetch.call("FAIL")));
    EXPECT_FALSE(blockingWait(fetch.call("FAIL")));
    // Failures are not cached: each call asks the repository again.
    EXPECT_EQ(repository->fetches["FAIL"], 2);

    for (int i = 1; i < 10; ++i)
        EXPECT_TRUE(blockingWait(fetch.call(QStringLiteral("T%1").arg(i)))); // ten cached: T0..T9
    EXPECT_TRUE(blockingWait(fetch.call("T0")));                             // T0 used: T1 is now the oldest
    EXPECT_TRUE(blockingWait(fetch.call("T10")));                            // evicts T1
    EXPECT_TRUE(blockingWait(fetch.call("T1")));
    EXPECT_TRUE(blockingWait(fetch.call("T2")));
    // Both fetches date from the timing part above, so T0 stayed cached while T1 was evicted.
    EXPECT_EQ(repository->fetches["T0"], 2);
    // One fetch while filling the cache and one after the eviction.
    EXPECT_EQ(repository->fetches["T1"], 2);
    EXPECT_EQ(repository->fetches["T2"], 2); // evicted by T1's return
    // The cache outlives this test, so its entries are removed for whatever runs next in the
    // process.
    FetchStructure::clearCache();
}
