#pragma once

// Time source and one-shot timers for the playback policies and the recording session.
// Policies take the clock as a parameter so tests can drive time by hand.

#include <QtGlobal>

#include <chrono>
#include <functional>

namespace lumora {

using Micros = std::chrono::microseconds;

class PlaybackClock
{
public:
    using TimerId = quint64;

    virtual ~PlaybackClock() = default;
    virtual qint64 nowMs() const = 0;
    // Runs fn once on the calling thread's event loop after delayMs, unless cancelled first.
    virtual TimerId schedule(qint64 delayMs, std::function<void()> fn) = 0;
    // Unknown or already fired ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // The wall clock with QTimer-based timers; lives for the whole process.
    static PlaybackClock& system();
};

} // namespace lumora
