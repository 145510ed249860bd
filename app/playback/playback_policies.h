#pragma once

// The player screen's small policies: where to start, when an engine error counts as a failure,
// whether a late asynchronous step may still act, hardware or software decoding, and playing only
// in the foreground. They know the engine only through the actions they are given.

#include "playback/playback_clock.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <type_traits>

namespace lumora {

enum class PlaybackResumeChoice { resume, restart };

struct PlaybackCheckpoint
{
    Micros position{0};
    Micros duration{0};
    bool operator==(const PlaybackCheckpoint&) const = default;
};

class PlaybackResume
{
public:
    // A saved position strictly above this asks before resuming.
    static constexpr Micros askThreshold{5'000'000};

    explicit PlaybackResume(Micros savedPosition, bool isLive = false);

    void choose(PlaybackResumeChoice choice);
    void record(Micros position, Micros duration);

    bool isLive() const { return m_isLive; }
    Micros savedPosition() const { return m_savedPosition; }
    Micros startPosition() const { return m_startPosition; }
    bool askPending() const { return m_askPending; }
    bool restartChosen() const { return m_restartChosen; }
    const std::optional<PlaybackCheckpoint>& checkpoint() const { return m_checkpoint; }

    // Where the next open starts: zero for live, else the checkpoint, else the start position.
    Micros openPosition() const;
    // Sent with a saved checkpoint: a short position clears an older one after "Start over".
    bool clearPreviousIfShort() const { return !m_isLive && m_restartChosen; }

private:
    bool m_isLive;
    Micros m_savedPosition;
    Micros m_startPosition;
    bool m_askPending;
    bool m_restartChosen = false;
    std::optional<PlaybackCheckpoint> m_checkpoint;
};

// What a resume store does with a checkpoint (positions on the store's own unit).
enum class ResumeStoreAction { clear, store, keep };
ResumeStoreAction resumeStoreAction(qint64 position, qint64 duration, qint64 minimumPosition,
                                    bool clearPreviousIfShort);

class PlaybackErrorRecovery
{
public:
    static constexpr qint64 failureDelayMs = 3000;

    PlaybackErrorRecovery(std::function<void()> onFailure, std::function<void()> onProgress,
                          PlaybackClock& clock = PlaybackClock::system());
    ~PlaybackErrorRecovery();
    PlaybackErrorRecovery(const PlaybackErrorRecovery&) = delete;
    PlaybackErrorRecovery& operator=(const PlaybackErrorRecovery&) = delete;

    void position(Micros position, bool buffering, bool playing);
    void error();
    void reset();
    void dispose();

    bool failurePending() const { return m_pending != 0; }

private:
    std::function<void()> m_onFailure;
    std::function<void()> m_onProgress;
    PlaybackClock& m_clock;
    PlaybackClock::TimerId m_pending = 0;
    Micros m_lastPosition{0};
    bool m_disposed = false;
};

class PlaybackLaunchGuard
{
public:
    using Probe = std::function<bool()>;

    PlaybackLaunchGuard(Probe isMounted, Probe isClosed, Probe isClosing, Probe isForegroundActive,
                        Probe isAccessible, std::function<int()> currentGeneration);

    bool permits(int generation) const;

    // Runs the action only when permitted. Returns its result (true for a void action), or none.
    template <typename F> auto run(int generation, F&& action)
    {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            if (!permits(generation))
                return std::optional<bool>();
            action();
            return std::optional<bool>(true);
        } else {
            if (!permits(generation))
                return std::optional<R>();
            return std::optional<R>(action());
        }
    }

private:
    Probe m_isMounted, m_isClosed, m_isClosing, m_isForegroundActive, m_isAccessible;
    std::function<int()> m_generation;
};

class PlaybackDecoder
{
public:
    PlaybackDecoder(std::function<QCoro::Task<>()> surfaceReady,
                    std::function<QCoro::Task<QString>()> readHwdec,
                    std::function<QCoro::Task<>(QString)> writeHwdec);

    QCoro::Task<> selectSoftware(bool software);
    const std::optional<QString>& automaticValue() const { return m_automaticValue; }

private:
    std::function<QCoro::Task<>()> m_surfaceReady;
    std::function<QCoro::Task<QString>()> m_readHwdec;
    std::function<QCoro::Task<>(QString)> m_writeHwdec;
    std::optional<QString> m_automaticValue;
};

class ForegroundPlayback
{
public:
    using Action = std::function<QCoro::Task<>()>;

    ForegroundPlayback(Action pause, Action play, bool foreground);

    QCoro::Task<> setPlaying(bool playing);
    QCoro::Task<> setForeground(bool foreground);
    // Runs `load` (which opens the media paused) and then plays it, unless something overtook it.
    QCoro::Task<> openPaused(Action load, bool shouldPlay);
    void dispose();

    bool isActive() const { return m_foreground && !m_disposed; }
    bool foreground() const { return m_foreground; }
    bool wantPlaying() const { return m_wantPlaying; }

private:
    Action m_pause;
    Action m_play;
    bool m_foreground;
    bool m_disposed = false;
    bool m_wantPlaying = true;
    int m_playGeneration = 0;
};

// True when an engine error says the machine has no way out (no route, no name resolution):
// the failure then names the network rather than the provider's account.
bool isNetworkUnreachable(QStringView engineMessage);

// The Android video-output hook; the desktop needs nothing from it.
QCoro::Task<> configureAndroidVideoOutput(std::function<QCoro::Task<>(QString, QString)> setProperty);

} // namespace lumora
