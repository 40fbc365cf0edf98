/*
 * Checks the icon code against the installed font by painting glyphs into transparent images and
 * counting pixels. coverage does the measuring: enough fully opaque pixels show that a glyph was
 * drawn, and no pixels of another colour show that the tint was kept. The same measure serves
 * direct painting, the IconView widget and QIcon, while the name table is compared with the
 * package's own code point list.
 */
#include "shared/icons/MaterialIcons.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace veskar::icons;

namespace {

// DrawChildren without the window background flag leaves everything outside the glyph transparent,
// which coverage relies on.
QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

struct Coverage
{
    int opaque = 0;      // pixels fully in the glyph
    int otherColour = 0; // pixels whose colour is not the requested one
};

// Pixels with an alpha of 64 or less are not judged on colour, because rounding distorts faint
// colours most.
Coverage coverage(const QImage& image, const QColor& colour)
{
    Coverage c;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            if (pixel.alpha() == 255)
                ++c.opaque;
            // Antialiased edges keep the colour and vary only in alpha (within rounding).
            if (pixel.alpha() > 64
                && (std::abs(pixel.red() - colour.red()) > 8 || std::abs(pixel.green() - colour.green()) > 8
                    || std::abs(pixel.blue() - colour.blue()) > 8))
                ++c.otherColour;
        }
    }
    return c;
}

} // namespace

TEST(MaterialIconsTest, FontIsInstalledWhereThePackagePutsIt)
{
    EXPECT_TRUE(iconFontError().isEmpty()) << iconFontError().toStdString();
    EXPECT_TRUE(QFile::exists(iconFontPath()));
}

TEST(MaterialIconsTest, EveryNameHasTheFontsOwnCodePointAndAGlyph)
{
    // The macro comes from the build and must expand to a string literal.
    QFile list(QStringLiteral(VESKAR_ICON_CODEPOINTS));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << "the package's code point list is missing";
    QHash<QString, char32_t> published;
    // A row such as "add": e145 yields the name add and the hexadecimal value 0xE145.
    const QRegularExpression row(QStringLiteral("\"([a-z0-9_]+)\": ([0-9a-f]+)"));
    for (auto it = row.globalMatch(QString::fromUtf8(list.readAll())); it.hasNext();) {
        const auto match = it.next();
        published.insert(match.captured(1), char32_t(match.captured(2).toUInt(nullptr, 16)));
    }
    // Catches a list whose format no longer fits the pattern, which would otherwise show up as
    // missing names.
    ASSERT_GT(published.size(), 1000);

    for (const QString& name : glyphNames()) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(published.contains(name));
        EXPECT_EQ(codepoint(name), published.value(name));
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintIcon(painter, name, QRectF(0, 0, 48, 48), Qt::black);
        // Ends painting before the pixels are read.
        painter.end();
        // 40 of 2304 pixels is a low bar, so that thin glyphs pass while a blank image fails.
        EXPECT_GT(coverage(image, Qt::black).opaque, 40);
    }
    EXPECT_EQ(codepoint(u"no_such_glyph"), 0u);
}

TEST(MaterialIconsTest, ViewDrawsTheNamedGlyphInTheGivenColour)
{
    const QColor error(0xB42318);
    IconView lock(QStringLiteral("lock"), 48, error);
    const QImage lockImage = render(lock);
    ASSERT_EQ(lockImage.size(), QSize(48, 48));
    const Coverage lockCoverage = coverage(lockImage, error);
    // A fifth of the box, 460 pixels, must be fully covered.
    EXPECT_GT(lockCoverage.opaque, 48 * 48 / 5);
    EXPECT_EQ(lockCoverage.otherColour, 0);

    // Another name is another shape; the same name in another colour is the same shape.
    IconView check(QStringLiteral("check"), 48, error);
    EXPECT_NE(render(check), lockImage);
    lock.setColor(QColor(0x2563EB));
    const QImage blue = render(lock);
    EXPECT_EQ(coverage(blue, QColor(0x2563EB)).otherColour, 0);
    // Equal counts show that recolouring left the shape alone.
    EXPECT_EQ(coverage(blue, QColor(0x2563EB)).opaque, lockCoverage.opaque);

    // The glyph fills its box: it reaches within a few pixels of both halves of the box.
    int top = 48, bottom = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            if (qAlpha(lockImage.pixel(x, y)) == 255) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_LT(top, 12);
    EXPECT_GT(bottom, 36);
}

TEST(MaterialIconsTest, IconFollowsTheSizeAButtonAsksFor)
{
    const QIcon copy = icon(u"content_copy", QColor(0x667085));
    for (const int size : {16, 18, 24, 64}) {
        SCOPED_TRACE(size);
        const QImage image = copy.pixmap(size, size).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(coverage(image, QColor(0x667085)).otherColour, 0);
        // The bar grows with the area: more than 25 pixels at size 16 and more than 409 at size
        // 64.
        EXPECT_GT(coverage(image, QColor(0x667085)).opaque, size * size / 10);
    }
}
