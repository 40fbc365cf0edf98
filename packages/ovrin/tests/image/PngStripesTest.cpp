/*
 * Encodes grey images with encodeGrayPng, decodes the bytes through OpenCV and demands identical
 * pixels, for sizes down to one pixel and for several stripe counts. noisePage supplies most of
 * the images, so few rows are alike. The encoded size is also held against OpenCV's own encoder,
 * and an empty or three-channel image must throw.
 */
#include "image/PngStripes.h"

#include "support/SyntheticPages.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

using namespace ovrin;

namespace {

cv::Mat noisePage(int width, int height)
{
    // Drawn at 64 pixels or more a side and cut down afterwards: noisePage(300, 1) is the top row
    // of a 300 by 64 page.
    cv::Mat page = ovrin::testing::referencePage(std::max(width, 64), std::max(height, 64));
    page = ovrin::testing::withNoiseAndBlur(page, 6.0, 0.5)(cv::Rect(0, 0, width, height)).clone();
    return page;
}

} // namespace

// Whatever the size and however many stripes, any PNG decoder gives back every pixel as it was.
TEST(PngStripesTest, DecodesToTheSamePixels)
{
    struct Case
    {
        const char* name;
        cv::Mat image;
        int stripes;
    };
    const cv::Mat page = noisePage(1240, 1754);
    const Case cases[] = {
        {"one pixel", cv::Mat(1, 1, CV_8UC1, cv::Scalar(17)), 8},
        {"one row", noisePage(300, 1), 8},
        {"one column", noisePage(1, 300), 8},
        {"fewer rows than a stripe", noisePage(200, 63), 16},
        {"two stripes' worth", noisePage(200, 129), 16},
        {"page in one stripe", page, 1},
        {"page in three stripes", page, 3},
        {"page in as many as OpenCV's threads", page, 0},
        {"black and white", cv::Mat(500, 400, CV_8UC1, cv::Scalar(0)).setTo(255, page(cv::Rect(0, 0, 400, 500)) > 128),
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> png = encodeGrayPng(c.image, c.stripes);
        // IMREAD_UNCHANGED keeps the single channel; the default flag would return three and fail
        // the type check.
        const cv::Mat back = cv::imdecode(png, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.type(), CV_8UC1);
        ASSERT_EQ(back.size(), c.image.size());
        EXPECT_EQ(cv::countNonZero(back != c.image), 0);
    }
    // No larger than OpenCV's own encoding of the same page.
    std::vector<std::uint8_t> reference;
    ASSERT_TRUE(cv::imencode(".png", page, reference));
    // The whole-number arithmetic leaves a margin of 2 %: a reference of 100000 bytes allows
    // 102000.
    EXPECT_LE(encodeGrayPng(page, 8).size(), reference.size() * 102 / 100);
}

TEST(PngStripesTest, RefusesWhatIsNotOneGreyChannel)
{
    EXPECT_THROW(encodeGrayPng(cv::Mat()), cv::Exception);
    EXPECT_THROW(encodeGrayPng(cv::Mat(10, 10, CV_8UC3, cv::Scalar(1, 2, 3))), cv::Exception);
}
