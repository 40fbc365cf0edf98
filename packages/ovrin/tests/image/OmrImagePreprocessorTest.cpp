/*
 * Tests the preparation of a raw scan for reading: fitting it to the page's size and orientation,
 * aligning it to the reference and normalising its background. With alignment as the first step,
 * the geometry is combined into one warp of the original scan; otherwise the steps run one after
 * another in template order. The tests cover both routes, and check rotation, report and reference
 * image on the PreparedPage that comes out. Its life cycle is tested separately on small hand-made
 * images.
 */
#include "image/OmrImagePreprocessor.h"

#include <ovrin/Errors.h>

#include "image/FeatureBasedAlignment.h"
#include "image/WarpMath.h"
#include "support/ReferencePageTest.h"
#include "support/SyntheticPages.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using namespace ovrin;
namespace synth = ovrin::testing;
using Json = nlohmann::ordered_json;

namespace {

const cv::Size kPage = synth::kTestPage;

// Builds the smallest template these tests need: a page size and the preprocessing steps in the
// given order, without any field blocks. The order matters, as it decides which route the
// preprocessor takes.
Template templateWith(const std::vector<Json>& preProcessors, cv::Size page = kPage)
{
    return Template::fromJson({{"pageDimensions", {page.width, page.height}},
                               {"bubbleDimensions", {20, 20}},
                               {"preProcessors", Json(preProcessors)},
                               {"fieldBlocks", Json::object()}});
}

// The low maxFeatures is there to be overruled: the preprocessor aligns with 2500, which
// ComposedWarpAlignsScansInAnyTurn checks.
const Json kAlign = {{"name", "FeatureBasedAlignment"},
                     {"options", {{"maxFeatures", 100}, {"goodMatchPercent", 0.15}}}};
const Json kNormalize = {{"name", "NormalizeBackground"}};

class OmrImagePreprocessorTest : public synth::ReferencePageTest
{
};

cv::Mat turned(const cv::Mat& image, int code)
{
    cv::Mat result;
    cv::rotate(image, result, code);
    return result;
}

} // namespace

TEST(WarpMathTest, FitsScansToThePageOrientation)
{
    struct Case
    {
        const char* name;
        int cols, rows, pageWidth, pageHeight;
        bool rotate;
    };
    // The scan is turned when its orientation differs from the page's, and a square scan counts as
    // portrait like a square page. The first case then scales by 1240 / 2480 = 0.5.
    const Case cases[] = {
        {"portrait on portrait", 2480, 3508, 1240, 1754, false},
        {"landscape on portrait", 3508, 2480, 1240, 1754, true},
        {"portrait on landscape", 1000, 1400, 1754, 1240, true},
        {"square on portrait", 2000, 2000, 1240, 1754, false},
        {"landscape on a square page", 3508, 2480, 1500, 1500, true}, // a square page counts as portrait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageFit fit = fitScanToPage(c.cols, c.rows, c.pageWidth, c.pageHeight);
        EXPECT_EQ(fit.rotate, c.rotate);
        // The scan's corner pixel centres land on the page's corner pixel centres.
        std::vector<cv::Point2d> corners = {{-0.5, -0.5}, {c.cols - 0.5, c.rows - 0.5}}, mapped;
        cv::perspectiveTransform(corners, mapped, toCvMat(fit.transform));
        // Whole coordinates are pixel centres, so the outer edges lie at -0.5 and size - 0.5. The
        // turn is clockwise: for the 3508 x 2480 scan the top left corner goes to the page's top
        // right, (1239.5, -0.5), and the bottom right corner to the bottom left, (-0.5, 1753.5).
        const cv::Point2d first = fit.rotate ? cv::Point2d(c.pageWidth - 0.5, -0.5) : cv::Point2d(-0.5, -0.5);
        const cv::Point2d last =
            fit.rotate ? cv::Point2d(-0.5, c.pageHeight - 0.5) : cv::Point2d(c.pageWidth - 0.5, c.pageHeight - 0.5);
        EXPECT_LT(cv::norm(mapped[0] - first), 1e-6);
        EXPECT_LT(cv::norm(mapped[1] - last), 1e-6);
    }
    EXPECT_EQ(scaling(1.0, 1.0), identity3()); // the output scale at page size changes nothing
}

TEST_F(OmrImagePreprocessorTest, ScanOfPageSizeSkipsTheCanvasWarpWithTheSameResult)
{
    // The estimate takes a page-size scan as it is: the canvas warp it skips copies every pixel.
    const cv::Mat scan =
        synth::withNoiseAndBlur(synth::scanOf(*s_reference, synth::similarity(kPage, 0.7, 1.0), kPage), 5.0, 0.6);
    const PageFit fit = fitScanToPage(scan.cols, scan.rows, kPage.width, kPage.height);
    // The rest of the test depends on this: with an identity fit, the estimate on the canvas is
    // already the complete transform from scan to page.
    ASSERT_EQ(fit.transform, identity3());
    cv::Mat canvas;
    cv::warpPerspective(scan, canvas, toCvMat(fit.transform), kPage, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar(0));
    EXPECT_EQ(cv::countNonZero(canvas != scan), 0);

    OmrImagePreprocessor preprocessor(*s_png, templateWith({kAlign}));
    PreparedPage page = preprocessor.prepare(scan);
    Json options = kAlign.at("options");
    // The separate alignment must use the preprocessor's 2500 features, not the template's 100.
    // Other keypoints would give a slightly different matrix, and the pixel comparison below would
    // fail.
    options["maxFeatures"] = 2500;
    FeatureBasedAlignment separate(options, *s_png, kPage.width, kPage.height);
    const TransformEstimate estimate = separate.estimateTransform(canvas);
    cv::Mat expected;
    // Without WARP_INVERSE_MAP, OpenCV takes the matrix as scan to page and inverts it itself.
    // Interpolation, border and fill value also have to match those of the preprocessor for equal
    // pixels.
    cv::warpPerspective(scan, expected, estimate.matrix, kPage, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    EXPECT_EQ(cv::countNonZero(page.alignedPage() != expected), 0);
}

TEST_F(OmrImagePreprocessorTest, ComposedWarpAlignsScansInAnyTurn)
{
    // Scans at 300 dpi of a 150 dpi page plan, slightly rotated, then turned as a feeder might.
    const cv::Size scanSize(2 * kPage.width, 2 * kPage.height);
    // The right-hand matrix applies first. It doubles page coordinates and adds 0.5 to keep pixel
    // centres in place, since (x + 0.5) x 2 - 0.5 = 2x + 0.5: page x = 100 falls on 200.5. The
    // slight rotation follows in scan pixels.
    const cv::Mat upright =
        synth::scanOf(*s_reference,
                      synth::similarity(kPage, 1.2, 1.0) * (cv::Mat_<double>(3, 3) << 2, 0, 0.5, 0, 2, 0.5, 0, 0, 1),
                      scanSize);
    struct Case
    {
        const char* name;
        cv::Mat scan;
        int rotation;
    };
    // The rotation is the clockwise turn that makes the scan upright. Fitting a landscape scan
    // already turns it 90 degrees clockwise. That is enough for the counter-clockwise case, while
    // the clockwise one is then upside down and needs 180 more, 270 in total.
    const Case cases[] = {
        {"upright", upright, 0},
        {"turned a quarter counter-clockwise", turned(upright, cv::ROTATE_90_COUNTERCLOCKWISE), 90},
        {"turned a quarter clockwise", turned(upright, cv::ROTATE_90_CLOCKWISE), 270},
        {"upside down", turned(upright, cv::ROTATE_180), 180},
    };
    OmrImagePreprocessor preprocessor(*s_png, templateWith({kAlign}));
    // Makes sure the cases below go through the combined warp; the classic route could reach
    // similar results and hide a change of route.
    ASSERT_TRUE(preprocessor.composesWarp());
    EXPECT_EQ(preprocessor.alignment()->maxFeatures(), 2500); // the template's 100 never counts
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparedPage page = preprocessor.prepare(c.scan);
        ASSERT_EQ(page.alignedPage().size(), kPage);
        EXPECT_EQ(page.rotation(), c.rotation);
        ASSERT_TRUE(page.report());
        EXPECT_GE(page.report()->inliers, 40);
        EXPECT_GT(synth::correlation(page.alignedPage(), *s_reference), 0.85);
        EXPECT_EQ(page.referenceImage()->size(), kPage);
    }
}

TEST_F(OmrImagePreprocessorTest, NormalisesOnceAfterTheWarp)
{
    cv::Mat scan = synth::scanOf(*s_reference, synth::similarity(kPage, -0.8, 0.98), kPage);
    scan = synth::withNoiseAndBlur(synth::withGradient(scan, 0.6), 4.0, 0.7);
    OmrImagePreprocessor preprocessor(*s_png, templateWith({kAlign, kNormalize}));
    // Normalising after the alignment does not prevent the combined warp; only the geometry has to
    // come first.
    ASSERT_TRUE(preprocessor.composesWarp());
    PreparedPage page = preprocessor.prepare(scan);
    EXPECT_GT(synth::correlation(page.alignedPage(), *s_reference), 0.8);
    // Paper comes out at the target level on both sides of the gradient.
    const cv::Mat& aligned = page.alignedPage();
    for (const int x : {150, 1090}) {
        SCOPED_TRACE(x);
        // A strip 40 px wide and 1500 px high near each side margin. It is a view into a larger
        // image with gaps between its rows, so the values are copied through matrix iterators,
        // which step over those gaps.
        cv::Mat column = aligned(cv::Rect(x - 20, 100, 40, 1500));
        std::vector<std::uint8_t> values(column.begin<std::uint8_t>(), column.end<std::uint8_t>());
        // The median of the 60000 values is the paper level as long as ink covers less than half
        // of the strip; a mean would be pulled down by the print.
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        EXPECT_NEAR(values[values.size() / 2], 235, 6);
    }
}

TEST_F(OmrImagePreprocessorTest, ClassicStrategyRunsStepsInTemplateOrder)
{
    const cv::Mat landscape =
        turned(synth::scanOf(*s_reference, synth::similarity(kPage, 1.0, 1.0), kPage), cv::ROTATE_90_COUNTERCLOCKWISE);
    // Normalising before alignment rules out the combined warp, because the background has to be
    // worked out on an image before the final geometry is known.
    OmrImagePreprocessor preprocessor(*s_png, templateWith({kNormalize, kAlign}));
    EXPECT_FALSE(preprocessor.composesWarp());
    PreparedPage page = preprocessor.prepare(landscape);
    EXPECT_EQ(page.alignedPage().size(), kPage);
    EXPECT_EQ(page.rotation(), 90);
    ASSERT_TRUE(page.report());
    // The page carries the report of the estimate just made, equal to what the alignment itself
    // still holds.
    EXPECT_EQ(page.report(), preprocessor.alignment()->lastReport());
    EXPECT_GT(synth::correlation(page.alignedPage(), *s_reference), 0.8);
}

TEST_F(OmrImagePreprocessorTest, WorksWithoutAlignment)
{
    // The page is smaller than the reference image, so the result's size shows that the scan is
    // still fitted to the page when there is nothing to align to.
    OmrImagePreprocessor preprocessor(*s_png, templateWith({kNormalize}, {620, 877}));
    EXPECT_FALSE(preprocessor.composesWarp());
    EXPECT_EQ(preprocessor.alignment(), nullptr);
    PreparedPage page = preprocessor.prepare(*s_reference);
    EXPECT_EQ(page.alignedPage().size(), cv::Size(620, 877));
    // Report and reference image are empty optionals here, so a caller has to test them before
    // use.
    EXPECT_FALSE(page.report());
    EXPECT_FALSE(page.referenceImage());
    EXPECT_EQ(page.rotation(), 0);
}

TEST_F(OmrImagePreprocessorTest, ResizesAReferenceOfAnotherSize)
{
    // The reference has half the page's width and height. It is brought to page size on
    // construction, because the estimated matrices are expressed in page pixels.
    const std::vector<std::uint8_t> smaller = synth::pngOf(synth::referencePage(kPage.width / 2, kPage.height / 2));
    OmrImagePreprocessor preprocessor(smaller, templateWith({kAlign}));
    EXPECT_EQ(preprocessor.alignment()->referenceImage().size(), kPage);
}

TEST_F(OmrImagePreprocessorTest, RefusesUnknownStepsAndPassesRejectionsOn)
{
    try {
        // An unknown step is refused while the preprocessor is being built, before any scan is
        // read, even though the step ahead of it is valid.
        OmrImagePreprocessor(*s_png, templateWith({kAlign, {{"name", "Deskew"}}}));
        FAIL() << "built";
    } catch (const UnsupportedOperationError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Preprocessor 'Deskew'", 0), 0u) << e.what();
    }
    OmrImagePreprocessor preprocessor(*s_png, templateWith({kAlign, kNormalize}));
    // The blank page has the right size and passes the fit, so it is the alignment that refuses
    // it, and its exception reaches the caller with its type unchanged.
    EXPECT_THROW(preprocessor.prepare(cv::Mat(kPage, CV_8UC1, cv::Scalar(255))), AlignmentException);
    // A rejection leaves the preparation usable for the next page.
    EXPECT_NO_THROW(preprocessor.prepare(s_reference->clone()));
    // Disposal is final, unlike a rejection: the same page that was just accepted now raises
    // StateError.
    preprocessor.dispose();
    EXPECT_THROW(preprocessor.prepare(s_reference->clone()), StateError);
}

TEST(PreparedPageTest, ChecksSizeAndRefusesUseAfterDispose)
{
    // cv::Mat takes rows before columns, so this image is 30 wide and 40 high. The message checked
    // below prints width x height, hence 30x41 against 30x40.
    const cv::Mat image(40, 30, CV_8UC1, cv::Scalar(128));
    try {
        PreparedPage::takeOwnership(image.clone(), std::nullopt, cv::Mat(41, 30, CV_8UC1), 0);
        FAIL() << "accepted";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Wzorzec 30x41 nie pasuje do strony 30x40.");
    }

    PreparedPage page = PreparedPage::takeOwnership(image.clone(), AlignmentReport{1, 2, 3, 4, 90}, image, 90);
    const std::vector<std::uint8_t> png = page.encodeAlignedPng();
    // IMREAD_UNCHANGED keeps the single channel; the default mode would decode to three channels
    // and the comparison would fail on the type. PNG is lossless, so the largest difference
    // between any two pixels must be exactly 0.
    const cv::Mat decoded = cv::imdecode(png, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(cv::norm(decoded, image, cv::NORM_INF), 0.0);
    page.dispose();
    // A repeated dispose must do nothing, not throw.
    page.dispose();
    for (const auto& use : {std::function<void()>([&] { (void)page.alignedPage(); }),
                            std::function<void()>([&] { (void)page.encodeAlignedPng(); })}) {
        try {
            use();
            ADD_FAILURE() << "used";
        } catch (const StateError& e) {
            EXPECT_STREQ(e.what(), "PreparedPage is already disposed.");
        }
    }

    // An empty image is accepted when there is no reference to compare it with. The failure comes
    // later, on encoding, and with another message than the one for a disposed page.
    PreparedPage empty = PreparedPage::takeOwnership(cv::Mat(), std::nullopt, std::nullopt, 0);
    try {
        (void)empty.encodeAlignedPng();
        FAIL() << "encoded";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Failed to PNG-encode the aligned page image.");
    }
}
