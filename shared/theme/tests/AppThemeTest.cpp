/*
 * Checks the built theme and its effect on real widgets. The suite applies the theme to the
 * running application once, so a QApplication must exist before it starts; each test then compares
 * against its own freshly built copy. Some tests hold theme values against literals written here,
 * while others render a widget into an image and probe single pixels, or read back the resolved
 * font and palette. The test that replaces the application's stylesheet leaves the theme's own
 * sheet installed, so the tests after it still run styled.
 */
#include "shared/theme/AppTheme.h"
#include "shared/theme/ToggleSwitch.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace veskar::theme;

namespace {

// Collects the colours the stylesheet may name. QColor::rgb() drops the alpha, so a translucent
// colour matches a literal with the same red, green and blue. A new theme colour must be listed
// here before the sheet uses it, unless it equals one already listed; otherwise
// StyleSheetUsesOnlyTheThemesColours fails.
QSet<QRgb> themeColours(const AppTheme& theme)
{
    const ColorScheme& c = theme.colors;
    QSet<QRgb> colours;
    for (const QColor& colour : {c.primary,
                                 c.onPrimary,
                                 c.primaryContainer,
                                 c.onPrimaryContainer,
                                 c.secondary,
                                 c.onSecondary,
                                 c.secondaryContainer,
                                 c.onSecondaryContainer,
                                 c.tertiary,
                                 c.onTertiary,
                                 c.tertiaryContainer,
                                 c.onTertiaryContainer,
                                 c.error,
                                 c.onError,
                                 c.errorContainer,
                                 c.onErrorContainer,
                                 c.surface,
                                 c.onSurface,
                                 c.surfaceContainerLowest,
                                 c.surfaceContainerLow,
                                 c.surfaceContainer,
                                 c.surfaceContainerHigh,
                                 c.surfaceContainerHighest,
                                 c.onSurfaceVariant,
                                 c.outline,
                                 c.outlineVariant,
                                 c.shadow,
                                 c.scrim,
                                 c.inverseSurface,
                                 c.onInverseSurface,
                                 c.inversePrimary,
                                 c.surfaceTint,
                                 theme.pageBackground,
                                 theme.success,
                                 theme.successSurface})
        colours.insert(colour.rgb());
    return colours;
}

// Draws the widget off screen at its present size, so callers resize it first and choose their
// probe points to fit. Polishing makes sure the style has been applied to a widget that was never
// shown.
QImage render(QWidget& widget)
{
    widget.ensurePolished();
    QImage image(widget.size(), QImage::Format_ARGB32);
    // QImage leaves its pixels uninitialised, so without the fill an unpainted spot would hold
    // random data.
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

// The application is styled once for the whole suite, while `theme` is built again for each test,
// because googletest creates a new fixture object every time.
class AppThemeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { applyTheme(*qApp, StudioAppTheme::build()); }

    const AppTheme theme = StudioAppTheme::build();
};

// Kept at namespace scope because a Qt message handler is a plain function pointer and cannot
// carry state; the test clears it before use.
QStringList s_styleWarnings;

void collectStyleWarnings(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // The severity is ignored, so a debug message that mentions a style counts too. Other messages
    // are dropped while this handler is installed, not passed on.
    if (message.contains(QLatin1String("style"), Qt::CaseInsensitive))
        s_styleWarnings.append(message);
}

} // namespace

TEST_F(AppThemeTest, ColourRolesAreTheDesignedOnes)
{
    // The designed colour table, written out here rather than read from the code under test.
    const ColorScheme& c = theme.colors;
    struct Role
    {
        const char* name;
        QColor actual;
        // Written as 0xRRGGBB. The loop adds full alpha, so 0x2563EB is expected as 0xFF2563EB and
        // a role that turned translucent fails.
        QRgb designed;
    };
    const Role roles[] = {
        {"primary", c.primary, 0x2563EB},
        {"on primary", c.onPrimary, 0xFFFFFF},
        {"primary container", c.primaryContainer, 0xEAF2FF},
        {"on primary container", c.onPrimaryContainer, 0x1D4ED8},
        {"secondary", c.secondary, 0x3267B2},
        {"on secondary", c.onSecondary, 0xFFFFFF},
        {"secondary container", c.secondaryContainer, 0xEDF4FF},
        {"on secondary container", c.onSecondaryContainer, 0x24548D},
        {"tertiary", c.tertiary, 0xA15C05},
        {"on tertiary", c.onTertiary, 0xFFFFFF},
        {"tertiary container", c.tertiaryContainer, 0xFFF6DD},
        {"on tertiary container", c.onTertiaryContainer, 0x8A4E04},
        {"error", c.error, 0xB42318},
        {"on error", c.onError, 0xFFFFFF},
        {"error container", c.errorContainer, 0xFDEFED},
        {"on error container", c.onErrorContainer, 0xA1251A},
        {"surface", c.surface, 0xF5F8FC},
        {"on surface", c.onSurface, 0x1F2328},
        {"surface container lowest", c.surfaceContainerLowest, 0xFFFFFF},
        {"surface container low", c.surfaceContainerLow, 0xFFFFFF},
        {"surface container", c.surfaceContainer, 0xF5F8FC},
        {"surface container high", c.surfaceContainerHigh, 0xF2F7FF},
        {"surface container highest", c.surfaceContainerHighest, 0xEDF3FA},
        {"on surface variant", c.onSurfaceVariant, 0x667085},
        {"outline", c.outline, 0xDCE4EE},
        {"outline variant", c.outlineVariant, 0xC6D2E0},
        {"shadow", c.shadow, 0x1E375A},
        {"scrim", c.scrim, 0x000000},
        {"inverse surface", c.inverseSurface, 0x26302C},
        {"on inverse surface", c.onInverseSurface, 0xFFFFFF},
        {"inverse primary", c.inversePrimary, 0x93C5FD},
        {"surface tint", c.surfaceTint, 0x2563EB},
        {"page background", theme.pageBackground, 0xF5F8FC},
        {"success green", theme.success, 0x18794E},
    };
    for (const Role& role : roles) {
        SCOPED_TRACE(role.name);
        EXPECT_EQ(role.actual.rgba(), 0xFF000000 | role.designed) << role.actual.name().toStdString();
    }
    // ToggleSwitch takes its colours from colors() and not from a built theme, so the two must
    // agree.
    EXPECT_EQ(StudioAppTheme::colors(), theme.colors);

    // The type scale: main text colour, except small body text and the two smaller labels.
    const QRgb text = 0xFF1F2328;
    const QRgb muted = 0xFF667085;
    // Indexed by the numeric value of TextRole, so the entries must follow the order of that enum;
    // the muted ones stand at 11, 13 and 14. A role added without an entry compares with 0, which
    // no opaque colour equals.
    const QRgb designedText[kTextRoleCount] = {text, text, text, text,  text, text,  text, text,
                                               text, text, text, muted, text, muted, muted};
    for (int i = 0; i < kTextRoleCount; ++i) {
        SCOPED_TRACE(textRoleName(TextRole(i)).toStdString());
        EXPECT_EQ(theme.textStyle(TextRole(i)).color.rgba(), designedText[i]);
    }
}

TEST_F(AppThemeTest, InterfaceFontIsTheBundledUbuntu)
{
    // The returned text describes a failure, so it must be empty. The second call runs only when
    // the assertion fails, as googletest evaluates the streamed message only then.
    ASSERT_TRUE(registerInterfaceFonts().isEmpty()) << registerInterfaceFonts().toStdString();
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Ubuntu")));
    EXPECT_EQ(theme.fontFamilies, QStringList{QStringLiteral("Ubuntu")});
    // The font a widget gets resolves to the bundled face, not a machine fallback.
    QLabel label(QStringLiteral("Zażółć gęślą jaźń"));
    label.ensurePolished();
    // QFontInfo reports the font that was actually matched, whereas QFont would just repeat the
    // requested family.
    EXPECT_EQ(QFontInfo(label.font()).family(), QStringLiteral("Ubuntu"));
    QFont bold = theme.font(TextRole::titleLarge);
    // The bold face is matched on its own and could resolve to another family even when the
    // regular one is right.
    bold.setBold(true);
    EXPECT_EQ(QFontInfo(bold).family(), QStringLiteral("Ubuntu"));
    EXPECT_TRUE(QFontInfo(bold).bold());
}

TEST_F(AppThemeTest, SwitchPaintsTheThemesTrackAndThumb)
{
    // On: primary track, white thumb at the right; off: light track, muted thumb at the left.
    struct Case
    {
        const char* name;
        bool on;
        QRgb track;
        QRgb thumb;
    };
    const Case cases[] = {{"on", true, 0x2563EB, 0xFFFFFF}, {"off", false, 0xEDF3FA, 0x667085}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToggleSwitch toggle;
        // Puts the thumb at its end position at once, so the image can be taken without waiting
        // for an animation.
        toggle.setChecked(c.on);
        toggle.resize(toggle.sizeHint());
        const QImage image = render(toggle);
        const int y = image.height() / 2;
        // These are the thumb centres paintEvent uses: 2 + 16 = 18 when off and 2 + 52 - 16 = 38
        // when on. The thumb never covers both: at radius 12 around 38 it reaches back to 26, and
        // at radius 8 around 18 it reaches forward to 26, so the other point shows bare track.
        const int left = 2 + ToggleSwitch::kTrackHeight / 2;
        const int right = 2 + ToggleSwitch::kTrackWidth - ToggleSwitch::kTrackHeight / 2;
        const QPoint thumb(c.on ? right : left, y);
        const QPoint freeTrack(c.on ? left : right, y);
        EXPECT_EQ(image.pixelColor(thumb).rgb(), 0xFF000000 | c.thumb) << image.pixelColor(thumb).name().toStdString();
        EXPECT_EQ(image.pixelColor(freeTrack).rgb(), 0xFF000000 | c.track)
            << image.pixelColor(freeTrack).name().toStdString();
    }

    ToggleSwitch toggle;
    toggle.setChecked(true);
    toggle.resize(toggle.sizeHint());
    // click() takes the path of a user's toggle. The checked state flips at once while the thumb
    // is still sliding, so the state is tested and not the picture.
    toggle.click();
    EXPECT_FALSE(toggle.isChecked());
}

TEST_F(AppThemeTest, StyleSheetUsesOnlyTheThemesColours)
{
    ASSERT_FALSE(theme.styleSheet.isEmpty()) << "the stylesheet resource is missing";
    const QSet<QRgb> allowed = themeColours(theme);
    // The word boundary keeps an eight-digit literal from being read as its first six digits.
    const QRegularExpression hex(QStringLiteral("#[0-9A-Fa-f]{6}\\b"));
    for (auto it = hex.globalMatch(theme.styleSheet); it.hasNext();) {
        const QString literal = it.next().captured();
        EXPECT_TRUE(allowed.contains(QColor(literal).rgb())) << literal.toStdString();
    }
}

TEST_F(AppThemeTest, StyleSheetParsesWithoutWarnings)
{
    s_styleWarnings.clear();
    // The previous handler is put back before the expectation, so the test's own output and later
    // tests use the usual logging.
    const auto previous = qInstallMessageHandler(collectStyleWarnings);
    // Clearing the sheet first makes the next call install it afresh while the handler is
    // listening.
    qApp->setStyleSheet(QString());
    qApp->setStyleSheet(theme.styleSheet);
    // Qt can report sheet problems as late as when rules are matched to a widget, so a field and a
    // button are polished before the handler is removed.
    QLineEdit field;
    QPushButton button(QStringLiteral("OK"));
    field.ensurePolished();
    button.ensurePolished();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(s_styleWarnings.isEmpty()) << s_styleWarnings.join('\n').toStdString();
}

TEST_F(AppThemeTest, LabelsTakeTheTypeScaleOfTheirTextStyle)
{
    int muted = 0;
    for (int i = 0; i < kTextRoleCount; ++i) {
        const auto role = TextRole(i);
        SCOPED_TRACE(textRoleName(role).toStdString());
        QLabel label(QStringLiteral("Tekst"));
        // Set before polishing, so the label's first styling already sees the role.
        label.setProperty("textStyle", textRoleName(role));
        label.ensurePolished();
        const TextStyle& style = theme.textStyle(role);
        EXPECT_EQ(label.font().pixelSize(), style.pixelSize);
        EXPECT_EQ(label.font().weight(), style.weight);
        EXPECT_EQ(label.palette().color(QPalette::WindowText), style.color);
        // Counts the roles whose colour equals onSurfaceVariant, so a role that turns muted by
        // mistake changes the total even though its label still matches its own style.
        muted += style.color == theme.colors.onSurfaceVariant ? 1 : 0;
    }
    // Small body text, medium and small labels; all other styles use the main text colour.
    EXPECT_EQ(muted, 3);
    EXPECT_EQ(theme.textStyle(TextRole::labelMedium).color, theme.colors.onSurfaceVariant);
}

TEST_F(AppThemeTest, DialogsAreWhiteOnThePageBackground)
{
    QWidget page;
    // Set before render() polishes the widget, so the page background is in place for the first
    // picture.
    page.setProperty("page", true);
    // The probe at (20, 20) is the middle of the 40 by 40 window, clear of its edges.
    page.resize(40, 40);
    EXPECT_EQ(render(page).pixelColor(20, 20).rgb(), theme.pageBackground.rgb());

    QDialog dialog;
    dialog.resize(40, 40);
    EXPECT_EQ(render(dialog).pixelColor(20, 20).rgb(), theme.colors.surfaceContainerLowest.rgb());
}

TEST_F(AppThemeTest, DropDownListsShowUpToTenRows)
{
    QWidget window;
    window.resize(400, 700);
    auto* combo = new QComboBox(&window);
    combo->move(20, 20);
    // Fifteen entries are more than the ten rows expected, so the list has to scroll. Choosing
    // index 12 matters for the position check: a popup that lines up its current row with the
    // field would open far above it.
    for (int i = 1; i <= 15; ++i)
        combo->addItem(QStringLiteral("Pozycja %1").arg(i));
    combo->setCurrentIndex(12);
    window.show();
    // The popup is placed from the field's position on screen, which is settled only once the
    // window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
    const int row = list->sizeHintForRow(0);
    // With a row height of 0 the height check below would pass for any list and its message would
    // divide by zero.
    ASSERT_GT(row, 0);
    // Two pixels of slack are allowed: with rows of 30 pixels the viewport must be at least 298
    // high.
    EXPECT_GE(list->viewport()->height(), 10 * row - 2) << "rows shown: " << list->viewport()->height() / row;
    // Both points are mapped to the screen, because the popup is a window of its own. The list may
    // overlap the field's lower edge by one pixel.
    EXPECT_GE(list->mapToGlobal(QPoint(0, 0)).y(), combo->mapToGlobal(QPoint(0, combo->height())).y() - 1)
        << "the list opens under the field";
    // Closed while the combo still exists; it belongs to the window, which is destroyed at the end
    // of the test.
    combo->hidePopup();
}

TEST_F(AppThemeTest, CheckBoxesAndRadioButtonsTakeThePrimaryColourWhenOn)
{
    struct Case
    {
        const char* name;
        bool radio;
        bool checked;
    };
    const Case cases[] = {{"check box off", false, false},
                          {"check box on", false, true},
                          {"radio off", true, false},
                          {"radio on", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QAbstractButton> button;
        if (c.radio)
            button = std::make_unique<QRadioButton>(QStringLiteral("Opcja"));
        else
            button = std::make_unique<QCheckBox>(QStringLiteral("Zapamiętaj mnie"));
        button->setChecked(c.checked);
        button->resize(button->sizeHint());
        const QImage image = render(*button);
        QStyleOptionButton option;
        option.initFrom(button.get());
        // The style is asked for the indicator's rectangle, so the probe follows whatever size and
        // place the sheet gives it.
        const QRect indicator =
            button->style()->subElementRect(c.radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                                            &option, button.get());
        // The probe is taken relative to this rectangle, so it must have an area. For a 20 by 20
        // check box at (0, 3) the probe is (4, 8).
        ASSERT_FALSE(indicator.isEmpty());
        // Inside the box, clear of the check mark; the centre of the radio's dot.
        const QPoint probe =
            c.radio ? indicator.center() : indicator.topLeft() + QPoint(indicator.width() / 5, indicator.height() / 4);
        // Compares two truth values, so an unchecked button fails if its pixel is the primary
        // colour, just as a checked one fails if it is not.
        EXPECT_EQ(image.pixelColor(probe).rgb() == theme.colors.primary.rgb(), c.checked)
            << QColor(image.pixelColor(probe)).name().toStdString();
    }
}

TEST_F(AppThemeTest, VariantsAndErrorStateRepaintTheWidget)
{
    QPushButton button(QStringLiteral("Zapisz"));
    button.resize(120, 40);
    setStyleProperty(&button, "variant", QStringLiteral("filled"));
    EXPECT_EQ(render(button).pixelColor(60, 20).rgb(), theme.colors.primary.rgb());

    QLineEdit field;
    field.resize(200, 40);
    // The middle of the top edge, where the border is drawn. This first render also polishes the
    // field in its normal state.
    const QColor before = render(field).pixelColor(100, 0);
    EXPECT_EQ(before.rgb(), theme.colors.outlineVariant.rgb());
    // The field is already styled by now, so this shows that a property changed later still takes
    // effect.
    setStyleProperty(&field, "error", true);
    EXPECT_EQ(render(field).pixelColor(100, 0).rgb(), theme.colors.error.rgb());

    QPushButton signOut(QStringLiteral("Wyloguj"));
    signOut.resize(120, 40);
    EXPECT_EQ(render(signOut).pixelColor(60, 0).rgb(), theme.colors.outlineVariant.rgb());
    setStyleProperty(&signOut, "error", true);
    EXPECT_EQ(render(signOut).pixelColor(60, 0).rgb(), theme.colors.error.rgb());
    // The text colour is read from the palette, since the pixels of small glyphs are blended with
    // the background.
    EXPECT_EQ(signOut.palette().color(QPalette::ButtonText).rgb(), theme.colors.error.rgb());
    // The error property is still set here: the disabled look has to win over it and return the
    // border to the plain outline colour.
    signOut.setEnabled(false);
    EXPECT_EQ(render(signOut).pixelColor(60, 0).rgb(), theme.colors.outline.rgb());
}
