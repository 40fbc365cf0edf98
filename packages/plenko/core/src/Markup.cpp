/*
 * Turns text with inline markers into a flat list of spans, and back into plain text. parseMarkup
 * starts scan with default attributes; scan walks the bytes, pairs a marker with the next
 * identical one and calls itself on what lies between. stripMarkup joins the span texts, so it
 * follows the same pairing and keeps markers that have no partner.
 */
#include "plenko/Markup.h"

#include <ostream>
#include <sstream>

namespace plenko {
namespace {

// All three markers are two ASCII bytes, which never occur inside a multi-byte UTF-8 sequence,
// so scanning bytes gives the same runs as scanning characters.
bool isMarker(std::string_view pair)
{
    return pair == "**" || pair == "__" || pair == "++";
}

void scan(std::string_view text, const MarkupSpan& inherited, std::vector<MarkupSpan>& out)
{
    auto emit = [&](std::string_view runText, const MarkupSpan& attributes) {
        MarkupSpan span = attributes;
        span.text = std::string(runText);
        out.push_back(std::move(span));
    };
    // Even empty text yields one span, so the result is never an empty list, and "****" gives one
    // bold span without text.
    if (text.empty()) {
        emit({}, inherited);
        return;
    }
    std::string buffer;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 1 >= text.size() || !isMarker(text.substr(i, 2))) {
            buffer.push_back(text[i]);
            ++i;
            continue;
        }
        const std::string_view marker = text.substr(i, 2);
        if (!buffer.empty()) {
            emit(buffer, inherited);
            buffer.clear();
        }
        // The nearest identical marker closes, so the inner text cannot hold that marker again:
        // recursion goes at most three levels down and 1.2 is applied at most once. Crossing pairs
        // do not nest: in "**a__b**c__" the inner "a__b" finds no partner and keeps its
        // underscores.
        const std::size_t close = text.find(marker, i + 2);
        if (close == std::string_view::npos) {
            emit(marker, inherited);
            i += 2;
            continue;
        }
        MarkupSpan inner = inherited;
        inner.bold = inherited.bold || marker == "**";
        inner.underline = inherited.underline || marker == "__";
        if (marker == "++")
            inner.sizeFactor = inherited.sizeFactor * 1.2;
        scan(text.substr(i + 2, close - i - 2), inner, out);
        i = close + 2;
    }
    if (!buffer.empty())
        emit(buffer, inherited);
}

} // namespace

std::vector<MarkupSpan> parseMarkup(std::string_view text)
{
    std::vector<MarkupSpan> spans;
    scan(text, MarkupSpan{}, spans);
    return spans;
}

std::string stripMarkup(std::string_view text)
{
    if (text.find("**") == std::string_view::npos && text.find("__") == std::string_view::npos
        && text.find("++") == std::string_view::npos)
        return std::string(text);
    std::string plain;
    for (const MarkupSpan& span : parseMarkup(text))
        plain += span.text;
    return plain;
}

std::string toString(const MarkupSpan& span)
{
    std::ostringstream out;
    out << "MarkupSpan(text: \"" << span.text << "\", bold: " << std::boolalpha << span.bold
        << ", underline: " << span.underline << ", sizeFactor: " << span.sizeFactor << ")";
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const MarkupSpan& span)
{
    return out << toString(span);
}

} // namespace plenko
