// A linked batch from the local backend through stamping and the cups-pdf queue, broken after two
// copies and resumed: every copy printed once, every page read back by the engine with its copy.
#include "ChannelRegistry.h"
#include "plugins/PdfRasterizerPlugin.h"
#include "plugins/PrintingPlugin.h"

#include "features/printing/PrintingErrors.h"
#include "features/printing/PrintingWiring.h"
#include "features/printing/application/PrintingNotifier.h"
#include "shared/plugins/PluginsWiring.h"
#include "features/printing/application/LinkedCopyUseCases.h"
#include "features/printing/infrastructure/PdfiumQrOverlayWriter.h"
#include "features/printing/infrastructure/PluginPrintingServices.h"
#include "features/printing/infrastructure/SupabasePrintingRepositories.h"
#include "shared/templates/infrastructure/SupabaseTemplateRepositories.h"
#include "support/CupsServer.h"
#include "support/LinkedTemplate.h"

#include "LocalServer.h"

#include <veskar/backend/BackendProviders.h>
#include <veskar/di/Container.h>

#include <QProcess>
#include <QSet>
#include <QTest>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace veskar;
using namespace veskar::printing;
using namespace veskar::printing::testing;
using namespace veskar::backend::testing;

namespace {

// The real printer, which the test can make fail after a number of jobs; it remembers the job ids.
class RecordingPrinter : public PrintingRepository
{
public:
    // failAfter is the number of jobs let through before refusals start: 2 accepts two and refuses
    // the third, while a negative value such as -1 turns this off.
    RecordingPrinter(std::shared_ptr<host::PluginRegistry> plugins, int failAfter)
        : m_real(std::move(plugins))
        , m_failAfter(failAfter)
    {
    }

    QList<int> jobIds;

    // m_real serves only this listing; printDocument goes to the plugin itself, since the
    // interface's result carries no job id.
    QCoro::Task<Result<QList<PrinterInfo>>> listPrinters() override { return m_real.listPrinters(); }
    QCoro::Task<Result<void>> printDocument(int copies, QByteArray pdf, PrinterInfo printer) override
    {
        // The check runs before the count goes up. With m_failAfter 2 the calls see 0, 1 and 2, so
        // the third is refused; the count then stays at 2 and later calls are refused too.
        if (m_failAfter >= 0 && m_jobs >= m_failAfter)
            co_return Err(std::make_shared<PrintJobFailedError>(0));
        ++m_jobs;
        // The job id is what cups-pdf puts into the file name; the plugin is asked directly for it.
        const host::MethodReply reply =
            host::PrintingPlugin::printPdf(printer.url.toStdString(), "Document",
                                           std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
        // A missing "submitted" key reads as false, so a reply that does not confirm the job
        // counts as a failure. The 0 says that none of this job's copies went through.
        if (!reply.isSuccess() || !reply.value.value("submitted", false))
            co_return Err(std::make_shared<PrintJobFailedError>(0));
        jobIds.append(reply.value.at("jobId").get<int>());
        co_return Result<void>();
        Q_UNUSED(copies);
    }

private:
    OsPrintingRepository m_real;
    int m_failAfter;
    int m_jobs = 0;
};

// Flattens a run into strings the test can compare in one go: "ok 1" for a confirmed count of 1,
// the error's class name for a failure.
QStringList drain(QCoro::AsyncGenerator<Result<int>> stream)
{
    QStringList out;
    // The lambda is a coroutine that reaches out and stream by reference, so both, and the lambda
    // itself, must outlive it. wait() runs it to the end before drain returns, which keeps that
    // true.
    auto reading = [&]() -> QCoro::Task<> {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            out << ((*it) ? QStringLiteral("ok %1").arg(**it) : (*it).error()->className());
            co_await ++it;
        }
    };
    wait(reading());
    return out;
}

// Renders with the pdftoppm program, which needs files on disk, hence the temporary directory that
// vanishes on return. The images are loaded into memory before that. If the program is absent or
// writes nothing, the list comes back empty rather than raising an error.
QList<QImage> pagesAt300Dpi(const QByteArray& pdf)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("copy.pdf")));
    file.open(QIODevice::WriteOnly);
    file.write(pdf);
    // Closing flushes the buffered bytes; otherwise pdftoppm could open a file that is cut short.
    file.close();
    QProcess pdftoppm;
    pdftoppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                                                file.fileName(), dir.filePath(QStringLiteral("page"))});
    pdftoppm.waitForFinished(120000);
    QList<QImage> pages;
    // Sorting by name gives page order because pdftoppm pads page numbers with zeros to one width:
    // with 12 pages, page-02 comes before page-10.
    const QStringList names = QDir(dir.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        pages.append(QImage(dir.filePath(name)));
    return pages;
}

} // namespace

TEST(PrintingEndToEndTest, ABrokenRunResumesAndEveryPageCarriesItsCopy)
{
    VESKAR_NEED_SERVER(server);
    useCupsServer();
    auto client = signedInClient(*server, kAccountA);
    const PublishedTemplate linked = publishTemplate(client, 12);
    ASSERT_GE(linked.placements.size(), 2);

    auto plugins = std::make_shared<host::ChannelRegistry>();
    plugins->registerChannel(host::channels::pdfRasterizer, std::make_shared<host::PdfRasterizerPlugin>());
    plugins->registerChannel(host::channels::printing, std::make_shared<host::PrintingPlugin>());

    const auto pdf = wait(SupabaseTemplateRepository(client).fetchPdf(linked.shortUid));
    ASSERT_TRUE(pdf.isOk());
    // The stored placements are matched against page sizes that the rasterizer plugin reads from
    // the PDF; a mismatch ends here as an error, before a batch is asked for.
    const PrepareLinkedPageGeometry geometry(
        std::make_shared<templates::SupabaseTemplateQrPlacementRepository>(client),
        std::make_shared<PdfRendererPageInspector>(PdfRendererPageInspector::pluginSizes(plugins)));
    const auto placements = wait(geometry(*pdf, linked.shortUid));
    ASSERT_TRUE(placements.isOk()) << placements.error()->technicalMessage().toStdString();

    const QString batchUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    SupabasePrintBatchRepository batches(client);
    const auto batch = wait(batches.fetchOrCreate(batchUid, 3, linked.shortUid));
    ASSERT_TRUE(batch.isOk());

    auto prepare = std::make_shared<PrepareSurveyCopyPdf>(
        std::make_shared<PdfiumQrOverlayWriter>(QStringLiteral(VESKAR_QR_PDFIUM)));
    const auto printers = wait(OsPrintingRepository(plugins).listPrinters());
    ASSERT_TRUE(printers.isOk());
    PrinterInfo queue;
    for (const PrinterInfo& p : *printers)
        if (p.isDefault)
            queue = p;
    // With no default printer, queue keeps an empty url and this assertion ends the test. That
    // also keeps the jobs from going to a queue other than the cups-pdf one.
    ASSERT_EQ(queue.url, QStringLiteral("veskar-pdf"));

    // First attempt: the printer fails on the third copy.
    auto failing = std::make_shared<RecordingPrinter>(plugins, 2);
    // The 0 is the count of copies already confirmed, so the run begins at the first. Two jobs
    // pass, the third is refused, and the stream ends with that error instead of going on.
    EXPECT_EQ(drain(PrintLinkedCopies(prepare,
                                      failing)({*pdf, linked.shortUid, *batch, *placements, queue, 0, nullptr})),
              (QStringList{"ok 1", "ok 2", "PrintJobFailedError"}));

    // Resumed from the last confirmed count, with the same batch asked for again.
    const auto replayed = wait(batches.fetchOrCreate(batchUid, 3, linked.shortUid));
    ASSERT_TRUE(replayed.isOk());
    ASSERT_EQ(*replayed, *batch);
    auto working = std::make_shared<RecordingPrinter>(plugins, -1);
    // Starting from 2 skips copies 1 and 2. The reported number is the running total, hence "ok 3"
    // and not "ok 1".
    EXPECT_EQ(drain(PrintLinkedCopies(prepare,
                                      working)({*pdf, linked.shortUid, *replayed, *placements, queue, 2, nullptr})),
              QStringList{"ok 3"});

    // Two ids from the broken run come first, then one from the resumed run, so jobs[copy] belongs
    // to batch->copies[copy].
    const QList<int> jobs = failing->jobIds + working->jobIds;
    ASSERT_EQ(jobs.size(), 3) << "each copy printed once";
    for (int copy = 0; copy < 3; ++copy) {
        SCOPED_TRACE(copy);
        const auto printed = takePrintedJob(jobs[copy]);
        ASSERT_TRUE(printed.has_value()) << "no file for job " << jobs[copy];
        const QList<QImage> pages = pagesAt300Dpi(*printed);
        ASSERT_EQ(pages.size(), linked.placements.size());
        for (int page = 0; page < pages.size(); ++page) {
            SCOPED_TRACE(page);
            const auto text = readQrWithEngine(pages[page]);
            ASSERT_TRUE(text.has_value());
            const auto json = nlohmann::ordered_json::parse(*text);
            // cId must name this very copy, which shows that the resumed run went on with the
            // third uid and did not reuse an earlier one. p counts pages from 1, so index 0 reads
            // as 1.
            EXPECT_EQ(json.at("cId").get<std::string>(), batch->copies[copy].uid.toStdString());
            EXPECT_EQ(json.at("p").get<int>(), page + 1);
            EXPECT_EQ(json.at("tU").get<std::string>(), linked.shortUid.toStdString());
        }
    }
}

// The screen's state holder over the real repositories, stamping library and cups-pdf queue.
TEST(PrintingEndToEndTest, TheHolderPrintsThreeDistinctCopiesAndTheNextRunIsANewBatch)
{
    VESKAR_NEED_SERVER(server);
    useCupsServer();
    auto client = signedInClient(*server, kAccountA);
    const PublishedTemplate linked = publishTemplate(client, 4);

    auto plugins = std::make_shared<host::ChannelRegistry>();
    plugins->registerChannel(host::channels::pdfRasterizer, std::make_shared<host::PdfRasterizerPlugin>());
    plugins->registerChannel(host::channels::printing, std::make_shared<host::PrintingPlugin>());
    auto printer = std::make_shared<RecordingPrinter>(plugins, -1);

    auto container = std::make_unique<di::Container>();
    // The overrides have to be in place before watch(), which builds the holder; it starts loading
    // printers through them soon afterwards.
    container->overrideWith(backend::backendClientProvider, [client](di::Ref&) { return client; });
    container->overrideWith(plugins::pluginRegistryProvider,
                            [plugins](di::Ref&) -> std::shared_ptr<host::PluginRegistry> { return plugins; });
    container->overrideWith(printingRepositoryProvider,
                            [printer](di::Ref&) -> std::shared_ptr<PrintingRepository> { return printer; });
    container->overrideWith(pdfQrOverlayWriterProvider, [](di::Ref&) -> std::shared_ptr<PdfQrOverlayWriter> {
        return std::make_shared<PdfiumQrOverlayWriter>(QStringLiteral(VESKAR_QR_PDFIUM));
    });
    auto subscription = container->watch(printingProvider);
    auto holder = subscription.get();
    // Polls up to 6000 times with 10 ms between, about a minute. qWait runs the event loop,
    // without which the pending loads could not finish.
    const auto settle = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 6000 && !done(); ++i)
            QTest::qWait(10);
        return done();
    };
    // Both parts are needed: right after creation the loading flag is still false, so that flag
    // alone would pass before the load has begun.
    ASSERT_TRUE(settle([&] { return !holder->state().printers.isEmpty() && !holder->state().isLoadingPrintersList; }));
    wait(holder->selectTemplate(linked.shortUid));
    ASSERT_TRUE(settle([&] { return holder->state().pdfData.has_value() || holder->state().pdfError; }));
    ASSERT_TRUE(holder->state().pdfData.has_value()) << holder->state().pdfError->technicalMessage().toStdString();
    for (const PrinterPtr& p : holder->state().printers)
        if (p->url == QStringLiteral("veskar-pdf"))
            holder->setPrinter(p);
    holder->setCopiesNumber(3);
    ASSERT_TRUE(canPrint(holder->state())) << toString(holder->state()).toStdString();

    wait(holder->printDocument());
    EXPECT_EQ(holder->state().printOutcome, PrintOutcome::success);
    EXPECT_EQ(holder->state().submittedCopies, 3);
    EXPECT_FALSE(holder->state().hasPendingPrint);
    ASSERT_EQ(printer->jobIds.size(), 3);

    QSet<std::string> copyUids;
    for (int copy = 0; copy < 3; ++copy) {
        SCOPED_TRACE(copy);
        const auto printed = takePrintedJob(printer->jobIds[copy]);
        ASSERT_TRUE(printed.has_value());
        const QList<QImage> pages = pagesAt300Dpi(*printed);
        ASSERT_EQ(pages.size(), linked.placements.size());
        QSet<std::string> inThisCopy;
        for (const QImage& page : pages) {
            const auto text = readQrWithEngine(page);
            ASSERT_TRUE(text.has_value());
            inThisCopy.insert(nlohmann::ordered_json::parse(*text).at("cId").get<std::string>());
        }
        // A set drops repeats: the pages of one copy must leave a single uid, and three copies
        // must then leave three in copyUids.
        ASSERT_EQ(inThisCopy.size(), 1) << "every page of a copy carries that copy";
        copyUids.unite(inThisCopy);
    }
    EXPECT_EQ(copyUids.size(), 3);

    // A second run asks for a new batch: new copy uids.
    wait(holder->printDocument());
    EXPECT_EQ(holder->state().printOutcome, PrintOutcome::success);
    ASSERT_EQ(printer->jobIds.size(), 6);
    // Indexes 0 to 2 belong to the first run, so 3 is the first copy of the second. One page is
    // enough, as the pages of a copy share their uid.
    const auto again = takePrintedJob(printer->jobIds[3]);
    ASSERT_TRUE(again.has_value());
    const auto text = readQrWithEngine(pagesAt300Dpi(*again).value(0));
    ASSERT_TRUE(text.has_value());
    EXPECT_FALSE(copyUids.contains(nlohmann::ordered_json::parse(*text).at("cId").get<std::string>()));
    subscription.reset();
    container.reset();
}
