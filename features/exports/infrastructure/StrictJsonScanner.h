/*
 * Text is walked once, front to back, by a cursor that checks each token and hands it out, while a
 * driving loop decides which token may come next and calls the sink at once. Nesting is held in a
 * small stack of open brackets rather than in recursive calls, so deep input costs heap bytes and
 * not call stack. Because events go out while later text is still unread, a sink may have received
 * part of a document before a syntax error is thrown, and its caller must then drop what was
 * gathered.
 */
#pragma once

// A strict JSON reader (RFC 8259, UTF-8) that reports what it meets to a sink, without a tree and
// without a copy of texts that hold no escapes. The page-answer replies of a large export are a few
// hundred megabytes of short rows; the general parser spent most of the export's reading time on them.
//
// The sink has: null(), boolean(bool), number(JsonNumberKind, std::string_view text),
// string(std::string_view), key(std::string_view), startObject(), endObject(), startArray(), endArray().
// Views passed to the sink are valid only during the call.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace veskar::exports {

class JsonSyntaxError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class JsonNumberKind { integer, real };

namespace json_scan {

// Holds three pointers into text it does not own, so the text must outlive the cursor. The
// pointers keep m_begin <= m_p <= m_end, and methods test against m_end before reading, since a
// string_view has no terminating zero to stop at.
class Cursor
{
public:
    explicit Cursor(std::string_view text)
        : m_begin(text.data())
        , m_p(text.data())
        , m_end(text.data() + text.size())
    {
        // A leading byte order mark is accepted, as the general parser accepts it.
        if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
            m_p += 3;
    }

    // The reported offset counts from the first byte of the text, a byte order mark included. As
    // the function never returns, callers need no return value or fallback after it.
    [[noreturn]] void fail(const char* what) const
    {
        throw JsonSyntaxError(std::string(what) + " at byte " + std::to_string(m_p - m_begin));
    }

    void skipBlanks()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool atEnd() const { return m_p >= m_end; }

    // Running out of text is an error here, so the driving loop can switch on the result without a
    // separate end test. Where the end is legal, atEnd() is asked instead.
    char peek() const
    {
        if (m_p >= m_end)
            fail("unexpected end of text");
        return *m_p;
    }

    // Has no bounds test: call it only after peek() has shown that a byte is there.
    void advance() { ++m_p; }

    void literal(std::string_view word)
    {
        // substr shortens itself when fewer bytes remain, so a cut-off "tru" compares unequal
        // instead of reading past the end. What follows the word is left to the driving loop,
        // which rejects the x of "truex".
        if (std::string_view(m_p, std::size_t(m_end - m_p)).substr(0, word.size()) != word)
            fail("invalid literal");
        m_p += word.size();
    }

    /// At the opening quote.
    std::string_view string()
    {
        ++m_p;
        const char* start = m_p;
        while (m_p < m_end) {
            // Plain char may be signed, which would make bytes from 0x80 up negative and let them
            // pass for control characters below 0x20.
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                // The fast path: the view points straight into the input and m_scratch is
                // untouched.
                const std::string_view plain(start, std::size_t(m_p - start));
                ++m_p;
                return plain;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80)
                break;
            ++m_p;
        }
        // The first byte that needs care ends the fast path. The part already passed is copied,
        // and escapedRest() goes on from that same byte, which has not been consumed. Assigning
        // also clears what an earlier text left in the buffer.
        m_scratch.assign(start, m_p);
        return escapedRest();
    }

    // Checks only the grammar and returns the digits as text, so range and overflow are the sink's
    // concern. A fraction or an exponent makes the kind real even for a whole value: "1e2" is
    // real, "-0" is an integer.
    JsonNumberKind number(std::string_view* text)
    {
        const char* start = m_p;
        bool real = false;
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        // A leading zero stands alone. For "01" the number ends after the 0, and the driving loop
        // then fails on the 1.
        if (m_p < m_end && *m_p == '0') {
            ++m_p;
        } else if (m_p < m_end && *m_p >= '1' && *m_p <= '9') {
            digits();
        } else {
            fail("invalid number");
        }
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            real = true;
            if (!digits())
                fail("invalid number");
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            real = true;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digits())
                fail("invalid number");
        }
        *text = std::string_view(start, std::size_t(m_p - start));
        return real ? JsonNumberKind::real : JsonNumberKind::integer;
    }

private:
    // Consumes a run of digits and tells whether there was at least one, which is how "1." and
    // "1e+" are refused.
    bool digits()
    {
        const char* start = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p > start;
    }

    // Reads exactly four hex digits, most significant first: "00e9" gives 0x0, 0x0, 0xE, then
    // 0xE9.
    unsigned hex4()
    {
        if (m_end - m_p < 4)
            fail("invalid escape");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i, ++m_p) {
            const char c = *m_p;
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= unsigned(c - 'A' + 10);
            else
                fail("invalid escape");
        }
        return value;
    }

    // Spreads the code's bits over one to four bytes, six bits in each continuation byte. For 0xE9
    // the lead is 0xC0 | 3 = 0xC3 and the second byte 0x80 | 0x29 = 0xA9. Surrogates must be
    // combined or refused beforehand, as they are not checked here.
    void appendUtf8(unsigned code)
    {
        if (code < 0x80) {
            m_scratch += char(code);
        } else if (code < 0x800) {
            m_scratch += char(0xC0 | (code >> 6));
            m_scratch += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            m_scratch += char(0xE0 | (code >> 12));
            m_scratch += char(0x80 | ((code >> 6) & 0x3F));
            m_scratch += char(0x80 | (code & 0x3F));
        } else {
            m_scratch += char(0xF0 | (code >> 18));
            m_scratch += char(0x80 | ((code >> 12) & 0x3F));
            m_scratch += char(0x80 | ((code >> 6) & 0x3F));
            m_scratch += char(0x80 | (code & 0x3F));
        }
    }

    /// One UTF-8 sequence of two to four bytes, checked as RFC 3629 has it (no overlong forms, no
    /// surrogates, nothing past U+10FFFF), copied into the scratch text.
    void multibyte()
    {
        const auto lead = static_cast<unsigned char>(*m_p);
        int length = 0;
        // Bounds for the second byte only; later bytes use the full 0x80 to 0xBF. Narrowing them
        // for four lead bytes is enough to shut out the forbidden forms: ED A0 80 would decode to
        // the surrogate 0xD800, and fails because A0 is above 0x9F.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            fail("invalid UTF-8");
        }
        if (m_end - m_p < length)
            fail("invalid UTF-8");
        for (int i = 1; i < length; ++i) {
            const auto c = static_cast<unsigned char>(m_p[i]);
            if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
                fail("invalid UTF-8");
        }
        m_scratch.append(m_p, std::size_t(length));
        m_p += length;
    }

    // Continues a text whose beginning is already in m_scratch and returns a view of that buffer.
    // The next text that leaves the fast path overwrites it.
    std::string_view escapedRest()
    {
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return m_scratch;
            }
            if (c < 0x20)
                fail("control character in a text");
            if (c >= 0x80) {
                multibyte();
                continue;
            }
            if (c != '\\') {
                m_scratch += char(c);
                ++m_p;
                continue;
            }
            ++m_p;
            // A backslash as the last byte leaves the loop and ends as an unterminated text.
            if (m_p >= m_end)
                break;
            switch (*m_p++) {
            case '"':
                m_scratch += '"';
                break;
            case '\\':
                m_scratch += '\\';
                break;
            case '/':
                m_scratch += '/';
                break;
            case 'b':
                m_scratch += '\b';
                break;
            case 'f':
                m_scratch += '\f';
                break;
            case 'n':
                m_scratch += '\n';
                break;
            case 'r':
                m_scratch += '\r';
                break;
            case 't':
                m_scratch += '\t';
                break;
            case 'u': {
                unsigned code = hex4();
                // A low surrogate is valid only as the second half read below, so meeting one
                // first is an error.
                if (code >= 0xDC00 && code <= 0xDFFF)
                    fail("lone low surrogate");
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        fail("high surrogate without its pair");
                    m_p += 2;
                    const unsigned second = hex4();
                    if (second < 0xDC00 || second > 0xDFFF)
                        fail("high surrogate without its pair");
                    // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600, which appendUtf8 writes as F0 9F 98 80.
                    code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
                }
                appendUtf8(code);
                break;
            }
            default:
                // Steps back so that the error offset names the unknown escape letter and not the
                // byte after it.
                --m_p;
                fail("invalid escape");
            }
        }
        fail("unterminated text");
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    // Reused from text to text, so its capacity is kept and later escaped texts seldom allocate.
    std::string m_scratch;
};

} // namespace json_scan

/// Reads one JSON value filling the whole text (blanks around it allowed). Throws JsonSyntaxError;
/// whatever the sink throws passes through.
template<typename Sink>
void scanJson(std::string_view text, Sink& sink)
{
    json_scan::Cursor in(text);
    std::vector<char> open; // '{' or '[' of every container not yet closed
    // Reads a key and its colon, leaving the cursor where the value must start. Callers therefore
    // keep or set wantValue to true.
    const auto key = [&] {
        in.skipBlanks();
        if (in.peek() != '"')
            in.fail("object key expected");
        sink.key(in.string());
        in.skipBlanks();
        if (in.peek() != ':')
            in.fail("colon expected");
        in.advance();
    };
    // True when a value must come next, false when one has just ended and a comma, a closing
    // bracket or the end is due. Empty containers are handled on opening, so a closing bracket met
    // while this is true is an error, as in "[1,]".
    bool wantValue = true;
    while (true) {
        in.skipBlanks();
        if (wantValue) {
            switch (in.peek()) {
            case '{':
                in.advance();
                sink.startObject();
                in.skipBlanks();
                if (in.peek() == '}') {
                    in.advance();
                    sink.endObject();
                    wantValue = false;
                    break;
                }
                open.push_back('{');
                key();
                break;
            case '[':
                in.advance();
                sink.startArray();
                in.skipBlanks();
                if (in.peek() == ']') {
                    in.advance();
                    sink.endArray();
                    wantValue = false;
                    break;
                }
                open.push_back('[');
                break;
            case '"':
                sink.string(in.string());
                wantValue = false;
                break;
            case 't':
                in.literal("true");
                sink.boolean(true);
                wantValue = false;
                break;
            case 'f':
                in.literal("false");
                sink.boolean(false);
                wantValue = false;
                break;
            case 'n':
                in.literal("null");
                sink.null();
                wantValue = false;
                break;
            // Anything else must be a number; a stray byte is refused by number() itself.
            default: {
                std::string_view digits;
                const JsonNumberKind kind = in.number(&digits);
                sink.number(kind, digits);
                wantValue = false;
                break;
            }
            }
            continue;
        }
        // No container is open, so the outermost value is complete and only blanks may have
        // followed it.
        if (open.empty()) {
            if (!in.atEnd())
                in.fail("text after the value");
            return;
        }
        const char c = in.peek();
        if (c == ',') {
            in.advance();
            // In an object the comma must be followed by a key, so "{"a":1,}" fails here on the
            // brace.
            if (open.back() == '{')
                key();
            wantValue = true;
        } else if (c == '}' && open.back() == '{') {
            in.advance();
            open.pop_back();
            sink.endObject();
        } else if (c == ']' && open.back() == '[') {
            in.advance();
            open.pop_back();
            sink.endArray();
        } else {
            in.fail("comma or end of container expected");
        }
    }
}

} // namespace veskar::exports
