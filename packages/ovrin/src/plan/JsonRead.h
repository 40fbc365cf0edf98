#pragma once

// Readers for template JSON values that throw the format's own messages.

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <vector>

namespace ovrin::plan {

using Json = nlohmann::ordered_json;

/// The value under `key`, or null when it is absent or null.
const Json* valueOf(const Json& object, const std::string& key);

/// Like `valueOf`, but an absent or null value fails with the missing-key message.
const Json& requiredValue(const Json& object, const std::string& key, const std::string& where);

std::array<double, 2> numberPair(const Json& object, const std::string& key, const std::string& where);
std::array<int, 2> truncatedPair(const Json& object, const std::string& key, const std::string& where);
std::vector<std::string> stringList(const Json& object, const std::string& key, const std::string& where);

/// Numbers cut toward zero, as the format truncates integer settings given as fractions.
int truncateToInt(double value);

/// Shortest text that reads back as the same number ("100", "10.5").
std::string numberText(double value);

/// "[a, b, c]".
std::string listText(const std::vector<std::string>& items);
std::string pairText(double first, double second);

} // namespace ovrin::plan
