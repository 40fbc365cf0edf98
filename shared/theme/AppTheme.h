#pragma once

#include "shared/theme/ColorScheme.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <array>

class QApplication;

namespace veskar::theme {

/// The fifteen styles of the type scale.
enum class TextRole {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};
inline constexpr int kTextRoleCount = 15;

struct TextStyle
{
    int pixelSize = 14;
    int weight = 400; ///< CSS weight, 100 to 900
    QColor color;

    bool operator==(const TextStyle&) const = default;
};

/// The application's only theme: light, in light and dark system modes alike.
struct AppTheme
{
    ColorScheme colors;
    QColor pageBackground;
    /// Fixed green of completed states and update notices; not a role of the scheme.
    QColor success;
    QColor successSurface;
    /// The family and its fallbacks, applied to every text style.
    QStringList fontFamilies;
    std::array<TextStyle, kTextRoleCount> textStyles;
    /// Component styles; its colours are those of `colors`.
    QString styleSheet;

    const TextStyle& textStyle(TextRole role) const { return textStyles[std::size_t(role)]; }
    /// The font of a text style, for painted views and offscreen rendering.
    QFont font(TextRole role) const;
    /// Window, text, field, selection and tooltip colours for widgets the stylesheet leaves alone.
    QPalette palette() const;

    bool operator==(const AppTheme&) const = default;
};

/// The name of a text role as the stylesheet's `textStyle` property spells it: "titleLarge".
QString textRoleName(TextRole role);

class StudioAppTheme
{
public:
    /// The theme, with the stylesheet read from the application's resources.
    static AppTheme build();
    /// The theme's colour roles alone, for icons and painted views that need no stylesheet.
    static const ColorScheme& colors();
    /// The fixed green of completed states and update notices.
    static QColor success();

private:
    /// The type scale's sizes and weights in the theme's text colours, before the family is applied.
    static std::array<TextStyle, kTextRoleCount> textTheme(const ColorScheme& colors);
};

/// Registers the bundled interface faces (Ubuntu Regular and Bold) once. Empty on success, else
/// what went wrong; without them text falls back to the machine's fonts.
QString registerInterfaceFonts();

/// Makes `theme` the application's: interface font, style, palette, font and stylesheet.
void applyTheme(QApplication& application, const AppTheme& theme);

/// A tooltip that shows `text` as written. Tooltips read anything that looks like markup as rich
/// text, so outside text ("<b>Izba</b>") is escaped; other text is returned unchanged.
QString plainToolTip(const QString& text);

/// Sets a dynamic property the stylesheet selects on and re-polishes the widget so it takes effect.
void setStyleProperty(class QWidget* widget, const char* name, const QVariant& value);

} // namespace veskar::theme
