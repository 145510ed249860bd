#pragma once

// Feeds one player page's state into the desktop's MediaSession (and from there MPRIS) and
// carries the session's requests back to the page. Lives as long as the page model; the page
// going away (or closing) leaves the session stopped.

#include <QObject>
#include <QPointer>

namespace lumora {

class MediaSession;
class PlayerPageModel;

class PlayerSessionFeed : public QObject
{
    Q_OBJECT

public:
    // Parented to `model`; claims `session`.
    PlayerSessionFeed(PlayerPageModel* model, MediaSession* session);
    ~PlayerSessionFeed() override;

    // The page's state as the session shows it.
    void publish();

private:
    void connectEngine();

    PlayerPageModel* m_model;
    QPointer<MediaSession> m_session;
    QMetaObject::Connection m_position;
    QMetaObject::Connection m_volume;
    QMetaObject::Connection m_duration;
};

} // namespace lumora
