/*
 * Builds the application's light theme as one AppTheme value and installs it on the QApplication.
 * StudioAppTheme::build fills the value from the fixed colour scheme, the type scale and the
 * stylesheet resource. applyTheme then registers the fonts before it sets the style, palette,
 * default font and stylesheet. Fusion does the base drawing, wrapped in a proxy style that paints
 * check and radio indicators itself. The two helpers at the end work on single widgets and texts
 * once the theme is in place.
 */
#include "shared/theme/AppTheme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextDocument>
#include <QWidget>

namespace veskar::theme {

namespace {

// QColor's QRgb constructor ignores the alpha byte, so this value and the six-digit literals below
// all give opaque colours.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr char kInterfaceFamily[] = "Ubuntu";
constexpr QRgb kBlack = 0xFF000000;

ColorScheme lightScheme()
{
    ColorScheme c;
    c.primary = QColor(0x2563EB);
    c.onPrimary = QColor(kWhite);
    c.primaryContainer = QColor(0xEAF2FF);
    c.onPrimaryContainer = QColor(0x1D4ED8);
    c.secondary = QColor(0x3267B2);
    c.onSecondary = QColor(kWhite);
    c.secondaryContainer = QColor(0xEDF4FF);
    c.onSecondaryContainer = QColor(0x24548D);
    c.tertiary = QColor(0xA15C05);
    c.onTertiary = QColor(kWhite);
    c.tertiaryContainer = QColor(0xFFF6DD);
    c.onTertiaryContainer = QColor(0x8A4E04);
    c.error = QColor(0xB42318);
    c.onError = QColor(kWhite);
    c.errorContainer = QColor(0xFDEFED);
    c.onErrorContainer = QColor(0xA1251A);
    c.surface = QColor(0xF5F8FC);
    c.onSurface = QColor(0x1F2328);
    c.surfaceContainerLowest = QColor(kWhite);
    c.surfaceContainerLow = QColor(kWhite);
    c.surfaceContainer = QColor(0xF5F8FC);
    c.surfaceContainerHigh = QColor(0xF2F7FF);
    c.surfaceContainerHighest = QColor(0xEDF3FA);
    c.onSurfaceVariant = QColor(0x667085);
    c.outline = QColor(0xDCE4EE);
    c.outlineVariant = QColor(0xC6D2E0);
    c.shadow = QColor(0x1E375A);
    c.scrim = QColor(kBlack);
    c.inverseSurface = QColor(0x26302C);
    c.onInverseSurface = QColor(kWhite);
    c.inversePrimary = QColor(0x93C5FD);
    c.surfaceTint = QColor(0x2563EB);
    return c;
}

// Check boxes and radio buttons in the theme's colours. A stylesheet can only draw a check mark
// from an image file, so the indicators are painted here; the stylesheet leaves them alone.
class ThemeStyle : public QProxyStyle
{
public:
    // QProxyStyle takes ownership of `base`. The colours are copied, so the style does not depend
    // on the lifetime of the theme it was built from.
    ThemeStyle(QStyle* base, const ColorScheme& colors)
        : QProxyStyle(base)
        , m_colors(colors)
    {
    }

    // Only the two indicators are intercepted; every other primitive goes to the base style. Both
    // painters work purely from the option's rectangle and state flags, so `widget` is not needed
    // for them.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_IndicatorCheckBox)
            return drawCheckBox(option, painter);
        if (element == PE_IndicatorRadioButton)
            return drawRadioButton(option, painter);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    void drawCheckBox(const QStyleOption* option, QPainter* painter) const
    {
        const bool enabled = option->state & State_Enabled;
        const bool on = option->state & State_On;
        const bool partly = option->state & State_NoChange;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The inset is half of the 1.5 px outline pen, which keeps the stroke inside the option's
        // rectangle: a 16 px indicator gives a 14.5 px box.
        const QRectF box = QRectF(option->rect).adjusted(0.75, 0.75, -0.75, -0.75);
        if (on || partly) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(enabled ? m_colors.primary : m_colors.outlineVariant);
            // The filled box has no pen, so it can use the full rectangle and ends up as large as
            // the outlined box including its stroke.
            painter->drawRoundedRect(QRectF(option->rect), 4, 4);
            // The mark's thickness grows with the box but never drops below 1.5 px: a 14.5 px box
            // gives about 2.07 px.
            QPen mark(m_colors.onPrimary, std::max(1.5, box.width() / 7), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(mark);
            painter->setBrush(Qt::NoBrush);
            // Maps fractions of the box to painter coordinates, so the mark keeps its shape at any
            // indicator size. In a 16 px indicator at the origin, at(0.25, 0.5) is (4.375, 8).
            const auto at = [&box](double x, double y) {
                return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
            };
            // Checked wins over partly checked if both flags are set; the dash is drawn for
            // State_NoChange alone.
            if (on) {
                QPainterPath check;
                check.moveTo(at(0.22, 0.52));
                check.lineTo(at(0.42, 0.72));
                check.lineTo(at(0.78, 0.30));
                painter->drawPath(check);
            } else {
                painter->drawLine(at(0.25, 0.5), at(0.75, 0.5));
            }
        } else {
            painter->setPen(QPen(enabled ? m_colors.outlineVariant : m_colors.outline, 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box, 4, 4);
        }
        painter->restore();
    }

    void drawRadioButton(const QStyleOption* option, QPainter* painter) const
    {
        const bool on = option->state & State_On;
        QColor colour = on ? m_colors.primary : m_colors.onSurfaceVariant;
        // Disabled overrides the checked and unchecked colours alike, so ring and dot stay in one
        // colour.
        if (!(option->state & State_Enabled))
            colour = m_colors.outlineVariant;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(option->rect).adjusted(1, 1, -1, -1);
        painter->setPen(QPen(colour, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(ring);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
            // A quarter of the ring's width on each side leaves a dot half as wide as the ring: a
            // 16 px indicator has a 14 px ring and a 7 px dot.
            const double inset = ring.width() * 0.25;
            painter->drawEllipse(ring.adjusted(inset, inset, -inset, -inset));
        }
        painter->restore();
    }

    ColorScheme m_colors;
};

// Returns an empty string when the resource cannot be opened; the theme is still built, and the
// widgets are then styled by the style, palette and font alone.
QString readStyleSheet()
{
    QFile file(QStringLiteral(":/veskar/style/veskar.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString textRoleName(TextRole role)
{
    // Indexed by the enumerator's value, so the order must match TextRole exactly. A role added to
    // the enum needs its name here, its entry in textTheme and a new kTextRoleCount.
    static const char* const names[kTextRoleCount] = {
        "displayLarge",  "displayMedium", "displaySmall", "headlineLarge", "headlineMedium",
        "headlineSmall", "titleLarge",    "titleMedium",  "titleSmall",    "bodyLarge",
        "bodyMedium",    "bodySmall",     "labelLarge",   "labelMedium",   "labelSmall",
    };
    return QString::fromLatin1(names[std::size_t(role)]);
}

// Entries are positional: each row belongs to the TextRole with the same index, from displayLarge
// (57 px) down to labelSmall (11 px). Swapping two rows compiles without complaint but exchanges
// the styles.
std::array<TextStyle, kTextRoleCount> StudioAppTheme::textTheme(const ColorScheme& colors)
{
    const QColor text = colors.onSurface;
    const QColor muted = colors.onSurfaceVariant;
    // The toolkit's type scale, unchanged; only small body text and the two smaller labels are muted.
    return {{
        {57, 400, text},
        {45, 400, text},
        {36, 400, text},
        {32, 400, text},
        {28, 400, text},
        {24, 400, text},
        {22, 400, text},
        {16, 500, text},
        {14, 500, text},
        {16, 400, text},
        {14, 400, text},
        {12, 400, muted},
        {14, 500, text},
        {12, 500, muted},
        {11, 500, muted},
    }};
}

// The scheme is created on the first call and lives until the program ends, so callers may keep
// the reference. Painted views can call this on every repaint without rebuilding it.
const ColorScheme& StudioAppTheme::colors()
{
    static const ColorScheme scheme = lightScheme();
    return scheme;
}

QColor StudioAppTheme::success()
{
    return QColor(0x18794E);
}

AppTheme StudioAppTheme::build()
{
    AppTheme theme;
    theme.colors = colors();
    theme.pageBackground = QColor(0xF5F8FC);
    theme.success = success();
    theme.successSurface = QColor(0xEAF7EF);
    // Ubuntu stands in for "Segoe UI", which Linux machines do not have: bundled with the program,
    // it makes text look the same on every machine.
    theme.fontFamilies = {QString::fromLatin1(kInterfaceFamily)};
    // Must follow the assignment of `theme.colors`, because the text colours are taken from it.
    theme.textStyles = textTheme(theme.colors);
    theme.styleSheet = readStyleSheet();
    return theme;
}

// Sizes are in pixels, not points. A QFont holds no colour, so painting code has to take that from
// textStyle(role) separately.
QFont AppTheme::font(TextRole role) const
{
    const TextStyle& style = textStyle(role);
    QFont font;
    font.setFamilies(fontFamilies);
    font.setPixelSize(style.pixelSize);
    font.setWeight(QFont::Weight(style.weight));
    return font;
}

// setColor without a colour group sets the active, inactive and disabled groups together; the
// exceptions for disabled widgets therefore come last.
QPalette AppTheme::palette() const
{
    QPalette p;
    p.setColor(QPalette::Window, pageBackground);
    p.setColor(QPalette::WindowText, colors.onSurface);
    p.setColor(QPalette::Base, colors.surfaceContainerLowest);
    p.setColor(QPalette::AlternateBase, colors.surfaceContainer);
    p.setColor(QPalette::Text, colors.onSurface);
    p.setColor(QPalette::Button, colors.surfaceContainerLowest);
    p.setColor(QPalette::ButtonText, colors.onSurface);
    p.setColor(QPalette::BrightText, colors.onPrimary);
    // The selection background is a pale container colour, so selected text stays in the dark main
    // text colour instead of turning white.
    p.setColor(QPalette::Highlight, colors.primaryContainer);
    p.setColor(QPalette::HighlightedText, colors.onSurface);
    p.setColor(QPalette::Link, colors.primary);
    p.setColor(QPalette::LinkVisited, colors.onPrimaryContainer);
    p.setColor(QPalette::ToolTipBase, colors.inverseSurface);
    p.setColor(QPalette::ToolTipText, colors.onInverseSurface);
    p.setColor(QPalette::PlaceholderText, colors.onSurfaceVariant);
    p.setColor(QPalette::Light, colors.surfaceContainerLowest);
    p.setColor(QPalette::Midlight, colors.outline);
    p.setColor(QPalette::Mid, colors.outlineVariant);
    p.setColor(QPalette::Dark, colors.onSurfaceVariant);
    p.setColor(QPalette::Shadow, colors.shadow);
    // Has to run after the general assignments above, which would otherwise overwrite the muted
    // disabled text.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, colors.onSurfaceVariant);
    return p;
}

// The lambda runs on the first call only and its result is kept, so later calls return the same
// text, and a failed face is not tried again. Both faces are attempted even if the first fails,
// and the message lists each one that did.
QString registerInterfaceFonts()
{
    static const QString error = [] {
        QStringList failed;
        for (const char* face : {":/veskar/fonts/Ubuntu-Regular.ttf", ":/veskar/fonts/Ubuntu-Bold.ttf"}) {
            // addApplicationFont returns -1 on failure and an id from 0 upwards on success.
            if (QFontDatabase::addApplicationFont(QString::fromLatin1(face)) < 0)
                failed << QString::fromLatin1(face);
        }
        return failed.isEmpty() ? QString()
                                : QStringLiteral("Interface font could not be registered: %1").arg(failed.join(u", "));
    }();
    return error;
}

// A font failure is only logged, and the rest of the theme is still applied. Fonts are registered
// first so that the family is known when the default font is set, and the palette follows the
// style because a change of style can reset it.
void applyTheme(QApplication& application, const AppTheme& theme)
{
    // The text is passed through "%s" so that a percent sign in it is not read as a format
    // directive.
    if (const QString error = registerInterfaceFonts(); !error.isEmpty())
        qWarning("%s", qUtf8Printable(error));
    // One style everywhere, so the system's dark mode or desktop theme cannot recolour the widgets.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        application.setStyle(new ThemeStyle(fusion, theme.colors));
    application.setPalette(theme.palette());
    application.setFont(theme.font(TextRole::bodyMedium));
    application.setStyleSheet(theme.styleSheet);
}

// "<b>Izba</b>" comes back as a paragraph containing "&lt;b&gt;Izba&lt;/b&gt;", which the tooltip
// shows with its tags visible. The pre-wrap style keeps line breaks and repeated spaces that rich
// text would collapse.
QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

// `widget` must not be null. An unchanged value returns early, which spares the cost of polishing
// again when callers set the same state repeatedly.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value)
{
    if (widget->property(name) == value)
        return;
    widget->setProperty(name, value);
    // Stylesheet rules that select on a property are not matched again when the property changes;
    // unpolish followed by polish makes the style evaluate them anew.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace veskar::theme
