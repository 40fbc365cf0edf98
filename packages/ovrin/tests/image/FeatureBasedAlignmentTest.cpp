/*
 * Tests how a scanned page is laid onto its reference form, from ORB keypoints through matching to
 * the final transform. The fixture tests warp a synthetic reference page by a known matrix, let
 * the alignment estimate the way back and measure what error is left in page pixels. The
 * AlignmentRulesTest cases call the free functions for plausibility, match counts, match order and
 * rotation with hand-made numbers and need no image. Synthetic matrices map page to scan while
 * estimates map scan to page, so comparing the two means chaining them, as worstError does.
 */
#include "image/FeatureBasedAlignment.h"
#include "image/OrbByLevels.h"

#include <ovrin/Errors.h>

#include "support/ReferencePageTest.h"
#include "support/SyntheticPages.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace ovrin;
namespace synth = ovrin::testing;
using Json = nlohmann::ordered_json;

namespace {

const cv::Size kPage = synth::kTestPage;

// Works against the inherited reference page: s_png is what the alignment decodes as its
// reference, s_reference is the image the synthetic scans are warped from.
class FeatureBasedAlignmentTest : public synth::ReferencePageTest
{
protected:
    static FeatureBasedAlignment make(Json options = Json::object())
    {
        // Written after the caller's options arrive, so it replaces any maxFeatures passed in. The
        // parameter is a copy, which leaves the caller's JSON unchanged.
        options["maxFeatures"] = 2500;
        return FeatureBasedAlignment(options, *s_png, kPage.width, kPage.height);
    }
};

// Largest distance, over a grid of page points, between where the estimate sends a scan point
// and where it truly belongs.
double worstError(const cv::Mat& estimate, const cv::Mat& pageToScan)
{
    cv::Mat scanToPage = pageToScan.inv();
    cv::Mat h = cv::Mat::eye(3, 3, CV_64F);
    // An affine estimate has two rows, a homography three. Copying the rows that exist over an
    // identity leaves 0 0 1 as the last row of the affine one, so both kinds can go through
    // perspectiveTransform below.
    estimate.copyTo(h(cv::Rect(0, 0, 3, estimate.rows)));
    std::vector<cv::Point2d> page, scan, back;
    for (int y = 100; y < kPage.height; y += 300)
        for (int x = 100; x < kPage.width; x += 300)
            page.emplace_back(x, y);
    // The true matrix carries the page points to the scan and the estimate carries them back. A
    // perfect estimate returns each point to its start, so the distance left over is the error in
    // page pixels.
    cv::perspectiveTransform(page, scan, pageToScan);
    cv::perspectiveTransform(scan, back, h);
    double worst = 0;
    for (std::size_t i = 0; i < page.size(); ++i)
        worst = std::max(worst, cv::norm(page[i] - back[i]));
    return worst;
}

} // namespace

// The levels run side by side, yet the alignment must see exactly what one ORB call gives: the
// same keypoints in the same order and the same descriptor bits, so the fit cannot change.
TEST_F(FeatureBasedAlignmentTest, OrbByLevelsGivesWhatOneOrbCallGives)
{
    // Rotation, scale, shear, shift, noise and blur together give keypoints at uneven positions
    // and strengths, which tests the order of results harder than the plain reference does.
    const cv::Mat scan = synth::withNoiseAndBlur(
        synth::scanOf(*s_reference, synth::similarity(kPage, 1.3, 0.98, 0.004, {12, -9}), kPage), 6.0, 0.8);
    struct Case
    {
        const char* name;
        cv::Mat image;
        int features;
    };
    // The feature counts differ so that the sharing out of keypoints among levels is tried with a
    // large, a medium and a very small budget. The last crop is cloned, so it owns its pixels and
    // has no parent image around its edges.
    const Case cases[] = {{"reference", *s_reference, 2500},
                          {"noisy turned scan", scan, 2500},
                          {"few features", scan, 37},
                          {"odd size", scan(cv::Rect(3, 5, 1001, 1403)).clone(), 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both detectors get this same settings object, so a difference in the results can come
        // only from running the levels separately.
        const OrbSettings settings{c.features, 1.2f, 8, 31, 31, 20};
        std::vector<cv::KeyPoint> expected, actual;
        cv::Mat expectedDescriptors, actualDescriptors;
        createOrb(settings)->detectAndCompute(c.image, cv::noArray(), expected, expectedDescriptors);
        detectOrbByLevels(c.image, settings, actual, actualDescriptors);
        // The loop indexes both lists by the same i, so their lengths must agree first. The check
        // for a non-empty list keeps the case from passing without comparing a single keypoint.
        ASSERT_EQ(actual.size(), expected.size());
        ASSERT_FALSE(expected.empty());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Exact equality without a tolerance, and compared by position: the same keypoints in
            // another order fail too, since descriptor rows and match indices depend on that
            // order.
            ASSERT_EQ(actual[i].pt, expected[i].pt) << i;
            ASSERT_EQ(actual[i].angle, expected[i].angle) << i;
            ASSERT_EQ(actual[i].response, expected[i].response) << i;
            ASSERT_EQ(actual[i].octave, expected[i].octave) << i;
            ASSERT_EQ(actual[i].size, expected[i].size) << i;
        }
        // Must hold before the comparison below, because OpenCV throws when two matrices of
        // different sizes are compared element by element.
        ASSERT_EQ(actualDescriptors.size(), expectedDescriptors.size());
        EXPECT_EQ(cv::countNonZero(actualDescriptors != expectedDescriptors), 0);
    }
}

TEST_F(FeatureBasedAlignmentTest, RecoversKnownTransforms)
{
    struct Case
    {
        const char* name;
        cv::Mat pageToScan;
        cv::Size scanSize;
        int rotation;
    };
    // Each matrix maps page to scan. In the perspective case the point (1000, 1000) gets the
    // divisor 1 + 0.001 + 0.002 = 1.003, so its x becomes (1000 + 10 + 5) / 1.003, about 1012
    // instead of 1015.
    const Case cases[] = {
        {"small rotation", synth::similarity(kPage, 2.0, 1.0), kPage, 0},
        {"scale and shift", synth::similarity(kPage, -1.0, 0.93, 0, {25, -18}), kPage, 0},
        {"shear", synth::similarity(kPage, 0.5, 1.02, 0.03), kPage, 0},
        {"upside down", synth::similarity(kPage, 180.0, 1.0), kPage, 180},
        {"perspective", (cv::Mat_<double>(3, 3) << 1, 0.01, 5, 0.004, 1, 3, 1e-6, 2e-6, 1), kPage, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeatureBasedAlignment alignment = make();
        const cv::Mat scan = synth::scanOf(*s_reference, c.pageToScan, c.scanSize);
        const TransformEstimate estimate = alignment.estimateTransform(scan);
        // The options leave out "2d", so the default model, a full 3 x 3 homography, is expected
        // even where the true transform is affine.
        EXPECT_FALSE(estimate.isAffine);
        EXPECT_EQ(estimate.matrix.size(), cv::Size(3, 3));
        EXPECT_LT(worstError(estimate.matrix, c.pageToScan), 2.0);
        // The report gives the rotation snapped to a quarter turn: 2 degrees of skew count as 0,
        // and just the upside-down scan reports 180.
        EXPECT_EQ(estimate.report.rotationDegrees, c.rotation);
        EXPECT_GE(estimate.report.inliers, 40);
        EXPECT_LE(estimate.report.goodMatches, estimate.report.matches);
        // make() leaves goodMatchPercent at its default of 0.15, so the number kept can be worked
        // out again from the reported match count.
        EXPECT_EQ(estimate.report.goodMatches, keptMatchCount(estimate.report.matches, 0.15));
        EXPECT_EQ(alignment.lastReport(), estimate.report);
    }
}

TEST_F(FeatureBasedAlignmentTest, ApplyWarpsNoisyScansOntoTheReference)
{
    const cv::Mat pageToScan = synth::similarity(kPage, 1.5, 0.97, 0.01, {12, 20});
    cv::Mat scan = synth::scanOf(*s_reference, pageToScan, kPage);
    scan = synth::withNoiseAndBlur(synth::withGradient(scan, 0.7), 6.0, 0.8);
    // The same degraded scan goes through both models. Its true transform is a similarity with
    // some shear, which six affine parameters can describe, so the affine fit is held to the same
    // error limit.
    for (const bool affine : {false, true}) {
        SCOPED_TRACE(affine ? "affine" : "homography");
        FeatureBasedAlignment alignment = make({{"2d", affine}});
        const TransformEstimate estimate = alignment.estimateTransform(scan);
        EXPECT_EQ(estimate.isAffine, affine);
        // cv::Size is width by height, so Size(3, 2) means two rows of three columns.
        EXPECT_EQ(estimate.matrix.size(), affine ? cv::Size(3, 2) : cv::Size(3, 3));
        EXPECT_LT(worstError(estimate.matrix, pageToScan), 2.5);

        const cv::Mat aligned = alignment.apply(scan);
        ASSERT_EQ(aligned.size(), kPage);
        ASSERT_EQ(aligned.type(), CV_8UC1);
        // Content lands where the reference has it; an unaligned scan would differ far more.
        EXPECT_GT(synth::correlation(aligned, *s_reference), 0.8);
        // Shows that the high correlation above comes from the warp: the scan itself, before
        // alignment, hardly matches the reference.
        EXPECT_LT(synth::correlation(scan, *s_reference), 0.3);
    }
}

TEST_F(FeatureBasedAlignmentTest, RejectsPagesThatAreNotTheForm)
{
    struct Case
    {
        const char* name;
        cv::Mat scan;
        std::vector<AlignmentFailure> kinds;
    };
    // A uniform page has no corners, so one failure kind is possible. The unrelated page does have
    // features, and which gate stops it depends on how its chance matches fall, so four kinds are
    // accepted.
    const Case cases[] = {
        {"blank page", cv::Mat(kPage, CV_8UC1, cv::Scalar(255)), {AlignmentFailure::tooFewFeatures}},
        {"black page", cv::Mat(kPage, CV_8UC1, cv::Scalar(0)), {AlignmentFailure::tooFewFeatures}},
        {"unrelated page",
         synth::referencePage(kPage.width, kPage.height, 99),
         {AlignmentFailure::tooFewMatches, AlignmentFailure::degenerateGeometry, AlignmentFailure::tooFewInliers,
          AlignmentFailure::notTheForm}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeatureBasedAlignment alignment = make();
        (void)alignment.estimateTransform(synth::scanOf(*s_reference, synth::similarity(kPage, 1, 1), kPage));
        // A good scan is aligned first so that a report exists. Without it the final check would
        // hold even if a rejection left the old report in place.
        ASSERT_TRUE(alignment.lastReport());
        try {
            alignment.estimateTransform(c.scan);
            ADD_FAILURE() << "aligned";
        } catch (const AlignmentException& e) {
            EXPECT_NE(std::find(c.kinds.begin(), c.kinds.end(), e.kind()), c.kinds.end()) << e.toString();
        }
        EXPECT_FALSE(alignment.lastReport()) << "a rejected estimate leaves no report";
    }
}

TEST_F(FeatureBasedAlignmentTest, GatesUseTheirThresholdsAndMessages)
{
    struct Case
    {
        const char* name;
        std::function<void()> gate;
        const char* message;
        AlignmentFailure kind;
    };
    // Each gate is tried just below its limit and exactly on it; a null message marks the values
    // that must pass. For matches, 26 x 0.15 = 3.9 is cut to 3 and refused, while 27 x 0.15 = 4.05
    // is cut to 4 and accepted.
    const Case cases[] = {
        {"3 keypoints", [] { checkFeatureCount(3); },
         "skan nie ma punktów charakterystycznych (3) — pusta kartka, prześwietlone lub czarne zdjęcie",
         AlignmentFailure::tooFewFeatures},
        {"4 keypoints", [] { checkFeatureCount(4); }, nullptr, {}},
        {"3 of 26 matches", [] { checkGoodMatches(keptMatchCount(26, 0.15), 26); },
         "za mało dopasowań cech do wyrównania (3 z 26) — skan nie przypomina wzorca formularza",
         AlignmentFailure::tooFewMatches},
        {"4 of 27 matches", [] { checkGoodMatches(keptMatchCount(27, 0.15), 27); }, nullptr, {}},
        {"39 inliers", [] { checkInliers(39, 40); },
         "wyrównanie do wzorca niewiarygodne: 39 inlierów (minimum 40) — niewłaściwa strona formularza albo "
         "nieczytelny obraz",
         AlignmentFailure::tooFewInliers},
        {"40 inliers", [] { checkInliers(40, 40); }, nullptr, {}},
        {"inliers on 9% of the reference's spread", [] { checkInlierSpread(0.09, 0.1); },
         "strona nie wygląda na ten formularz: punkty zgodne ze wzorcem leżą w jednym miejscu strony (9% rozpiętości "
         "wzorca, minimum 10%) — inna kartka, ucięty, zgięty albo zbyt blady skan",
         AlignmentFailure::notTheForm},
        {"inliers on 10%", [] { checkInlierSpread(0.1, 0.1); }, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.message) {
            EXPECT_NO_THROW(c.gate());
            continue;
        }
        try {
            c.gate();
            ADD_FAILURE() << "passed";
        } catch (const AlignmentException& e) {
            // The whole text is compared, numbers included, so rewording a message or changing how
            // its percentages are rounded fails here.
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.kind(), c.kind);
        }
    }
    // toString() puts the type and kind before the message, while what() gives the message alone,
    // as the cases above show.
    EXPECT_EQ(AlignmentException(AlignmentFailure::tooFewInliers, "x").toString(),
              "AlignmentException(tooFewInliers): x");
    EXPECT_EQ(toString(AlignmentFailure::degenerateGeometry), "AlignmentFailure.degenerateGeometry");
}

TEST(AlignmentRulesTest, OnlyTransformsThatAPrintedSheetGivesPass)
{
    const cv::Size page(620, 877);
    struct Case
    {
        const char* name;
        cv::Mat matrix;
        bool passes;
    };
    // The matrices map scan to page, so a sheet printed at 94 % has to be enlarged by 1 / 0.94,
    // about 1.064. In the fan case the divisor is 1 - 0.002x - 0.0005y: it reaches 0 at x = 500 on
    // the top edge and is -0.24 at x = 620, so the horizon crosses the page. The mild perspective
    // stays between 1 and about 1.024.
    const Case cases[] = {
        {"identity", cv::Mat::eye(3, 3, CV_64F), true},
        {"upside down", synth::similarity(page, 180, 1), true},
        {"printed at 94 %, skewed", synth::similarity(page, 3, 1 / 0.94, 0, {-10, 12}), true},
        {"affine 2 x 3", (cv::Mat_<double>(2, 3) << 1.01, 0.01, 4, -0.01, 0.99, -3), true},
        {"mild perspective", (cv::Mat_<double>(3, 3) << 1, 0.01, 5, 0.004, 1, 3, 1e-5, 2e-5, 1), true},
        {"half size", synth::similarity(page, 0, 0.5), false},
        {"strong shear", synth::similarity(page, 0, 1, 0.4), false},
        {"mirrored", (cv::Mat_<double>(3, 3) << -1, 0, 620, 0, 1, 0, 0, 0, 1), false},
        {"fan round a point inside the page", (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 1, 0, -0.002, -0.0005, 1), false},
        {"page far off the scan", synth::similarity(page, 0, 1, 0, {400, 0}), false},
        {"singular", cv::Mat::zeros(3, 3, CV_64F), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.passes) {
            EXPECT_NO_THROW(checkPlausibleTransform(c.matrix, page.width, page.height));
            continue;
        }
        try {
            checkPlausibleTransform(c.matrix, page.width, page.height);
            ADD_FAILURE() << "passed";
        } catch (const AlignmentException& e) {
            EXPECT_EQ(e.kind(), AlignmentFailure::notTheForm);
            // rfind with position 0 can match only at the start, so this tests the opening words
            // and leaves the rest of the message free to vary.
            EXPECT_EQ(std::string(e.what()).rfind("strona nie wygląda na ten formularz: przekształcenie do wzorca jest "
                                                  "nieprawdopodobne",
                                                  0),
                      0u)
                << e.what();
        }
    }
}

TEST(AlignmentRulesTest, KeptMatchCountCutsTowardZero)
{
    struct Case
    {
        int matches;
        double fraction;
        int kept;
    };
    // The product is cut, not rounded, and then held between 0 and the number of matches: 10 x 1.5
    // gives 10 rather than 15, and 10 x -0.5 gives 0 rather than -5.
    const Case cases[] = {{26, 0.15, 3}, {27, 0.15, 4}, {1000, 0.15, 150}, {0, 0.15, 0}, {10, 1.5, 10}, {10, -0.5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.matches) + " x " + std::to_string(c.fraction));
        EXPECT_EQ(keptMatchCount(c.matches, c.fraction), c.kept);
    }
}

TEST(AlignmentRulesTest, EqualDistancesKeepTheLowerIndexFirst)
{
    // The third value is the distance. Match 4 is nearest at 1, then 1 and 3 tie at 2 and 0 and 2
    // tie at 5; within each tie the lower index leads, so the order does not depend on the sort
    // used.
    const std::vector<cv::DMatch> matches = {{0, 0, 5.f}, {1, 1, 2.f}, {2, 2, 5.f}, {3, 3, 2.f}, {4, 4, 1.f}};
    EXPECT_EQ(matchOrder(matches), (std::vector<int>{4, 1, 3, 0, 2}));
}

TEST(AlignmentRulesTest, RotationSnapsToQuarterTurnsHalvesAwayFromZero)
{
    struct Case
    {
        double degrees;
        int expected;
    };
    // A tie moves away from zero and the result is brought into 0 to 270. So -135 is -1.5
    // quarters, goes to -2, that is -180, and comes out as 180; -45 goes to -90 and comes out as
    // 270.
    const Case cases[] = {{44.9, 0},  {45, 90},    {-45, 270}, {-135, 180},
                          {180, 180}, {-180, 180}, {269, 270}, {-44.9, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(quarterTurnOf(c.degrees), c.expected);
        const double radians = c.degrees * M_PI / 180.0;
        // The same angle as a rotation matrix must land on the same quarter. A matrix cannot tell
        // 269 from -91 degrees, and both belong to 270.
        const cv::Mat matrix = (cv::Mat_<double>(2, 3) << std::cos(radians), -std::sin(radians), 0, std::sin(radians),
                                std::cos(radians), 0);
        EXPECT_EQ(transformRotationDeg(matrix), c.expected);
    }
}

TEST_F(FeatureBasedAlignmentTest, ReadsItsOptions)
{
    const FeatureBasedAlignment defaults(Json::object(), *s_png, 620, 877);
    EXPECT_EQ(defaults.maxFeatures(), 500);
    EXPECT_DOUBLE_EQ(defaults.goodMatchFraction(), 0.15);
    EXPECT_FALSE(defaults.affine());
    EXPECT_EQ(defaults.referenceImage().size(), cv::Size(620, 877)); // resized to the page size

    // A fractional maxFeatures is cut to an integer. Despite its key, goodMatchPercent is a
    // fraction: 0.3 keeps 30 % of the matches.
    const FeatureBasedAlignment given({{"maxFeatures", 1200.9}, {"goodMatchPercent", 0.3}, {"2d", true}}, *s_png, 620,
                                      877);
    EXPECT_EQ(given.maxFeatures(), 1200);
    EXPECT_DOUBLE_EQ(given.goodMatchFraction(), 0.3);
    EXPECT_TRUE(given.affine());

    // A value of the wrong JSON type is refused, not converted: text for a number, a boolean for a
    // number, and the number 1 for a boolean.
    for (const Json& bad : {Json{{"maxFeatures", "many"}}, Json{{"goodMatchPercent", true}}, Json{{"2d", 1}}}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_THROW(FeatureBasedAlignment(bad, *s_png, 620, 877), ArgumentError);
    }
    try {
        const std::vector<std::uint8_t> garbage = {1, 2, 3, 4};
        FeatureBasedAlignment(Json::object(), garbage, 620, 877);
        FAIL() << "decoded";
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "referenceBytes could not be decoded as an image.");
    }
}

TEST_F(FeatureBasedAlignmentTest, RefusesUseAfterDispose)
{
    FeatureBasedAlignment alignment = make();
    alignment.dispose();
    alignment.dispose(); // a second call does nothing
    const cv::Mat scan = s_reference->clone();
    // Both calls get a valid scan, so the disposed state is the one reason left for them to throw.
    // The lambdas hold references and run while the alignment and scan are still in scope.
    for (const auto& use : {std::function<void()>([&] { alignment.estimateTransform(scan); }),
                            std::function<void()>([&] { alignment.apply(scan); })}) {
        try {
            use();
            ADD_FAILURE() << "used";
        } catch (const StateError& e) {
            EXPECT_STREQ(e.what(), "FeatureBasedAlignment has been disposed.");
        }
    }
    try {
        (void)alignment.referenceImage();
        FAIL() << "used";
    } catch (const StateError& e) {
        // The accessor reports the disposed state with a different text from the two calls above,
        // so callers cannot rely on one common message.
        EXPECT_STREQ(e.what(), "FeatureBasedAlignment został zwolniony.");
    }
}
