/*
 * Stands in for real timers in the tests: scheduler() stores each action with its due time, and
 * advance() runs those that have come due. The scheduler keeps a pointer to this object, which
 * must therefore outlive its use.
 */
#pragma once

#include "shared/notices/application/AppNotices.h"

#include <chrono>
#include <functional>
#include <vector>

namespace veskar::notices::testing {

/// A clock the test moves by hand; actions run when their time is reached, in order.
class ManualScheduler
{
public:
    AppNotices::Scheduler scheduler()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> action) {
            m_pending.push_back({m_now + delay, std::move(action)});
        };
    }

    void advance(std::chrono::milliseconds by)
    {
        m_now += by;
        for (;;) {
            auto due = m_pending.end();
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                // The strict comparison keeps actions with equal times in the order they were
                // scheduled.
                if (it->at <= m_now && (due == m_pending.end() || it->at < due->at))
                    due = it;
            }
            if (due == m_pending.end())
                return;
            // Taken out before it runs, since the action may schedule another and so invalidate
            // the iterator.
            auto action = std::move(due->action);
            m_pending.erase(due);
            action();
        }
    }

    std::size_t pending() const { return m_pending.size(); }

private:
    struct Entry
    {
        std::chrono::milliseconds at;
        std::function<void()> action;
    };
    std::chrono::milliseconds m_now{0};
    std::vector<Entry> m_pending;
};

} // namespace veskar::notices::testing
