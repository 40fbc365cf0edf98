/*
 * Fixes the geometry of the printed A4 form as compile-time constants, with one conversion from
 * millimetres to PDF points. Several values depend on each other but are written as separate
 * literals, so a change to one has to be carried over by hand.
 */
#pragma once

namespace plenko::layout {

// The constant form layout, in millimetres unless the name says otherwise.

inline constexpr double pointsPerMm = 72.0 / 25.4;
inline constexpr double mm(double millimetres)
{
    return millimetres * pointsPerMm;
}

inline constexpr double pageWidthMm = 210.0;
inline constexpr double pageHeightMm = 297.0;

inline constexpr double marginLeft = 16.0;
inline constexpr double marginTop = 38.0;
inline constexpr double marginRight = 16.0;
inline constexpr double marginBottom = 24.0;
inline constexpr double contentWidth = pageWidthMm - marginLeft - marginRight; // 178

inline constexpr double qrLeft = 18.0;
inline constexpr double qrTop = 7.0;
inline constexpr double qrSize = 26.0;

inline constexpr double headerLeft = 48.0;
inline constexpr double headerTop = 8.0;
inline constexpr double headerWidth = 146.0;
// The logo starts at 210 - 16 - 40 = 154 mm and this header ends at 48 + 102 = 150 mm, which
// leaves 4 mm between them.
inline constexpr double headerWidthWithLogo = 146.0 - 44.0;

inline constexpr double logoWidth = 40.0;
inline constexpr double logoHeight = 26.0;
inline constexpr double logoRightInset = 16.0;
inline constexpr double logoTop = 7.0;

inline constexpr double glyphSize = 5.0;
inline constexpr double frameWidth = 0.4;
inline constexpr double glyphToLabel = 3.0;
inline constexpr double optionRowGap = 2.5;
inline constexpr double optionCellGap = 8.0;
// Equals contentWidth less the glyph and its gap: 178 - 5 - 3.
inline constexpr double optionLabelMaxWidth = 170.0;

inline constexpr double textBoxWidth = 178.0;
inline constexpr double textShortHeight = 12.0;
inline constexpr double textLongHeight = 40.0;

inline constexpr double ratingBoxSize = 7.0;
inline constexpr double ratingBoxGap = 3.0;
inline constexpr double ratingNumberGap = 1.5;

inline constexpr double questionTitleGap = 2.5;
inline constexpr double questionGap = 6.0;
// The height between the top and bottom margins is 297 - 38 - 24 = 235 mm, so this limit stays 8
// mm below it.
inline constexpr double keepTogetherMaxHeight = 227.0;

inline constexpr double descriptionGap = 2.0;
// Already in points, so it must not be passed through mm().
inline constexpr double rulePoints = 0.7;
inline constexpr double ruleGap = 3.0;
inline constexpr double footerGap = 2.0;
inline constexpr double placeholderInset = 2.0;

} // namespace plenko::layout
