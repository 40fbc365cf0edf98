#pragma once

#include <chrono>
#include <optional>

namespace veskar::settings {

/// Counts taps of a hidden gesture: `required` taps with no gap longer than `maxGap` fire once, and the
/// next tap starts a new series.
class TapCounter
{
public:
    using Clock = std::chrono::steady_clock;

    explicit TapCounter(int required = 7, std::chrono::microseconds maxGap = std::chrono::seconds(2))
        : m_required(required)
        , m_maxGap(maxGap)
    {
    }

    /// Counts a tap made at `now`; true when it completes a series.
    bool tap(Clock::time_point now);
    int count() const noexcept { return m_count; }

private:
    int m_required;
    std::chrono::microseconds m_maxGap;
    int m_count = 0;
    std::optional<Clock::time_point> m_lastTap;
};

} // namespace veskar::settings
