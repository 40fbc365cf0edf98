#pragma once

#include <optional>

namespace veskar::theme {

/// The user's text scale factor: the pixel size of 14-pixel text after the user's scaling, divided
/// by 14 (the application font's pixel size over 14; 1 when the font has no pixel size). Layouts
/// that switch by width multiply their thresholds by it.
double textScale();

/// Replaces the factor (tests, previews); none returns to the application font's.
void setTextScaleOverride(std::optional<double> scale);

} // namespace veskar::theme
