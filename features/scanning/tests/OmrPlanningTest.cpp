/*
 * Checks the planning functions that need neither image files nor a running engine. QR text goes
 * through ScanQrData::parse and then resolveFor, which applies the rules of the survey type. A
 * template structure goes through buildOmrTemplatePlan, which yields JSON for the engine and
 * bindings from answers to bubbles; buildDetectionAnswers later uses those bindings to turn marked
 * bubble numbers back into answers. Plan, bindings and answers have to belong to the same page.
 */
#include "features/scanning/ScannerErrors.h"
#include "features/scanning/domain/OmrPlanning.h"

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::scanning;

namespace {

// Lower case, while the accepted row below supplies upper case, so a match shows that the copy
// identity is normalised.
const QString kCopy = QStringLiteral("6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6b");

// Takes the question before the coordinates and the page index last, unlike the field order of the
// struct. The page index counts from 0, whereas the plan functions take page numbers from 1.
AnswerInStructure answer(QString uid, int question, double x1, double y1, double x2, double y2,
                         QuestionType type = QuestionType::multiNumeric, int pageIndex = 0)
{
    return {std::move(uid), pageIndex, question, {{x1, y1}, {x2, y2}}, type};
}

} // namespace

// Parsing never refuses a text here; faults surface in resolveFor. The template uid has to survive
// a bad page or copy identity, since the template it names carries the survey type that resolveFor
// needs.
TEST(ScanQrDataTest, ParseAndResolve)
{
    const struct
    {
        const char* text;
        // The same gap is judged by type: without p a standard survey means page 1, but a linked
        // one is refused. A cId that is present but null still counts as a copy identity on a
        // standard template.
        SurveyType type;
        const char* errorClass; // "" for Ok
        const char* details;
        // Read only for rows that resolve; the refused rows carry fillers. A page must be a JSON
        // integer of at least 1, so 0, "2" and 1.0 are refused.
        int page;
        bool hasCopy;
    } cases[] = {
        {R"({"tU":"AB12","jU":"legacy","p":2})", SurveyType::standard, "", "", 2, false},
        {R"({"tU":"AB12","jU":"legacy"})", SurveyType::standard, "", "", 1, false},
        {R"({"tU":"AB12","cId":null,"p":1})", SurveyType::standard, "ScanDoesNotMatchTemplateError",
         "A standard template cannot accept a QR copy identity", 0, false},
        {R"({"tU":"AB12","p":0})", SurveyType::standard, "QrCodeUnreadableError", "Invalid QR page number", 0, false},
        {R"({"tU":"AB12","p":"2"})", SurveyType::standard, "QrCodeUnreadableError", "Invalid QR page number", 0, false},
        {R"({"tU":"AB12","p":1.0})", SurveyType::standard, "QrCodeUnreadableError", "Invalid QR page number", 0, false},
        {R"({"tU":"AB12","cId":"6F1C2A8E-3B4D-4E5F-9A0B-1C2D3E4F5A6B","p":3})", SurveyType::linkedPages, "", "", 3,
         true},
        {R"({"tU":"AB12","cId":"00000000-0000-0000-0000-000000000000","p":3})", SurveyType::linkedPages,
         "InvalidLinkedSurveyQrError", "Missing or invalid QR cId", 0, false},
        {R"({"tU":"AB12","cId":"6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6","p":3})", SurveyType::linkedPages,
         "InvalidLinkedSurveyQrError", "Missing or invalid QR cId", 0, false},
        {R"({"tU":"AB12","cId":"6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6b"})", SurveyType::linkedPages,
         "InvalidLinkedSurveyQrError", "Missing or invalid QR p", 0, false},
    };
    for (const auto& c : cases) {
        const auto data = ScanQrData::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(data.templateShortUid, QStringLiteral("AB12")) << c.text;
        const auto resolved = data.resolveFor(c.type);
        if (!*c.errorClass) {
            ASSERT_TRUE(resolved) << c.text;
            EXPECT_EQ(resolved->pageNumber, c.page) << c.text;
            EXPECT_EQ(resolved->copyUid.has_value(), c.hasCopy) << c.text;
            if (c.hasCopy) {
                EXPECT_EQ(resolved->copyUid->value(), kCopy);
            }
        } else {
            ASSERT_FALSE(resolved) << c.text;
            EXPECT_EQ(resolved.error()->className(), QString::fromUtf8(c.errorClass)) << c.text;
            EXPECT_EQ(resolved.error()->details(), QString::fromUtf8(c.details)) << c.text;
        }
    }
    // Text that is no JSON, an array, a uid of the wrong type and a bare JSON string each give
    // empty data instead of an exception.
    for (const char* bad : {"not json", "[1,2]", R"({"tU":5})", R"("AB12")"}) {
        const auto data = ScanQrData::parse(QString::fromUtf8(bad));
        EXPECT_FALSE(data.templateShortUid) << bad;
        EXPECT_FALSE(data.hasPage || data.hasCopyId) << bad;
    }
}

TEST(OmrPlanTest, GoldenPlan)
{
    // Listed out of order on purpose: b stands before a although it lies further right, and tie2
    // before tie1. The last answer is on the second page and must not reach this plan.
    TemplateStructure structure{"AB12",
                                SurveyType::standard,
                                {answer("b", 1, 300, 100, 340, 140), answer("a", 1, 200, 100, 240, 140),
                                 answer("open", 0, 100, 500, 2000, 700, QuestionType::text),
                                 answer("edge", 0, 2400.2, 3400.5, 2480.4, 3460.4),
                                 answer("tie2", 2, 10.4, 20.4, 30, 40), answer("tie1", 2, 10.2, 20.2, 30, 40),
                                 answer("other", 1, 0, 0, 10, 10, QuestionType::multiNumeric, 1)}};
    // The second argument is the page height and the last one the width; the plan states them the
    // other way round, as [2480, 3508].
    const auto plan = buildOmrTemplatePlan(structure, 3508, 1, 2480);
    // Position and size are rounded separately: edge has y 3400.5 to 3401 and height 59.9 to 60.
    // Its x would be 2400, but 2400 + 80 touches the width 2480, so it moves to 2399. The bubble
    // size equals the mean of the five rects: widths 80 + 40 + 40 + 20 + 20 give 200 / 5 = 40,
    // heights 180 / 5 = 36. The text answer takes no part.
    const auto expected = nlohmann::ordered_json::parse(R"({
        "pageDimensions": [2480, 3508],
        "bubbleDimensions": [40, 36],
        "preProcessors": [{"name": "FeatureBasedAlignment", "options": {"goodMatchPercent": 0.15}},
                          {"name": "NormalizeBackground", "options": {}}],
        "fieldBlocks": {
            "q0": {"fieldLabels": ["q0"], "bubbleValues": ["0"], "innerBubbleRects": [[2399, 3401, 80, 60]]},
            "q1": {"fieldLabels": ["q1"], "bubbleValues": ["0", "1"], "innerBubbleRects": [[200, 100, 40, 40], [300, 100, 40, 40]]},
            "q2": {"fieldLabels": ["q2"], "bubbleValues": ["0", "1"], "innerBubbleRects": [[10, 20, 20, 20], [10, 20, 20, 20]]}
        },
        "outputColumns": ["q0", "q1", "q2"]
    })");
    // Comparing the dumped text also fixes the order of the keys, which is why both sides need
    // ordered JSON.
    EXPECT_EQ(plan.json.dump(), expected.dump());
    // Seven answers less the one on the second page; the text answer keeps a binding, though an
    // empty one.
    ASSERT_EQ(plan.bindings.size(), 6);
    // Bindings follow the order of the answers, not of the bubbles. Both ties round to the same
    // rect, yet tie1 with x 10.2 gets bubble 0 and tie2 with 10.4 gets bubble 1, so rounded
    // positions cannot decide the order.
    const struct
    {
        int index;
        const char* label;
        int bubble;
    } bindings[] = {{0, "q1", 1}, {1, "q1", 0}, {2, nullptr, -1}, {3, "q0", 0}, {4, "q2", 1}, {5, "q2", 0}};
    for (const auto& b : bindings) {
        const auto& got = plan.bindings[b.index];
        EXPECT_EQ(got.answerIndex, b.index);
        EXPECT_EQ(got.fieldLabel, b.label ? std::optional(QString::fromUtf8(b.label)) : std::nullopt);
        EXPECT_EQ(got.bubbleIndex, b.bubble >= 0 ? std::optional(b.bubble) : std::nullopt);
    }

    // The engine's result lists the marked bubbles for each label. An empty list means nothing was
    // marked; a missing label is an error, as the erase below shows.
    std::map<std::string, std::vector<int>> engine{{"q0", {}}, {"q1", {1}}, {"q2", {0, 1}}};
    const auto detected = buildDetectionAnswers(plan, answersForPage(structure, 1), engine);
    ASSERT_EQ(detected.size(), 6);
    EXPECT_EQ(detected[0].isMark, true); // "b" is bubble 1 of q1
    EXPECT_EQ(detected[1].isMark, false);
    EXPECT_EQ(detected[2].type, AnswerOnScanType::open);
    // An open answer has no mark state at all, which differs from an unmarked option.
    EXPECT_EQ(detected[2].isMark, std::nullopt);
    EXPECT_EQ(detected[3].isMark, false);
    EXPECT_EQ(detected[1].box, structure.answers[1].box);
    engine.erase("q2");
    EXPECT_THROW(buildDetectionAnswers(plan, answersForPage(structure, 1), engine), UnexpectedError);
    // Six bindings of page 1 meet the single answer of page 2.
    EXPECT_THROW(buildDetectionAnswers(plan, answersForPage(structure, 2), engine), UnexpectedError);
}

TEST(OmrPlanTest, OpenOnlyPageAndLimits)
{
    TemplateStructure open{"AB12", SurveyType::standard, {answer("o", 0, 10, 10, 500, 200, QuestionType::text)}};
    const auto plan = buildOmrTemplatePlan(open, 3508, 1, 2480);
    EXPECT_TRUE(plan.json["fieldBlocks"].empty());
    // With no bubble to measure, the size becomes 1 by 1 rather than zero.
    EXPECT_EQ(plan.json["bubbleDimensions"].dump(), "[1,1]");
    // An empty engine result is enough here, because the only binding has no label to look up.
    EXPECT_EQ(buildDetectionAnswers(plan, open.answers, {}).at(0).type, AnswerOnScanType::open);

    TemplateStructure wide{"AB12", SurveyType::standard, {}};
    for (int i = 0; i < 63; ++i)
        wide.answers.append(answer(QString::number(i), 7, 10.0 * i, 10, 10.0 * i + 8, 18));
    // Caught by hand rather than with EXPECT_THROW because the message is checked as well.
    try {
        buildOmrTemplatePlan(wide, 3508, 1, 2480);
        FAIL() << "63 options accepted";
    } catch (const UnexpectedError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Question 7 has 63 options; ovrin bubble values support at most 62"));
    }
    wide.answers.removeLast();
    const auto sixtyTwo = buildOmrTemplatePlan(wide, 3508, 1, 2480);
    // Sixty-two options are still accepted; the values start at "0" and the last, index 61, is
    // "z".
    EXPECT_EQ(sixtyTwo.json["fieldBlocks"]["q7"]["bubbleValues"][61], "z");
    // The 62 answers are all on page 1. A page without any answers is refused, unlike the page
    // above that has only an open one.
    EXPECT_THROW(buildOmrTemplatePlan(wide, 3508, 2, 2480), UnexpectedError);
    EXPECT_EQ(roundHalfAwayFromZero(2.5), 3);
    // Halves must move away from zero on the negative side too; adding 0.5 and rounding down would
    // give -2.
    EXPECT_EQ(roundHalfAwayFromZero(-2.5), -3);
}
