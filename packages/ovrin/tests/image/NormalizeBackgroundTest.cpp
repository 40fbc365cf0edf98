/*
 * Tests the step that evens out paper brightness by dividing a page by an estimate of its own
 * background and scaling the quotient to a target level. Small drawn pages show what happens to
 * paper, strokes, wide areas and gradients. Textured random pages then compare the ways of running
 * the step: apply, applyWhole, applyInStripes and a plain OpenCV chain written out in the test.
 * Those comparisons demand equal pixels, not similar ones.
 */
#include "image/NormalizeBackground.h"

#include <ovrin/Errors.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

using ovrin::NormalizeBackground;
using Json = nlohmann::ordered_json;

namespace {

// Takes x before y, as the drawing calls do, and swaps them for at(), which wants the row first.
int valueAt(const cv::Mat& image, int x, int y)
{
    return image.at<std::uint8_t>(y, x);
}

} // namespace

TEST(NormalizeBackgroundTest, MapsUniformPaperToTheTargetLevel)
{
    struct Case
    {
        const char* name;
        int paper;
        int expected;
    };
    // Uniform paper is its own background, so 128 / 128 x 235 gives 235 for any grey. Black has
    // background 0, which is raised to 1 before the division, and 0 / 1 x 235 stays 0.
    const Case cases[] = {{"white", 255, 235}, {"grey", 128, 235}, {"black over black", 0, 0}};
    const NormalizeBackground step(Json::object());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat page(300, 200, CV_8UC1, cv::Scalar(c.paper));
        const cv::Mat result = step.apply(page);
        ASSERT_EQ(result.size(), page.size());
        ASSERT_EQ(result.type(), CV_8UC1);
        double low, high;
        // Equal minimum and maximum prove that the whole page has one value, borders included,
        // where filters have to make up the missing neighbours.
        cv::minMaxLoc(result, &low, &high);
        EXPECT_EQ(low, c.expected);
        EXPECT_EQ(high, c.expected);
    }
}

TEST(NormalizeBackgroundTest, KeepsThinStrokesAndFlattensWideAreas)
{
    cv::Mat page(400, 400, CV_8UC1, cv::Scalar(200));
    cv::line(page, {20, 100}, {380, 100}, cv::Scalar(40), 5); // thinner than the 25 px element
    page(cv::Rect(150, 200, 200, 150)).setTo(90);             // wider than the element
    const cv::Mat result = NormalizeBackground(Json::object()).apply(page);
    EXPECT_EQ(valueAt(result, 200, 40), 235);       // paper
    // Closing replaces the thin line with the paper around it, so the background there is about
    // 200 and the stroke becomes 40 / 200 x 235 = 47. The wide block outlasts the closing and is
    // divided by itself: 90 / 90 x 235 = 235. Its middle is 75 px from the nearest edge, far
    // beyond the reach of the blur.
    EXPECT_LT(valueAt(result, 200, 100), 70);       // the stroke stays dark
    EXPECT_NEAR(valueAt(result, 250, 275), 235, 3); // the middle of the wide area joins the paper
}

TEST(NormalizeBackgroundTest, EvensOutABrightnessGradient)
{
    cv::Mat page(200, 600, CV_8UC1);
    for (int x = 0; x < page.cols; ++x)
        page.col(x).setTo(250 - x / 4); // 250 down to 101
    const cv::Mat result = NormalizeBackground(Json::object()).apply(page);
    // The source values at these columns are 238, 175 and 113. The tolerance of 2 allows for a
    // background that is slightly off the local value on a slope.
    for (const int x : {50, 300, 550}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(valueAt(result, x, 100), 235, 2);
    }
}

TEST(NormalizeBackgroundTest, MedianFilterRunsFromSizeThree)
{
    struct Case
    {
        double denoiseSize;
        bool speckRemoved;
    };
    // The size is cut to an integer first, so 3.7 runs as 3; sizes below 3 turn the filter off.
    const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {3.7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.denoiseSize);
        cv::Mat page(100, 100, CV_8UC1, cv::Scalar(255));
        // A 3 x 3 median sees eight white pixels and one black, and returns white, which maps to
        // 235. Without the median the speck stays 0 over a white background and comes out as 0.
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
    // The two integer options lose their fractions, while the sigma remains a real number.
    const NormalizeBackground given(Json{{"kernelSize", 25.9}, {"targetLevel", 200.5}, {"gaussianSigma", 4.5}});
    EXPECT_EQ(given.kernelSize(), 25);
    EXPECT_EQ(given.targetLevel(), 200);
    EXPECT_DOUBLE_EQ(given.gaussianSigma(), 4.5);
    // Reads the target level back through a result: white paper gives 255 / 255 x 200 = 200.
    EXPECT_EQ(NormalizeBackground(Json{{"targetLevel", 200}})
                  .apply(cv::Mat(50, 50, CV_8UC1, cv::Scalar(255)))
                  .at<std::uint8_t>(0, 0),
              200);
    EXPECT_THROW(NormalizeBackground(Json{{"kernelSize", "big"}}), ovrin::ArgumentError);
}

TEST(NormalizeBackgroundTest, OpenCvFailuresPassThrough)
{
    // medianBlur refuses an even aperture.
    const NormalizeBackground step(Json{{"denoiseSize", 4}});
    // The constructor accepts 4, and since it is above 2 the median does run. The error therefore
    // appears in apply, as OpenCV's own exception type.
    EXPECT_THROW(step.apply(cv::Mat(50, 50, CV_8UC1, cv::Scalar(255))), cv::Exception);
}

namespace {

// Paper with a brightness gradient, printed texture, strokes, dark blocks and sensor noise.
cv::Mat texturedPage(int width, int height, unsigned seed)
{
    // The same seed gives the same page, so a failing case can be repeated. The max(…, 1) guards
    // keep the divisions and random ranges valid for a size of zero.
    cv::Mat page(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            page.at<std::uint8_t>(y, x) =
                cv::saturate_cast<std::uint8_t>(245 - 60.0 * x / std::max(width, 1) - 40.0 * y / std::max(height, 1)
                                                + ((x / 7 + y / 5) % 3) * 6);
    cv::RNG rng(seed);
    // The number of shapes grows with the area but never drops below three: 640 x 1001 gets 160 +
    // 3, and a 40 x 1 strip still gets 3. One in five is a filled block, the rest are lines.
    for (int i = 0; i < (width * height) / 4000 + 3; ++i) {
        const cv::Point a(rng.uniform(0, std::max(width, 1)), rng.uniform(0, std::max(height, 1)));
        const cv::Point b(rng.uniform(0, std::max(width, 1)), rng.uniform(0, std::max(height, 1)));
        if (i % 5 == 0)
            cv::rectangle(page, a, b, cv::Scalar(rng.uniform(0, 120)), cv::FILLED);
        else
            cv::line(page, a, b, cv::Scalar(rng.uniform(0, 100)), rng.uniform(1, 6));
    }
    // Noise needs a signed type, as half of it is negative. The sum is then clamped to 0 to 255 on
    // its way back to 8 bits.
    cv::Mat noise(page.size(), CV_16SC1);
    rng.fill(noise, cv::RNG::NORMAL, 0, 12);
    cv::Mat noisy;
    cv::add(page, noise, noisy, cv::noArray(), CV_8U);
    return noisy;
}

} // namespace

TEST(NormalizeBackgroundTest, StripesGiveExactlyTheWholePageResult)
{
    struct Case
    {
        int width;
        int height;
        int stripes;
        Json options;
    };
    // The sizes aim at stripe edges: uneven last stripes, stripes thinner than the filters reach,
    // and more stripes than rows. The last two cases change the filter sizes, and with them how
    // many neighbouring rows a stripe needs.
    const Case cases[] = {
        {640, 1001, 8, Json::object()}, // height not divisible by the stripe count
        {333, 1500, 16, Json::object()},
        {500, 997, 7, Json::object()},
        {300, 260, 16, Json::object()}, // stripes much thinner than their margins
        {50, 5, 16, Json::object()},    // fewer rows than stripes
        {40, 1, 8, Json::object()},
        {17, 3, 2, Json::object()},
        {400, 900, 12, Json{{"denoiseSize", 5}, {"kernelSize", 40}, {"gaussianSigma", 15.5}}},
        {400, 900, 9, Json{{"denoiseSize", 0}, {"kernelSize", 9}, {"gaussianSigma", 2}, {"targetLevel", 250}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << " in " << c.stripes << " stripes, " << c.options.dump());
        const NormalizeBackground step(c.options);
        const cv::Mat page = texturedPage(c.width, c.height, static_cast<unsigned>(c.width * 31 + c.height));
        // The unsplit run is the reference. Any pixel that differs means a stripe saw other
        // neighbours near its edge than the whole page offers.
        const cv::Mat whole = step.applyWhole(page);
        const cv::Mat striped = step.applyInStripes(page, c.stripes);
        ASSERT_EQ(striped.size(), whole.size());
        ASSERT_EQ(striped.type(), whole.type());
        EXPECT_EQ(cv::countNonZero(striped != whole), 0);
    }
    // The public entry point on a page large enough to be split by itself.
    const NormalizeBackground step(Json::object());
    const cv::Mat page = texturedPage(1240, 1754, 7);
    EXPECT_EQ(cv::countNonZero(step.apply(page) != step.applyWhole(page)), 0);
}

// The classifier is trained on this step's output, so a faster path must give the very pixels of
// the plain chain: median, closing with the ellipse, Gaussian, floor at 1, float division, back
// to 8 bits. Every (page, background) pair of values is met here, dark paper and white included.
TEST(NormalizeBackgroundTest, GivesThePixelsOfThePlainFloatChain)
{
    const auto plainChain = [](const cv::Mat& source, int kernel, int denoise, int target, double sigma) {
        cv::Mat page;
        if (denoise > 2)
            cv::medianBlur(source, page, denoise);
        else
            page = source;
        const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(kernel, kernel));
        cv::Mat closed, blurred, background, pageFloat, backgroundFloat, quotient, result;
        cv::morphologyEx(page, closed, cv::MORPH_CLOSE, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                         cv::morphologyDefaultBorderValue());
        cv::GaussianBlur(closed, blurred, cv::Size(0, 0), sigma, 0, cv::BORDER_DEFAULT);
        cv::max(blurred, 1.0, background);
        page.convertTo(pageFloat, CV_32F, 1, 0);
        background.convertTo(backgroundFloat, CV_32F, 1, 0);
        // The target is the scale factor of the division, so each pixel becomes page x target /
        // background in a single float operation. Multiplying in a separate step could round
        // differently and change the final pixel.
        cv::divide(pageFloat, backgroundFloat, quotient, static_cast<double>(target), -1);
        quotient.convertTo(result, CV_8U, 1, 0);
        return result;
    };
    // The upper bound of randu is exclusive, so the noise covers 0 to 255.
    cv::Mat allPairs(256, 256, CV_8UC1);
    cv::randu(allPairs, 0, 256);
    struct Case
    {
        const char* name;
        cv::Mat page;
        Json options;
        // The plain chain does not read the JSON, so these repeat the values the options and their
        // defaults lead to. A changed default has to be changed here as well.
        int kernel, denoise, target;
        double sigma;
    };
    const Case cases[] = {
        {"a page", texturedPage(1240, 1754, 3), Json::object(), 25, 3, 235, 10},
        {"noise", allPairs, Json::object(), 25, 3, 235, 10},
        {"noise, no median, other target", allPairs, Json{{"denoiseSize", 0}, {"targetLevel", 250}}, 25, 0, 250, 10},
        {"dark page", texturedPage(600, 800, 9) / 4, Json{{"kernelSize", 9}, {"gaussianSigma", 2}}, 9, 3, 235, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NormalizeBackground step(c.options);
        const cv::Mat expected = plainChain(c.page, c.kernel, c.denoise, c.target, c.sigma);
        // Both entry points are compared with the plain chain, since apply may split the page and
        // applyWhole does not.
        EXPECT_EQ(cv::countNonZero(step.apply(c.page) != expected), 0);
        EXPECT_EQ(cv::countNonZero(step.applyWhole(c.page) != expected), 0);
    }
}
