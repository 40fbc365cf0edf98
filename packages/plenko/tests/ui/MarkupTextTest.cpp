/*
 * Exercises the MarkupText widget through what it reports (visible text, height for a width, size
 * hint, effective style) and, in the last test, through the pixels it paints. Expected heights
 * come from other MarkupText instances or earlier asks of the same view, so the tests don't depend
 * on the pixel height of a line in the installed fonts.
 */
#include "plenko/MarkupText.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace plenko {
namespace {

const QString kLongText = QStringLiteral("**Ankieta** satysfakcji pacjentów z pobytu na oddziale chorób wewnętrznych "
                                         "i z opieki pielęgniarskiej w ciągu całego roku kalendarzowego");

TEST(MarkupTextTest, ShowsMarkupFreeTextLiterallyNeverAsHtml)
{
    MarkupText view(QStringLiteral("<b>Tak</b> &amp; **nie**"));
    EXPECT_EQ(view.visibleText(2000), QStringLiteral("<b>Tak</b> &amp; nie"));
}

TEST(MarkupTextTest, ElidesTheLastVisibleLineAtTheLineLimit)
{
    MarkupText view(kLongText);
    const int oneLine = MarkupText(QStringLiteral("Ankieta")).heightForWidth(200);
    // The text must need more than two lines at this width, or the limit of 2 set next would cut
    // nothing.
    EXPECT_GT(view.heightForWidth(200), 2 * oneLine);

    view.setMaxLines(2);
    // The newline forces exactly two lines, which gives the height a limit of 2 should produce.
    EXPECT_EQ(view.heightForWidth(200), MarkupText(QStringLiteral("A\nB")).heightForWidth(200));
    const QString shown = view.visibleText(200);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Ankieta satysfakcji"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026"))) << shown.toStdString();
    // Where the line breaks depends on the font, so the bound is loose: 50 + 40 = 90 characters,
    // still well short of the whole text.
    EXPECT_LT(shown.size(), QStringLiteral("Ankieta satysfakcji pacjentów z pobytu na oddziale").size() + 40);

    view.setOverflow(MarkupText::Overflow::clip);
    EXPECT_FALSE(view.visibleText(200).endsWith(QStringLiteral("\u2026")));
    view.setMaxLines(std::nullopt);
    // Without a limit the whole text comes back; breaks made by wrapping add no newline to it.
    EXPECT_EQ(view.visibleText(200),
              QStringLiteral("Ankieta satysfakcji pacjentów z pobytu na oddziale chorób "
                             "wewnętrznych i z opieki pielęgniarskiej w ciągu całego roku kalendarzowego"));
}

TEST(MarkupTextTest, MeasuresFollowEveryChangeOfTextStyleAndFont)
{
    // Measures are kept between asks; each change below must be seen at the same width.
    MarkupText view(QStringLiteral("Ankieta"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    view.setFont(font);
    const int oneLine = view.heightForWidth(200);
    const QSize shortHint = view.sizeHint();
    // The second ask at the same width is answered from the kept heights and has to agree with the
    // first.
    EXPECT_EQ(view.heightForWidth(200), oneLine);

    view.setText(kLongText);
    const int wrapped = view.heightForWidth(200);
    EXPECT_GT(wrapped, 2 * oneLine);
    EXPECT_GT(view.sizeHint().width(), shortHint.width());

    TextStyle larger;
    larger.fontSize = 28;
    view.setStyle(larger);
    EXPECT_GT(view.heightForWidth(200), wrapped);

    // Removing the style must bring back the earlier height exactly, which a measure left over
    // from the larger style would prevent.
    view.setStyle(std::nullopt);
    EXPECT_EQ(view.heightForWidth(200), wrapped);
    font.setPixelSize(28);
    // No setter of MarkupText runs here; the change arrives as a FontChange event.
    view.setFont(font);
    EXPECT_GT(view.heightForWidth(200), wrapped);

    view.setText(QStringLiteral("Ankieta"));
    EXPECT_GT(view.heightForWidth(200), oneLine);
    // One line at 28 pixels is about twice as high as one at 14, so it lies between one and three
    // of the old lines. A stale height of the long text or of the small font would miss this
    // range.
    EXPECT_LT(view.heightForWidth(200), 2 * oneLine + oneLine);
}

TEST(MarkupTextTest, GivenStyleMergesOverTheAmbientStyleUnlessItReplacesIt)
{
    MarkupText view(QStringLiteral("x"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    view.setFont(font);

    TextStyle larger;
    larger.fontSize = 30;
    view.setStyle(larger);
    EXPECT_EQ(view.effectiveStyle().fontFamily, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(view.effectiveStyle().fontSize, 30.0);

    larger.inherit = false;
    view.setStyle(larger);
    // With inherit off the style comes back as given, its font family still unset, although the
    // widget has a font.
    EXPECT_EQ(view.effectiveStyle(), larger);

    view.setStyle(std::nullopt);
    // The font was set in pixels and has no point size, so this also covers the branch that asks
    // QFontInfo.
    EXPECT_EQ(view.effectiveStyle().fontSize, 20.0);
}

TEST(MarkupTextTest, PaintsOnlyTheLimitedLinesIntoAnImage)
{
    MarkupText view(kLongText);
    view.setMaxLines(1);
    // A height of 100 leaves room below the first line, where a second line would show if it were
    // painted.
    view.resize(200, 100);
    QImage image(view.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    view.render(&image);

    const int lineHeight = view.heightForWidth(200);
    int darkAbove = 0, darkBelow = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                (y < lineHeight ? darkAbove : darkBelow)++;
    // Some dark pixels are required above, since an empty image would also pass the check below.
    EXPECT_GT(darkAbove, 50);
    EXPECT_EQ(darkBelow, 0);
}

} // namespace
} // namespace plenko
