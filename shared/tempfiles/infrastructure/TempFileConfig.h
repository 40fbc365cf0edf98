#pragma once

#include <chrono>

namespace veskar::tempfiles {

struct TempFileConfig
{
    /// Every tracked file is kept at least this long.
    std::chrono::milliseconds retention = std::chrono::hours(12);
};

} // namespace veskar::tempfiles
