/*
 * Turns a raw query string into a ParsedQuery, or into a GrammarError at the first thing it can't
 * accept, with no partial result. parseQuery drives the work: splitQuery cuts and percent-decodes
 * the pairs, then the key decides whether the value goes to parseSelect, parseOrder, parseDigits,
 * the on_conflict loop or, for other identifiers, parseFilter. Names are checked for shape by
 * isIdentifier, while filter values stay plain text with no type check. The functions share no
 * state; SelectParser keeps a cursor for the length of one parse.
 */
#include "Grammar.h"

#include <charconv>

namespace veskar::localbase {

namespace {

// The outermost list is depth 0, so eight levels of embedding pass and a ninth fails. This also
// bounds the recursion between list and one.
constexpr int kMaxSelectDepth = 8;
// Counted over the whole select, nested lists included, not per list.
constexpr std::size_t kMaxItems = 500;

// -1 marks a character that is no hex digit; percentDecode relies on it being negative.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Spaces go everywhere, not just at the ends: "a b, c" becomes "ab,c", so a space never separates
// two names.
std::string stripSpaces(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!isSpace(c))
            out += c;
    return out;
}

// Recursive descent over text already stripped of spaces: list reads items between commas, one
// reads a single item and calls list again for the children of an embed. The methods return false
// on failure and leave the reason in m_failure. One object serves one run, as the position and the
// item count are not reset.
class SelectParser
{
public:
    explicit SelectParser(std::string_view text)
        : m_text(text)
    {
    }

    std::variant<std::vector<SelectItem>, GrammarError> run()
    {
        std::vector<SelectItem> items;
        if (!list(items, 0))
            return error();
        // list stops at the first character that is not a comma after an item, so leftovers show
        // up here: "a)b" reads a, then fails on ")".
        if (m_pos != m_text.size()) {
            fail("unexpected \"" + std::string(1, m_text[m_pos]) + "\"");
            return error();
        }
        return items;
    }

private:
    GrammarError error() const
    {
        return GrammarError{"failed to parse select parameter (" + std::string(m_text) + ")", m_failure};
    }
    // Returns false so that callers can write "return fail(...)". The first reason is kept, which
    // is the one closest to the actual mistake.
    bool fail(std::string why)
    {
        if (m_failure.empty())
            m_failure = std::move(why);
        return false;
    }
    // May return an empty view or a word starting with a digit; callers pass the result to
    // isIdentifier, which rejects both.
    std::string_view word()
    {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
                ++m_pos;
            else
                break;
        }
        return m_text.substr(start, m_pos - start);
    }
    bool peek(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }

    // Reads at least one item and leaves the character that ended the list unread: one expects ")"
    // there, run expects the end of the text.
    bool list(std::vector<SelectItem>& items, int depth)
    {
        if (depth > kMaxSelectDepth)
            return fail("embedding nested too deeply");
        for (;;) {
            // Counted before parsing, embeds as well as their children, so the 501st item fails
            // before it is read.
            if (++m_count > kMaxItems)
                return fail("too many select items");
            SelectItem item;
            if (!one(item, depth))
                return false;
            items.push_back(std::move(item));
            if (!peek(','))
                return true;
            ++m_pos;
        }
    }

    bool one(SelectItem& item, int depth)
    {
        if (peek('*')) {
            ++m_pos;
            item.kind = SelectItem::Kind::Star;
            return true;
        }
        // The first word may be an alias, a table or a column; only the next character tells. In
        // "x:orders(id)" the ":" makes x the alias and orders the name, and "(" makes it an embed.
        std::string_view first = word();
        if (!isIdentifier(first))
            return fail("expected a column or table name");
        if (peek(':')) {
            ++m_pos;
            item.alias = std::string(first);
            first = word();
            if (!isIdentifier(first))
                return fail("expected a table name after the alias");
            // Aliases are limited to embeds, so "x:price" is refused rather than read as a renamed
            // column.
            if (!peek('('))
                return fail("an alias names an embedded table");
        }
        item.name = std::string(first);
        if (!peek('(')) {
            item.kind = SelectItem::Kind::Column;
            return true;
        }
        ++m_pos;
        item.kind = SelectItem::Kind::Embed;
        // An embed needs at least one child: for "orders()" the nested list finds no name and
        // fails.
        if (!list(item.children, depth + 1))
            return false;
        if (!peek(')'))
            return fail("expected \")\"");
        ++m_pos;
        return true;
    }

    // A view, so the text given to the constructor must outlive the parser.
    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_count = 0;
    std::string m_failure;
};

// Eighteen digits at most, which always fits in 64 signed bits, so a longer number is refused by
// length even if it has leading zeros.
std::optional<std::int64_t> parseDigits(std::string_view text)
{
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first non-digit, so "12a" is caught by comparing ptr with
    // the end. It also accepts a minus sign, hence the test for negative values.
    if (ec != std::errc() || ptr != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// "(a,"b,c",d)" -> a | b,c | d. Inside quotes a backslash takes the next character literally.
std::optional<std::vector<std::string>> parseInList(std::string_view text)
{
    if (text.size() < 2 || text.front() != '(' || text.back() != ')')
        return std::nullopt;
    const std::string_view body = text.substr(1, text.size() - 2);
    std::vector<std::string> out;
    // "()" is a valid list with no values, unlike the nullopt given for broken syntax.
    if (body.empty())
        return out;
    std::size_t i = 0;
    for (;;) {
        std::string value;
        if (i < body.size() && body[i] == '"') {
            ++i;
            bool closed = false;
            while (i < body.size()) {
                const char c = body[i++];
                // A backslash that is the last character has nothing to escape and is kept; the
                // quote is then still open and the list is refused.
                if (c == '\\' && i < body.size()) {
                    value += body[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed)
                return std::nullopt;
            // Only a comma or the end may follow a closing quote, so ("a"b) is refused.
            if (i < body.size() && body[i] != ',')
                return std::nullopt;
        } else {
            // Without an opening quote, quotes and backslashes further on are ordinary characters.
            while (i < body.size() && body[i] != ',')
                value += body[i++];
        }
        out.push_back(std::move(value));
        if (out.size() > 10000)
            return std::nullopt;
        if (i >= body.size())
            return out;
        ++i; // the comma
        // A comma at the very end stands for one more, empty value: "(a,)" gives a and an empty
        // string.
        if (i >= body.size()) {
            out.emplace_back();
            return out;
        }
    }
}

} // namespace

// Accepts 1 to 63 ASCII letters, digits and underscores, not starting with a digit. The ranges are
// compared directly, so the locale has no influence.
bool isIdentifier(std::string_view text)
{
    if (text.empty() || text.size() > 63)
        return false;
    const char first = text[0];
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_'))
        return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" is refused, while "%41" just fits.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // For "%2C" this is 2 * 16 + 12 = 44, a comma. The decoded byte can have any value, zero
        // included.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Pairs keep their order and duplicates, which parseQuery needs to notice a parameter given twice.
// Cutting comes before decoding, so an encoded "%26" stays inside its value instead of splitting
// it.
std::variant<QueryPairs, GrammarError> splitQuery(std::string_view raw)
{
    QueryPairs pairs;
    std::size_t start = 0;
    while (start <= raw.size()) {
        std::size_t end = raw.find('&', start);
        if (end == std::string_view::npos)
            end = raw.size();
        const std::string_view part = raw.substr(start, end - start);
        // Empty parts, as in "a=1&&b=2" or after a final "&", are skipped.
        if (!part.empty()) {
            const std::size_t eq = part.find('=');
            const auto key = percentDecode(part.substr(0, eq));
            // A part without "=" is a key with an empty value.
            const auto value = percentDecode(eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1));
            if (!key || !value)
                return GrammarError{"invalid percent-encoding in the query string", std::string()};
            pairs.emplace_back(*key, *value);
        }
        start = end + 1;
    }
    return pairs;
}

std::variant<std::vector<SelectItem>, GrammarError> parseSelect(std::string_view text)
{
    // Kept in a local because the parser only views it; the items it returns own their strings.
    const std::string compact = stripSpaces(text);
    return SelectParser(compact).run();
}

// Only the first dot separates, so "eq.1.5" is Eq with the value "1.5", and "eq." compares with an
// empty string. Operators are matched in lower case only.
std::variant<Filter, GrammarError> parseFilter(const std::string& column, std::string_view value)
{
    const std::size_t dot = value.find('.');
    if (dot == std::string_view::npos)
        return GrammarError{"failed to parse filter (" + std::string(value) + ")", "expected operator.value"};
    const std::string_view opText = value.substr(0, dot);
    const std::string_view rest = value.substr(dot + 1);
    Filter filter;
    filter.column = column;
    if (opText == "eq")
        filter.op = FilterOp::Eq;
    else if (opText == "neq")
        filter.op = FilterOp::Neq;
    else if (opText == "gt")
        filter.op = FilterOp::Gt;
    else if (opText == "gte")
        filter.op = FilterOp::Gte;
    else if (opText == "lt")
        filter.op = FilterOp::Lt;
    else if (opText == "lte")
        filter.op = FilterOp::Lte;
    else if (opText == "in")
        filter.op = FilterOp::In;
    else if (opText == "is")
        filter.op = FilterOp::Is;
    else
        return GrammarError{"failed to parse filter (" + std::string(value) + ")",
                            "unknown operator " + std::string(opText)};

    if (filter.op == FilterOp::In) {
        auto list = parseInList(rest);
        if (!list)
            return GrammarError{"failed to parse filter (" + std::string(value) + ")", "expected (value,...)"};
        filter.list = std::move(*list);
    } else if (filter.op == FilterOp::Is) {
        if (rest != "null" && rest != "true" && rest != "false")
            return GrammarError{"failed to parse filter (" + std::string(value) + ")", "is takes null, true or false"};
        filter.value = std::string(rest);
    } else {
        filter.value = std::string(rest);
    }
    return filter;
}

// Each term is a column, then optionally asc or desc, then optionally nullsfirst or nullslast, in
// that order. Without a nulls word nullsFirst stays unset, so the caller can tell "not given" from
// "last".
std::variant<std::vector<OrderTerm>, GrammarError> parseOrder(std::string_view text)
{
    const std::string compact = stripSpaces(text);
    std::vector<OrderTerm> terms;
    auto bad = [&] { return GrammarError{"failed to parse order (" + compact + ")", std::string()}; };
    std::size_t start = 0;
    for (;;) {
        std::size_t end = compact.find(',', start);
        if (end == std::string::npos)
            end = compact.size();
        const std::string_view term = std::string_view(compact).substr(start, end - start);
        std::vector<std::string_view> parts;
        std::size_t p = 0;
        for (;;) {
            const std::size_t d = term.find('.', p);
            parts.push_back(term.substr(p, d == std::string_view::npos ? std::string_view::npos : d - p));
            if (d == std::string_view::npos)
                break;
            p = d + 1;
        }
        // An empty term has one empty part and fails here, which refuses an empty order, "a,,b"
        // and a trailing comma.
        if (parts.size() > 3 || !isIdentifier(parts[0]))
            return bad();
        OrderTerm t;
        t.column = std::string(parts[0]);
        std::size_t i = 1;
        if (i < parts.size() && (parts[i] == "asc" || parts[i] == "desc")) {
            t.descending = parts[i] == "desc";
            ++i;
        }
        if (i < parts.size() && (parts[i] == "nullsfirst" || parts[i] == "nullslast")) {
            t.nullsFirst = parts[i] == "nullsfirst";
            ++i;
        }
        // Each recognised word moves i on by one, so a leftover part means a wrong word or order:
        // "name.desc.nullslast" ends with i at 3 of 3, but "name.nullslast.desc" stops at 2 of 3.
        if (i != parts.size())
            return bad();
        terms.push_back(std::move(t));
        if (terms.size() > 100)
            return bad();
        if (end >= compact.size())
            break;
        start = end + 1;
    }
    return terms;
}

// Reserved keys may appear once, whereas filters add up, so "age=gte.18&age=lt.65" gives two
// filters on age. Keys are compared after decoding, and a column called select, order, limit,
// offset or on_conflict can't be filtered on.
std::variant<ParsedQuery, GrammarError> parseQuery(std::string_view raw, bool allowConflict)
{
    auto split = splitQuery(raw);
    if (auto* e = std::get_if<GrammarError>(&split))
        return *e;
    ParsedQuery query;
    bool seenSelect = false, seenOrder = false, seenLimit = false, seenOffset = false, seenConflict = false;
    for (const auto& pair : std::get<QueryPairs>(split)) {
        const std::string& key = pair.first;
        const std::string& value = pair.second;
        // Checks and sets the flag in one step; an error means the key was seen before.
        auto once = [&](bool& seen) -> std::optional<GrammarError> {
            if (seen)
                return GrammarError{"parameter " + key + " given twice", std::string()};
            seen = true;
            return std::nullopt;
        };
        if (key == "select") {
            if (auto e = once(seenSelect))
                return *e;
            auto parsed = parseSelect(value);
            if (auto* err = std::get_if<GrammarError>(&parsed))
                return *err;
            query.select = std::move(std::get<std::vector<SelectItem>>(parsed));
        } else if (key == "order") {
            if (auto e = once(seenOrder))
                return *e;
            auto parsed = parseOrder(value);
            if (auto* err = std::get_if<GrammarError>(&parsed))
                return *err;
            query.order = std::move(std::get<std::vector<OrderTerm>>(parsed));
        } else if (key == "limit" || key == "offset") {
            if (auto e = once(key == "limit" ? seenLimit : seenOffset))
                return *e;
            const auto n = parseDigits(value);
            if (!n)
                return GrammarError{"failed to parse " + key + " (" + value + ")", "expected digits"};
            (key == "limit" ? query.limit : query.offset) = *n;
        } else if (key == "on_conflict") {
            if (!allowConflict)
                return GrammarError{"on_conflict is only accepted on an insert", std::string()};
            if (auto e = once(seenConflict))
                return *e;
            const std::string compact = stripSpaces(value);
            std::size_t start = 0;
            // An empty value, an empty name or a trailing comma fails the identifier test below.
            for (;;) {
                std::size_t end = compact.find(',', start);
                if (end == std::string::npos)
                    end = compact.size();
                const std::string column = compact.substr(start, end - start);
                if (!isIdentifier(column))
                    return GrammarError{"failed to parse on_conflict (" + value + ")", std::string()};
                query.onConflict.push_back(column);
                if (end >= compact.size())
                    break;
                start = end + 1;
            }
        } else if (key.find('.') != std::string::npos) {
            return GrammarError{"filters apply to top-level columns only (" + key + ")", std::string()};
        } else if (!isIdentifier(key)) {
            return GrammarError{"unknown parameter (" + key + ")", std::string()};
        } else {
            // Any other identifier counts as a column, so a misspelt "limt=5" fails as a filter
            // without an operator, not as an unknown parameter.
            auto parsed = parseFilter(key, value);
            if (auto* err = std::get_if<GrammarError>(&parsed))
                return *err;
            query.filters.push_back(std::move(std::get<Filter>(parsed)));
            if (query.filters.size() > 200)
                return GrammarError{"too many filters", std::string()};
        }
    }
    return query;
}

} // namespace veskar::localbase
