#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace plenko {

/// One run of survey text with uniform attributes; the markers are removed from `text`.
struct MarkupSpan
{
    std::string text;        ///< UTF-8, may be empty
    bool bold = false;       ///< inside a "**" region
    bool underline = false;  ///< inside a "__" region
    double sizeFactor = 1.0; ///< 1.2 inside a "++" region, else 1.0

    bool operator==(const MarkupSpan&) const = default;
};

/// Splits UTF-8 survey text into runs. Never empty: the empty text gives one empty plain run.
/// A marker closes at its next occurrence, so the same marker never nests; a marker without a
/// closing twin stays literal text as a run of its own.
[[nodiscard]] std::vector<MarkupSpan> parseMarkup(std::string_view text);

/// The text without its markers; a text holding no marker comes back unchanged.
[[nodiscard]] std::string stripMarkup(std::string_view text);

[[nodiscard]] std::string toString(const MarkupSpan& span);
std::ostream& operator<<(std::ostream& out, const MarkupSpan& span);

} // namespace plenko
