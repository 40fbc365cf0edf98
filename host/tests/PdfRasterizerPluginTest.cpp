/*
 * Drives the PDF rasterizer through the registry, as a caller would, with a document generated in
 * memory. The document has two pages of different size and a half-black first page, so wrong page
 * numbers, swapped sides and a wrong scale all show up in the results. Calls follow one order:
 * open gives an id, the other methods take that id, and close ends its use. Failures are told
 * apart by code: open-failed for a document that cannot be opened, invalidArguments for a bad
 * page, size, colour or id.
 */
#include "ChannelRegistry.h"
#include "plugins/PdfRasterizerPlugin.h"

#include "CallSync.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace veskar::host;
using test::callAndWait;

// Two pages of whole-point sizes (QPdfWriter rounds to whole points): 200 x 100 pt with its left
// half black, then 300 x 400 pt left blank.
QByteArray twoPagePdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope matters: the PDF is completed when painter and writer are destroyed, so
        // bytes must not be returned before that. The painter is declared later and so ends first.
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one painter unit is one point, so the 100-unit square below covers
        // the left half of the 200 pt page.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(QSizeF(200, 100), QPageSize::Point, QString(), QPageSize::ExactMatch));
        QPainter painter(&writer);
        painter.fillRect(QRectF(0, 0, 100, 100), Qt::black);
        // The new size has to be set before newPage to apply to the second page; the first page is
        // already begun and keeps 200 x 100.
        writer.setPageSize(QPageSize(QSizeF(300, 400), QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.newPage();
        painter.drawText(QPointF(10, 10), QStringLiteral(" "));
    }
    return bytes;
}

// Wraps the bytes in the JSON binary type, which a handler can tell from a string or an array of
// numbers.
Json binary(const QByteArray& bytes)
{
    return Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// get_binary throws if data is not binary. Bytes that are not a PNG give a null image, which then
// fails the caller's size check.
QImage decodePng(const Json& value)
{
    const auto& data = value.at("data").get_binary();
    return QImage::fromData(QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())),
                            "PNG");
}

class PdfRasterizerPluginTest : public ::testing::Test
{
protected:
    // Members are built before the constructor body runs, so the plugin and the registry both
    // exist here.
    PdfRasterizerPluginTest() { m_registry.registerChannel(channels::pdfRasterizer, m_plugin); }

    MethodReply call(const std::string& method, Json arguments)
    {
        return callAndWait(m_registry, channels::pdfRasterizer, method, std::move(arguments));
    }

    // Opens the two-page document and returns its id. On failure it records the error and returns
    // -1, since ASSERT cannot be used in a function with a return value.
    long long openBytes()
    {
        const MethodReply opened = call("open", Json{{"data", binary(twoPagePdf())}});
        EXPECT_TRUE(opened.isSuccess()) << opened.errorMessage;
        return opened.isSuccess() ? opened.value.at("id").get<long long>() : -1;
    }

    // Kept beside the registry's reference, so that a test can ask the plugin itself how many
    // documents are open.
    std::shared_ptr<PdfRasterizerPlugin> m_plugin = std::make_shared<PdfRasterizerPlugin>();
    ChannelRegistry m_registry;
};

TEST_F(PdfRasterizerPluginTest, OpensFromBytesAndFileWithPageCountAndPointSizes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("doc.pdf"));
    {
        // The block closes the file, so all its bytes are on disk before the plugin opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(twoPagePdf());
    }
    // The same document by both routes, so every expectation below holds for bytes and for a file
    // alike.
    const Json sources[] = {Json{{"data", binary(twoPagePdf())}}, Json{{"path", path.toStdString()}}};
    for (const Json& source : sources) {
        SCOPED_TRACE(source.contains("path") ? "file" : "bytes");
        const MethodReply opened = call("open", source);
        ASSERT_TRUE(opened.isSuccess()) << opened.errorMessage;
        EXPECT_EQ(opened.value.at("pageCount"), 2);
        const Json id = opened.value.at("id");
        EXPECT_EQ(call("pageCount", Json{{"id", id}}).value, 2);

        // Pages count from 1: page 1 is the 200 x 100 one. The tolerance allows for floating-point
        // sizes.
        const Json first = call("pageSize", Json{{"id", id}, {"page", 1}}).value;
        EXPECT_NEAR(first.at("width").get<double>(), 200.0, 0.01);
        EXPECT_NEAR(first.at("height").get<double>(), 100.0, 0.01);
        const Json second = call("pageSize", Json{{"id", id}, {"page", 2}}).value;
        EXPECT_NEAR(second.at("width").get<double>(), 300.0, 0.01);
        EXPECT_NEAR(second.at("height").get<double>(), 400.0, 0.01);
    }
}

TEST_F(PdfRasterizerPluginTest, RendersAtTheAskedSizeOnAnOpaqueBackground)
{
    const long long id = openBytes();
    struct Case
    {
        const char* name;
        Json background;
        QColor expectedBackground;
    };
    // A null background means that the argument is left out, which tests the default.
    const Case cases[] = {
        {"white", "#FFFFFF", Qt::white},
        {"default is white", nullptr, Qt::white},
        {"red", "#FF0000", Qt::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 400 x 200 pixels for a page of 200 x 100 pt is 2 pixels per point. Pixel x = 50 is then
        // point 25, in the black half, and x = 300 is point 150, in the blank half.
        Json args{{"id", id}, {"page", 1}, {"width", 400}, {"height", 200}};
        if (!c.background.is_null())
            args["backgroundColor"] = c.background;
        const MethodReply rendered = call("renderPage", args);
        ASSERT_TRUE(rendered.isSuccess()) << rendered.errorMessage;
        EXPECT_EQ(rendered.value.at("width"), 400);
        EXPECT_EQ(rendered.value.at("height"), 200);
        const QImage image = decodePng(rendered.value);
        ASSERT_EQ(image.size(), QSize(400, 200));
        // The right half is unpainted page: it must show the background, never transparency.
        EXPECT_EQ(image.pixelColor(300, 100), c.expectedBackground);
        EXPECT_EQ(image.pixelColor(50, 100), QColor(Qt::black));
    }
}

TEST_F(PdfRasterizerPluginTest, RefusesBadDocumentsPagesAndSizes)
{
    // The text is handed over as valid binary, so the call gets as far as reading it as a PDF and
    // fails there.
    const MethodReply garbage = call("open", Json{{"data", binary("not a pdf")}});
    EXPECT_EQ(garbage.errorCode, "open-failed");
    EXPECT_EQ(call("open", Json{{"path", "/nonexistent/doc.pdf"}}).errorCode, "open-failed");

    const long long id = openBytes();
    struct Case
    {
        const char* name;
        std::string method;
        Json args;
    };
    // Each case breaks one argument and keeps the others valid, so the error can only come from
    // that one. Page 3 is the first past the end of two pages, and "1" as text is refused rather
    // than converted.
    const Case cases[] = {
        {"page 0", "pageSize", Json{{"id", id}, {"page", 0}}},
        {"page past the end", "renderPage", Json{{"id", id}, {"page", 3}, {"width", 10}, {"height", 10}}},
        {"zero width", "renderPage", Json{{"id", id}, {"page", 1}, {"width", 0}, {"height", 10}}},
        {"huge height", "renderPage", Json{{"id", id}, {"page", 1}, {"width", 10}, {"height", 1000000}}},
        {"bad colour", "renderPage",
         Json{{"id", id}, {"page", 1}, {"width", 10}, {"height", 10}, {"backgroundColor", "white;"}}},
        {"text page number", "pageSize", Json{{"id", id}, {"page", "1"}}},
        {"unknown document", "pageSize", Json{{"id", id + 100}, {"page", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MethodReply reply = call(c.method, c.args);
        EXPECT_EQ(reply.kind, MethodReply::Kind::Error);
        EXPECT_EQ(reply.errorCode, errors::invalidArguments);
    }
    // An unknown method is a reply kind of its own, not an error, even when the id is valid.
    EXPECT_EQ(call("rotate", Json{{"id", id}}).kind, MethodReply::Kind::NotImplemented);
}

TEST_F(PdfRasterizerPluginTest, ClosedDocumentsAreGone)
{
    const long long id = openBytes();
    ASSERT_EQ(m_plugin->openDocumentCount(), 1u);
    EXPECT_TRUE(call("close", Json{{"id", id}}).isSuccess());
    EXPECT_EQ(m_plugin->openDocumentCount(), 0u);
    // A closed id is treated like one that was never given out, also by a second close.
    EXPECT_EQ(call("pageSize", Json{{"id", id}, {"page", 1}}).errorCode, errors::invalidArguments);
    EXPECT_EQ(call("close", Json{{"id", id}}).errorCode, errors::invalidArguments);
}

} // namespace
