#pragma once

// A clock whose time moves only when the test says so.

#include "playback/playback_clock.h"

#include <map>

namespace lumora::test {

class ManualClock final : public PlaybackClock
{
public:
    qint64 nowMs() const override { return m_now; }

    TimerId schedule(qint64 delayMs, std::function<void()> fn) override
    {
        const TimerId id = ++m_next;
        m_timers.emplace(id, Timer{m_now + std::max<qint64>(0, delayMs), std::move(fn)});
        return id;
    }

    void cancel(TimerId id) override { m_timers.erase(id); }

    // Moves time forward, firing due timers in order of their due time (then of scheduling).
    void advance(qint64 ms)
    {
        const qint64 end = m_now + ms;
        for (;;) {
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->second.due <= end && (next == m_timers.end() || it->second.due < next->second.due))
                    next = it;
            if (next == m_timers.end())
                break;
            m_now = next->second.due;
            auto fn = std::move(next->second.fn);
            m_timers.erase(next);
            fn();
        }
        m_now = end;
    }

    std::size_t pending() const { return m_timers.size(); }

private:
    struct Timer
    {
        qint64 due;
        std::function<void()> fn;
    };
    qint64 m_now = 1'700'000'000'000;
    TimerId m_next = 0;
    std::map<TimerId, Timer> m_timers;
};

} // namespace lumora::test
