/*
 * Brings a decoded object key into one spelling, or refuses it. The whole input is checked as
 * UTF-8 first, then the key is rebuilt segment by segment, and the length limit applies to the
 * result.
 */
#include "StorageKey.h"

#include <cstdint>

namespace veskar::localbase {

namespace {

bool validUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 99;
        // The last byte of a sequence must lie inside the string: c3 a9 passes, c3 at the end does
        // not. Lead bytes c0 and c1 could only start overlong forms.
        if (n == 99 || (n && c < 0xc2 && n == 1) || i + n >= s.size() + (n ? 0 : 1))
            return false;
        std::uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1f) : n == 2 ? (c & 0x0f) : (c & 0x07);
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 2)
                return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Refuses the remaining overlong forms, values past U+10FFFF, and surrogates.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += n + 1;
    }
    return true;
}

} // namespace

std::optional<std::string> normaliseStorageKey(std::string_view decoded)
{
    if (!validUtf8(decoded))
        return std::nullopt;
    std::string out;
    out.reserve(decoded.size());
    std::string segment;
    // Skipping empty segments is what collapses slashes: "/a//b/" gives "a/b".
    auto flush = [&]() -> bool {
        if (segment.empty())
            return true;
        if (segment == "." || segment == "..")
            return false;
        if (!out.empty())
            out += '/';
        out += segment;
        segment.clear();
        return true;
    };
    for (char c : decoded) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || u < 0x20 || u == 0x7f)
            return std::nullopt;
        if (c == '/') {
            if (!flush())
                return std::nullopt;
        } else {
            segment += c;
        }
    }
    if (!flush())
        return std::nullopt;
    if (out.empty() || out.size() > 1024)
        return std::nullopt;
    return out;
}

} // namespace veskar::localbase
