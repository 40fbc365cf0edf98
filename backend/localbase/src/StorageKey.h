#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veskar::localbase {

// Object key as storage keeps it: leading and trailing '/' stripped, runs of '/' collapsed.
// nullopt when the result is empty, longer than 1024 bytes, has a "." or ".." segment, or holds a
// backslash or a control character.
std::optional<std::string> normaliseStorageKey(std::string_view decoded);

} // namespace veskar::localbase
