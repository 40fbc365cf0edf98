/*
 * Decides at each tap whether a series is now complete.
 */
#include "features/settings/domain/TapCounter.h"

namespace veskar::settings {

bool TapCounter::tap(Clock::time_point now)
{
    // A gap of exactly m_maxGap still continues the series.
    if (m_lastTap && now - *m_lastTap > m_maxGap)
        m_count = 0;
    m_lastTap = now;
    ++m_count;
    if (m_count < m_required)
        return false;
    m_count = 0;
    m_lastTap.reset();
    return true;
}

} // namespace veskar::settings
