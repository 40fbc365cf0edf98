// The providers build over the installed plugin registry, keep what they must, and the wired stamping
// writer finds the stamping library where the program has it.
#include "features/printing/PrintingWiring.h"
#include "shared/plugins/PluginsWiring.h"
#include "support/PdfFixtures.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/di/Container.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::printing;

namespace {

// A registry without a single channel. Calls get an error reply instead of silence, so code
// waiting for a plugin ends with a failure and does not hang.
class NoPlugins : public host::PluginRegistry
{
public:
    void registerChannel(const std::string&, std::shared_ptr<host::MethodHandler>) override {}
    bool hasChannel(const std::string&) const override { return false; }
    void invoke(const std::string&, const std::string&, host::Json, host::ReplyCallback reply) override
    {
        // The reply runs before invoke() returns, so no event loop is needed to receive it.
        reply(host::MethodReply::error(host::errors::missingPlugin, "none"));
    }
};

} // namespace

TEST(PrintingWiringTest, UseCasesAndPortsAreMadeFromTheRegistry)
{
    // Declared before the container, which is handed a raw pointer to it: locals are destroyed in
    // reverse order, so the registry outlives the container.
    NoPlugins registry;
    di::Container container;
    plugins::installPluginRegistry(container, &registry);
    // These reads show that the objects can be built while no plugin is present; no operation is
    // run on them.
    EXPECT_NE(container.read(printLinkedCopiesProvider), nullptr);
    EXPECT_NE(container.read(pdfRasterizerProvider), nullptr);
    EXPECT_NE(container.read(printingRepositoryProvider), nullptr);
    // Lifetimes are read from the providers themselves, so nothing is built for these two checks.
    EXPECT_EQ(printBatchRepositoryProvider.lifetime(), di::Lifetime::KeepAlive);
    EXPECT_EQ(pdfQrOverlayWriterProvider.lifetime(), di::Lifetime::AutoDispose);
}

TEST(PrintingWiringTest, TheWiredWriterStampsWithTheLibraryBesideTheProgram)
{
    // Run from the program's folder: a library built under another name or elsewhere fails here.
    ASSERT_EQ(QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath(),
              QFileInfo(QStringLiteral(VESKAR_PROGRAM_DIR)).canonicalFilePath());
    // With no plugin to answer, a successful stamp cannot have come through a plugin channel.
    NoPlugins registry;
    di::Container container;
    plugins::installPluginRegistry(container, &registry);
    const auto writer = container.read(pdfQrOverlayWriterProvider);
    const QByteArray pdf = veskar::printing::testing::makePdf({veskar::printing::testing::PageSpec()});
    // The page size is in millimetres: 595.2756 points * 25.4 / 72 gives 210, the A4 width that
    // goes with the height of 297.
    const PdfQrStamp stamp{0,
                           595.2756 * 25.4 / 72,
                           297.0,
                           18,
                           7,
                           26,
                           26,
                           QStringLiteral("T123"),
                           QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")};
    const Result<QByteArray> stamped = async::blockingWait(writer->write(pdf, {stamp}));
    // Must be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(stamped) << stamped.error()->technicalMessage().toStdString();
    EXPECT_TRUE(stamped->startsWith("%PDF-"));
    // The header check would also pass for the input returned unchanged; the growth in size shows
    // that something was written.
    EXPECT_GT(stamped->size(), pdf.size()) << "the copy's code was added";
}
