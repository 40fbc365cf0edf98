#include "image/PageWarp.h"

#include "support/SyntheticPages.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <random>

namespace synth = ovrin::testing;

namespace {

cv::Mat opencvWarp(const cv::Mat& source, const cv::Mat& transform, cv::Size size, int border)
{
    cv::Mat warped;
    cv::warpPerspective(source, warped, transform, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(border));
    return warped;
}

cv::Mat homography(std::initializer_list<double> values)
{
    return cv::Mat(std::vector<double>(values), true).reshape(1, 3);
}

} // namespace

// Every aligned page comes out of this warp, so it must give OpenCV's pixels exactly: the scans
// sizes and transforms the engine meets (a scan fitted to the page, a slanted and turned sheet,
// a 600 dpi scan brought down, perspective), pieces that fall outside the scan, and the shapes
// where OpenCV's blocks are cut short (a page narrower than a block, fewer rows than a block).
TEST(PageWarpTest, GivesTheSamePixelsAsOpenCvsWarp)
{
    const cv::Mat page = synth::withNoiseAndBlur(synth::referencePage(1240, 1754, 11), 6.0, 0.8);
    cv::Mat large;
    cv::resize(page, large, {2480, 3508}, 0, 0, cv::INTER_LINEAR);
    struct Case
    {
        const char* name;
        cv::Mat source;
        cv::Mat transform;
        cv::Size size;
        int border;
    };
    const cv::Size a4(1240, 1754);
    const Case cases[] = {
        {"rotated and shifted", page, synth::similarity(a4, 0.8, 0.99, 0.005, {10, -14}), a4, 0},
        {"large rotation, white border", page, synth::similarity(a4, -7.5, 1.03, -0.01, {-40, 25}), a4, 255},
        {"perspective", page, homography({1.01, 0.02, -12, -0.015, 0.995, 30, 2e-6, -3e-6, 1}), a4, 0},
        {"quarter turn", page, homography({0, -1, 1753, 1, 0, 0, 0, 0, 1}), {1754, 1240}, 0},
        {"600 dpi brought down", large, homography({0.5, 0.001, 0.25, -0.001, 0.5, 0.25, 0, 0, 1}), a4, 0},
        {"up-scaled", page, homography({2.001, 0, 0.5, 0, 1.999, 0.5, 0, 0, 1}), {2480, 3508}, 0},
        {"32-bit matrix", page, cv::Mat_<float>(synth::similarity(a4, 2.0, 1.0)), a4, 0},
        {"narrower than a block",
         page(cv::Rect(100, 100, 50, 400)).clone(),
         synth::similarity({50, 400}, 1.5, 1.0),
         {50, 400},
         0},
        {"fewer rows than a block",
         page(cv::Rect(100, 100, 300, 9)).clone(),
         synth::similarity({300, 9}, 0.3, 1.0),
         {300, 9},
         0},
        {"odd size", page, synth::similarity(a4, 0.4, 0.97), {1237, 1751}, 0},
        {"mostly outside", page, homography({1, 0, 900, 0, 1, 1500, 0, 0, 1}), a4, 0},
        {"singular", page, homography({0, 0, 0, 0, 0, 0, 0, 0, 0}), a4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat expected = opencvWarp(c.source, c.transform, c.size, c.border);
        const cv::Mat actual = ovrin::warpPerspectiveLinear(c.source, c.transform, c.size, c.border);
        ASSERT_EQ(actual.size(), expected.size());
        ASSERT_EQ(actual.type(), expected.type());
        EXPECT_EQ(cv::norm(actual, expected, cv::NORM_INF), 0);
    }
}

// Random slanted and perspective transforms near the identity, as alignment produces them.
TEST(PageWarpTest, GivesTheSamePixelsForRandomAlignments)
{
    const cv::Mat page = synth::referencePage(620, 877, 5);
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> small(-1, 1);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const cv::Mat transform =
            homography({1 + 0.03 * small(random), 0.03 * small(random), 20 * small(random), 0.03 * small(random),
                        1 + 0.03 * small(random), 20 * small(random), 1e-5 * small(random), 1e-5 * small(random), 1});
        const cv::Mat expected = opencvWarp(page, transform, page.size(), 0);
        EXPECT_EQ(cv::norm(ovrin::warpPerspectiveLinear(page, transform, page.size()), expected, cv::NORM_INF), 0);
    }
}
