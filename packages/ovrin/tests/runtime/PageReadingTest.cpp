/*
 * Follows a page from bubble windows to answers. The first tests check padding, cropping and the
 * judge with its reader on small drawn pages; the later ones send a synthetic form through the
 * whole engine. Where a classifier is needed, a fake that measures darkness stands in, except in
 * one test that runs a model through ONNX Runtime. The fake can also return too few predictions,
 * which is how reading failures are provoked. Engine tests process a second page after a failure
 * to show that no state is left behind.
 */
#include "bubbles/BubbleWindows.h"
#include "engine/OmrEngine.h"
#include "verdict/Verdicts.h"

#include <ovrin/MarkClassifier.h>
#include <ovrin/OrtRuntime.h>

#include "RuntimeTestSupport.h"
#include "SyntheticPage.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

using namespace ovrin;

namespace {

/// Answers every crop by its mean darkness and counts its calls; `shortBy` drops answers.
class FakeClassifier : public MarkClassifier
{
public:
    // Crop values run from 0 for black to 1 for white. The first score of a prediction speaks for
    // a mark and the third for an empty bubble.
    std::vector<MarkPrediction> classifyBatch(const std::vector<std::vector<float>>& crops) override
    {
        ++calls;
        std::vector<MarkPrediction> predictions;
        // Adding shortBy on the left avoids an unsigned wrap when it exceeds the number of crops.
        // Answers are lost from the end: three crops with shortBy 1 give two.
        for (std::size_t i = 0; i + shortBy < crops.size(); ++i) {
            double sum = 0;
            for (float v : crops[i])
                sum += v;
            const double dark = 1.0 - sum / crops[i].size();
            predictions.emplace_back(dark > 0.3 ? std::vector<double>{0.9, 0.05, 0.05}
                                                : std::vector<double>{0.02, 0.01, 0.97});
        }
        return predictions;
    }
    int calls = 0;
    std::size_t shortBy = 0;
};

// The expected error type is named by the caller and the body is deduced. Other types pass through
// and fail the test, so a match proves the type as well as the text.
template<class Error, class Body>
std::string errorOf(Body body)
{
    try {
        body();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

} // namespace

// Each side gains an eighth of the window's size, rounded to whole pixels. Where the page ends,
// the padding is cut off and the window is not shifted.
TEST(PageReadingTest, PaddingGrowsWindowsAndStaysOnThePage)
{
    struct Case
    {
        const char* name;
        BubbleWindow window;
        BubbleWindow expected;
    };
    // A side of 4 gives a margin of 0.5, rounded to 1, so 4 grows to 6. At the right edge, 2440 -
    // 5 = 2435 is the left side, and 2440 + 40 + 5 = 2485 is cut to 2480, leaving a width of 45.
    const Case cases[] = {
        {"margins 5 and 3", {100, 200, 40, 24, "q", "A"}, {95, 197, 50, 30, "q", "A"}},
        {"a half rounds away from zero", {100, 200, 4, 4, "q", "A"}, {99, 199, 6, 6, "q", "A"}},
        {"touching the right edge is clamped", {2440, 100, 40, 40, "q", "A"}, {2435, 95, 45, 50, "q", "A"}},
        {"the top left corner is clamped", {0, 2, 40, 40, "q", "A"}, {0, 0, 45, 47, "q", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paddedBubbleWindow(c.window, 2480, 3508), c.expected);
    }
    // Clamping applies to the padding alone. Here the bare window already ends at 2450 + 40 = 2490
    // on a page 2480 wide, so it is refused.
    EXPECT_EQ(errorOf<RangeError>([] {
                  paddedBubbleWindow({2450, 0, 40, 40, "q", "A"}, 2480, 3508);
              }),
              "Bubble window [2450, 0, 40, 40] is outside page 2480x3508.");
}

TEST(PageReadingTest, CropIsThePaddedWindowScaledTo224)
{
    // A black box of 80 x 80 on white: padded by 10 px per side, it fills the middle 80 % of the crop.
    cv::Mat page(300, 400, CV_8U, cv::Scalar(255));
    cv::rectangle(page, cv::Rect(100, 50, 80, 80), cv::Scalar(0), cv::FILLED);
    // The padded window is 100 x 100 from (90, 40), so one page pixel becomes 2.24 crop pixels and
    // the box covers about 22 to 202. Column 10 is thus padding and column 40 lies inside the box.
    const auto crop = prepareClassifierCrop(page, {100, 50, 80, 80, "q", "A"});
    // One value per pixel, stored row by row: row r, column c is at r * 224 + c.
    ASSERT_EQ(crop.size(), 50176u);
    EXPECT_FLOAT_EQ(crop[0], 1.0f);               // padding corner: white
    EXPECT_FLOAT_EQ(crop[112 * 224 + 112], 0.0f); // centre: black
    EXPECT_FLOAT_EQ(crop[112 * 224 + 10], 1.0f);  // left padding
    EXPECT_FLOAT_EQ(crop[112 * 224 + 40], 0.0f);  // inside the box

    EXPECT_EQ(errorOf<RangeError>([&] {
                  prepareClassifierCrop(page, {390, 0, 20, 20, "q", "A"});
              }),
              "Bubble window [390, 0, 20, 20] is outside page 400x300.");
}

// Windows of different questions go to the classifier in one batch, and the predictions are then
// dealt back to their strips in order.
TEST(PageReadingTest, JudgeAsksTheClassifierOncePerPage)
{
    FakeClassifier classifier;
    const ModelJudge judge(classifier, 0.125);
    cv::Mat page(200, 200, CV_8U, cv::Scalar(255));
    // Just the first window is dark. Padded to 38 x 38, its 30 x 30 box fills about 62 % of the
    // crop, well above the 0.3 limit of the fake.
    cv::rectangle(page, cv::Rect(10, 10, 30, 30), cv::Scalar(0), cv::FILLED);

    EXPECT_TRUE(judge.judge(page, {}).empty());
    EXPECT_EQ(classifier.calls, 0) << "no windows, no classifier call";

    const PageReader reader({{"q1", "", {{10, 10, 30, 30, "q1", "A"}, {60, 10, 30, 30, "q1", "B"}}},
                             {"q2", "-", {{110, 10, 30, 30, "q2", "A"}}}},
                            judge);
    // Three windows from two questions cost one call and come back as strips of two and one.
    const auto strips = reader.read(page);
    EXPECT_EQ(classifier.calls, 1);
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[1].index(), 1);
    EXPECT_EQ(strips[0].verdicts()[0].outcome, VerdictOutcome::marked);
    EXPECT_EQ(strips[0].verdicts()[1].outcome, VerdictOutcome::empty);
    EXPECT_EQ(strips[0].verdicts()[0].toString(), "marked by model (0.900)");
    // The scores are 0.9 for the mark and 0.97 for the empty bubble, and the strip reports the
    // weaker one.
    EXPECT_DOUBLE_EQ(strips[0].minConfidence(), 0.9);

    // The judge uses this same classifier object, so the change takes effect on the next read.
    // With one answer short, predictions can't be matched to windows and the whole page is
    // refused.
    classifier.shortBy = 1;
    EXPECT_EQ(errorOf<StateError>([&] { reader.read(page); }),
              "Classifier returned 2 predictions for 3 requested crops.");
}

TEST(PageReadingTest, StripVerdictsRefuseUnsureAndSkipNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN comes first on purpose: comparisons with it are false, so a minimum that started from
    // the first value would stay NaN.
    const StripVerdicts strip(0, {{VerdictOutcome::marked, VerdictSource::model, nan, std::nullopt},
                                  {VerdictOutcome::empty, VerdictSource::model, 0.7, std::nullopt}});
    EXPECT_DOUBLE_EQ(strip.minConfidence(), 0.7);
    // A strip without bubbles has no confidence to report and yields 0.
    EXPECT_DOUBLE_EQ(StripVerdicts(3, {}).minConfidence(), 0.0);
    // The constructor itself throws, so a strip holding an unsure verdict can't be built. Bubbles
    // count from 0, which makes the second one number 1.
    EXPECT_EQ(errorOf<StateError>([] {
                  StripVerdicts(2, {{VerdictOutcome::empty, VerdictSource::model, 0.7, std::nullopt},
                                    {VerdictOutcome::unsure, VerdictSource::model, 0.5, std::nullopt}});
              }),
              "Strip 2 bubble 1 is still unsure.");
}

TEST(PageReadingTest, EngineReadsMarkedBoxesAndSurvivesABadPage)
{
    const auto ort = test::useTestRuntime();
    const auto runtime = OrtRuntime::loadFrom(OVRIN_TEST_ORT_LIBRARY);
    OrtMarkClassifier classifier(runtime->openSession(test::fixtureModel("darkness"), 2));
    const test::SyntheticForm form;
    auto engine = OmrEngine::fromPlan(form.plan("form#1"), classifier);
    ASSERT_EQ(engine->stripWindows().size(), 15u);

    // A blank sheet has nothing to align to; the engine stays usable for the next page.
    const cv::Mat blank(form.height, form.width, CV_8U, cv::Scalar(255));
    EXPECT_THROW(engine->process(blank), AlignmentException);

    // Pairs are question and option, both from 0: {0, 2} is option C of q1, and {3, 0} with {3, 3}
    // gives "AD" for q4. That double mark also sets multiMarked.
    const auto output = engine->process(form.scan({{0, 2}, {3, 0}, {3, 3}, {14, 1}}));
    const OmrResult& result = output.result;
    ASSERT_EQ(result.decisions.size(), 15u);
    EXPECT_EQ(result.decisions[0].marked, std::vector<int>{2});
    EXPECT_EQ(result.decisions[3].marked, (std::vector<int>{0, 3}));
    EXPECT_EQ(result.decisions[14].marked, std::vector<int>{1});
    EXPECT_TRUE(result.decisions[5].marked.empty());
    EXPECT_EQ(*result.responses.find("q1"), "C");
    EXPECT_EQ(*result.responses.find("q4"), "AD");
    EXPECT_TRUE(result.multiMarked);
    ASSERT_TRUE(result.alignmentReport.has_value());
    EXPECT_GE(result.alignmentReport->inliers, 40);
    EXPECT_FALSE(output.alignedPng.empty());

    // The blank page raised an AlignmentException before. Now it must give a StateError, so the
    // disposed check comes ahead of alignment.
    engine->dispose();
    EXPECT_EQ(errorOf<StateError>([&] { engine->process(blank); }), "OmrEngine został zwolniony.");
}

TEST(PageReadingTest, TemplateWithoutBlocksNeverCallsTheClassifier)
{
    FakeClassifier classifier;
    test::SyntheticForm form;
    auto json = form.templateJson();
    // The key stays in place with an empty object, so the page is still aligned but has no windows
    // to judge.
    json["fieldBlocks"] = nlohmann::ordered_json::object();
    auto engine =
        OmrEngine::fromPlan(OmrPagePlan::fromParts("empty", test::encodePng(form.reference()), json), classifier);
    const auto output = engine->process(form.scan({}));
    EXPECT_TRUE(output.result.decisions.empty());
    EXPECT_EQ(classifier.calls, 0);
}

TEST(PageReadingTest, ReadingFailureWhileEncodingLeavesTheEngineUsable)
{
    // The PNG is encoded while the marks are read; a reading failure must still surface unchanged
    // and leave nothing behind for the next page.
    FakeClassifier classifier;
    const test::SyntheticForm form;
    auto engine = OmrEngine::fromPlan(form.plan("form#1"), classifier);
    const cv::Mat scan = form.scan({{0, 2}});
    classifier.shortBy = 1;
    // The error must still be a StateError here; wrapped in another type, it would escape
    // errorOf().
    const std::string error = errorOf<StateError>([&] { engine->process(scan); });
    // A fragment is enough, because the full text contains the number of windows on the form.
    EXPECT_NE(error.find("predictions for"), std::string::npos) << error;

    classifier.shortBy = 0;
    const auto output = engine->process(scan);
    EXPECT_EQ(output.result.decisions[0].marked, std::vector<int>{2});
    // IMREAD_UNCHANGED keeps the stored channels. The default mode would convert to three, and the
    // check for a single gray channel would fail.
    const cv::Mat decoded = cv::imdecode(output.alignedPng, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(decoded.cols, form.width);
    EXPECT_EQ(decoded.rows, form.height);
    EXPECT_EQ(decoded.type(), CV_8UC1);
    // One call for the failed page and one for the good page: the failure is not retried.
    EXPECT_EQ(classifier.calls, 2);
}
