/*
 * Turns the JSON of one field block into a `FieldBlock` with a position for every bubble.
 * `prefillBlock` comes first, since the builders demand keys that it may have to supply.
 * `buildFieldBlock` then picks the rectangle, position or grid form by the keys present, and
 * `checkBlockBounds` compares the finished extent with the page. Bubbles are stored in strips, one
 * for each field label, in the order of the bubble values. Input that breaks the format ends in a
 * `FormatError`, and the first problem in reading order decides its message.
 */
#include "plan/FieldBlockBuilder.h"

#include <ovrin/Errors.h>

#include <algorithm>
#include <cmath>

namespace ovrin::plan {

namespace {

// One preset: `values` and `direction` fill the block keys `bubbleValues` and `direction` when
// `name` is its field type.
struct FieldType
{
    const char* name;
    std::vector<std::string> values;
    const char* direction;
};

const std::vector<FieldType>& fieldTypes()
{
    // Built once, on first use. The order of the values is the order of the bubbles on the page,
    // which is why QTYPE_INT_FROM_1 ends with "0" and the RTL rows run backwards.
    static const std::vector<FieldType> types = {
        {"QTYPE_INT", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, "vertical"},
        {"QTYPE_INT_FROM_1", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}, "vertical"},
        {"QTYPE_MCQ4", {"A", "B", "C", "D"}, "horizontal"},
        {"QTYPE_MCQ5", {"A", "B", "C", "D", "E"}, "horizontal"},
        {"QTYPE_MCQ4_RTL", {"D", "C", "B", "A"}, "horizontal"},
        {"QTYPE_MCQ5_RTL", {"E", "D", "C", "B", "A"}, "horizontal"},
    };
    return types;
}

std::string blockError(const std::string& name, const std::string& text)
{
    return "Field block '" + name + "': " + text;
}

// Strings come out without the quotes `dump` would add; other values appear as JSON text.
std::string plainText(const Json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The match is exact, so "Vertical" is refused. Two of the builders call this only for that check.
bool readVertical(const std::string& name, const Json& block)
{
    const Json& direction = requiredValue(block, "direction", name);
    if (direction == "vertical")
        return true;
    if (direction == "horizontal")
        return false;
    throw FormatError(blockError(name, "direction must be 'vertical' or 'horizontal', got: " + plainText(direction)));
}

// An empty string is accepted, while null counts as a missing key.
std::string readEmptyValue(const std::string& name, const Json& block)
{
    const Json& value = requiredValue(block, "emptyValue", name);
    if (!value.is_string())
        throw FormatError(blockError(name, "emptyValue must be a string"));
    return value.get<std::string>();
}

// `parseFields` also refuses repeated labels and the ".." syntax.
std::vector<std::string> readLabels(const std::string& name, const Json& block)
{
    return parseFields("Field Block Labels: " + name, stringList(block, "fieldLabels", name));
}

// The distance from one bubble's or field's start to the next one's start, not the space left
// between them.
double readGap(const std::string& name, const Json& block, const char* key)
{
    const Json& value = requiredValue(block, key, name);
    if (!value.is_number())
        throw FormatError(blockError(name, "bubblesGap and labelsGap must be numbers"));
    return value.get<double>();
}

// Entries of a position or rectangle list: `arity` numbers each, rounded halves away from zero.
std::vector<std::vector<int>> readRoundedEntries(const std::string& name, const Json& block, const char* key,
                                                 std::size_t count, std::size_t arity, const std::string& countError,
                                                 const std::string& entryError)
{
    const Json& list = requiredValue(block, key, name);
    if (!list.is_array())
        throw FormatError("'" + std::string(key) + "' of '" + name + "' must be a list");
    // Entries are later matched with the bubble values by index, so the two counts must agree.
    if (list.size() != count)
        throw FormatError(blockError(name, countError));
    std::vector<std::vector<int>> entries;
    for (const Json& entry : list) {
        if (!entry.is_array() || entry.size() != arity
            || !std::all_of(entry.begin(), entry.end(), [](const Json& v) { return v.is_number(); }))
            throw FormatError(blockError(name, entryError));
        std::vector<int> numbers;
        // Rounding comes before the cut to `int`: 2.5 gives 3 and -2.5 gives -3, where cutting
        // alone would give 2 and -2.
        for (const Json& v : entry)
            numbers.push_back(truncateToInt(std::round(v.get<double>())));
        entries.push_back(std::move(numbers));
    }
    // With no bubble values an empty list passes the count check. It has to stop here because
    // `setExtent` reads the first entry.
    if (entries.empty())
        throw FormatError(blockError(name, "a block needs at least one bubble"));
    return entries;
}

// Lays out one strip per label from a start point and two steps: `bubblesGap` within a strip and
// `labelsGap` between strips.
FieldBlock buildGrid(const std::string& name, const Json& block)
{
    FieldBlock result;
    result.name = name;
    result.origin = numberPair(block, "origin", name);
    const auto values = stringList(block, "bubbleValues", name);
    const bool vertical = readVertical(name, block);
    const double bubblesGap = readGap(name, block, "bubblesGap");
    const double labelsGap = readGap(name, block, "labelsGap");
    result.bubbleDimensions = truncatedPair(block, "bubbleDimensions", name);
    result.emptyValue = readEmptyValue(name, block);
    result.fieldLabels = readLabels(name, block);

    // Vertical blocks run their bubbles down the y axis and their fields across x.
    const int bubbleAxis = vertical ? 1 : 0;
    const int fieldAxis = 1 - bubbleAxis;
    // As doubles, the counts can go below zero: `n - 1` is -1 for an empty list, where an unsigned
    // size would wrap around.
    const auto n = static_cast<double>(values.size());
    const auto m = static_cast<double>(result.fieldLabels.size());
    // Between n bubbles lie n - 1 steps, and the last bubble adds its own size: 4 values with a
    // gap of 30 and a bubble length of 20 give 30 * 3 + 20 = 110.
    const int bubbleLength = truncateToInt(bubblesGap * (n - 1) + result.bubbleDimensions[bubbleAxis]);
    const int fieldLength = truncateToInt(labelsGap * (m - 1) + result.bubbleDimensions[fieldAxis]);
    result.dimensions =
        vertical ? std::array<int, 2>{fieldLength, bubbleLength} : std::array<int, 2>{bubbleLength, fieldLength};

    // `start` moves along the field axis once per label, and `position` restarts from it for each
    // strip.
    std::array<double, 2> start = result.origin;
    for (const std::string& label : result.fieldLabels) {
        std::array<double, 2> position = start;
        std::vector<Bubble> strip;
        for (const std::string& value : values) {
            // Only the stored copy is rounded, so fractions do not pile up. From 10 with a gap of
            // 10.4 the bubbles land on 10, 20, 31 and 41; rounding the gap first would put the
            // last on 40.
            strip.push_back({truncateToInt(std::round(position[0])), truncateToInt(std::round(position[1])), label,
                             value, std::nullopt, std::nullopt});
            position[bubbleAxis] += bubblesGap;
        }
        result.bubbles.push_back(std::move(strip));
        start[fieldAxis] += labelsGap;
    }
    return result;
}

// Sets the smallest box around all bubbles. Both lists must have the same length and at least one
// entry.
void setExtent(FieldBlock& result, const std::vector<std::vector<int>>& corners,
               const std::vector<std::array<int, 2>>& sizes)
{
    int minX = corners[0][0], minY = corners[0][1];
    int maxRight = corners[0][0] + sizes[0][0], maxBottom = corners[0][1] + sizes[0][1];
    // Corners (10, 20) and (30, 12) with sizes 5 x 5 and 8 x 8 give the origin (10, 12), the far
    // edges 38 and 25, and so the dimensions 28 x 13.
    for (std::size_t i = 1; i < corners.size(); ++i) {
        minX = std::min(minX, corners[i][0]);
        minY = std::min(minY, corners[i][1]);
        maxRight = std::max(maxRight, corners[i][0] + sizes[i][0]);
        maxBottom = std::max(maxBottom, corners[i][1] + sizes[i][1]);
    }
    result.origin = {static_cast<double>(minX), static_cast<double>(minY)};
    result.dimensions = {maxRight - minX, maxBottom - minY};
}

// Each bubble has its own point here, so the origin and dimensions follow from the points;
// `origin` and the gaps in the JSON are not read.
FieldBlock buildPositions(const std::string& name, const Json& block)
{
    FieldBlock result;
    result.name = name;
    const auto values = stringList(block, "bubbleValues", name);
    result.bubbleDimensions = truncatedPair(block, "bubbleDimensions", name);
    result.emptyValue = readEmptyValue(name, block);
    result.fieldLabels = readLabels(name, block);
    if (result.fieldLabels.size() != 1)
        throw FormatError(blockError(name, "bubblePositions requires exactly one fieldLabel"));
    const auto points = readRoundedEntries(name, block, "bubblePositions", values.size(), 2,
                                           "bubblePositions must contain exactly one point per bubbleValue",
                                           "each bubblePositions entry must be an [x, y] number pair");
    // The result is dropped: direction has no effect on given points, but a wrong value is still
    // refused.
    readVertical(name, block);

    // With one size for all bubbles, the largest corner gives the far edge.
    setExtent(result, points, std::vector<std::array<int, 2>>(points.size(), result.bubbleDimensions));
    std::vector<Bubble> strip;
    for (std::size_t i = 0; i < points.size(); ++i)
        strip.push_back({points[i][0], points[i][1], result.fieldLabels[0], values[i], std::nullopt, std::nullopt});
    result.bubbles.push_back(std::move(strip));
    return result;
}

FieldBlock buildRectangles(const std::string& name, const Json& block)
{
    FieldBlock result;
    result.name = name;
    const auto values = stringList(block, "bubbleValues", name);
    result.emptyValue = readEmptyValue(name, block);
    result.fieldLabels = readLabels(name, block);
    if (result.fieldLabels.size() != 1)
        throw FormatError(blockError(name, "innerBubbleRects requires exactly one fieldLabel"));
    const auto rects =
        readRoundedEntries(name, block, "innerBubbleRects", values.size(), 4,
                           "innerBubbleRects must contain exactly one rectangle per bubbleValue",
                           "each innerBubbleRects entry must be an [x, y, width, height] number quadruple");
    std::vector<std::array<int, 2>> sizes;
    for (const auto& rect : rects) {
        // The sizes are already rounded, so a width of 0.4 has become 0 and is refused, while 0.5
        // has become 1 and passes.
        if (rect[2] < 1 || rect[3] < 1)
            throw FormatError(blockError(name, "innerBubbleRects width and height must be positive"));
        sizes.push_back({rect[2], rect[3]});
    }
    readVertical(name, block);

    setExtent(result, rects, sizes);
    // The block as a whole reports the first rectangle's size. The exact width and height travel
    // with each bubble below.
    result.bubbleDimensions = sizes[0];
    std::vector<Bubble> strip;
    for (std::size_t i = 0; i < rects.size(); ++i)
        strip.push_back({rects[i][0], rects[i][1], result.fieldLabels[0], values[i], rects[i][2], rects[i][3]});
    result.bubbles.push_back(std::move(strip));
    return result;
}

} // namespace

// Later writes win, so the block's own keys beat those of its field type, and both beat the
// defaults. A QTYPE_MCQ4 block with its own "vertical" direction keeps it and still gets the
// values A to D.
Json prefillBlock(const Json& block, const Json& templateEmptyValue, const Json& templateBubbleDimensions)
{
    Json typed = Json::object();
    if (block.contains("fieldType")) {
        const Json& type = block["fieldType"];
        const auto& types = fieldTypes();
        // A `fieldType` that is not a string, null included, matches no row and is reported as
        // unknown.
        const auto row = std::find_if(types.begin(), types.end(),
                                      [&](const FieldType& t) { return type.is_string() && type == t.name; });
        if (row == types.end())
            throw FormatError("Unknown fieldType: '" + plainText(type) + "'");
        typed["bubbleValues"] = row->values;
        typed["direction"] = row->direction;
    } else {
        typed["fieldType"] = "__CUSTOM__";
    }
    // Null values are copied too. A null `emptyValue` therefore replaces the default and later
    // fails as a missing key.
    for (const auto& [key, value] : block.items())
        typed[key] = value;

    Json filled = {{"direction", "vertical"},
                   {"emptyValue", templateEmptyValue},
                   {"bubbleDimensions", templateBubbleDimensions}};
    for (const auto& [key, value] : typed.items())
        filled[key] = value;
    return filled;
}

FieldBlock buildFieldBlock(const std::string& name, const Json& block)
{
    // Rectangles win when a block has both lists. A null list counts as absent and falls through
    // to the next form.
    if (valueOf(block, "innerBubbleRects"))
        return buildRectangles(name, block);
    if (valueOf(block, "bubblePositions"))
        return buildPositions(name, block);
    return buildGrid(name, block);
}

void checkBlockBounds(const FieldBlock& block, const std::array<int, 2>& pageDimensions)
{
    const auto [ox, oy] = block.origin;
    const auto [bw, bh] = block.dimensions;
    // On a page 100 wide, a block at x = 60 may be 39 wide but not 40, because reaching 100
    // already counts as overflow.
    if (ox + bw >= pageDimensions[0] || oy + bh >= pageDimensions[1] || ox < 0 || oy < 0)
        throw FormatError("Overflowing field block '" + block.name + "' with origin " + pairText(ox, oy)
                          + " and dimensions " + pairText(bw, bh) + " in template with dimensions "
                          + pairText(pageDimensions[0], pageDimensions[1]));
}

} // namespace ovrin::plan
