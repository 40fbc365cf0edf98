/*
 * Builds the exception's text, so a 10 ms limit reads "TimeoutException after 10 ms: Future not
 * completed".
 */
#include "veskar/async/Timeout.h"

#include <string>

namespace veskar::async {

TimeoutException::TimeoutException(std::chrono::milliseconds limit)
    : std::runtime_error("TimeoutException after " + std::to_string(limit.count()) + " ms: Future not completed")
    , m_limit(limit)
{
}

} // namespace veskar::async
