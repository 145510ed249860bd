/*
 * Holds the playback state and turns outside commands into request signals after checking them
 * against that state. A request does not change the state itself; that takes a call to setState().
 * claim() only records the owner, and release() by that owner resets position and state.
 */
#include "ui/platform/media_session.h"

#include <algorithm>

namespace lumora {

MediaSession::MediaSession(QObject* parent) : QObject(parent) {}

void MediaSession::claim(QObject* owner)
{
    m_owner = owner;
}

void MediaSession::release(QObject* owner)
{
    if (!ownedBy(owner))
        return;
    m_owner = nullptr;
    // Reset before setState(), so listeners to stateChanged() already read position 0.
    m_positionUs = 0;
    setState(State{});
}

void MediaSession::setState(const State& state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void MediaSession::reportSeeked(qint64 us)
{
    setPosition(us);
    Q_EMIT seeked(m_positionUs);
}

void MediaSession::requestPlay()
{
    if (m_state.canPlay && m_state.status != Status::playing)
        Q_EMIT playRequested();
}

void MediaSession::requestPause()
{
    if (m_state.canPause && m_state.status == Status::playing)
        Q_EMIT pauseRequested();
}

void MediaSession::requestPlayPause()
{
    if (m_state.status == Status::playing)
        requestPause();
    else
        requestPlay();
}

void MediaSession::requestStop()
{
    if (m_state.status != Status::stopped)
        Q_EMIT stopRequested();
}

void MediaSession::requestSeekBy(qint64 offsetUs)
{
    if (!m_state.canSeek)
        return;
    // Going back past the start lands on 0: at 5 s, an offset of -10 s requests 0. A length of 0
    // sets no upper limit.
    const qint64 target = std::max<qint64>(0, m_positionUs + offsetUs);
    if (m_state.lengthUs > 0 && target > m_state.lengthUs)
        return; // MPRIS: past the end means "next track", which a single item does not have
    Q_EMIT seekRequested(target);
}

void MediaSession::requestSetPosition(const QString& trackId, qint64 us)
{
    // Out-of-range positions are dropped, not clamped; the id check discards a request meant for
    // an earlier item.
    if (!m_state.canSeek || trackId != m_state.trackId || us < 0 || (m_state.lengthUs > 0 && us > m_state.lengthUs))
        return;
    Q_EMIT seekRequested(us);
}

void MediaSession::requestVolume(double volume)
{
    if (m_state.status == Status::stopped)
        return;
    Q_EMIT volumeRequested(std::clamp(volume, 0.0, 1.0));
}

void MediaSession::requestNext()
{
    if (m_state.status != Status::stopped)
        Q_EMIT nextRequested();
}

void MediaSession::requestPrevious()
{
    if (m_state.status != Status::stopped)
        Q_EMIT previousRequested();
}

} // namespace lumora
