/*
 * Tests the placement rules and the JSON mapping without a server. Most tests walk a table of
 * named cases, and SCOPED_TRACE puts the case name into a failure message. One helper turns a
 * thrown exception into a short text, so expected failures sit in the same tables as expected
 * values. The cases go from one placement to a list, then to the JSON of a placement, the whole
 * column and a template row.
 */
#include "shared/templates/domain/TemplateQrPlacement.h"
#include "shared/templates/infrastructure/TemplateDtos.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace veskar::templates;
using nlohmann::ordered_json;

namespace {

// The defaults describe a valid placement, with its right edge at 10 + 20 = 30 of 210 mm, so a
// case only names the value it spoils.
TemplateQrPlacement placement(int page, double pageWidth = 210, double left = 10, double width = 20)
{
    return {page, pageWidth, 297, left, 10, width, 20};
}

// Format failures keep their message, so the tables can tell one rule from another; type failures
// are reduced to one word. Other exceptions pass through and fail the test.
std::string failureOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const TemplateFormatException& e) {
        return std::string("format: ") + e.what();
    } catch (const TemplateTypeException&) {
        return "type";
    }
    return "none";
}

// Mixes integers and reals among the sizes, so reading must accept both. The page index is passed
// as JSON so that a case can also supply a text or null.
ordered_json placementJson(ordered_json pageIndex)
{
    ordered_json json = ordered_json::object();
    json["page_index"] = pageIndex;
    json["page_width_mm"] = 210;
    json["page_height_mm"] = 297.0;
    json["left_mm"] = 10.5;
    json["top_mm"] = 10;
    json["width_mm"] = 26;
    json["height_mm"] = 26.0;
    return json;
}

} // namespace

TEST(TemplateQrPlacementTest, OnePlacementIsValidOnlyInsideAPositivePage)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        TemplateQrPlacement p;
        bool valid;
    };
    // The right edge of the first two cases is 18 + 26 = 44: it fits 44.0000005 and exceeds 43.99
    // by far more than the tolerance. The third has its bottom edge at 10 + 20.5 = 30.5 on a 30 mm
    // page. The infinite page would pass the edge comparisons and is caught by the finite test
    // alone.
    const Case cases[] = {
        {"touches the right edge within the tolerance", {0, 44.0000005, 297, 18, 10, 26, 20}, true},
        {"past the right edge", {0, 43.99, 297, 18, 10, 26, 20}, false},
        {"past the bottom edge", {0, 210, 30, 0, 10, 20, 20.5}, false},
        {"not square", {3, 210, 297, 0, 0, 40, 10}, true},
        {"negative page index", placement(-1), false},
        {"negative left", placement(0, 210, -0.1), false},
        {"zero width", placement(0, 210, 10, 0), false},
        {"zero page width", {0, 0, 297, 0, 0, 1, 1}, false},
        {"NaN", {0, 210, 297, nan, 10, 20, 20}, false},
        {"infinite page", {0, inf, 297, 10, 10, 20, 20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.p.isValid(), c.valid);
    }
}

TEST(TemplateQrPlacementTest, AListHasOneValidPlacementPerPageInOrder)
{
    struct Case
    {
        const char* name;
        QList<TemplateQrPlacement> list;
        std::optional<int> pageCount;
        bool valid;
    };
    // Placements that are valid on their own still fail as a list when an index differs from its
    // position: 2 at position 1, or 1 at position 0. In the last case the order is right, but 10 +
    // 20 = 30 exceeds the 20 mm page.
    const Case cases[] = {
        {"empty", {}, std::nullopt, false},
        {"pages 0, 1", {placement(0), placement(1)}, std::nullopt, true},
        {"pages 0, 1 of 2", {placement(0), placement(1)}, 2, true},
        {"pages 0, 1 of 3", {placement(0), placement(1)}, 3, false},
        {"pages 0, 2", {placement(0), placement(2)}, std::nullopt, false},
        {"starts at 1", {placement(1)}, std::nullopt, false},
        {"second one outside", {placement(0), placement(1, 20)}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(areTemplateQrPlacementsValid(c.list, c.pageCount), c.valid);
    }
}

TEST(TemplateQrPlacementTest, ReadsAndWritesThePlacementJson)
{
    struct Case
    {
        const char* name;
        ordered_json pageIndex;
        std::string failure;
        int read;
    };
    // The text "1" is not converted to a number. The values of 1e12 in size are whole numbers, so
    // they read without failure and end at the limits of int. The last column is ignored for cases
    // that fail.
    const Case cases[] = {
        {"integer", 2, "none", 2},
        {"integral real", 1.0, "none", 1},
        {"fraction", 1.5, "format: QR page_index must be an integer", 0},
        {"text", "1", "type", 0},
        {"null", nullptr, "type", 0},
        {"integer far beyond any page", 1e12, "none", std::numeric_limits<int>::max()},
        {"integer far below zero", -1e12, "none", std::numeric_limits<int>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemplateQrPlacementDto dto;
        EXPECT_EQ(failureOf([&] { dto = TemplateQrPlacementDto::fromJson(placementJson(c.pageIndex)); }), c.failure);
        if (c.failure == "none") {
            EXPECT_EQ(dto.pageIndex, c.read);
        }
    }
    // Page index 0 prints as an integer because the DTO holds an int. The sizes are doubles, so
    // 210 in the input comes back as 210.0. Comparing the dumped text also fixes the order of the
    // keys.
    const auto dto = TemplateQrPlacementDto::fromJson(placementJson(0));
    EXPECT_EQ(dto.toJson().dump(), R"({"page_index":0,"page_width_mm":210.0,"page_height_mm":297.0,"left_mm":10.5,)"
                                   R"("top_mm":10.0,"width_mm":26.0,"height_mm":26.0})");
}

TEST(TemplateQrPlacementTest, ParsesTheColumnWhollyOrNotAtAll)
{
    // Well-formed JSON with bad geometry: 200 + 26 = 226 on a 210 mm page.
    ordered_json outside = placementJson(1);
    outside["left_mm"] = 200;
    struct Case
    {
        const char* name;
        ordered_json column;
        std::string failure;
        int count;
    };
    // A count of -1 stands for no list at all, as opposed to an empty one. 4294967297 is 2^32 + 1,
    // which would become 1 if cut to 32 bits and so match the second position; clamped to
    // 2147483647, it matches none. One bad element fails the column even though the first is
    // valid.
    const Case cases[] = {
        {"null", nullptr, "none", -1},
        {"two pages", ordered_json::array({placementJson(0), placementJson(1)}), "none", 2},
        {"object", placementJson(0), "format: Template.qr_placements must be an array", 0},
        {"element not an object", ordered_json::array({placementJson(0), 5}), "type", 0},
        {"one bad element", ordered_json::array({placementJson(0), outside}),
         "format: Invalid Template.qr_placements geometry", 0},
        {"empty", ordered_json::array(), "format: Invalid Template.qr_placements geometry", 0},
        {"second page index far beyond int", ordered_json::array({placementJson(0), placementJson(4294967297.0)}),
         "format: Invalid Template.qr_placements geometry", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QList<TemplateQrPlacement>> parsed;
        // The assignment happens only if parsing returns, so after a failure the optional stays
        // empty.
        EXPECT_EQ(failureOf([&] { parsed = parseTemplateQrPlacements(c.column); }), c.failure);
        if (c.failure == "none") {
            EXPECT_EQ(parsed ? parsed->size() : -1, c.count);
        }
    }
}

TEST(TemplateQrPlacementTest, MapsTemplateRowsWithTheirPageCount)
{
    // Builds a complete valid row; the cases vary the question pages or the survey type, or change
    // one key afterwards.
    auto row = [](ordered_json pages, const char* type = "standard") {
        ordered_json r = ordered_json::object();
        r["uid"] = "u";
        r["short_uid"] = "ABC234";
        r["title"] = "T";
        r["description"] = "";
        r["created_at"] = "2024-03-30T23:30:00.123456+00:00";
        r["is_activate"] = true;
        r["survey_type"] = type;
        ordered_json questions = ordered_json::array();
        for (const auto& p : pages)
            questions.push_back({{"page_index", p}});
        r["Question"] = questions;
        return r;
    };
    struct Case
    {
        const char* name;
        ordered_json row;
        std::string failure;
        int pages;
    };
    // Lacks the key altogether, unlike the row with an empty array; both must give 0 pages.
    ordered_json noList = row(ordered_json::array());
    noList.erase("Question");
    ordered_json noActive = row(ordered_json::array());
    noActive["is_activate"] = nullptr;
    // The page count follows the highest index and not the number of questions: 0, 0, 1 gives 2,
    // and 0 and 2 give 3. A real index is cut first, so 1.9 counts as page 1 and gives 2.
    const Case cases[] = {
        {"no questions", row(ordered_json::array()), "none", 0},
        {"no embedded list", noList, "none", 0},
        {"pages 0, 0, 1", row(ordered_json::array({0, 0, 1})), "none", 2},
        {"pages 0 and 2", row(ordered_json::array({0, 2})), "none", 3},
        {"real page index", row(ordered_json::array({1.9})), "none", 2},
        {"unknown survey type", row(ordered_json::array({0}), "linked"), "format: unknown survey type linked", 0},
        {"null is_activate", noActive, "type", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemplateBaseInfo info;
        // Both steps run inside the helper because they fail on different things: the null flag
        // stops fromJson, while the unknown survey type gets through it and stops the mapper.
        EXPECT_EQ(failureOf([&] { info = TemplateBaseInfoDtoMapper::toEntity(TemplateBaseInfoDto::fromJson(c.row)); }),
                  c.failure);
        if (c.failure == "none") {
            EXPECT_EQ(info.pageCount, c.pages);
            // The row's .123456 seconds must arrive as 123 ms. The remainder does not depend on
            // the time zone.
            EXPECT_EQ(info.createdAt.toMSecsSinceEpoch() % 1000, 123);
        }
    }
    EXPECT_EQ(toString(SurveyType::linkedPages), QStringLiteral("SurveyType.linkedPages"));
}
