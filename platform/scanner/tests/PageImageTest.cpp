/*
 * Feeds small hand-built frames to assemblePage and checks the size and pixels of the image that
 * comes back. One test covers 16-bit and 1-bit samples, three colour passes merged into one image,
 * and inputs that must be refused. The frames here give no line count, so the expected heights
 * follow from the data length divided by the bytes per line.
 */
#include "PageImage.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace veskar::scanner;

TEST(PageImageTest, SamplesOfEveryDepthBecomeEightBitsWithPaddingSkipped)
{
    const std::uint16_t wide[] = {0xFFFF, 0x0000, 0x8000, 0x0000}; // 3 pixels and one padding sample
    // Eight bytes per line against three 2-byte pixels leaves two bytes over, which must not
    // become a fourth pixel.
    Frame sixteen{Frame::Kind::gray, 16, 8, 3, {}};
    sixteen.bytes.resize(8);
    std::memcpy(sixteen.bytes.data(), wide, 8);
    const QImage fromSixteen = assemblePage({sixteen});
    EXPECT_EQ(fromSixteen.size(), QSize(3, 1));
    EXPECT_EQ(qGray(fromSixteen.pixel(0, 0)), 255);
    EXPECT_EQ(qGray(fromSixteen.pixel(2, 0)), 128);

    // 1-bit grey: a set bit is black; colour: a set bit is full intensity.
    const Frame bits{Frame::Kind::gray, 1, 1, 3, {0b10100000, 0b01000000}};
    const QImage fromBits = assemblePage({bits});
    EXPECT_EQ(fromBits.size(), QSize(3, 2));
    EXPECT_EQ(qGray(fromBits.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(fromBits.pixel(1, 0)), 255);
    EXPECT_EQ(qGray(fromBits.pixel(1, 1)), 0);
    const Frame colourBits{Frame::Kind::rgb, 1, 1, 2, {0b11100000}};
    EXPECT_EQ(assemblePage({colourBits}).pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(assemblePage({colourBits}).pixel(1, 0), qRgb(0, 0, 0));

    // Three single-colour frames in any order; the shortest decides the height.
    const Frame blue{Frame::Kind::blue, 8, 2, 2, {30, 31, 32, 33}};
    const Frame red{Frame::Kind::red, 8, 2, 2, {10, 11, 12, 13}};
    const Frame green{Frame::Kind::green, 8, 2, 2, {20, 21}};
    const QImage threePass = assemblePage({blue, red, green});
    EXPECT_EQ(threePass.size(), QSize(2, 1));
    EXPECT_EQ(threePass.pixel(1, 0), qRgb(11, 21, 31));

    // The first call lacks the blue pass; the second claims three 8-bit pixels in a line of two
    // bytes.
    EXPECT_THROW((void)assemblePage({red, green}), std::invalid_argument);
    EXPECT_THROW((void)assemblePage({Frame{Frame::Kind::gray, 8, 2, 3, {1, 2}}}), std::invalid_argument);
}
