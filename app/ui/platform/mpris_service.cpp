/*
 * Publishes a MediaSession on the session bus as an MPRIS player. Two adaptors, children of
 * MprisService, expose the root and the player interface; calls from the desktop become session
 * requests or act on the window. State travels the other way: playerProperties() builds one map
 * from the session, which supplies most of the player's changing properties and which
 * sessionChanged() compares with the last copy to announce differences. No property change is
 * announced until registerOnSessionBus() has succeeded.
 */
#include "ui/platform/mpris_service.h"

#include "ui/platform/media_session.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QWindow>

namespace lumora {

namespace {

constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";

// The returned words are the ones MPRIS defines for PlaybackStatus and must not be translated.
QString statusText(MediaSession::Status status)
{
    switch (status) {
    case MediaSession::Status::playing:
        return QStringLiteral("Playing");
    case MediaSession::Status::paused:
        return QStringLiteral("Paused");
    case MediaSession::Status::stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// Track ids are object paths; the session's ids are free text, so they are hashed into one.
QDBusObjectPath trackPath(const QString& trackId)
{
    if (trackId.isEmpty())
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    // Hexadecimal digits keep the last element within the characters D-Bus allows in a path.
    return QDBusObjectPath(QStringLiteral("/io/github/lumora_iptv/track/t") + QString::number(qHash(trackId), 16));
}

} // namespace

// org.mpris.MediaPlayer2
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), m_service(service) {}

    bool canQuit() const { return true; }
    bool canRaise() const { return m_service->window() != nullptr; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Lumora IPTV"); }
    QString desktopEntry() const { return QStringLiteral(LUMORA_APP_ID); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public Q_SLOTS:
    void Raise() { bringWindowForward(m_service->window()); }
    void Quit()
    {
        // The window's close button path: the module finishes its work before the loop ends.
        if (QWindow* window = m_service->window())
            window->close();
        else
            QCoreApplication::quit();
    }

private:
    MprisService* m_service;
};

// org.mpris.MediaPlayer2.Player
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), m_service(service)
    {
        // QtDBus relays an adaptor's signals to the bus, so a jump in the session reaches clients
        // as the interface's Seeked.
        connect(service->session(), &MediaSession::seeked, this, [this](qint64 us) { Q_EMIT Seeked(us); });
    }

    // Reads from the same map that sessionChanged() compares, so a property read and a change
    // signal agree. A name missing from the map gives an invalid variant, which the callers turn
    // into false, 0 or an empty value.
    QVariant value(const char* name) const { return m_service->playerProperties().value(QLatin1String(name)); }
    QString playbackStatus() const { return value("PlaybackStatus").toString(); }
    // Also serves as MinimumRate and MaximumRate, which tells clients the speed is fixed at 1.0;
    // writes are ignored.
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const { return value("Metadata").toMap(); }
    double volume() const { return value("Volume").toDouble(); }
    void setVolume(double volume) { m_service->session()->requestVolume(volume); }
    // Taken straight from the session and kept out of the property map, so ordinary playback
    // progress sends no PropertiesChanged.
    qlonglong position() const { return m_service->session()->positionUs(); }
    bool canGoNext() const { return false; }
    bool canGoPrevious() const { return false; }
    bool canPlay() const { return value("CanPlay").toBool(); }
    bool canPause() const { return value("CanPause").toBool(); }
    bool canSeek() const { return value("CanSeek").toBool(); }
    bool canControl() const { return true; }

public Q_SLOTS:
    void Next() { m_service->session()->requestNext(); }
    void Previous() { m_service->session()->requestPrevious(); }
    void Pause() { m_service->session()->requestPause(); }
    void PlayPause() { m_service->session()->requestPlayPause(); }
    void Stop() { m_service->session()->requestStop(); }
    void Play() { m_service->session()->requestPlay(); }
    void Seek(qlonglong offset) { m_service->session()->requestSeekBy(offset); }
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position)
    {
        const MediaSession::State& state = m_service->session()->state();
        // The path is a hash and cannot be turned back into an id, so the current track's path is
        // computed and compared, and the session gets its own id. A call naming an earlier track
        // is dropped.
        if (trackId.path() == trackPath(state.trackId).path())
            m_service->session()->requestSetPosition(state.trackId, position);
    }
    void OpenUri(const QString&) {}

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    MprisService* m_service;
};

void bringWindowForward(QWindow* window)
{
    if (!window)
        return;
    // showNormal() is limited to minimised or hidden windows, since it would take a visible one
    // out of maximised or full screen.
    if (window->visibility() == QWindow::Minimized || !window->isVisible())
        window->showNormal();
    window->raise();
    window->requestActivate();
}

MprisService::MprisService(MediaSession* session, QWindow* window, QObject* parent)
    : QObject(parent), m_session(session), m_window(window)
{
    Q_ASSERT(session);
    // Not stored: the QObject parent deletes them, and QtDBus finds them as children of the
    // registered object.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    // Taken before connecting, so the first change is compared with the real starting state.
    m_last = playerProperties();
    connect(session, &MediaSession::stateChanged, this, &MprisService::sessionChanged);
}

QWindow* MprisService::window() const
{
    return m_window;
}

MprisService::~MprisService()
{
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    bus.unregisterService(m_serviceName);
}

bool MprisService::registerOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object goes first, so a client that reacts to the name appearing finds it in place.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this))
        return false;
    // The plain name fails when another process owns it; the second try adds the process id, for
    // example ".instance4242", so several players can coexist.
    for (const QString& name : {QString::fromLatin1(kServiceName),
                                QString::fromLatin1(kServiceName) + QStringLiteral(".instance")
                                    + QString::number(QCoreApplication::applicationPid())}) {
        if (bus.registerService(name)) {
            m_serviceName = name;
            m_registered = true;
            return true;
        }
    }
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    return false;
}

QVariantMap MprisService::playerProperties() const
{
    const MediaSession::State& state = m_session->state();
    QVariantMap metadata;
    // Present even when stopped, where an empty id gives the NoTrack path.
    metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackPath(state.trackId)));
    if (state.status != MediaSession::Status::stopped) {
        metadata.insert(QStringLiteral("xesam:title"), state.title);
        if (!state.artUrl.isEmpty())
            metadata.insert(QStringLiteral("mpris:artUrl"), state.artUrl);
        // Left out for live items and unknown lengths, as 0 would read as a real duration;
        // qlonglong travels as the 64-bit integer MPRIS expects.
        if (!state.live && state.lengthUs > 0)
            metadata.insert(QStringLiteral("mpris:length"), qlonglong(state.lengthUs));
    }
    return {{QStringLiteral("PlaybackStatus"), statusText(state.status)},
            {QStringLiteral("Metadata"), metadata},
            {QStringLiteral("Volume"), state.volume},
            {QStringLiteral("CanPlay"), state.canPlay},
            {QStringLiteral("CanPause"), state.canPause},
            {QStringLiteral("CanSeek"), state.canSeek}};
}

void MprisService::sessionChanged()
{
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // Compared per top-level key: going from playing to paused with nothing else different
        // sends only PlaybackStatus, while a new title sends the whole Metadata map.
        if (m_last.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    m_last = now;
    if (changed.isEmpty() || !m_registered)
        return;
    // QtDBus does not send PropertiesChanged for adaptor properties by itself, so it is built by
    // hand. The empty list is for invalidated names: the changed values are all included.
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

} // namespace lumora

#include "mpris_service.moc"
