/*
 * Reads the icon back from a constructed HostWindow and checks its sizes and a few pixels, then
 * compares the sizes with those of programIcon. Pixel positions refer to the 256 x 256 image.
 */
#include "HostWindow.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace veskar::host;

TEST(HostWindowTest, WindowAndProgramIconIsTheBrandMarkInSevenSizes)
{
    const HostWindow window;
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    // Seven entries in all, together with the seven distinct sides found below, leave no room for
    // an extra or repeated size.
    ASSERT_EQ(sizes.size(), 7);
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(side);
        EXPECT_TRUE(sizes.contains(QSize(side, side)));
    }
    // The mark's body is the primary blue; its corners are clear.
    const QImage large = window.windowIcon().pixmap(QSize(256, 256)).toImage();
    ASSERT_EQ(large.size(), QSize(256, 256));
    EXPECT_EQ(large.pixelColor(128, 160).rgb(), QColor(0x2563EB).rgb());
    // (2, 2) lies in the top left corner, outside the rounded body.
    EXPECT_EQ(qAlpha(large.pixel(2, 2)), 0);
    EXPECT_EQ(programIcon().availableSizes(), sizes);
}
