// Keeping the display awake over D-Bus, against a stand-in screen saver service on a private
// session bus (the test runs inside dbus-run-session).

#include "ui/platform/screen_keep_awake.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace lumora;

// The tests switch a ScreenKeepAwake on and off and compare its own state with what the fake
// service recorded: cookies still held, application names received and releases counted. init()
// publishes a new service before every test and cleanup() withdraws it, so the records start
// empty. Calls and replies need the event loop, so effects at the service are awaited with the
// QTRY macros.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QSet<uint> held;
    QStringList applications;
    int released = 0;

public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason)
    {
        Q_UNUSED(reason);
        applications << application;
        held.insert(++m_next);
        return m_next;
    }
    void UnInhibit(uint cookie)
    {
        // An unknown or already released cookie is not counted, so released equals the number of
        // holds really given back.
        if (held.remove(cookie))
            ++released;
    }

private:
    // Incremented before use: the first cookie is 42, the next 43.
    uint m_next = 41;
};

class TestScreenKeepAwake : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeScreenSaver> m_service;

    void publish()
    {
        // A connection of its own, as the real service is another process.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("screensaver"));
        QVERIFY(bus.isConnected());
        m_service = std::make_unique<FakeScreenSaver>();
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), m_service.get(),
                                   QDBusConnection::ExportAllSlots));
        // The name is claimed after the object is registered, so a client that finds the service
        // also finds its object.
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }

    void unpublish()
    {
        // Looks up the connection publish() opened under this name; it stays open, and the next
        // publish() gets it again.
        QDBusConnection bus(QStringLiteral("screensaver"));
        bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        // Deleted only after the bus has stopped routing calls to it.
        m_service.reset();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping here skips every test, so init() does not fail on a missing bus.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run inside dbus-run-session)");
    }

    void init() { publish(); }
    void cleanup() { unpublish(); }

    void holdsWhileActiveAndReleases()
    {
        ScreenKeepAwake awake;
        awake.setActive(true);
        QTRY_VERIFY(awake.inhibited());
        QCOMPARE(m_service->held.size(), 1);
        QCOMPARE(m_service->applications, QStringList{QStringLiteral("Lumora IPTV")});
        awake.setActive(true); // no second hold
        awake.setActive(false);
        // Checked without waiting: the state drops at once, while the release still has to travel
        // to the service.
        QVERIFY(!awake.inhibited());
        QTRY_COMPARE(m_service->released, 1);
        QVERIFY(m_service->held.isEmpty());
        // And again: a new hold each time playing starts.
        awake.setActive(true);
        QTRY_COMPARE(m_service->held.size(), 1);
        // Two and not three, since the repeated setActive(true) above sent no request.
        QCOMPARE(m_service->applications.size(), 2);
    }

    void aHoldGrantedAfterTheWishWentAwayIsReleased()
    {
        ScreenKeepAwake awake;
        awake.setActive(true);
        awake.setActive(false); // before the reply came back
        // A release is counted only for a granted cookie, so this also proves that the request had
        // reached the service.
        QTRY_COMPARE(m_service->released, 1);
        QVERIFY(m_service->held.isEmpty());
        QVERIFY(!awake.inhibited());
    }

    void goingAwayReleasesTheHold()
    {
        {
            // The inner scope ends with the hold still active, leaving its release to the
            // destructor.
            ScreenKeepAwake awake;
            awake.setActive(true);
            QTRY_VERIFY(awake.inhibited());
        }
        QTRY_COMPARE(m_service->released, 1);
        QVERIFY(m_service->held.isEmpty());
    }

    void withoutServiceOrBusNothingHappens_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::newRow("no screen saver on the bus") << QString();
        QTest::newRow("no bus") << QStringLiteral("never-connected");
    }
    void withoutServiceOrBusNothingHappens()
    {
        QFETCH(QString, connection);
        unpublish();
        ScreenKeepAwake awake;
        awake.setConnectionName(connection);
        // Attached before setActive(), so even a brief change to inhibited and back would be
        // recorded.
        QSignalSpy changed(&awake, &ScreenKeepAwake::inhibitedChanged);
        awake.setActive(true);
        // A fixed wait, because the expected outcome is that nothing changes and there is no
        // condition to poll for.
        QTest::qWait(300);
        QVERIFY(!awake.inhibited());
        QVERIFY(changed.isEmpty());
        awake.setActive(false);
        QVERIFY(changed.isEmpty());
        publish(); // for cleanup()
    }
};

QTEST_GUILESS_MAIN(TestScreenKeepAwake)
#include "tst_screen_keep_awake.moc"
