/*
 * Reads typed values out of template JSON and formats numbers and lists for messages. The readers
 * build on each other: `valueOf` treats null like an absent key, `requiredValue` turns that into
 * an error, and the pair and list readers then check type and length before converting. `where`
 * serves only to name the place in the message.
 */
#include "plan/JsonRead.h"

#include <ovrin/Errors.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace ovrin::plan {

// The pointer leads into `object` and is valid only as long as that stays alive and unchanged.
const Json* valueOf(const Json& object, const std::string& key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json& requiredValue(const Json& object, const std::string& key, const std::string& where)
{
    const Json* value = valueOf(object, key);
    if (!value)
        throw FormatError("'" + where + "' is missing required key '" + key + "'");
    return *value;
}

std::array<double, 2> numberPair(const Json& object, const std::string& key, const std::string& where)
{
    const Json& value = requiredValue(object, key, where);
    if (!value.is_array() || value.size() != 2)
        throw FormatError("'" + key + "' of '" + where + "' must be a list of 2 numbers");
    // All items are checked before the conversion below, so a wrong type gives this message and
    // not the JSON library's own exception.
    for (const Json& item : value)
        if (!item.is_number())
            throw FormatError("'" + key + "' of '" + where + "' must contain only numbers");
    return {value[0].get<double>(), value[1].get<double>()};
}

std::array<int, 2> truncatedPair(const Json& object, const std::string& key, const std::string& where)
{
    const auto pair = numberPair(object, key, where);
    return {truncateToInt(pair[0]), truncateToInt(pair[1])};
}

std::vector<std::string> stringList(const Json& object, const std::string& key, const std::string& where)
{
    const Json& value = requiredValue(object, key, where);
    if (!value.is_array())
        throw FormatError("'" + key + "' of '" + where + "' must be a list");
    std::vector<std::string> items;
    items.reserve(value.size());
    for (const Json& item : value) {
        if (!item.is_string())
            throw FormatError("'" + key + "' of '" + where + "' must contain only strings");
        items.push_back(item.get<std::string>());
    }
    return items;
}

int truncateToInt(double value)
{
    // Out-of-range values would be undefined behaviour in the cast; saturate them instead.
    if (std::isnan(value))
        return 0;
    // 3.9 gives 3 and -3.9 gives -3, while 1e12 gives the largest `int`.
    const double cut = std::trunc(value);
    if (cut >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (cut <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(cut);
}

std::string numberText(double value)
{
    char buffer[64];
    // Without a format argument `to_chars` writes the shortest exact form and ignores the locale,
    // so the decimal sign is always a point.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string listText(const std::vector<std::string>& items)
{
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += items[i];
    }
    return text + "]";
}

std::string pairText(double first, double second)
{
    return listText({numberText(first), numberText(second)});
}

} // namespace ovrin::plan
