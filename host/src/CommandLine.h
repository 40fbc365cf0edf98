#pragma once

#include <string>
#include <vector>

namespace veskar::host {

/// The program's arguments without the program path, as UTF-8 texts in their order. An argument
/// that is not valid UTF-8 becomes an empty text and keeps its place.
[[nodiscard]] std::vector<std::string> utf8Arguments(int argc, const char* const* argv);

} // namespace veskar::host
