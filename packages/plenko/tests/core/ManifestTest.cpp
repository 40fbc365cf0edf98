/*
 * Checks how RectMm rounds and prints its numbers, and how assembleManifest joins the boxes held
 * by a FieldCollector with the planned FieldSpecs into a TemplateManifest. Both tests of assembly
 * build specs with the helpers, record boxes by uid, page and rectangle, and then assemble. On bad
 * input the full message of the StateError is compared; on good input the pages, their fields and
 * the JSON text are.
 */
#include "plenko/Manifest.h"

#include "plenko/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace plenko {
namespace {

TEST(ManifestTest, RectRoundsToTwoDecimalsHalvesAwayFromZero)
{
    struct Case
    {
        const char* name;
        double value;
        double expected;
    };
    // 0.125 and 0.625 have exact binary forms, so times 100 they are real ties, 12.5 and 62.5. The
    // two negative and positive eighths show that the sign does not change the direction: both
    // move away from zero to 13 hundredths. The last value can carry a last-bit error from its two
    // divisions, which rounding removes.
    const Case cases[] = {
        {"half up, where ties-to-even would go down", 0.125, 0.13},
        {"half up", 0.625, 0.63},
        {"negative half away from zero", -0.125, -0.13},
        {"below half", 26.4449, 26.44},
        {"millimetres from points", 72.0 / (72.0 / 25.4), 25.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exact comparison is intended: a rounded value must be the very double that the literal
        // denotes. The constructor and fromLTWH are both exercised, one through left and one
        // through height.
        EXPECT_EQ(RectMm(c.value, 0, 0, 0).left(), c.expected);
        EXPECT_EQ(RectMm::fromLTWH(0, 0, 0, c.value).height(), c.expected);
    }
}

TEST(ManifestTest, RectTextFormWritesShortestNumbersWithFraction)
{
    EXPECT_EQ(toString(RectMm(18, 7, 26, 26)), "RectMm(l: 18.0, t: 7.0, w: 26.0, h: 26.0)");
    // 16.004 loses its third decimal and prints as 16.0, while 0.1 + 0.2, which is slightly above
    // 0.3 as a double, prints as 0.3.
    EXPECT_EQ(toString(RectMm(16.004, 100.1, 26.45, 0.1 + 0.2)), "RectMm(l: 16.0, t: 100.1, w: 26.45, h: 0.3)");
    // Large values must not switch to exponent form, and negative zero keeps its sign.
    EXPECT_EQ(toString(RectMm(100000, 1e6, 297, -0.0)), "RectMm(l: 100000.0, t: 1000000.0, w: 297.0, h: -0.0)");
    EXPECT_EQ(toJson(RectMm(18, 7.5, 26, 26)).dump(), R"({"left":18.0,"top":7.5,"width":26.0,"height":26.0})");
}

// Plans a choice field. Specs made with the default question share question 0, so only the uid
// tells them apart; questionType stays at its default.
FieldSpec selection(const std::string& uid, int question = 0)
{
    FieldSpec spec;
    spec.uid = uid;
    spec.questionId = "q" + std::to_string(question);
    spec.questionIndex = question;
    spec.role = FieldRole::selection;
    spec.optionIndex = 0;
    spec.optionLabel = "Tak";
    return spec;
}

// Starts from selection and clears both option members, which the JSON check further down expects
// to see as null.
FieldSpec openEnded(const std::string& uid, int question = 0)
{
    FieldSpec spec = selection(uid, question);
    spec.questionType = KvQuestionType::textLong;
    spec.role = FieldRole::openEnded;
    spec.optionIndex.reset();
    spec.optionLabel.reset();
    return spec;
}

// Turns the outcome into text so that a table can hold it. Only StateError is caught, so an
// exception of another type escapes and fails the test, and "(no error)" matches none of the
// expected messages.
std::string failure(const std::function<void()>& assemble)
{
    try {
        assemble();
    } catch (const StateError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(ManifestTest, ChecksFailWithTheirMessages)
{
    struct Case
    {
        const char* name;
        std::vector<FieldSpec> planned;
        // Uid, page number counted from 1, and box, in the order in which they are recorded.
        std::vector<std::tuple<std::string, int, RectMm>> recorded;
        int pageCount;
        std::string expected;
    };
    // Indexes are printed from 1, so question index 2 reads "pytanie 3". The sheet is 210 x 297
    // mm: 290 + 12 = 302 is too low and 200 + 10.01 = 210.01 too wide. NaN must fail as well,
    // although a comparison such as left < 0 is false for it. With a shared uid both planned
    // fields find a box, so only the count, 1 against 2, gives them away. Box c starts at 20.99,
    // 54.99 and a ends at 21, 55, so they overlap by 0.01 mm both ways.
    const Case cases[] = {
        {"not recorded",
         {selection("a"), selection("b", 2)},
         {{"a", 1, RectMm(16, 50, 5, 5)}},
         1,
         "Pole b (pytanie 3) nie zostało zarejestrowane podczas renderowania — bug generatora."},
        {"page past the end",
         {selection("a")},
         {{"a", 3, RectMm(16, 50, 5, 5)}},
         2,
         "Pole a zarejestrowane na nieistniejącej stronie 3 (stron: 2) — bug generatora."},
        {"page zero",
         {selection("a")},
         {{"a", 0, RectMm(16, 50, 5, 5)}},
         2,
         "Pole a zarejestrowane na nieistniejącej stronie 0 (stron: 2) — bug generatora."},
        {"below the sheet",
         {selection("a")},
         {{"a", 1, RectMm(10, 290, 20, 12)}},
         1,
         "Pole a poza granicami strony: RectMm(l: 10.0, t: 290.0, w: 20.0, h: 12.0) — bug generatora."},
        {"right edge at 210.01",
         {selection("a")},
         {{"a", 1, RectMm(200, 10, 10.01, 5)}},
         1,
         "Pole a poza granicami strony: RectMm(l: 200.0, t: 10.0, w: 10.01, h: 5.0) — bug generatora."},
        {"negative left",
         {selection("a")},
         {{"a", 1, RectMm(-0.01, 10, 5, 5)}},
         1,
         "Pole a poza granicami strony: RectMm(l: -0.01, t: 10.0, w: 5.0, h: 5.0) — bug generatora."},
        {"not a number",
         {selection("a")},
         {{"a", 1, RectMm(NAN, 10, 5, 5)}},
         1,
         "Pole a poza granicami strony: RectMm(l: nan, t: 10.0, w: 5.0, h: 5.0) — bug generatora."},
        {"extra recorded uid",
         {selection("a")},
         {{"a", 1, RectMm(16, 50, 5, 5)}, {"x", 1, RectMm(16, 60, 5, 5)}},
         1,
         "Kolektor ma 2 wpisów, oczekiwano 1 — bug generatora."},
        {"two planned fields share a uid",
         {selection("a"), selection("a", 1)},
         {{"a", 1, RectMm(16, 50, 5, 5)}},
         1,
         "Kolektor ma 1 wpisów, oczekiwano 2 — bug generatora."},
        {"selection boxes overlap",
         {selection("a"), selection("b"), selection("c")},
         {{"a", 1, RectMm(16, 50, 5, 5)}, {"b", 1, RectMm(30, 50, 5, 5)}, {"c", 1, RectMm(20.99, 54.99, 5, 5)}},
         1,
         "Pola selection a i c nakładają się na stronie 1 — bug generatora."},
        {"overlap reported on the page that got fields first",
         {selection("a"), selection("b"), selection("c"), selection("d")},
         {{"a", 2, RectMm(16, 50, 5, 5)},
          {"b", 2, RectMm(16, 52, 5, 5)},
          {"c", 1, RectMm(16, 50, 5, 5)},
          {"d", 1, RectMm(16, 50, 5, 5)}},
         2,
         "Pola selection a i b nakładają się na stronie 2 — bug generatora."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new collector for each case keeps recordings of one case out of the entry count of the
        // next.
        FieldCollector collector;
        for (const auto& [uid, page, rect] : c.recorded)
            collector.record(uid, page, rect);
        EXPECT_EQ(failure([&] { (void)assembleManifest(collector, c.pageCount, c.planned, "T1"); }), c.expected);
    }
}

TEST(ManifestTest, AcceptsEdgesThatOnlyTouchAndListsEveryPage)
{
    FieldCollector collector;
    collector.record("a", 1, RectMm(16, 50, 5, 5));
    collector.record("b", 1, RectMm(21, 50, 5, 5));    // touches a on the right
    collector.record("c", 1, RectMm(200, 55, 10, 5));  // right edge exactly 210.00
    collector.record("t", 1, RectMm(16, 50, 178, 40)); // open-ended over a: never tested
    collector.record("u", 3, RectMm(16, 100, 5, 5));
    collector.record("u", 1, RectMm(16, 60, 5, 5)); // painted again: the last painting wins
    // Field t belongs to the open-ended role, so its box may cover a selection box without an
    // error.
    const std::vector<FieldSpec> planned{selection("a"), selection("b"), selection("c"), openEnded("t", 1),
                                         selection("u", 2)};

    const TemplateManifest manifest = assembleManifest(collector, 3, planned, "T7");

    // The page count passed in decides the number of pages, not the recorded boxes: page 2 never
    // gets a field and is still listed.
    ASSERT_EQ(manifest.pages.size(), 3u);
    EXPECT_EQ(manifest.pages[0].fields.size(), 5u);
    // Index 4 is u, with the box of its second recording.
    EXPECT_EQ(manifest.pages[0].fields[4].rectMm, RectMm(16, 60, 5, 5));
    for (const ManifestPage& page : manifest.pages)
        EXPECT_EQ(page.qrRectMm, RectMm(18, 7, 26, 26));
    // Recording u again on page 1 also took it off page 3.
    EXPECT_TRUE(manifest.pages[2].fields.empty());
    EXPECT_EQ(toJson(manifest.pages[2]).dump(),
              R"({"pageNumber":3,"qrRectMm":{"left":18.0,"top":7.0,"width":26.0,"height":26.0},"fields":[]})");
    // Unset optionals appear as null instead of being dropped, so a reader finds the same keys for
    // both roles.
    EXPECT_EQ(toJson(manifest.pages[0].fields[3]).dump(),
              R"({"uid":"t","questionId":"q1","questionIndex":1,"questionType":"textLong","role":"openEnded",)"
              R"("required":false,"optionIndex":null,"optionLabel":null,"ratingValue":null,)"
              R"("rectMm":{"left":16.0,"top":50.0,"width":178.0,"height":40.0},"hasPrintedGlyph":false})");
    const auto json = toJson(manifest);
    std::vector<std::string> keys;
    for (const auto& item : json.items())
        keys.push_back(item.key());
    // Comparing vectors, not sets, makes the order of the keys part of the check.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "templateShortUid", "jobShortUid", "pageWidthMm",
                                              "pageHeightMm", "pages"}));
    EXPECT_EQ(json["templateShortUid"], "T7");
    EXPECT_EQ(json["jobShortUid"], "legacy");
}

} // namespace
} // namespace plenko
