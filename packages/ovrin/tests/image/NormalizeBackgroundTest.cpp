#include "image/NormalizeBackground.h"

#include <ovrin/Errors.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using ovrin::NormalizeBackground;
using Json = nlohmann::ordered_json;

namespace {

int valueAt(const cv::Mat& image, int x, int y)
{
    return image.at<std::uint8_t>(y, x);
}

} // namespace

TEST(NormalizeBackgroundTest, MapsUniformPaperToTheTargetLevel)
{
    struct Case { const char* name; int paper; int expected; };
    const Case cases[] = {{"white", 255, 235}, {"grey", 128, 235}, {"black over black", 0, 0}};
    const NormalizeBackground step(Json::object());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat page(300, 200, CV_8UC1, cv::Scalar(c.paper));
        const cv::Mat result = step.apply(page);
        ASSERT_EQ(result.size(), page.size());
        ASSERT_EQ(result.type(), CV_8UC1);
        double low, high;
        cv::minMaxLoc(result, &low, &high);
        EXPECT_EQ(low, c.expected);
        EXPECT_EQ(high, c.expected);
    }
}

TEST(NormalizeBackgroundTest, KeepsThinStrokesAndFlattensWideAreas)
{
    cv::Mat page(400, 400, CV_8UC1, cv::Scalar(200));
    cv::line(page, {20, 100}, {380, 100}, cv::Scalar(40), 5);  // thinner than the 25 px element
    page(cv::Rect(150, 200, 200, 150)).setTo(90);               // wider than the element
    const cv::Mat result = NormalizeBackground(Json::object()).apply(page);
    EXPECT_EQ(valueAt(result, 200, 40), 235);          // paper
    EXPECT_LT(valueAt(result, 200, 100), 70);          // the stroke stays dark
    EXPECT_NEAR(valueAt(result, 250, 275), 235, 3);    // the middle of the wide area joins the paper
}

TEST(NormalizeBackgroundTest, EvensOutABrightnessGradient)
{
    cv::Mat page(200, 600, CV_8UC1);
    for (int x = 0; x < page.cols; ++x)
        page.col(x).setTo(250 - x / 4);  // 250 down to 101
    const cv::Mat result = NormalizeBackground(Json::object()).apply(page);
    for (const int x : {50, 300, 550}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(valueAt(result, x, 100), 235, 2);
    }
}

TEST(NormalizeBackgroundTest, MedianFilterRunsFromSizeThree)
{
    struct Case { double denoiseSize; bool speckRemoved; };
    const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {3.7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.denoiseSize);
        cv::Mat page(100, 100, CV_8UC1, cv::Scalar(255));
        page.at<std::uint8_t>(50, 50) = 0;
        const cv::Mat result = NormalizeBackground(Json{{"denoiseSize", c.denoiseSize}}).apply(page);
        EXPECT_EQ(valueAt(result, 50, 50) == 235, c.speckRemoved);
    }
}

TEST(NormalizeBackgroundTest, ReadsOptionsCutToIntegers)
{
    const NormalizeBackground defaults(Json::object());
    EXPECT_EQ(defaults.kernelSize(), 25);
    EXPECT_EQ(defaults.denoiseSize(), 3);
    EXPECT_EQ(defaults.targetLevel(), 235);
    EXPECT_DOUBLE_EQ(defaults.gaussianSigma(), 10.0);
    const NormalizeBackground given(Json{{"kernelSize", 25.9}, {"targetLevel", 200.5}, {"gaussianSigma", 4.5}});
    EXPECT_EQ(given.kernelSize(), 25);
    EXPECT_EQ(given.targetLevel(), 200);
    EXPECT_DOUBLE_EQ(given.gaussianSigma(), 4.5);
    EXPECT_EQ(NormalizeBackground(Json{{"targetLevel", 200}}).apply(cv::Mat(50, 50, CV_8UC1, cv::Scalar(255))).at<std::uint8_t>(0, 0), 200);
    EXPECT_THROW(NormalizeBackground(Json{{"kernelSize", "big"}}), ovrin::ArgumentError);
}

TEST(NormalizeBackgroundTest, OpenCvFailuresPassThrough)
{
    // medianBlur refuses an even aperture.
    const NormalizeBackground step(Json{{"denoiseSize", 4}});
    EXPECT_THROW(step.apply(cv::Mat(50, 50, CV_8UC1, cv::Scalar(255))), cv::Exception);
}
