// The main window's place: the saved document read back and refused when damaged, the saved
// place kept on the screens that exist now, and a window's place written and restored.

#include "ui/platform/window_geometry.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using namespace lumora;
using namespace lumora::window_geometry;

// Checks saved window places at three levels: decoding the bytes of a document, fitting a
// rectangle to a list of screens, and a keeper moving a real window. The first two are
// table-driven: Qt Test calls the slot ending in _data, then runs its namesake once per row, which
// reads the columns by name with QFETCH, so names and types must match on both sides. The window
// tests each work in their own temporary folder.
class TstWindowGeometry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void documentsReadBack_data();
    void documentsReadBack();
    void placeIsKeptOnScreen_data();
    void placeIsKeptOnScreen();
    void aWindowsPlaceIsSavedAndRestored();
    void aDamagedFileKeepsTheDefaultPlace();
};

void TstWindowGeometry::documentsReadBack_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("maximized");
    // The bytes come from encode(), so this row fails when writer and reader stop agreeing. The
    // negative x must survive, since a screen left of the primary one has negative coordinates.
    QTest::newRow("written form") << encode({QRect(-20, 30, 1280, 720), true}) << true << QRect(-20, 30, 1280, 720) << true;
    QTest::newRow("no maximised flag") << QByteArray(R"({"x":5,"y":6,"width":800,"height":600})") << true
                                       << QRect(5, 6, 800, 600) << false;
    QTest::newRow("empty") << QByteArray() << false << QRect() << false;
    QTest::newRow("not JSON") << QByteArray("\x89PNG\r\n") << false << QRect() << false;
    QTest::newRow("an array") << QByteArray("[1,2,3,4]") << false << QRect() << false;
    QTest::newRow("missing height") << QByteArray(R"({"x":5,"y":6,"width":800})") << false << QRect() << false;
    QTest::newRow("text number") << QByteArray(R"({"x":"5","y":6,"width":800,"height":600})") << false << QRect() << false;
    QTest::newRow("fraction") << QByteArray(R"({"x":5.5,"y":6,"width":800,"height":600})") << false << QRect() << false;
    QTest::newRow("too small") << QByteArray(R"({"x":5,"y":6,"width":10,"height":10})") << false << QRect() << false;
    // 1e12 is a whole number, so a check for fractions alone lets it through; it is far above
    // 2147483647, the largest coordinate a QRect can hold.
    QTest::newRow("huge") << QByteArray(R"({"x":1e12,"y":6,"width":800,"height":600})") << false << QRect() << false;
    // Differs from the accepted row above only by the pad member and its 8192 letters, so the
    // refusal concerns size, not the place.
    QTest::newRow("oversized file") << QByteArray(R"({"x":5,"y":6,"width":800,"height":600,"pad":")") + QByteArray(8192, 'a') + "\"}"
                                    << false << QRect() << false;
}

void TstWindowGeometry::documentsReadBack()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QRect, rect);
    QFETCH(bool, maximized);
    const std::optional<Saved> saved = decode(bytes);
    QCOMPARE(saved.has_value(), valid);
    if (valid) {
        QCOMPARE(saved->normal, rect);
        QCOMPARE(saved->maximized, maximized);
    }
}

void TstWindowGeometry::placeIsKeptOnScreen_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("expected");
    const QRect laptop(0, 0, 1920, 1050);
    const QRect right(1920, 0, 2560, 1400);
    QTest::newRow("on the screen") << QRect(100, 80, 1280, 720) << QList<QRect>{laptop} << QRect(100, 80, 1280, 720);
    QTest::newRow("on the second screen") << QRect(2200, 100, 1600, 900) << QList<QRect>{laptop, right}
                                          << QRect(2200, 100, 1600, 900);
    // The same place as in the row above, but x 2200 lies beyond the laptop's 1920 columns.
    // Nothing overlaps, so the fallback is expected.
    QTest::newRow("second screen unplugged") << QRect(2200, 100, 1600, 900) << QList<QRect>{laptop}
                                             << QRect(10, 10, 1280, 720);
    // 220 of the 1280 columns are visible, enough to keep the window: it slides left to 1920 -
    // 1280 = 640 and keeps its y and size.
    QTest::newRow("hanging off the right edge") << QRect(1700, 100, 1280, 720) << QList<QRect>{laptop}
                                                << QRect(640, 100, 1280, 720);
    QTest::newRow("title bar above the top") << QRect(200, -300, 1280, 720) << QList<QRect>{laptop}
                                             << QRect(200, 0, 1280, 720);
    QTest::newRow("larger than the screen now") << QRect(0, 0, 2560, 1400) << QList<QRect>{laptop} << QRect(0, 0, 1920, 1050);
    // Here 1920 - 1880 = 40 columns show, too few to count as on screen, so the fallback replaces
    // the place instead of sliding it as in the 220-column row.
    QTest::newRow("only a sliver visible") << QRect(1880, 100, 1280, 720) << QList<QRect>{laptop} << QRect(10, 10, 1280, 720);
    // The fallback is fitted too: 1280x720 at (10, 10) shrinks to 1024x600, which fits only at the
    // origin.
    QTest::newRow("fallback larger than a small screen") << QRect(5000, 5000, 800, 600) << QList<QRect>{QRect(0, 0, 1024, 600)}
                                                         << QRect(0, 0, 1024, 600);
    QTest::newRow("no screens known") << QRect(5000, 5000, 800, 600) << QList<QRect>{} << QRect(5000, 5000, 800, 600);
    QTest::newRow("screen not at the origin") << QRect(-3000, 50, 1000, 700) << QList<QRect>{QRect(-1920, 0, 1920, 1080), laptop}
                                              << QRect(10, 10, 1280, 720);
}

void TstWindowGeometry::placeIsKeptOnScreen()
{
    QFETCH(QRect, saved);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, expected);
    QCOMPARE(placeOnScreens(saved, screens, QRect(10, 10, 1280, 720)), expected);
}

void TstWindowGeometry::aWindowsPlaceIsSavedAndRestored()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("state/window.json"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect place(screen.x() + 40, screen.y() + 30, 700, 500);
    {
        // The inner scope destroys the first keeper and window before the second pair exists, so
        // the place can travel only through the file.
        QWindow window;
        window.setGeometry(QRect(10, 10, 1280, 720));
        window.show();
        WindowGeometryKeeper keeper(&window, file);
        window.setGeometry(place);
        // The window system may apply a geometry later, so this runs the event loop until it has
        // settled; saving sooner could write the old place.
        QTRY_COMPARE(window.geometry(), place);
        QVERIFY(keeper.save());
    }
    QVERIFY(!(QFile(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
    QWindow next;
    next.setGeometry(QRect(10, 10, 1280, 720));
    next.show();
    WindowGeometryKeeper keeper(&next, file);
    QVERIFY(keeper.restore());
    QTRY_COMPARE(next.geometry(), place);
}

void TstWindowGeometry::aDamagedFileKeepsTheDefaultPlace()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("window.json"));
    QFile damaged(file);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"x\": 1, \"y\"");
    damaged.close();
    QWindow window;
    window.setGeometry(QRect(10, 10, 1280, 720));
    WindowGeometryKeeper keeper(&window, file);
    // Must come before restore(): Qt Test matches the exact text and fails the test if the warning
    // never arrives, so this also proves that the damage is reported.
    QTest::ignoreMessage(QtWarningMsg, "window geometry: the saved place is unreadable; the default place is used");
    QVERIFY(!keeper.restore());
    QCOMPARE(window.geometry(), QRect(10, 10, 1280, 720));
    // No file at all: nothing to restore and nothing logged.
    WindowGeometryKeeper fresh(&window, dir.filePath(QStringLiteral("missing.json")));
    QVERIFY(!fresh.restore());
}

QTEST_MAIN(TstWindowGeometry)
#include "tst_window_geometry.moc"
