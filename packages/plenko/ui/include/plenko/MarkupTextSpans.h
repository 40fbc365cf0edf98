#pragma once

#include "plenko/TextStyle.h"

#include <QList>
#include <QString>

#include <optional>

namespace plenko {

/// One run of screen rich text; without a style it inherits the root style.
struct TextSpan
{
    QString text;
    std::optional<TextStyle> style;

    bool operator==(const TextSpan&) const = default;
};

/// Base size for "++" when the base style has none, logical pixels.
inline constexpr double kDefaultFontSize = 14.0;

/// One span per markup run: plain runs get no style; others start from `base`, bold sets weight
/// 700, underline joins the base's decoration, "++" scales the base size (14 when unset).
[[nodiscard]] QList<TextSpan> markupToTextSpans(const QString& text, const TextStyle& base);

} // namespace plenko
