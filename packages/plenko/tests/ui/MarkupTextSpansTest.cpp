/*
 * Checks how markupToTextSpans splits marked-up text into runs and which style each run gets. One
 * table of cases pairs a text and a base style with the expected spans, and a single loop compares
 * them with the defaulted operator== of TextSpan, so every style field counts.
 */
#include "plenko/MarkupTextSpans.h"

#include <gtest/gtest.h>

namespace plenko {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// TextSpan's own namespace and outside the unnamed one below.
void PrintTo(const TextSpan& span, std::ostream* out)
{
    *out << "TextSpan(\"" << span.text.toStdString() << "\", "
         << (span.style ? toString(*span.style).toStdString() : std::string("no style")) << ")";
}

namespace {

TEST(MarkupTextSpansTest, StylesEachRunFromTheBaseStyle)
{
    TextStyle plainBase;
    plainBase.color = QColor(Qt::darkBlue);
    TextStyle struckBase = plainBase;
    struckBase.decoration = TextDecoration::lineThrough;
    struckBase.fontSize = 10;

    // Takes the style by value, so a case changes its own copy and the shared bases keep their
    // fields.
    auto with = [](TextStyle style, auto change) {
        change(style);
        return style;
    };
    struct Case
    {
        const char* name;
        QString text;
        TextStyle base;
        QList<TextSpan> expected;
    };
    // Font sizes compare exactly as doubles, hence the expected values are written as products
    // such as 14 * 1.2 and not as rounded results.
    const Case cases[] = {
        {"plain runs inherit the root style", "abc", plainBase, {{"abc", std::nullopt}}},
        {"bold sets weight 700 and no decoration",
         "a**b**",
         plainBase,
         {{"a", std::nullopt}, {"b", with(plainBase, [](TextStyle& s) { s.fontWeight = 700; })}}},
        {"underline joins the base's line-through",
         "__x__",
         struckBase,
         {{"x", with(struckBase,
                     [](TextStyle& s) { s.decoration = TextDecoration::lineThrough | TextDecoration::underline; })}}},
        {"underline alone without a base decoration",
         "__x__",
         plainBase,
         {{"x", with(plainBase, [](TextStyle& s) { s.decoration = TextDecoration::underline; })}}},
        {"larger text from the default size",
         "++x++",
         plainBase,
         {{"x", with(plainBase, [](TextStyle& s) { s.fontSize = 14 * 1.2; })}}},
        {"larger text from the base size",
         "++x++",
         struckBase,
         {{"x", with(struckBase, [](TextStyle& s) { s.fontSize = 10 * 1.2; })}}},
        {"Polish letters survive the round trip",
         "**Żółć**",
         plainBase,
         {{"Żółć", with(plainBase, [](TextStyle& s) { s.fontWeight = 700; })}}},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure, which would otherwise point only at the shared line
        // below.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markupToTextSpans(c.text, c.base), c.expected);
    }
}

} // namespace
} // namespace plenko
