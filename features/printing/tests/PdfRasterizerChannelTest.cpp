// Preview pages and page sizes through the host's real QtPdf plugin.
#include "ChannelRegistry.h"
#include "plugins/PdfRasterizerPlugin.h"

#include "features/printing/infrastructure/PluginPrintingServices.h"
#include "support/PdfFixtures.h"

#include <veskar/async/BlockingWait.h>

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::printing;
using namespace veskar::printing::testing;

// At 110 dpi a side of 595.2756 points becomes 595.2756 / 72 * 110 = 909.4, so 909 pixels, and
// 841.8898 points becomes 1286.2, so 1286.
TEST(PdfRasterizerChannelTest, PreviewsAt110DpiAndMeasuresPagesThenClosesTheDocument)
{
    auto plugin = std::make_shared<host::PdfRasterizerPlugin>();
    auto registry = std::make_shared<host::ChannelRegistry>();
    registry->registerChannel(host::channels::pdfRasterizer, plugin);
    PageSpec landscape;
    // The second page has its sides swapped, so taking the first page's size for the whole
    // document would fail the checks.
    landscape.mediaBox = "[0 0 841.8898 595.2756]";
    const QByteArray pdf = makePdf({PageSpec{}, landscape});

    PrintingPdfRasterizer rasterizer(PrintingPdfRasterizer::pluginRaster(registry));
    const auto images = async::blockingWait(rasterizer.rasterize(pdf, nullptr));
    ASSERT_TRUE(images.isOk()) << images.error()->technicalMessage().toStdString();
    ASSERT_EQ(images->size(), 2);
    EXPECT_EQ(QImage::fromData(images->at(0), "PNG").size(), QSize(909, 1286));
    EXPECT_EQ(QImage::fromData(images->at(1), "PNG").size(), QSize(1286, 909));

    PdfRendererPageInspector inspector(PdfRendererPageInspector::pluginSizes(registry));
    const auto sizes = async::blockingWait(inspector.inspect(pdf));
    ASSERT_TRUE(sizes.isOk());
    ASSERT_EQ(sizes->size(), 2);
    // Points turn into millimetres by 25.4 / 72, so 841.8898 gives 297 and 595.2756 gives 210,
    // within the tolerance.
    EXPECT_NEAR(sizes->at(1).widthMm, 297, 1e-4);
    EXPECT_NEAR(sizes->at(1).heightMm, 210, 1e-4);

    // A document that cannot be read has to give an error and must not count as open afterwards.
    const auto broken = async::blockingWait(inspector.inspect("not a pdf"));
    EXPECT_FALSE(broken.isOk());
    (void)QTest::qWaitFor([&] { return plugin->openDocumentCount() == 0; }, 2000);
    // Closing may finish after the results have arrived, hence the polling before this check. The
    // result of the wait is dropped because this line reports the count itself.
    EXPECT_EQ(plugin->openDocumentCount(), 0u);
}
