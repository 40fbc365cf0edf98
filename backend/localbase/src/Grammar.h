#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veskar::localbase {

// The REST layer's query-string grammar: parsing only, no catalogue and no SQL.

struct SelectItem
{
    enum class Kind { Star, Column, Embed };
    Kind kind = Kind::Column;
    std::string name;  // column or embedded table
    std::string alias; // embeds only; empty when none
    std::vector<SelectItem> children;
};

enum class FilterOp { Eq, Neq, Gt, Gte, Lt, Lte, In, Is };

struct Filter
{
    std::string column;
    FilterOp op = FilterOp::Eq;
    std::string value;             // eq..lte: the literal text; is: null, true or false
    std::vector<std::string> list; // in
};

struct OrderTerm
{
    std::string column;
    bool descending = false;
    std::optional<bool> nullsFirst;
};

struct ParsedQuery
{
    std::vector<SelectItem> select; // empty: "*"
    std::vector<Filter> filters;
    std::vector<OrderTerm> order;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> offset;
    std::vector<std::string> onConflict;
};

struct GrammarError
{
    std::string message;
    std::string details;
};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Percent-decoding where '+' stays a plus; nullopt on a broken escape.
std::optional<std::string> percentDecode(std::string_view text);
// Splits on '&', then on the first '='; decodes key and value separately.
std::variant<QueryPairs, GrammarError> splitQuery(std::string_view raw);

bool isIdentifier(std::string_view text);

std::variant<std::vector<SelectItem>, GrammarError> parseSelect(std::string_view text);
std::variant<Filter, GrammarError> parseFilter(const std::string& column, std::string_view value);
std::variant<std::vector<OrderTerm>, GrammarError> parseOrder(std::string_view text);

// The whole query string of a table request. on_conflict is accepted only when allowConflict.
std::variant<ParsedQuery, GrammarError> parseQuery(std::string_view raw, bool allowConflict);

} // namespace veskar::localbase
