/*
 * Writes a QrPayload as compact JSON through encode, and as a readable line for streams through
 * toString. encode passes tU through jsonStringLiteral, which adds quotes and escapes. toString
 * prints values raw, so its result is not JSON.
 */
#include "plenko/QrPayload.h"

#include <cstdio>
#include <ostream>

namespace plenko {

std::string jsonStringLiteral(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Plain char may be signed, so without the cast UTF-8 bytes from 0x80 up could compare
            // as negative and be escaped as controls. Byte 0x01 becomes six characters plus the
            // terminator, within the buffer of eight.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

// Written by hand: the scanning side and printed copies rely on the key order tU, jU, p.
std::string QrPayload::encode(std::optional<int> page) const
{
    // The argument wins over the stored p, and 1 is the last resort: encode(3) with p = 2 writes
    // 3.
    const int pageNumber = page ? *page : p.value_or(1);
    return "{\"tU\":" + jsonStringLiteral(tU) + ",\"jU\":\"legacy\",\"p\":" + std::to_string(pageNumber) + "}";
}

std::string toString(const QrPayload& payload)
{
    std::string text = "QrPayload(tU: " + payload.tU + ", jU: " + payload.jU + ", p: ";
    text += payload.p ? std::to_string(*payload.p) : "null";
    text += ", cId: " + payload.cId.value_or("null") + ")";
    return text;
}

std::ostream& operator<<(std::ostream& out, const QrPayload& payload)
{
    return out << toString(payload);
}

} // namespace plenko
