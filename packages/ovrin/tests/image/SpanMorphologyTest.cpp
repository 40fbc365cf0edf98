/*
 * Holds closeWithCentredRuns to OpenCV's morphological closing, pixel for pixel, on noisy images
 * crossed by dark strokes. The function returns whether it did the work, so the tests check two
 * things: that an accepted closing equals opencvClose, and that elements or images it does not
 * handle are refused with the output left alone.
 */
#include "image/SpanMorphology.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

cv::Mat opencvClose(const cv::Mat& image, const cv::Mat& element)
{
    cv::Mat closed;
    // With the default border value, pixels outside the image never win the minimum or the
    // maximum, so the edges are closed from real pixels alone.
    cv::morphologyEx(image, closed, cv::MORPH_CLOSE, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                     cv::morphologyDefaultBorderValue());
    return closed;
}

// The same seed gives the same noise. Strokes of 0 to 119 on a ground of 230 are mixed at 70 %
// with 30 % noise: the ground ends at 161 or more and the strokes at 160 or less, so there are
// dark shapes for the closing to fill as well as fine grain.
cv::Mat speckled(int width, int height, unsigned seed)
{
    cv::Mat image(height, width, CV_8UC1);
    cv::RNG random(seed);
    random.fill(image, cv::RNG::UNIFORM, 0, 256);
    cv::Mat lines = cv::Mat(height, width, CV_8UC1, cv::Scalar(230));
    for (int i = 0; i < 40; ++i)
        cv::line(lines, {random.uniform(0, width), random.uniform(0, height)},
                 {random.uniform(0, width), random.uniform(0, height)}, cv::Scalar(random.uniform(0, 120)),
                 random.uniform(1, 6));
    cv::Mat mixed;
    cv::addWeighted(image, 0.3, lines, 0.7, 0, mixed);
    return mixed;
}

} // namespace

// The background's closing: OpenCV's pixels for the elements and image shapes it meets, images
// narrower or shorter than the element included.
TEST(SpanMorphologyTest, ClosesExactlyAsOpenCvDoes)
{
    struct Case
    {
        const char* name;
        int shape;
        int size;
        int width, height;
    };
    const Case cases[] = {
        {"the background's ellipse", cv::MORPH_ELLIPSE, 25, 640, 900},
        {"small ellipse", cv::MORPH_ELLIPSE, 9, 333, 257},
        {"even ellipse", cv::MORPH_ELLIPSE, 40, 300, 310},
        {"one pixel", cv::MORPH_ELLIPSE, 1, 100, 80},
        {"rectangle", cv::MORPH_RECT, 7, 120, 90},
        {"cross", cv::MORPH_CROSS, 11, 150, 170},
        {"narrower than the element", cv::MORPH_ELLIPSE, 25, 13, 200},
        {"shorter than the element", cv::MORPH_ELLIPSE, 25, 300, 7},
        {"a single pixel image", cv::MORPH_ELLIPSE, 25, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat element = cv::getStructuringElement(c.shape, cv::Size(c.size, c.size));
        const cv::Mat image = speckled(c.width, c.height, static_cast<unsigned>(c.size * 7 + c.width));
        // Declared inside the loop, so a result from the case before cannot pass for this one.
        cv::Mat closed;
        const bool done = ovrin::closeWithCentredRuns(image, element, closed);
        if (c.size % 2 == 0 && !done)
            continue; // an even ellipse's rows need not centre on the anchor: OpenCV does it
        ASSERT_TRUE(done);
        EXPECT_EQ(cv::countNonZero(closed != opencvClose(image, element)), 0);
    }
}

TEST(SpanMorphologyTest, LeavesWhatItCannotTakeToOpenCv)
{
    const cv::Mat image = speckled(200, 200, 5);
    cv::Mat closed;
    const cv::Mat ring = (cv::Mat_<std::uint8_t>(3, 3) << 1, 1, 1, 1, 0, 1, 1, 1, 1);
    // Each row is a single run over columns 1 and 2, but the anchor is column 1: the run reaches
    // one pixel right and none left.
    const cv::Mat offCentre = (cv::Mat_<std::uint8_t>(3, 3) << 0, 1, 1, 0, 1, 1, 0, 1, 1);
    // The test above requires this ellipse to be accepted, so the refusals that use it come from
    // the image.
    const cv::Mat ellipse = cv::getStructuringElement(cv::MORPH_ELLIPSE, {25, 25});
    EXPECT_FALSE(ovrin::closeWithCentredRuns(image, ring, closed));      // two runs in a row
    EXPECT_FALSE(ovrin::closeWithCentredRuns(image, offCentre, closed)); // not centred
    // A part of a larger image: OpenCV reads the pixels around it.
    EXPECT_FALSE(ovrin::closeWithCentredRuns(image(cv::Rect(10, 10, 100, 100)), ellipse, closed));
    cv::Mat colour;
    cv::cvtColor(image, colour, cv::COLOR_GRAY2BGR);
    EXPECT_FALSE(ovrin::closeWithCentredRuns(colour, ellipse, closed));
    // Four refusals have shared this output, and none may have written to it.
    EXPECT_TRUE(closed.empty());
}
