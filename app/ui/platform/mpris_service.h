#pragma once

// MPRIS 2 on the session bus: org.mpris.MediaPlayer2.lumora_iptv with the root and Player
// interfaces at /org/mpris/MediaPlayer2, registered for the whole run of the program. The Player
// interface mirrors the MediaSession (fed by the player page) and turns the desktop's media keys
// and applets into the session's requests. Without a session bus nothing is registered.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QWindow;

namespace lumora {

class MediaSession;

class MprisService : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.lumora_iptv";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    // `window` is raised on Raise; Quit asks it to close (the window's own exit path).
    MprisService(MediaSession* session, QWindow* window, QObject* parent = nullptr);
    ~MprisService() override;

    // Connects to the session bus and takes the name (or, when another instance of another
    // data folder holds it, the name with ".instance<pid>" as MPRIS allows). False when there is
    // no session bus or the object cannot be registered; nothing stays registered then.
    bool registerOnSessionBus();
    bool registered() const { return m_registered; }
    QString serviceName() const { return m_serviceName; }

    MediaSession* session() const { return m_session; }
    QWindow* window() const;

    // The Player properties as exported (also used to tell what changed).
    QVariantMap playerProperties() const;

private:
    void sessionChanged();

    QPointer<MediaSession> m_session;
    QPointer<QWindow> m_window;
    QVariantMap m_last;
    QString m_serviceName;
    bool m_registered = false;
};

// Shows a minimised or hidden window and asks for the focus.
void bringWindowForward(QWindow* window);

} // namespace lumora
