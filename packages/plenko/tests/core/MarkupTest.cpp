/*
 * Checks parseMarkup, which cuts text with **, __ and ++ markers into styled spans, and
 * stripMarkup, which returns the text without the markers that took effect. Both leave an unpaired
 * marker in the text as it is.
 */
#include "plenko/Markup.h"

#include <gtest/gtest.h>

namespace plenko {
namespace {

MarkupSpan plain(std::string text)
{
    // The members are text, bold, underlined and size factor.
    return {std::move(text), false, false, 1.0};
}
MarkupSpan bold(std::string text)
{
    return {std::move(text), true, false, 1.0};
}
MarkupSpan underlined(std::string text)
{
    return {std::move(text), false, true, 1.0};
}

TEST(MarkupTest, ParsesRunsInTextOrder)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<MarkupSpan> expected;
    };
    // A marker needs a twin inside its own region. In "__a++b__d++" the second ++ lies past the
    // closing __, so both stay as text, the first one underlined. "***" reads as an unpaired **
    // followed by a single star. Empty text still gives one span.
    const Case cases[] = {
        {"empty text", "", {plain("")}},
        {"no markers", "abc", {plain("abc")}},
        {"single marker stays literal", "Ala ** kot", {plain("Ala "), plain("**"), plain(" kot")}},
        {"marker alone", "**", {plain("**")}},
        {"three stars", "***", {plain("**"), plain("*")}},
        {"each marker closes at its next occurrence", "**a**b**d**", {bold("a"), plain("b"), bold("d")}},
        {"twin outside the region stays literal",
         "__a++b__d++",
         {underlined("a"), underlined("++"), underlined("b"), plain("d"), plain("++")}},
        {"empty region", "****", {bold("")}},
        {"different markers nest",
         "++x**y**z++",
         {{"x", false, false, 1.2}, {"y", true, false, 1.2}, {"z", false, false, 1.2}}},
        {"Polish text keeps its letters", "**Zażółć** gęślą", {bold("Zażółć"), plain(" gęślą")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseMarkup(c.text), c.expected);
    }
}

TEST(MarkupTest, StripsMarkersOnly)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Tags and entities are not markup here and must come through unchanged.
    const Case cases[] = {
        {"bold and enlarged words", "**Ankieta** ++pacjenta++", "Ankieta pacjenta"},
        {"no markers", "Ankieta <b>&amp;</b>", "Ankieta <b>&amp;</b>"},
        {"unclosed marker kept", "Ala ** kot", "Ala ** kot"},
        {"empty region", "a****b", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stripMarkup(c.text), c.expected);
    }
}

} // namespace
} // namespace plenko
