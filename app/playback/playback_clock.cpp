/*
 * Supplies wall time and one-shot callbacks to playback code from a hash of heap-allocated QTimers
 * keyed by id, where an entry leaves the hash when its timer fires or is cancelled.
 */
#include "playback/playback_clock.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace lumora {

namespace {

class SystemClock final : public PlaybackClock
{
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }

    TimerId schedule(qint64 delayMs, std::function<void()> fn) override
    {
        // Ids start at 1, which leaves 0 free to mean "no timer"; PlaybackErrorRecovery depends on
        // that.
        const TimerId id = ++m_next;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        m_timers.insert(id, timer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)]() mutable {
            m_timers.remove(id);
            timer->deleteLater();
            // The callback may schedule or cancel other timers; it runs after the bookkeeping.
            auto run = std::move(fn);
            if (run)
                run();
        });
        // A negative delay becomes 0, and one above the int range is cut to 2147483647 ms, about
        // 24.8 days, instead of wrapping in the cast.
        timer->start(int(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
        return id;
    }

    void cancel(TimerId id) override
    {
        if (QTimer* timer = m_timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    TimerId m_next = 0;
    QHash<TimerId, QTimer*> m_timers;
};

} // namespace

PlaybackClock& PlaybackClock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace lumora
