/*
 * Feeds hand-made bubble verdicts to assembleAnswers and checks the decisions, answer texts,
 * confidences and errors that come out. The tests share one four-question template: stripsOf
 * flattens it into the strip layout, and marks builds one verdict set per strip, which has to
 * arrive in that same order. The last test carries an assembled result further, through
 * withPreprocessing and OmrScanResult::fromOutput, and checks that the answers, alignment report,
 * image bytes and time survive the trip.
 */
#include <ovrin/ScanResult.h>

#include <ovrin/Errors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ovrin;
using Json = nlohmann::ordered_json;

namespace {

// The block type gives four bubbles per question, which the fixed size in marks depends on. The
// custom label covers only q1 and q2, so one template shows joined and single fields together.
Template fourQuestions()
{
    return Template::fromJson(Json::parse(R"({
        "pageDimensions": [1000, 1000], "bubbleDimensions": [20, 20],
        "fieldBlocks": {"b": {"fieldType": "QTYPE_MCQ4", "origin": [10, 10], "bubblesGap": 30, "labelsGap": 30,
                              "fieldLabels": ["q1", "q2", "q3", "q4"]}},
        "customLabels": {"both": ["q1", "q2"]}
    })"));
}

// A strip's index is its position in this walk over blocks and then bubble groups, so strips 0 to
// 3 are q1 to q4. Each group must hold at least one bubble, because the label comes from front().
std::vector<AnswerStrip> stripsOf(const Template& t)
{
    std::vector<AnswerStrip> strips;
    for (const auto& block : t.fieldBlocks)
        for (const auto& bubbles : block.bubbles) {
            // The values start empty and are filled in bubble order, so a marked position picks
            // its text directly: position 2 is "C".
            AnswerStrip strip{bubbles.front().fieldLabel, block.emptyValue, {}};
            for (const auto& bubble : bubbles)
                strip.values.push_back(bubble.value);
            strips.push_back(strip);
        }
    return strips;
}

// The positions in marked must lie in 0 to 3, since the subscript below is unchecked. All four
// bubbles get the same confidence, which is therefore also the strip's lowest.
StripMarks marks(int index, std::vector<int> marked, double confidence = 0.99)
{
    StripMarks strip{index, std::vector<BubbleMark>(4, BubbleMark{false, confidence})};
    for (int i : marked)
        strip.verdicts[i].marked = true;
    return strip;
}

} // namespace

TEST(AssembleAnswersTest, ReadsMarksIntoAnswersAndTexts)
{
    const Template t = fourQuestions();
    const OmrResult result =
        assembleAnswers(stripsOf(t), {marks(0, {0}), marks(1, {}), marks(2, {2}), marks(3, {0, 3})}, t);

    ASSERT_EQ(result.decisions.size(), 4u);
    EXPECT_EQ(result.decisions[2].marked, (std::vector<int>{2}));
    EXPECT_EQ(result.decisions[3].marked, (std::vector<int>{0, 3}));
    EXPECT_EQ(*result.responses.find("q1"), "A");
    EXPECT_EQ(*result.responses.find("q2"), "");
    EXPECT_EQ(*result.responses.find("q3"), "C");
    EXPECT_EQ(*result.responses.find("q4"), "AD");
    // Only q4 has two marks; one such question sets the flag for the whole result.
    EXPECT_TRUE(result.multiMarked);
    EXPECT_EQ(result.rotation, 0);
    EXPECT_FALSE(result.alignmentReport.has_value());

    // The custom label comes first with its fields joined, then the remaining fields.
    std::vector<std::pair<std::string, std::string>> concatenated(result.concatenatedResponses.begin(),
                                                                  result.concatenatedResponses.end());
    // With q1 "A" and q2 "", the joined text is just "A", without separator or filler, and neither
    // field appears again by itself. Comparing as a vector checks the order too.
    EXPECT_EQ(concatenated,
              (std::vector<std::pair<std::string, std::string>>{{"both", "A"}, {"q3", "C"}, {"q4", "AD"}}));
}

TEST(AssembleAnswersTest, SingleMarksLeaveMultiMarkedOff)
{
    const Template t = fourQuestions();
    const OmrResult result =
        assembleAnswers(stripsOf(t), {marks(0, {1}), marks(1, {}), marks(2, {}), marks(3, {3})}, t);
    // Marks on two different questions do not count as multiple; the flag is about marks within
    // one strip.
    EXPECT_FALSE(result.multiMarked);
}

TEST(AssembleAnswersTest, StripConfidenceIsTheLowestRoundedTiesToEven)
{
    struct Case
    {
        const char* name;
        std::vector<double> confidences;
        double expected;
    };
    // Results keep three decimals. 0.0625 and 0.1875 are exact in binary, so they are true ties:
    // 62.5 thousandths goes to 62 and 187.5 to 188, where rounding half up would give 63 for the
    // first.
    const Case cases[] = {
        {"lowest of two", {0.98765, 0.9995, 1.0, 1.0}, 0.988},
        {"half-way goes down to even", {0.0625, 1, 1, 1}, 0.062},
        {"half-way goes up to even", {0.1875, 1, 1, 1}, 0.188},
        {"above one is capped by the start", {1.5, 1.5, 1.5, 1.5}, 1.0},
    };
    const Template t = fourQuestions();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StripMarks> verdicts = {marks(0, {}), marks(1, {}), marks(2, {}), marks(3, {})};
        for (int i = 0; i < 4; ++i)
            verdicts[0].verdicts[i].confidence = c.confidences[i];
        const OmrResult result = assembleAnswers(stripsOf(t), verdicts, t);
        EXPECT_DOUBLE_EQ(result.decisions[0].confidence.value, c.expected);
        EXPECT_DOUBLE_EQ(result.confidences.find("q1")->value, c.expected);
    }
    // Rounding must let non-finite values through unchanged rather than turn them into a plausible
    // number.
    EXPECT_TRUE(std::isnan(roundConfidence(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isinf(roundConfidence(std::numeric_limits<double>::infinity())));
}

TEST(AssembleAnswersTest, RefusesVerdictsThatDoNotFitTheStrips)
{
    const Template t = fourQuestions();
    struct Case
    {
        const char* name;
        std::vector<StripMarks> verdicts;
        // A std::string makes the comparison with what() compare text instead of pointers.
        std::string message;
    };
    StripMarks shortStrip = marks(1, {});
    shortStrip.verdicts.pop_back();
    // The second case has the right count but swaps strips 1 and 2, so the first mismatch is at
    // position 1, where strip 2 is found.
    const Case cases[] = {
        {"fewer strips", {marks(0, {}), marks(1, {})}, "A verdict is required for every strip: got 2, expected 4."},
        {"out of order",
         {marks(0, {}), marks(2, {}), marks(1, {}), marks(3, {})},
         "Verdict/layout order mismatch at strip 1: got strip 2."},
        {"short strip",
         {marks(0, {}), shortStrip, marks(2, {}), marks(3, {})},
         "Strip 1 has 3 verdicts for 4 bubbles."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            assembleAnswers(stripsOf(t), c.verdicts, t);
            // Reached only if no exception was thrown, so a silent acceptance fails the case.
            ADD_FAILURE() << "accepted";
        } catch (const StateError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(AssembleAnswersTest, ScanResultCopiesTheEngineOutput)
{
    const Template t = fourQuestions();
    OmrProcessOutput output{
        assembleAnswers(stripsOf(t), {marks(0, {2}), marks(1, {}), marks(2, {}), marks(3, {0, 1}, 0.5)}, t)
            .withPreprocessing(AlignmentReport{900, 800, 120, 95, 90}, 90),
        {7, 8}};
    const OmrScanResult scan = OmrScanResult::fromOutput(output, std::chrono::microseconds(1234));
    EXPECT_EQ(*scan.answers.find("q1"), (std::vector<int>{2}));
    EXPECT_EQ(*scan.answers.find("q4"), (std::vector<int>{0, 1}));
    // The 0.5 given to strip 3 is exact in three decimals, so rounding leaves it alone.
    EXPECT_DOUBLE_EQ(*scan.confidences.find("q4"), 0.5);
    EXPECT_TRUE(scan.multiMarked);
    EXPECT_EQ(scan.rotation, 90);
    // The report's numbers all differ, so a swapped field would show up in this text.
    EXPECT_EQ(scan.alignmentReport->toString(), "inliers 95/120 good (800 matches, 900 keypoints), rotation 90 deg");
    EXPECT_EQ(scan.alignedPng, (std::vector<std::uint8_t>{7, 8}));
    EXPECT_EQ(scan.engineTime.count(), 1234);
}
