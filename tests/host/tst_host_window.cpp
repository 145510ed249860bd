// The host program as the user meets it: a window titled "Lumora IPTV" at (10,10), 1280×720
// logical pixels, never white, closing it exits 0, and a missing engine view exits 1.

#include "host_window.h"
#include "x11_client.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QColor kBackground(0x07, 0x13, 0x29);
const QString kTitle = QStringLiteral("Lumora IPTV");

QString buildPath(const QString& relative)
{
    return QDir(QStringLiteral(LUMORA_BUILD_DIR)).filePath(relative);
}

LumoraEngineProject project(const QString& modulePath)
{
    LumoraEngineProject p;
    p.dataDirectory = buildPath(QStringLiteral("data"));
    p.assetsDirectory = buildPath(QStringLiteral("data/assets"));
    p.modulePath = modulePath;
    return p;
}

bool nearColor(QRgb pixel, const QColor& c)
{
    return qAbs(qRed(pixel) - c.red()) <= 2 && qAbs(qGreen(pixel) - c.green()) <= 2 &&
           qAbs(qBlue(pixel) - c.blue()) <= 2;
}

void saveScreenshot(const QImage& image, const QString& name)
{
    QDir().mkpath(buildPath(QStringLiteral("screenshots")));
    image.save(buildPath(QStringLiteral("screenshots/") + name));
}

} // namespace

class TstHostWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void windowShowsModuleContent();
    void missingModuleFailsCreation();
    void programClosesWithZero();
    void programWithoutEngineViewExitsOne();

private:
    QTemporaryDir m_state;
};

void TstHostWindow::initTestCase()
{
    // The window's place is kept in the state folder: a start must not meet the place an earlier
    // run left there, so this run gets its own.
    QVERIFY(m_state.isValid());
    qputenv("XDG_STATE_HOME", m_state.path().toUtf8());
}

void TstHostWindow::windowShowsModuleContent()
{
    HostWindow host;
    QVERIFY(host.create(kTitle, QPoint(10, 10), QSize(1280, 720), project(buildPath(QStringLiteral("data/libapp.so")))));
    QQuickWindow* window = host.window();
    QCOMPARE(window->title(), kTitle);
    QCOMPARE(window->size(), QSize(1280, 720));
    QCOMPARE(window->color(), kBackground);
    // Shown at once, before the module's first frame, so there is never an unpainted window.
    QVERIFY(window->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_COMPARE_WITH_TIMEOUT(window->position(), QPoint(10, 10), 20000);

    auto* root = window->contentItem()->childItems().value(0);
    QVERIFY(root);
    QCOMPARE(root->objectName(), QStringLiteral("root-view"));
    QCOMPARE(root->size(), QSizeF(1280, 720));

    QImage frame;
    QTRY_VERIFY_WITH_TIMEOUT((frame = window->grabWindow(), !frame.isNull()), 20000);
    saveScreenshot(frame, QStringLiteral("host-window.png"));
    // The background is the palette colour edge to edge; the brand mark is drawn in the middle.
    QVERIFY(nearColor(frame.pixel(2, 2), kBackground));
    QVERIFY(nearColor(frame.pixel(frame.width() - 3, frame.height() - 3), kBackground));
    bool markDrawn = false;
    for (int x = frame.width() / 2 - 60; x < frame.width() / 2 + 60 && !markDrawn; x += 4)
        markDrawn = !nearColor(frame.pixel(x, frame.height() / 2 - 40), kBackground);
    QVERIFY(markDrawn);

    // The window follows the window size to the root view.
    window->resize(900, 600);
    QTRY_COMPARE(root->size(), QSizeF(900, 600));
}

void TstHostWindow::missingModuleFailsCreation()
{
    HostWindow host;
    QVERIFY(!host.create(kTitle, QPoint(10, 10), QSize(1280, 720), project(QStringLiteral("/nonexistent/libapp.so"))));
}

void TstHostWindow::programClosesWithZero()
{
    X11Client x11;
    QVERIFY(x11.connected());
    QProcess program;
    program.setProgram(buildPath(QStringLiteral("bin/Lumora-IPTV")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Not the place the in-process window above left behind at its stop.
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_state.filePath(QStringLiteral("program")));
    program.setProcessEnvironment(env);
    program.start();
    QVERIFY(program.waitForStarted());

    std::optional<uint32_t> window;
    QTRY_VERIFY_WITH_TIMEOUT((window = x11.findWindow(kTitle)).has_value(), 15000);
    // Give the module time to draw, then keep what the user sees.
    // The first painted frame is kept: QTRY checks its condition once more after the wait, and by
    // then the splash may have given way to a page with nothing drawn at the probed pixel.
    QImage shot;
    auto painted = [&] {
        if (!shot.isNull())
            return true;
        const QImage candidate = x11.capture(*window);
        if (!candidate.isNull() && nearColor(candidate.pixel(2, 2), kBackground) &&
            !nearColor(candidate.pixel(candidate.width() / 2, candidate.height() / 2 - 40), kBackground))
            shot = candidate;
        return !shot.isNull();
    };
    QTRY_VERIFY_WITH_TIMEOUT(painted(), 15000);
    saveScreenshot(shot, QStringLiteral("program-window.png"));
    QCOMPARE(shot.size(), QSize(1280, 720));

    QVERIFY(x11.requestClose(*window));
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TstHostWindow::programWithoutEngineViewExitsOne()
{
    // A copy of the program with no data/ folder beside it cannot create the engine view.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("Lumora-IPTV"));
    QVERIFY(QFile::copy(buildPath(QStringLiteral("bin/Lumora-IPTV")), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.start(copy, {});
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitCode(), 1);
    QVERIFY(program.readAllStandardError().contains("Failed to create view controller.\n"));
}

QTEST_MAIN(TstHostWindow)
#include "tst_host_window.moc"
