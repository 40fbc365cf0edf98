/*
 * Formats durations as text and uses that to describe a timeout.
 */
#include <ovrin/ServiceErrors.h>

#include <cstdio>

namespace ovrin {

std::string durationText(std::chrono::microseconds duration)
{
    const long long total = duration.count();
    const long long micros = total % 1000000;
    const long long seconds = (total / 1000000) % 60;
    const long long minutes = (total / 60000000) % 60;
    // Hours are neither wrapped at 24 nor padded: 90500000 microseconds gives 0:01:30.500000, and
    // 25 hours gives 25:00:00.000000.
    const long long hours = total / 3600000000LL;
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%06lld", hours, minutes, seconds, micros);
    return text;
}

std::string TimeoutException::toString() const
{
    return "TimeoutException after " + durationText(m_duration) + ": " + what();
}

} // namespace ovrin
