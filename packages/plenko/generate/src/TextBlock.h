#pragma once

#include "Handles.h"
#include "PrivateFonts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plenko::detail {

struct Rgb
{
    double r = 0, g = 0, b = 0;
};

inline constexpr Rgb rgb(unsigned hex)
{
    return {((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0};
}

struct TextStyle
{
    Face face = Face::regular;
    double size = 10; ///< points
    Rgb color;
    bool underline = false;
};

struct TextRun
{
    std::string text;
    TextStyle style;
};

/// Survey text with markup as styled runs: bold runs take the bold font, underlined runs an
/// underline, "++" runs the base size times the factor.
[[nodiscard]] std::vector<TextRun> formatMarkup(std::string_view text, const TextStyle& base);

/// Plain styled runs laid out by pango. The runs are styled with an attribute list over plain
/// text: survey text never passes through pango markup, where "<" or "&" would break it.
class TextBlock
{
public:
    TextBlock(const PrivateFonts& fonts, const std::vector<TextRun>& runs);

    /// Wraps at `maxWidth` points (words first, then characters); none lays out one line.
    void setMaxWidth(std::optional<double> maxWidth);
    /// Lines past `maxLines` are cut off (not drawn, not measured).
    void setMaxLines(int maxLines) { m_maxLines = maxLines; }

    [[nodiscard]] double width() const;  ///< widest line, points
    [[nodiscard]] double height() const; ///< of the lines kept, points

    /// Draws with the top-left corner at (x, y); with `clipWidth` the lines are cut off at the right.
    void paint(cairo_t* cr, double x, double y, std::optional<double> clipWidth = std::nullopt) const;

private:
    PangoLayoutPtr m_layout;
    Rgb m_color;
    int m_maxLines = 0; // 0: all
};

} // namespace plenko::detail
