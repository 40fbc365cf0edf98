// The CUPS plugin through the printing repository, against the fixture's private cupsd.
#include "ChannelRegistry.h"
#include "plugins/PrintingPlugin.h"

#include "features/printing/PrintingErrors.h"
#include "features/printing/infrastructure/PluginPrintingServices.h"
#include "support/CupsServer.h"
#include "support/PdfFixtures.h"

#include <veskar/async/BlockingWait.h>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::printing;
using namespace veskar::printing::testing;

namespace {

// Gives each test its own registry with the printing plugin registered on the printing channel.
// The repository under test receives this registry, so its calls go through the real plugin. The
// registry is created by its member initializer, before the constructor body uses it.
struct Plugins
{
    std::shared_ptr<host::ChannelRegistry> registry = std::make_shared<host::ChannelRegistry>();
    Plugins() { registry->registerChannel(host::channels::printing, std::make_shared<host::PrintingPlugin>()); }
};

// Fills in only the url and the name, both with the queue name. The url is also what find
// compares.
PrinterInfo queue(const char* name)
{
    PrinterInfo printer;
    printer.url = QString::fromLatin1(name);
    printer.name = printer.url;
    return printer;
}

// Returns a pointer into the given list, so the list must outlive it and stay unchanged. The
// result is null when no printer has that url.
const PrinterInfo* find(const QList<PrinterInfo>& printers, const char* queue)
{
    for (const PrinterInfo& printer : printers)
        if (printer.url == QLatin1String(queue))
            return &printer;
    return nullptr;
}

} // namespace

TEST(CupsPrintingTest, ListsTheQueuesWithTheirStateAndTheDefault)
{
    useCupsServer();
    Plugins plugins;
    OsPrintingRepository repository(plugins.registry);
    const auto printers = async::blockingWait(repository.listPrinters());
    // The streamed message is evaluated only when the assertion fails, so error() is not
    // dereferenced on success.
    ASSERT_TRUE(printers.isOk()) << printers.error()->technicalMessage().toStdString();
    struct Case
    {
        const char* queue;
        bool isDefault, isAvailable;
    };
    // A stopped queue and a rejecting one must still be listed, but as unavailable.
    for (const Case& c : {Case{"veskar-pdf", true, true}, Case{"veskar-stopped", false, false},
                          Case{"veskar-rejecting", false, false}}) {
        SCOPED_TRACE(c.queue);
        const PrinterInfo* printer = find(*printers, c.queue);
        ASSERT_NE(printer, nullptr);
        EXPECT_EQ(printer->name, QStringLiteral("Veskar ") + QLatin1String(c.queue));
        EXPECT_EQ(printer->location, QStringLiteral("Pracownia"));
        // A missing comment has to arrive as an empty optional, not as an empty string.
        EXPECT_FALSE(printer->comment.has_value());
        EXPECT_EQ(printer->isDefault, c.isDefault);
        EXPECT_EQ(printer->isAvailable, c.isAvailable);
    }
}

TEST(CupsPrintingTest, AServerThatCannotBeReachedIsAPrintSystemError)
{
    useCupsServer(QStringLiteral(VESKAR_CUPS_DIR "/no-such.sock"));
    Plugins plugins;
    OsPrintingRepository repository(plugins.registry);
    const auto printers = async::blockingWait(repository.listPrinters());
    // Switches back before the first assertion, because a failed ASSERT leaves the test at once
    // and the bad socket would stay set for the tests after it.
    useCupsServer();
    ASSERT_FALSE(printers.isOk());
    EXPECT_EQ(printers.error()->className(), QStringLiteral("PrintSystemError"));
    EXPECT_EQ(printers.error()->displayMessage(),
              QStringLiteral("Błąd systemu drukowania — sprawdź, czy drukarka jest dostępna"));
}

TEST(CupsPrintingTest, ARefusingQueueFailsAtZeroAndAnAcceptedJobComesOutWhole)
{
    useCupsServer();
    Plugins plugins;
    OsPrintingRepository repository(plugins.registry);
    const QByteArray pdf = makePdf({PageSpec{}});

    // Two copies are requested and the queue refuses the first, so the error must report 0
    // submitted copies.
    const auto refused = async::blockingWait(repository.printDocument(2, pdf, queue("veskar-rejecting")));
    ASSERT_FALSE(refused.isOk());
    const auto* failed = dynamic_cast<const PrintJobFailedError*>(refused.error().get());
    ASSERT_NE(failed, nullptr) << refused.error()->technicalMessage().toStdString();
    EXPECT_EQ(failed->submittedCopies(), 0);

    const auto unknown = async::blockingWait(repository.printDocument(1, pdf, queue("no-such-queue")));
    ASSERT_FALSE(unknown.isOk());
    EXPECT_EQ(unknown.error()->className(), QStringLiteral("PrintJobFailedError"));

    // With zero copies even a rejecting queue gives success, as there is nothing to submit.
    EXPECT_TRUE(async::blockingWait(repository.printDocument(0, pdf, queue("veskar-rejecting"))).isOk());

    // An accepted job comes out of cups-pdf as the PDF it was, at A4 and 100 %.
    const host::MethodReply first =
        host::PrintingPlugin::printPdf("veskar-pdf", "Document", std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
    ASSERT_TRUE(first.isSuccess());
    // A reply without the field counts as not submitted.
    ASSERT_TRUE(first.value.value("submitted", false)) << first.value.dump();
    const int jobId = first.value.at("jobId").get<int>();
    const auto printed = takePrintedJob(jobId);
    ASSERT_TRUE(printed.has_value()) << "no file for job " << jobId;
    // At 72 dpi one pixel is one point, so 595.28 by 841.89 pt must give 595 by 842 pixels. A
    // different paper size would show here.
    const QImage page = renderPage(*printed, 0, 72);
    EXPECT_EQ(page.size(), QSize(595, 842)) << "A4 at 100 %";
}
