// MPRIS 2 on a private session bus (dbus-run-session): the root and Player interfaces as another
// program on the bus sees them, following a real player page on the fake provider's stream
// (play, pause, seek, stop), the desktop's requests reaching the page, and Raise bringing the
// window up.

#include "player_fixture.h"
#include "ui/platform/media_session.h"
#include "ui/platform/mpris_service.h"
#include "ui/player/player_page_model.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QWindow>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// The bus name and object path come from the service's own constants, while the interface names
// are spelled out, because those are what any other MPRIS client would ask for.
const QString kService = QString::fromLatin1(MprisService::kServiceName);
const QString kPath = QString::fromLatin1(MprisService::kObjectPath);
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Another program on the bus: its own connection, and calls that wait with the event loop
// running (the service answers on this thread).
class BusClient : public QObject
{
    Q_OBJECT

public:
    // A connection opened under a name of its own is separate from sessionBus(), so calls really
    // cross the bus. The name is fixed, so two clients alive at once would share one connection;
    // each test therefore creates a single client.
    BusClient() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("mpris-client")))
    {
        // The slot's parameters must match the signal's D-Bus signature, sa{sv}as here, or nothing
        // is delivered.
        m_bus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                      SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
        m_bus.connect(kService, kPath, kPlayer, QStringLiteral("Seeked"), this, SLOT(onSeeked(qlonglong)));
    }
    // Closing by the same name lets the next test's client start with a fresh connection and its
    // own subscriptions.
    ~BusClient() override { QDBusConnection::disconnectFromBus(QStringLiteral("mpris-client")); }

    bool connected() const { return m_bus.isConnected(); }

    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        message.setArguments(arguments);
        // The D-Bus timeout (5 s) is shorter than the wait (6 s), so a lost answer normally comes
        // back as an error message. The default-constructed message is the last resort, and its
        // type is not ReplyMessage either.
        QDBusPendingCall pending = m_bus.asyncCall(message, 5000);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 6000))
            return {};
        return pending.reply();
    }
    // Any failure gives an invalid QVariant, which the callers' conversions turn into an empty
    // string, false or 0.
    QVariant property(const QString& interface, const QString& name)
    {
        const QDBusMessage reply = call(kProperties, QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Get wraps its value in a D-Bus variant, so it has to be unwrapped once before it can be
        // converted.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QVariantMap metadata()
    {
        // A map inside a variant arrives still marshalled as a QDBusArgument. qdbus_cast unpacks
        // it, where toMap() would give an empty map.
        return qdbus_cast<QVariantMap>(property(kPlayer, QStringLiteral("Metadata")));
    }
    QString status() { return property(kPlayer, QStringLiteral("PlaybackStatus")).toString(); }

    // Filled only by signals, in order of arrival, unlike status(), which asks the service each
    // time.
    QStringList changedStatuses;
    QList<qlonglong> seeks;

private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        // The signal is shared by all interfaces of the object, so others are filtered out. Names
        // in the third argument, invalidated without a value, are not recorded.
        if (interface == kPlayer && changed.contains(QStringLiteral("PlaybackStatus")))
            changedStatuses.append(changed.value(QStringLiteral("PlaybackStatus")).toString());
    }
    void onSeeked(qlonglong position) { seeks.append(position); }

private:
    QDBusConnection m_bus;
};

} // namespace

// Each test after initTestCase builds its own session and service and registers the same bus name.
// Locals are destroyed in reverse order, so the service goes before the session it points to; keep
// that declaration order.
class TstMpris : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rootInterfaceAndStoppedWithoutAPage();
    void followsThePlayerPageOnTheStream();
    void liveItemsCannotSeekAndShowNoLength();
    void raiseBringsTheWindowUp();
};

void TstMpris::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the other tests, so a missing bus is reported
    // once, with its reason.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run inside dbus-run-session");
}

void TstMpris::rootInterfaceAndStoppedWithoutAPage()
{
    MediaSession session;
    MprisService service(&session, nullptr);
    QVERIFY(service.registerOnSessionBus());
    // Nothing else is expected to own the name on a private bus, so the service must get exactly
    // the plain one.
    QCOMPARE(service.serviceName(), kService);
    BusClient client;
    QVERIFY(client.connected());
    QCOMPARE(client.property(kRoot, QStringLiteral("Identity")).toString(), QStringLiteral("Lumora IPTV"));
    QCOMPARE(client.property(kRoot, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("io.github.lumora_iptv.Lumora"));
    QCOMPARE(client.property(kRoot, QStringLiteral("CanQuit")).toBool(), true);
    QCOMPARE(client.property(kRoot, QStringLiteral("HasTrackList")).toBool(), false);
    QCOMPARE(client.status(), QStringLiteral("Stopped"));
    // CanPlay follows the current item, while CanControl speaks for the player as a whole and
    // stays true with nothing open.
    QCOMPARE(client.property(kPlayer, QStringLiteral("CanPlay")).toBool(), false);
    QCOMPARE(client.property(kPlayer, QStringLiteral("CanControl")).toBool(), true);
    // Media keys with nothing open do nothing.
    QSignalSpy play(&session, &MediaSession::playRequested);
    // The call must be answered normally, not with a D-Bus error, even though it has no effect.
    QCOMPARE(client.call(kPlayer, QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(play.size(), 0);
}

void TstMpris::followsThePlayerPageOnTheStream()
{
    PlayerFixture f;
    MediaSession session;
    // The page and the MPRIS service are never handed to each other. This session is what they
    // share: the page's state goes out through it, and the desktop's requests come back the same
    // way.
    f.services->setMediaSession(&session);
    MprisService service(&session, nullptr);
    QVERIFY(service.registerOnSessionBus());
    BusClient client;

    auto page = f.model(f.item(PlayerFixture::plain)->id, &PlaybackClock::system());
    page->start();
    QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
    QTRY_COMPARE(client.status(), QStringLiteral("Playing"));
    // MPRIS counts in microseconds, so this is more than 30 s. It is retried because the length
    // may become known after playback starts, and it also guarantees that the 25 s seek target
    // below lies inside the clip.
    QTRY_VERIFY(client.metadata().value(QStringLiteral("mpris:length")).toLongLong() > 30'000'000);
    QVariantMap metadata = client.metadata();
    QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Plain Clip"));
    // The id is kept because SetPosition must name the current track. The NoTrack path is reserved
    // for having no track, so a playing item must use another.
    const QDBusObjectPath track = qdbus_cast<QDBusObjectPath>(metadata.value(QStringLiteral("mpris:trackid")));
    QVERIFY(track.path().startsWith(QStringLiteral("/")));
    QVERIFY(track.path() != QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    QCOMPARE(client.property(kPlayer, QStringLiteral("CanSeek")).toBool(), true);
    QTRY_VERIFY(client.property(kPlayer, QStringLiteral("Position")).toLongLong() > 0);

    // The pause key: the page holds, and the desktop hears of it.
    QCOMPARE(client.call(kPlayer, QStringLiteral("Pause")).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(page->paused());
    QTRY_COMPARE(client.status(), QStringLiteral("Paused"));
    // Reading the status would succeed even if no signal were sent, so the PropertiesChanged
    // signal is checked on its own.
    QTRY_VERIFY(client.changedStatuses.contains(QStringLiteral("Paused")));
    client.call(kPlayer, QStringLiteral("PlayPause"));
    QTRY_VERIFY(!page->paused());
    QTRY_COMPARE(client.status(), QStringLiteral("Playing"));

    // Seeking: a position for another track is ignored; for this one the stream moves there.
    client.call(kPlayer, QStringLiteral("SetPosition"),
                {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/some/other/track"))), qlonglong(25'000'000)});
    // An ignored request gives nothing to wait for, hence the fixed pause. Obeying it would have
    // put the page near 25 s, well past the limit of 20.
    QTest::qWait(300);
    QVERIFY(page->position() < 20);
    client.call(kPlayer, QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(25'000'000)});
    // The page counts in seconds: 25'000'000 µs is 25 s, with half a second allowed for where the
    // stream lands.
    QTRY_VERIFY_WITH_TIMEOUT(page->position() >= 24.5, 10000);
    QTRY_VERIFY(client.property(kPlayer, QStringLiteral("Position")).toLongLong() >= 24'500'000);
    // Exactly one Seeked also shows that the request for the other track announced nothing. Its
    // value is the requested position, not the slightly different one where playback landed.
    QTRY_COMPARE(client.seeks.size(), 1);
    QCOMPARE(client.seeks.first(), qlonglong(25'000'000));
    // Relative seeks past the end are not a seek.
    client.call(kPlayer, QStringLiteral("Seek"), {qlonglong(600'000'000)});
    // 600'000'000 µs is ten minutes, which would lead to about 625 s from here.
    QTest::qWait(300);
    QCOMPARE(client.seeks.size(), 1);

    // Stop closes the page; the session is stopped again.
    QSignalSpy closed(page.get(), &PlayerPageModel::closed);
    client.call(kPlayer, QStringLiteral("Stop"));
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
    // The page object still exists at this point, so the stopped state comes from closing it, not
    // from its destruction.
    QTRY_COMPARE(client.status(), QStringLiteral("Stopped"));
    QVERIFY(!client.metadata().contains(QStringLiteral("xesam:title")));
}

void TstMpris::liveItemsCannotSeekAndShowNoLength()
{
    MediaSession session;
    MprisService service(&session, nullptr);
    QVERIFY(service.registerOnSessionBus());
    BusClient client;
    QObject owner;
    // A plain QObject plays the page's part here, so the state can be set by hand without any
    // stream.
    session.claim(&owner);
    MediaSession::State live;
    live.status = MediaSession::Status::playing;
    live.trackId = QStringLiteral("live:1");
    live.title = QStringLiteral("Haber");
    live.artUrl = QStringLiteral("http://logos.example/haber.png");
    live.live = true;
    // A length of 0 means unknown and must leave mpris:length out of the metadata altogether, not
    // publish a zero.
    live.lengthUs = 0;
    live.canPlay = live.canPause = true;
    session.setState(live);
    QSignalSpy seek(&session, &MediaSession::seekRequested);
    QTRY_COMPARE(client.status(), QStringLiteral("Playing"));
    const QVariantMap metadata = client.metadata();
    QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Haber"));
    QCOMPARE(metadata.value(QStringLiteral("mpris:artUrl")).toString(), QStringLiteral("http://logos.example/haber.png"));
    QVERIFY(!metadata.contains(QStringLiteral("mpris:length")));
    QCOMPARE(client.property(kPlayer, QStringLiteral("CanSeek")).toBool(), false);
    client.call(kPlayer, QStringLiteral("Seek"), {qlonglong(5'000'000)});
    // The spy sits on the session, so this shows the service holds the request back before it
    // reaches any page.
    QTest::qWait(200);
    QCOMPARE(seek.size(), 0);
    // The page going away leaves the session stopped.
    session.release(&owner);
    QTRY_COMPARE(client.status(), QStringLiteral("Stopped"));
}

void TstMpris::raiseBringsTheWindowUp()
{
    QWindow window;
    window.resize(640, 360);
    window.showMinimized();
    // Raise proves something only if the window is really minimized first.
    QTRY_VERIFY(window.windowStates().testFlag(Qt::WindowMinimized));
    MediaSession session;
    MprisService service(&session, &window);
    QVERIFY(service.registerOnSessionBus());
    BusClient client;
    QCOMPARE(client.property(kRoot, QStringLiteral("CanRaise")).toBool(), true);
    QCOMPARE(client.call(kRoot, QStringLiteral("Raise")).type(), QDBusMessage::ReplyMessage);
    // Retried because the window state may change after the call has been answered.
    QTRY_VERIFY(!window.windowStates().testFlag(Qt::WindowMinimized));
    QVERIFY(window.isVisible());
}

// QWindow needs a GUI application, so the guiless main used by other tests would not do.
QTEST_MAIN(TstMpris)
#include "tst_mpris.moc"
