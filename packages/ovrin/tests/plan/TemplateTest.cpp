/*
 * Checks how Template::fromJson turns JSON into bubbles in page pixels, and which message it gives
 * for input it refuses. Most tests start from minimalTemplate, change one part of it and parse
 * again; formatMessage turns the outcome into a string, so that accepted and refused cases fit in
 * one table. The rest cover the three ways to place bubbles (grid, rectangles, points), the split
 * of fields by custom labels, and the natural order of labels.
 */
#include <ovrin/Template.h>

#include <ovrin/Errors.h>

#include <gtest/gtest.h>

using ovrin::Template;
using Json = nlohmann::ordered_json;

namespace {

// The block spans 180 by 70 from (100, 200), well inside the page. Other tests count on these
// numbers, on the block's name q and on its labels q1 and q2, so a change here alters their
// expected messages.
Json minimalTemplate()
{
    return Json::parse(R"({
        "pageDimensions": [1000, 800],
        "bubbleDimensions": [30, 30],
        "fieldBlocks": {
            "q": {"fieldType": "QTYPE_MCQ4", "origin": [100, 200], "bubblesGap": 50, "labelsGap": 40,
                  "fieldLabels": ["q1", "q2"]}
        }
    })");
}

// Only ovrin::Error is caught, so an exception of another kind, such as one from the JSON library,
// escapes and fails the test instead of passing as a message.
std::string formatMessage(const Json& json)
{
    try {
        Template::fromJson(json);
    } catch (const ovrin::Error& e) {
        return e.what();
    }
    return "(accepted)";
}

} // namespace

TEST(TemplateTest, ParsesAGridBlockFromAFieldType)
{
    const Template t = Template::fromJson(minimalTemplate());
    EXPECT_EQ(t.pageDimensions, (std::array<int, 2>{1000, 800}));
    EXPECT_TRUE(t.preProcessors.empty());
    EXPECT_TRUE(t.customLabels.empty());
    ASSERT_EQ(t.fieldBlocks.size(), 1u);
    const auto& block = t.fieldBlocks[0];
    EXPECT_EQ(block.emptyValue, "");
    // From the first bubble's left edge to the last one's right edge: 3 gaps of 50 plus a bubble
    // of 30 is 180. Down the two labels, 1 gap of 40 plus 30 is 70.
    EXPECT_EQ(block.dimensions, (std::array<int, 2>{180, 70}));
    ASSERT_EQ(block.bubbles.size(), 2u);
    const int xs[] = {100, 150, 200, 250};
    const char* values[] = {"A", "B", "C", "D"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The two nullopt values are the bubble's own width and height, which a grid block leaves
        // unset.
        EXPECT_EQ(block.bubbles[0][i], (ovrin::Bubble{xs[i], 200, "q1", values[i], std::nullopt, std::nullopt}));
        EXPECT_EQ(block.bubbles[1][i].x, xs[i]);
        // The second label lies one labelsGap lower: 200 + 40.
        EXPECT_EQ(block.bubbles[1][i].y, 240);
    }
    // Without custom labels, every field counts as non-custom.
    EXPECT_EQ(t.nonCustomLabels, (std::vector<std::string>{"q1", "q2"}));
}

TEST(TemplateTest, BlockKeysOverrideTheFieldTypeAndKeepBlockOrder)
{
    Json json = minimalTemplate();
    // Key order, not alphabetical order, decides the block order.
    json["fieldBlocks"] = Json::parse(R"({
        "zeta": {"fieldType": "QTYPE_INT", "direction": "horizontal", "origin": [10, 10], "bubblesGap": 20,
                 "labelsGap": 40, "fieldLabels": ["n1"]},
        "alpha": {"bubbleValues": ["x", "y"], "origin": [10.5, 300], "bubblesGap": 10, "labelsGap": 10,
                  "fieldLabels": ["a1"], "emptyValue": "-"}
    })");
    const Template t = Template::fromJson(json);
    ASSERT_EQ(t.fieldBlocks.size(), 2u);
    // zeta comes first although alpha sorts before it. The template type is ordered_json because a
    // plain nlohmann::json object would sort its keys and lose this order.
    const auto& digits = t.fieldBlocks[0];
    EXPECT_EQ(digits.name, "zeta");
    ASSERT_EQ(digits.bubbles[0].size(), 10u);
    EXPECT_EQ(digits.bubbles[0][9].value, "9");
    // Horizontal digits step along x by bubblesGap, so the tenth is at 190 while y stays at 10.
    EXPECT_EQ(digits.bubbles[0][9].x, 10 + 9 * 20);
    EXPECT_EQ(digits.bubbles[0][9].y, 10);
    const auto& custom = t.fieldBlocks[1];
    EXPECT_EQ(custom.name, "alpha");
    EXPECT_EQ(custom.emptyValue, "-");
    // The origin keeps its fraction; rounding is applied to the bubbles.
    EXPECT_EQ(custom.origin, (std::array<double, 2>{10.5, 300}));
    // Vertical by default; 10.5 rounds away from zero.
    EXPECT_EQ(custom.bubbles[0][0].x, 11);
    // The second value is one bubblesGap down: 300 + 10.
    EXPECT_EQ(custom.bubbles[0][1].y, 310);
}

TEST(TemplateTest, RectangleAndPositionFormsTakeTheirOwnGeometry)
{
    Json json = minimalTemplate();
    json["fieldBlocks"] = Json::parse(R"({
        "rects": {"bubbleValues": ["A", "B"], "fieldLabels": ["r"],
                  "innerBubbleRects": [[10, 10, 20, 20], [40, 12, 22, 18]]},
        "points": {"bubbleValues": ["1", "2"], "fieldLabels": ["p"], "bubbleDimensions": [8, 6],
                   "bubblePositions": [[10.6, 20.2], [50, 30]]}
    })");
    const Template t = Template::fromJson(json);
    const auto& rects = t.fieldBlocks[0];
    // These blocks give no origin: it comes from the left and top edges of the rectangles.
    EXPECT_EQ(rects.origin, (std::array<double, 2>{10, 10}));
    // The box round both rectangles: the right edges are 30 and 62, so the width is 62 - 10 = 52;
    // both bottom edges are at 30, so the height is 30 - 10 = 20.
    EXPECT_EQ(rects.dimensions, (std::array<int, 2>{52, 20}));
    // Taken from the first rectangle, not from the template's 30 by 30; the second bubble carries
    // its own 22 by 18.
    EXPECT_EQ(rects.bubbleDimensions, (std::array<int, 2>{20, 20}));
    EXPECT_EQ(rects.bubbles[0][1], (ovrin::Bubble{40, 12, "r", "B", 22, 18}));
    const auto& points = t.fieldBlocks[1];
    // Points are rounded to the nearest pixel, 10.6 to 11 and 20.2 to 20, and the origin below
    // uses the rounded values.
    EXPECT_EQ(points.bubbles[0][0], (ovrin::Bubble{11, 20, "p", "1", std::nullopt, std::nullopt}));
    EXPECT_EQ(points.origin, (std::array<double, 2>{11, 20}));
    // The far bubble's edge less the origin, with the block's own 8 by 6 bubbles: 47 by 16.
    EXPECT_EQ(points.dimensions, (std::array<int, 2>{50 + 8 - 11, 30 + 6 - 20}));
}

TEST(TemplateTest, RefusesBlocksThatReachThePageEdge)
{
    struct Case
    {
        const char* name;
        int originX;
        int width;
        int pageWidth;
        bool accepted;
    };
    // A block 180 wide from x 100 ends at 280: a page 280 wide has its last column at 279.
    const Case cases[] = {
        {"right edge on the page width", 100, 180, 280, false},
        {"one pixel inside", 100, 180, 281, true},
        {"negative origin", -1, 180, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json json = minimalTemplate();
        json["pageDimensions"] = {c.pageWidth, 800};
        // The y origin stays at 200, where the block ends at 270 on a page 800 high, so the
        // horizontal numbers alone decide the outcome.
        json["fieldBlocks"]["q"]["origin"] = {c.originX, 200};
        const std::string message = formatMessage(json);
        if (c.accepted)
            EXPECT_EQ(message, "(accepted)");
        else
            EXPECT_EQ(message, "Overflowing field block 'q' with origin [" + std::to_string(c.originX)
                                   + ", 200] and dimensions [180, 70] in template with dimensions ["
                                   + std::to_string(c.pageWidth) + ", 800]");
    }
}

TEST(TemplateTest, ReportsFormatErrorsWithTheirMessages)
{
    struct Case
    {
        const char* name;
        // A JSON merge patch laid over minimalTemplate; message is the full text expected from
        // formatMessage.
        const char* patch;
        std::string message;
    };
    // Where a message lists offending names, the order matters: unknown fields and columns come
    // out sorted (q9, a0 is reported as [a0, q9]), while repeated labels are printed as the block
    // gives them. The two rectangle widths at the end of the geometry cases pin the limit: 0.4
    // rounds to 0 and is refused, 0.5 rounds to 1 and passes.
    const Case cases[] = {
        {"missing page size", R"({"pageDimensions": null})", "'<template>' is missing required key 'pageDimensions'"},
        {"page size of three", R"({"pageDimensions": [1, 2, 3]})",
         "'pageDimensions' of '<template>' must be a list of 2 numbers"},
        {"page size as strings", R"({"bubbleDimensions": ["1", "2"]})",
         "'bubbleDimensions' of '<template>' must contain only numbers"},
        {"empty value", R"({"emptyValue": 0})", "Template emptyValue must be a string"},
        {"output columns", R"({"outputColumns": "q1"})", "'outputColumns' of '<template>' must be a list"},
        {"output column types", R"({"outputColumns": [1]})",
         "'outputColumns' of '<template>' must contain only strings"},
        {"preprocessors", R"({"preProcessors": {}})", "Template preProcessors must be a list"},
        {"preprocessor without name", R"({"preProcessors": [{"options": {}}]})",
         R"(Each preProcessor must be an object with a 'name', got: {"options":{}})"},
        {"preprocessor options", R"({"preProcessors": [{"name": "X", "options": []}]})",
         "preProcessor 'X' options must be an object"},
        {"blocks", R"({"fieldBlocks": []})", "Template fieldBlocks must be an object"},
        {"block", R"({"fieldBlocks": {"b": 3}})", "Field block 'b' must be an object"},
        {"field type", R"({"fieldBlocks": {"q": {"fieldType": "QTYPE_X"}}})", "Unknown fieldType: 'QTYPE_X'"},
        {"direction", R"({"fieldBlocks": {"q": {"direction": "diagonal"}}})",
         "Field block 'q': direction must be 'vertical' or 'horizontal', got: diagonal"},
        {"gap", R"({"fieldBlocks": {"q": {"bubblesGap": "5"}}})",
         "Field block 'q': bubblesGap and labelsGap must be numbers"},
        {"missing origin", R"({"fieldBlocks": {"q": {"origin": null}}})", "'q' is missing required key 'origin'"},
        {"block empty value", R"({"fieldBlocks": {"q": {"emptyValue": 1}}})",
         "Field block 'q': emptyValue must be a string"},
        {"labels repeated", R"({"fieldBlocks": {"q": {"fieldLabels": ["q1", "q1"]}}})",
         "Given field string 'q1' has overlapping field(s) with other fields in 'Field Block Labels: q': [q1, q1]"},
        {"two blocks share a field", R"({"fieldBlocks": {"r": {"fieldType": "QTYPE_MCQ4", "origin": [100, 400],
            "bubblesGap": 50, "labelsGap": 40, "fieldLabels": ["q2", "q3"]}}})",
         "The field strings for field block 'r' overlap with other existing fields: [q2]"},
        {"position labels",
         R"({"fieldBlocks": {"p": {"bubbleValues": ["a"], "fieldLabels": ["x", "y"], "bubblePositions": [[1, 1]]}}})",
         "Field block 'p': bubblePositions requires exactly one fieldLabel"},
        {"position count",
         R"({"fieldBlocks": {"p": {"bubbleValues": ["a"], "fieldLabels": ["x"], "bubblePositions": [[1, 1], [2, 2]]}}})",
         "Field block 'p': bubblePositions must contain exactly one point per bubbleValue"},
        {"position strings",
         R"({"fieldBlocks": {"p": {"bubbleValues": ["a"], "fieldLabels": ["x"], "bubblePositions": [["1", "1"]]}}})",
         "Field block 'p': each bubblePositions entry must be an [x, y] number pair"},
        {"rect labels",
         R"({"fieldBlocks": {"p": {"bubbleValues": ["a"], "fieldLabels": [], "innerBubbleRects": [[1, 1, 5, 5]]}}})",
         "Field block 'p': innerBubbleRects requires exactly one fieldLabel"},
        {"rect count",
         R"({"fieldBlocks": {"p": {"bubbleValues": [], "fieldLabels": ["x"], "innerBubbleRects": [[1, 1, 5, 5]]}}})",
         "Field block 'p': innerBubbleRects must contain exactly one rectangle per bubbleValue"},
        {"rect arity",
         R"({"fieldBlocks": {"p": {"bubbleValues": ["a"], "fieldLabels": ["x"], "innerBubbleRects": [[1, 1, 5]]}}})",
         "Field block 'p': each innerBubbleRects entry must be an [x, y, width, height] number quadruple"},
        {"rect width 0.4 rounds to 0",
         R"({"fieldBlocks": {"p": {"bubbleValues": ["a"], "fieldLabels": ["x"], "innerBubbleRects": [[1, 1, 0.4, 5]]}}})",
         "Field block 'p': innerBubbleRects width and height must be positive"},
        {"rect width 0.5 rounds to 1",
         R"({"fieldBlocks": {"p": {"bubbleValues": ["a"], "fieldLabels": ["x"], "innerBubbleRects": [[1, 1, 0.5, 5]]}}})",
         "(accepted)"},
        {"custom labels", R"({"customLabels": []})", "Template customLabels must be an object"},
        {"custom label list", R"({"customLabels": {"all": "q1"}})",
         "Custom label 'all' must map to a list of field strings"},
        {"custom label unknown fields", R"({"customLabels": {"all": ["q9", "q1", "a0"]}})",
         "Missing field block label(s) in the given template for [a0, q9] from 'all'"},
        {"custom labels overlap", R"({"customLabels": {"a": ["q1"], "b": ["q2", "q1"]}})",
         "The field strings for custom label 'b' overlap with other existing custom labels: [q1]"},
        {"output column unknown", R"({"outputColumns": ["q2", "zz", "b"]})",
         "Some columns are missing in the field blocks for the given output columns: [b, zz]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, so patches do not pile up.
        Json json = minimalTemplate();
        // A merge patch goes into objects key by key, removes a key whose value is null, and
        // replaces lists and plain values whole. So {"q": {"origin": null}} takes away the origin
        // of q and keeps its other keys, whereas a new block p is added beside q, which stays
        // valid.
        json.merge_patch(Json::parse(c.patch));
        EXPECT_EQ(formatMessage(json), c.message);
    }
}

TEST(TemplateTest, RefusesRangeSyntaxAsUnsupported)
{
    Json json = minimalTemplate();
    json["fieldBlocks"]["q"]["fieldLabels"] = {"q1..q5"};
    // A range such as q1..q5 must raise its own error type, so that callers can tell an
    // unsupported feature from a malformed template.
    EXPECT_THROW(Template::fromJson(json), ovrin::UnsupportedOperationError);
    // parseFields is also called directly, since the refusal must hold for any list of field
    // strings and not just for block labels.
    EXPECT_THROW(ovrin::parseFields("Output Columns", {"a..b"}), ovrin::UnsupportedOperationError);
}

TEST(TemplateTest, CustomLabelsSplitTheFields)
{
    Json json = minimalTemplate();
    json["fieldBlocks"]["q"]["fieldLabels"] = {"q1", "q2", "q3"};
    // The nested braces become the object {"pair": ["q3", "q1"]}: a list whose entries are all
    // pairs that start with a string is read as an object.
    json["customLabels"] = {{"pair", {"q3", "q1"}}};
    const Template t = Template::fromJson(json);
    ASSERT_EQ(t.customLabels.size(), 1u);
    // The label keeps the order it was given, q3 before q1, and does not fall back to block order.
    EXPECT_EQ(t.customLabels[0].second, (std::vector<std::string>{"q3", "q1"}));
    // What no custom label claims is left over, here q2 alone.
    EXPECT_EQ(t.nonCustomLabels, (std::vector<std::string>{"q2"}));
}

// Digits inside a label compare as numbers: q2 comes before q10, where plain text order would put
// q10 first. In the last row 6 sorts before 7, while x007 and x7 tie, so the sort has to be stable
// to keep them as they came.
TEST(TemplateTest, OrdersLabelsNaturally)
{
    struct Case
    {
        std::vector<std::string> input;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"q10", "q2", "a", "q2b"}, {"a", "q2", "q2b", "q10"}},
        {{"b", "10", "2", "a1"}, {"10", "2", "a1", "b"}}, // all-digit labels key on their own text
        {{"x007", "x7", "x06"}, {"x06", "x007", "x7"}},   // equal numbers keep input order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input[0]);
        EXPECT_EQ(ovrin::naturalOrder(c.input), c.expected);
    }
}
