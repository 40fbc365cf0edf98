#pragma once

#include <QColor>
#include <QFlags>
#include <QString>
#include <QTextCharFormat>

#include <optional>

namespace plenko {

enum class TextDecoration { none = 0, underline = 1, overline = 2, lineThrough = 4 };
Q_DECLARE_FLAGS(TextDecorations, TextDecoration)
Q_DECLARE_OPERATORS_FOR_FLAGS(TextDecorations)

/// A screen text style whose fields may be unset; unset fields come from the style it is merged
/// over. Sizes are logical pixels.
struct TextStyle
{
    bool inherit = true; ///< merged over the ambient style; false replaces it
    std::optional<QString> fontFamily;
    std::optional<double> fontSize;
    std::optional<int> fontWeight; ///< 100..900, 700 is bold
    std::optional<QColor> color;
    std::optional<TextDecorations> decoration;

    /// This style with every field that `other` sets taken from `other`.
    [[nodiscard]] TextStyle merge(const TextStyle& other) const;
    /// The character format of this style for a device of `logicalDpi`.
    [[nodiscard]] QTextCharFormat toCharFormat(double logicalDpi) const;

    bool operator==(const TextStyle&) const = default;
};

QString toString(const TextStyle& style);

} // namespace plenko
