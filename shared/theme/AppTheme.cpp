#include "shared/theme/AppTheme.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace veskar::theme {

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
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
    static const char* const names[kTextRoleCount] = {
        "displayLarge", "displayMedium", "displaySmall", "headlineLarge", "headlineMedium",
        "headlineSmall", "titleLarge", "titleMedium", "titleSmall", "bodyLarge",
        "bodyMedium", "bodySmall", "labelLarge", "labelMedium", "labelSmall",
    };
    return QString::fromLatin1(names[std::size_t(role)]);
}

std::array<TextStyle, kTextRoleCount> StudioAppTheme::textTheme(const ColorScheme& colors)
{
    const QColor text = colors.onSurface;
    const QColor muted = colors.onSurfaceVariant;
    // The toolkit's type scale, unchanged; only small body text and the two smaller labels are muted.
    return {{
        {57, 400, text}, {45, 400, text}, {36, 400, text},
        {32, 400, text}, {28, 400, text}, {24, 400, text},
        {22, 400, text}, {16, 500, text}, {14, 500, text},
        {16, 400, text}, {14, 400, text}, {12, 400, muted},
        {14, 500, text}, {12, 500, muted}, {11, 500, muted},
    }};
}

AppTheme StudioAppTheme::build()
{
    AppTheme theme;
    theme.colors = lightScheme();
    theme.pageBackground = QColor(0xF5F8FC);
    theme.success = QColor(0x18794E);
    theme.successSurface = QColor(0xEAF7EF);
    theme.fontFamilies = {QStringLiteral("Segoe UI Variable Text"), QStringLiteral("Segoe UI Variable Display"),
                          QStringLiteral("Segoe UI")};
    theme.textStyles = textTheme(theme.colors);
    theme.styleSheet = readStyleSheet();
    return theme;
}

QFont AppTheme::font(TextRole role) const
{
    const TextStyle& style = textStyle(role);
    QFont font;
    font.setFamilies(fontFamilies);
    font.setPixelSize(style.pixelSize);
    font.setWeight(QFont::Weight(style.weight));
    return font;
}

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
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, colors.onSurfaceVariant);
    return p;
}

void applyTheme(QApplication& application, const AppTheme& theme)
{
    // One style everywhere, so the system's dark mode or desktop theme cannot recolour the widgets.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        application.setStyle(fusion);
    application.setPalette(theme.palette());
    application.setFont(theme.font(TextRole::bodyMedium));
    application.setStyleSheet(theme.styleSheet);
}

void setStyleProperty(QWidget* widget, const char* name, const QVariant& value)
{
    if (widget->property(name) == value)
        return;
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace veskar::theme
