/*
 * Checks lists of field labels and sorts labels so that the numbers in them compare by value.
 * `parseFields` returns its list unchanged or throws at the first bad entry. `naturalOrder`
 * compares keys made of a label's first text and the number after it.
 */
#include <ovrin/Template.h>

#include <ovrin/Errors.h>

#include "plan/JsonRead.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace ovrin {

std::vector<std::string> parseFields(const std::string& source, const std::vector<std::string>& fields)
{
    std::set<std::string> seen;
    for (const std::string& field : fields) {
        if (field.find("..") != std::string::npos)
            throw UnsupportedOperationError("Field string '" + field + "' in '" + source
                                            + "' uses the '..' range syntax, which is not supported; "
                                              "list the labels one by one");
        // `insert` reports false for a label already seen, so repeats are caught in one pass.
        if (!seen.insert(field).second)
            throw FormatError("Given field string '" + field + "' has overlapping field(s) with other fields in '"
                              + source + "': " + plan::listText(fields));
    }
    return fields;
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Sort key of a label: the first run of non-digits and the digits that follow it.
struct NaturalKey
{
    std::string text;
    std::string digits; // without leading zeros, compared as a number
};

// "q007b" gives "q" and "7"; digits before the first text and everything after the number are
// ignored.
NaturalKey naturalKey(const std::string& label)
{
    const auto start = std::find_if(label.begin(), label.end(), [](char c) { return !isDigit(c); });
    // Labels of digits alone, and empty ones, are compared as plain text.
    if (start == label.end())
        return {label, {}};
    const auto digitsStart = std::find_if(start, label.end(), isDigit);
    const auto digitsEnd = std::find_if(digitsStart, label.end(), [](char c) { return !isDigit(c); });
    std::string digits(digitsStart, digitsEnd);
    // A number of zeros only becomes empty and so sorts lowest.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    return {std::string(start, digitsStart), digits};
}

// Without leading zeros the longer number is larger, so no length can overflow.
bool numberLess(const std::string& a, const std::string& b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

} // namespace

std::vector<std::string> naturalOrder(std::vector<std::string> labels)
{
    // Labels with equal keys, such as "q1" and "q01", keep their given order.
    std::stable_sort(labels.begin(), labels.end(), [](const std::string& a, const std::string& b) {
        const NaturalKey ka = naturalKey(a);
        const NaturalKey kb = naturalKey(b);
        if (ka.text != kb.text)
            return ka.text < kb.text;
        return numberLess(ka.digits, kb.digits);
    });
    return labels;
}

} // namespace ovrin
