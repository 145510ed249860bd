/*
 * Decides where playback opens, when an engine error becomes a failure, and whether a play or
 * pause still applies after a wait. The engine is reached through callbacks, and the error delay
 * runs on a PlaybackClock. ForegroundPlayback awaits its actions and then compares a generation
 * counter to notice calls that ran meanwhile. The classes share no state with each other.
 */
#include "playback/playback_policies.h"

namespace lumora {

// --- PlaybackResume -------------------------------------------------------------------------

PlaybackResume::PlaybackResume(Micros savedPosition, bool isLive)
    : m_isLive(isLive)
    , m_savedPosition(savedPosition)
    , m_startPosition(isLive ? Micros{0} : savedPosition)
    , m_askPending(!isLive && savedPosition > askThreshold)
{
}

void PlaybackResume::choose(PlaybackResumeChoice choice)
{
    m_restartChosen = choice == PlaybackResumeChoice::restart;
    m_startPosition = (m_isLive || m_restartChosen) ? Micros{0} : m_savedPosition;
    m_askPending = false;
}

void PlaybackResume::record(Micros position, Micros duration)
{
    // Zero passes; a negative value leaves the previous checkpoint in place.
    if (position.count() < 0 || duration.count() < 0)
        return;
    m_checkpoint = PlaybackCheckpoint{position, duration};
}

Micros PlaybackResume::openPosition() const
{
    if (m_isLive)
        return Micros{0};
    // A recorded checkpoint wins even over a later choose(): with 90 s saved and 120 s recorded,
    // the next open starts at 120 s whichever choice was made.
    return m_checkpoint ? m_checkpoint->position : m_startPosition;
}

ResumeStoreAction resumeStoreAction(qint64 position, qint64 duration, qint64 minimumPosition,
                                    bool clearPreviousIfShort)
{
    // With a duration of 1000, position 960 is past the 950 mark and clears the entry, as the
    // media counts as watched. An unknown duration (0) skips this test, so the minimum position
    // alone decides.
    if (duration > 0 && double(position) >= 0.95 * double(duration))
        return ResumeStoreAction::clear;
    if (position >= minimumPosition)
        return ResumeStoreAction::store;
    return clearPreviousIfShort ? ResumeStoreAction::clear : ResumeStoreAction::keep;
}

// --- PlaybackErrorRecovery ------------------------------------------------------------------

PlaybackErrorRecovery::PlaybackErrorRecovery(std::function<void()> onFailure,
                                             std::function<void()> onProgress, PlaybackClock& clock)
    : m_onFailure(std::move(onFailure)), m_onProgress(std::move(onProgress)), m_clock(clock)
{
}

PlaybackErrorRecovery::~PlaybackErrorRecovery()
{
    dispose();
}

void PlaybackErrorRecovery::position(Micros position, bool buffering, bool playing)
{
    const Micros previous = m_lastPosition;
    // Updated before the checks below, so a backward seek sets a new baseline: after 60 s, a jump
    // to 10 s is no progress, but 10.5 s next is. Paused or buffering reports move the baseline
    // too, without cancelling a pending failure.
    m_lastPosition = position;
    if (m_disposed || position.count() <= 0 || position <= previous || !playing || buffering)
        return;
    if (m_pending) {
        m_clock.cancel(m_pending);
        m_pending = 0;
    }
    if (m_onProgress)
        m_onProgress();
}

void PlaybackErrorRecovery::error()
{
    // Further errors don't extend a running delay: errors at 0 s and 2 s still report failure at 3
    // s, unless progress comes first.
    if (m_disposed || m_pending)
        return;
    m_pending = m_clock.schedule(failureDelayMs, [this] {
        // Cleared before the callback, so onFailure may itself call error() and start a new delay.
        m_pending = 0;
        if (m_onFailure)
            m_onFailure();
    });
}

void PlaybackErrorRecovery::reset()
{
    if (m_pending) {
        m_clock.cancel(m_pending);
        m_pending = 0;
    }
    m_lastPosition = Micros{0};
}

void PlaybackErrorRecovery::dispose()
{
    m_disposed = true;
    reset();
}

// --- PlaybackLaunchGuard --------------------------------------------------------------------

PlaybackLaunchGuard::PlaybackLaunchGuard(Probe isMounted, Probe isClosed, Probe isClosing,
                                         Probe isForegroundActive, Probe isAccessible,
                                         std::function<int()> currentGeneration)
    : m_isMounted(std::move(isMounted))
    , m_isClosed(std::move(isClosed))
    , m_isClosing(std::move(isClosing))
    , m_isForegroundActive(std::move(isForegroundActive))
    , m_isAccessible(std::move(isAccessible))
    , m_generation(std::move(currentGeneration))
{
}

bool PlaybackLaunchGuard::permits(int generation) const
{
    // The generation is compared last, and a number taken before a wait stops matching once the
    // counter has moved on.
    return m_isMounted() && !m_isClosed() && !m_isClosing() && m_isForegroundActive()
           && m_isAccessible() && m_generation() == generation;
}

// --- PlaybackDecoder ------------------------------------------------------------------------

PlaybackDecoder::PlaybackDecoder(std::function<QCoro::Task<>()> surfaceReady,
                                 std::function<QCoro::Task<QString>()> readHwdec,
                                 std::function<QCoro::Task<>(QString)> writeHwdec)
    : m_surfaceReady(std::move(surfaceReady))
    , m_readHwdec(std::move(readHwdec))
    , m_writeHwdec(std::move(writeHwdec))
{
}

QCoro::Task<> PlaybackDecoder::selectSoftware(bool software)
{
    co_await m_surfaceReady();
    // Read once, before the first write: after "no" has been written, a read could return that
    // instead of the value to restore when software decoding is switched off.
    if (!m_automaticValue)
        m_automaticValue = co_await m_readHwdec();
    co_await m_writeHwdec(software ? QStringLiteral("no") : *m_automaticValue);
}

// --- ForegroundPlayback ---------------------------------------------------------------------

ForegroundPlayback::ForegroundPlayback(Action pause, Action play, bool foreground)
    : m_pause(std::move(pause)), m_play(std::move(play)), m_foreground(foreground)
{
}

QCoro::Task<> ForegroundPlayback::setPlaying(bool playing)
{
    if (m_disposed)
        co_return;
    m_wantPlaying = playing;
    // Marks older calls as overtaken; one still waiting in play sees a different number when it
    // resumes.
    const int n = ++m_playGeneration;
    if (playing) {
        // Nothing plays in the background, and nothing is paused either.
        if (!m_foreground)
            co_return;
        co_await m_play();
        // If the foreground was lost, the object disposed or another call made while play was
        // pending, control falls through to the pause, since the late play may have started the
        // media.
        if (isActive() && m_playGeneration == n)
            co_return;
    }
    co_await m_pause();
}

QCoro::Task<> ForegroundPlayback::setForeground(bool foreground)
{
    if (m_disposed || foreground == m_foreground)
        co_return;
    m_foreground = foreground;
    // Coming back to the foreground only updates state; playback resumes when setPlaying(true) is
    // called again.
    ++m_playGeneration;
    if (!foreground)
        co_await m_pause();
}

QCoro::Task<> ForegroundPlayback::openPaused(Action load, bool shouldPlay)
{
    if (!isActive())
        co_return;
    m_wantPlaying = shouldPlay;
    // Taken without incrementing, so opening doesn't overtake anyone, while a setPlaying() or
    // foreground change during the load keeps the automatic play from running.
    const int n = m_playGeneration;
    co_await load();
    if (isActive() && m_wantPlaying && m_playGeneration == n) {
        co_await m_play();
        if (!isActive() || m_playGeneration != n)
            co_await m_pause();
    }
}

void ForegroundPlayback::dispose()
{
    m_disposed = true;
    // A play that is still pending sees the change and ends with a pause.
    ++m_playGeneration;
}

QCoro::Task<> configureAndroidVideoOutput(std::function<QCoro::Task<>(QString, QString)>)
{
    co_return;
}

bool isNetworkUnreachable(QStringView engineMessage)
{
    // ffmpeg's and the system resolver's wording; a refused connection or an HTTP error means the
    // network works and stays the provider's failure.
    static constexpr QStringView kSigns[] = {u"Network is unreachable", u"No route to host",
                                             u"Temporary failure in name resolution", u"Failed to resolve hostname",
                                             u"Could not resolve host"};
    for (QStringView sign : kSigns) {
        if (engineMessage.contains(sign, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace lumora
