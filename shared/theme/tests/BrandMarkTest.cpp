#include "shared/theme/BrandMark.h"

#include "shared/theme/AppTheme.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

using namespace veskar::theme;

namespace {

QString iconFile(int side)
{
    return QDir(QStringLiteral(VESKAR_BRAND_ICON_DIR)).filePath(QStringLiteral("veskar-%1.png").arg(side));
}

// The largest difference of one channel between two images of the same size.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

} // namespace

TEST(BrandMarkTest, MarkIsThePrimarySquareWithAWhiteBarAndALightBlueDot)
{
    const QImage mark = brandMarkImage(96);
    const ColorScheme& colors = StudioAppTheme::colors();
    // Grid units (of 48) scaled by 2; the square is turned only slightly, so these points stay put.
    EXPECT_EQ(mark.pixelColor(48, 60).rgba(), colors.primary.rgba());        // the square's body
    EXPECT_EQ(mark.pixelColor(28, 31).rgba(), colors.onPrimary.rgba());      // the bar
    EXPECT_EQ(mark.pixelColor(64, 64).rgba(), colors.inversePrimary.rgba()); // the dot
    EXPECT_EQ(qAlpha(mark.pixel(1, 1)), 0);                                  // corners stay clear
    EXPECT_EQ(qAlpha(mark.pixel(94, 94)), 0);
}

// The program's icon images are files of the host program; they must show the mark as it is drawn
// now. VESKAR_WRITE_BRAND_ICONS=1 writes them afresh after the mark changes.
TEST(BrandMarkTest, ProgramIconFilesShowTheMark)
{
    const bool write = qEnvironmentVariableIntValue("VESKAR_WRITE_BRAND_ICONS") == 1;
    for (const int side : kBrandIconSizes) {
        SCOPED_TRACE(side);
        const QImage drawn = brandMarkImage(side);
        if (write) {
            ASSERT_TRUE(drawn.save(iconFile(side), "PNG"));
        }
        QImage stored(iconFile(side));
        ASSERT_FALSE(stored.isNull()) << iconFile(side).toStdString();
        stored = stored.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(stored.size(), drawn.size());
        EXPECT_LE(largestDifference(stored, drawn), 2);
    }
}
