/*
 * Mirrors a player page into the media session and turns the session's requests into calls on the
 * page model. Most signals from the model and its engine lead to publish(), which builds the whole
 * state afresh, while position changes go straight to the session. Ownership gates both
 * directions: the feed claims the session when constructed, and without ownership it neither
 * publishes nor acts on requests.
 */
#include "ui/player/player_session_feed.h"

#include "playback/mpv_engine.h"
#include "ui/common/app_services.h"
#include "ui/platform/media_session.h"
#include "ui/player/player_page_model.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

// NaN, infinite, zero and negative times become 0; 1.5 seconds becomes 1500000.
qint64 toMicros(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? qint64(std::llround(seconds * 1e6)) : 0;
}

// Only addresses a desktop applet can load; anything else shows no artwork.
QString artworkAddress(const MediaItemPtr& item)
{
    if (!item || !item->logoUrl)
        return {};
    const QUrl url(*item->logoUrl);
    const QString scheme = url.scheme();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file"))
        ? url.toString(QUrl::FullyEncoded) : QString();
}

} // namespace

PlayerSessionFeed::PlayerSessionFeed(PlayerPageModel* model, MediaSession* session)
    : QObject(model), m_model(model), m_session(session)
{
    // Claimed before the first publish(), which returns early for a feed that is not the owner.
    session->claim(this);
    auto publishLater = [this] { publish(); };
    connect(model, &PlayerPageModel::stateChanged, this, publishLater);
    connect(model, &PlayerPageModel::sourceChanged, this, publishLater);
    connect(model, &PlayerPageModel::engineChanged, this, [this] {
        connectEngine();
        publish();
    });
    connect(model, &PlayerPageModel::closed, this, [this] {
        if (m_session)
            m_session->release(this);
    });

    // Evaluated at each request, since ownership can change and the page can close after these
    // connections are made.
    const auto mine = [this] { return m_session && m_session->ownedBy(this) && !m_model->isClosed(); };
    connect(session, &MediaSession::playRequested, this, [this, mine] {
        if (mine())
            m_model->resume();
    });
    connect(session, &MediaSession::pauseRequested, this, [this, mine] {
        if (mine())
            m_model->pause();
    });
    connect(session, &MediaSession::stopRequested, this, [this, mine] {
        if (mine())
            m_model->close();
    });
    connect(session, &MediaSession::seekRequested, this, [this, mine](qint64 us) {
        if (!mine())
            return;
        // The request is in microseconds, the model takes seconds: 2500000 becomes 2.5. The
        // session is then told the requested position, not the one the engine actually reaches.
        m_model->seek(double(us) / 1e6);
        m_session->reportSeeked(us);
    });
    connect(session, &MediaSession::volumeRequested, this, [this, mine](double volume) {
        // The session's volume runs from 0 to 1 and the model's in percent, so 0.4 becomes 40;
        // publish() converts the other way.
        if (mine())
            m_model->setVolume(volume * 100.0);
    });
    connectEngine();
    publish();
}

PlayerSessionFeed::~PlayerSessionFeed()
{
    if (m_session)
        m_session->release(this);
}

void PlayerSessionFeed::connectEngine()
{
    // Drops the previous engine's connections so that it can no longer feed the session. On the
    // first call the handles are empty and disconnecting them does nothing.
    disconnect(m_position);
    disconnect(m_volume);
    disconnect(m_duration);
    MpvEngine* engine = m_model->engine();
    if (!engine)
        return;
    m_position = connect(engine, &MpvEngine::positionChanged, this, [this](double seconds) {
        if (m_session && m_session->ownedBy(this))
            m_session->setPosition(toMicros(seconds));
    });
    m_volume = connect(engine, &MpvEngine::volumeChanged, this, [this] { publish(); });
    m_duration = connect(engine, &MpvEngine::durationChanged, this, [this] { publish(); });
}

void PlayerSessionFeed::publish()
{
    if (!m_session || !m_session->ownedBy(this))
        return;
    if (m_model->isClosed() || m_model->isClosing()) {
        // Once released, later calls stop at the ownership check above.
        m_session->release(this);
        return;
    }
    MediaSession::State state;
    const MediaItemPtr& item = m_model->item();
    if (!item) {
        // Without an item the session gets a default-constructed state.
        m_session->setState(state);
        return;
    }
    // Opening and buffering count as playing: that is what the viewer asked for.
    state.status = m_model->failed() ? MediaSession::Status::stopped
        : m_model->paused()          ? MediaSession::Status::paused
                                     : MediaSession::Status::playing;
    state.trackId = item->id;
    state.title = m_model->title();
    state.artUrl = artworkAddress(item);
    state.live = m_model->isLive();
    state.lengthUs = state.live ? 0 : toMicros(m_model->duration());
    state.canPlay = state.canPause = !m_model->failed();
    // A length of 0 means live or not yet known, and neither can be seeked.
    state.canSeek = !state.live && state.lengthUs > 0 && m_model->opened();
    // Engine volumes above 100 are capped: 130 is shown as 1.0.
    if (const MpvEngine* engine = m_model->engine())
        state.volume = std::clamp(engine->volume() / 100.0, 0.0, 1.0);
    m_session->setPosition(toMicros(m_model->position()));
    m_session->setState(state);
}

} // namespace lumora
