// The whole program as a user meets it, under a virtual X display with its own keyring and
// home folder: Lumora-IPTV starts on the shell, an M3U source served by the fake provider is
// added with the keyboard alone (through the parental PIN when the prompt exists), the catalog
// reaches the cache, a second start leaves the running instance and its stores alone, and the
// next start with an app PIN opens on the lock screen, where the mouse's back button pressed twice
// leaves, and unlocks by keyboard; popups open when the window is minimised are gone behind the
// lock screen and after the unlock. The film plays by keys: controls, the subtitle sheet and
// subtitles. A walk by keys through the popups of the library and the
// settings follows the program's focus trace: the focus never ends on the window itself.
// Screenshots of each step go to <build>/screenshots/.

#include "x11_client.h"
#include "x11_keys.h"

#include "security/secure_security_store.h"
#include "security/security_controller.h"
#include "storage/secure_store.h"
#include "task_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

namespace {

const QString kTitle = QStringLiteral("Lumora IPTV");
const QColor kBackground(0x07, 0x13, 0x29);
const QColor kSurface(0x10, 0x1e, 0x36);
const QString kParentPin = QStringLiteral("4826");
const QString kAppPin = QStringLiteral("1357");

QString buildPath(const QString& relative)
{
    return QDir(QStringLiteral(LUMORA_BUILD_DIR)).filePath(relative);
}

bool nearColor(QRgb pixel, const QColor& c)
{
    return qAbs(qRed(pixel) - c.red()) <= 3 && qAbs(qGreen(pixel) - c.green()) <= 3 &&
           qAbs(qBlue(pixel) - c.blue()) <= 3;
}

void saveScreenshot(const QImage& image, const QString& name)
{
    QDir().mkpath(buildPath(QStringLiteral("screenshots")));
    QVERIFY(image.save(buildPath(QStringLiteral("screenshots/") + name)));
}

// Share of sampled pixels that differ between two frames.
double difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    int changed = 0, total = 0;
    for (int y = 0; y < a.height(); y += 8)
        for (int x = 0; x < a.width(); x += 8, ++total)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return double(changed) / total;
}

// The navigation bar is drawn on the surface colour across the top of the window.
bool shellShown(const QImage& shot)
{
    return !shot.isNull() && nearColor(shot.pixel(shot.width() - 20, 4), kSurface);
}

// A full page over the shell (the source page): plain background at both top corners. A modal
// prompt over the shell only dims the bar, which is neither colour.
bool pageShown(const QImage& shot)
{
    return !shot.isNull() && nearColor(shot.pixel(4, 4), kBackground) &&
           nearColor(shot.pixel(shot.width() - 20, 4), kBackground);
}

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

int cacheFiles()
{
    QDir dir(dataFolder() + QStringLiteral("/catalog-cache-v1"));
    return dir.entryList({QStringLiteral("*.json.gz")}, QDir::Files).size();
}

template <typename T>
T run(QCoro::Task<T> task)
{
    return lumora::test::await(std::move(task));
}


// The program's focus trace (LUMORA_DEBUG_FOCUS): one "focus: a > b > c" line per change, the path
// of named items down to the focused one.
class FocusTrace
{
public:
    explicit FocusTrace(QProcess* program) : m_program(program) {}

    // The last path seen so far.
    QString path()
    {
        m_buffer += m_program->readAllStandardError();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (line.startsWith("focus: "))
                m_path = QString::fromUtf8(line.mid(7));
        }
        return m_path;
    }
    // The innermost named item of the path.
    QString key() { return path().section(QStringLiteral(" > "), -1); }
    // Whether the focus rests on the window's own root item, where no key reaches a control.
    bool lost() { return path() == QStringLiteral("QQuickRootItem") || path().isEmpty(); }

private:
    QProcess* m_program;
    QByteArray m_buffer;
    QString m_path;
};

} // namespace

class TstProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void addSourceByKeyboardAndSecondStart();
    void playerByKeys();
    void popupsGiveTheFocusBack();

private:
    QImage waitFor(uint32_t window, const std::function<bool(const QImage&)>& condition, int timeoutMs = 15000);
    QImage settle(uint32_t window);
    void startProgram(QProcess& program);
    // The program started with its focus trace, unlocked with `appPin` when the prompt exists,
    // until the shell shows; its window.
    std::optional<uint32_t> startTraced(QProcess& program, const QString& appPin);
    // Walking by keys, led by the focus trace.
    void press(uint32_t window, uint32_t keysym);
    void moveTo(uint32_t window, FocusTrace& trace, uint32_t keysym, const QString& key, int times);
    void expectFocus(FocusTrace& trace, const QString& key, const char* step);
    void openSection(uint32_t window, FocusTrace& trace, int section);

    QTemporaryDir m_served;
    QProcess m_provider;
    quint16 m_port = 0;
    X11Client m_x11;
    X11Keys m_keys{m_x11};
};

void TstProgram::initTestCase()
{
    // The program's own names, so this process finds its data folder and keyring entry.
    QCoreApplication::setOrganizationName(QStringLiteral("Lumora"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumora IPTV"));
    QVERIFY(m_x11.connected());
    QVERIFY(m_keys.connected());
    QVERIFY2(QDir::homePath().startsWith(QDir::tempPath()) || qEnvironmentVariableIsSet("LUMORA_TEST_HOME_OK"),
             "run through tests/run-with-keyring.sh: the test writes into HOME");
    // LUMORA_TEST_LANGUAGE=en walks in English (the checks read pixels, not texts), for
    // screenshots of the English screens.
    if (qEnvironmentVariable("LUMORA_TEST_LANGUAGE") == QStringLiteral("en")) {
        const QString folder = dataFolder() + QStringLiteral("/preferences");
        QVERIFY(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile preferences(folder + QStringLiteral("/iptv.preferences.v1.json"));
        QVERIFY(preferences.open(QIODevice::WriteOnly));
        preferences.write(R"({"language":"en"})");
        preferences.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    QVERIFY(m_served.isValid());
    m_provider.setProgram(buildPath(QStringLiteral("bin/fake-provider")));
    m_provider.setArguments({QStringLiteral("--root"), m_served.path()});
    m_provider.start();
    QVERIFY(m_provider.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_provider.canReadLine(), 10000);
    m_port = quint16(m_provider.readLine().trimmed().toUInt());
    QVERIFY(m_port > 0);

    // The list names its guide (hourly programmes around now), so live cards and the player's
    // header show what is on now and next. The channels lead nowhere; the film is the provider's
    // clip with two audio and two subtitle tracks.
    QFile list(m_served.filePath(QStringLiteral("list.m3u")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("#EXTM3U url-tvg=\"http://127.0.0.1:" + QByteArray::number(m_port) + "/files/guide.xml\"\n"
               "#EXTINF:-1 tvg-id=\"morning\" group-title=\"News\",Morning News\nhttp://127.0.0.1:9/news.ts\n"
               "#EXTINF:-1 group-title=\"News\",Evening News\nhttp://127.0.0.1:9/evening.ts\n"
               "#EXTINF:-1 group-title=\"Sports\",Match Day\nhttp://127.0.0.1:9/match.ts\n"
               "#EXTINF:-1 group-title=\"Movies\",Big Film (2020)\nhttp://127.0.0.1:" + QByteArray::number(m_port)
               + "/media/tracks.mkv?seconds=120\n");
    list.close();
    QFile guide(m_served.filePath(QStringLiteral("guide.xml")));
    QVERIFY(guide.open(QIODevice::WriteOnly));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime first = QDateTime(now.date(), QTime(now.time().hour(), 0), Qt::UTC).addSecs(-3600);
    const auto stamp = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMddHHmmss")).toUtf8() + " +0000"; };
    QByteArray xml = "<tv><channel id=\"morning\"><display-name>Morning News</display-name></channel>"
                     "<channel id=\"evening\"><display-name>Evening News</display-name></channel>";
    const char* titles[] = {"World Report", "Today at Noon", "Business Hour", "Late Edition"};
    for (const char* channel : {"morning", "evening"}) {
        for (int h = 0; h < 4; ++h)
            xml += "<programme start=\"" + stamp(first.addSecs(3600 * h)) + "\" stop=\"" + stamp(first.addSecs(3600 * (h + 1))) +
                   "\" channel=\"" + channel + "\"><title>" + titles[(h + (channel[0] == 'e' ? 2 : 0)) % 4] + "</title></programme>";
    }
    guide.write(xml + "</tv>");
    guide.close();
}

void TstProgram::cleanupTestCase()
{
    m_provider.terminate();
    m_provider.waitForFinished(5000);
}

QImage TstProgram::waitFor(uint32_t window, const std::function<bool(const QImage&)>& condition, int timeoutMs)
{
    QImage shot;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        shot = m_x11.capture(window);
        if (condition(shot))
            return shot;
        QTest::qWait(100);
    }
    return {};
}

// The frame once it stops changing (animations and loads finished).
QImage TstProgram::settle(uint32_t window)
{
    QImage last = m_x11.capture(window);
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(250);
        QImage next = m_x11.capture(window);
        if (difference(last, next) < 0.001)
            return next;
        last = next;
    }
    return last;
}

void TstProgram::startProgram(QProcess& program)
{
    program.setProgram(buildPath(QStringLiteral("bin/Lumora-IPTV")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start();
    QVERIFY(program.waitForStarted());
}

void TstProgram::addSourceByKeyboardAndSecondStart()
{
    const bool promptBuilt = QFile::exists(QStringLiteral(LUMORA_SOURCE_DIR "/app/ui/security/PinPrompt.qml"));
    if (promptBuilt) {
        // A parental PIN set before the first start: adding a source asks for it.
        auto store = std::make_shared<lumora::KeyringSecureStore>();
        lumora::SecurityController security(std::make_shared<lumora::SecureSecurityStore>(store));
        run(security.initialize());
        QVERIFY(security.ready());
        QVERIFY(run(security.setupParentalPin(kParentPin, kParentPin)).ok());
    }

    QProcess program;
    startProgram(program);
    std::optional<uint32_t> found;
    QTRY_VERIFY_WITH_TIMEOUT((found = m_x11.findWindow(kTitle)).has_value(), 15000);
    const uint32_t window = *found;
    m_keys.focus(window);

    // Start-up: the gate gives way to the shell on the welcome page (no source yet).
    QImage home = waitFor(window, shellShown, 20000);
    QVERIFY2(!home.isNull(), "the shell never appeared");
    home = settle(window);
    saveScreenshot(home, QStringLiteral("empty-home.png"));
    QVERIFY(QFile::exists(dataFolder() + QStringLiteral("/instance.lock")));

    // Down to "Add my first source", OK.
    QVERIFY(m_keys.press(window, xk::Down));
    QTest::qWait(200);
    const QImage focusedAdd = settle(window);
    QVERIFY(m_keys.press(window, xk::Return));
    if (promptBuilt) {
        QImage prompt = waitFor(window, [&](const QImage& s) { return difference(focusedAdd, s) > 0.02; });
        QVERIFY2(!prompt.isNull(), "the PIN prompt did not open");
        prompt = settle(window);
        saveScreenshot(prompt, QStringLiteral("pin-screen.png"));
        QVERIFY(m_keys.type(window, kParentPin));
        QVERIFY(m_keys.press(window, xk::Return));
    }
    // Verifying the PIN takes a moment; keys sent meanwhile would go to the busy prompt.
    QImage dialog = waitFor(window, pageShown, 20000);
    QVERIFY2(!dialog.isNull(), "the source page did not open");
    dialog = settle(window);
    saveScreenshot(dialog, QStringLiteral("source-dialog.png"));

    // The form: choose "M3U URL" in the type list, then name and address; OK in a field moves
    // to the next one, the last OK submits.
    const auto step = [&](uint32_t keysym) {
        QVERIFY(m_keys.press(window, keysym));
        QTest::qWait(150);
    };
    step(xk::Return);
    step(xk::Down);
    step(xk::Return);
    step(xk::Down);
    QVERIFY(m_keys.type(window, QStringLiteral("Fake provider")));
    step(xk::Return);
    QVERIFY(m_keys.type(window, QStringLiteral("http://127.0.0.1:%1/files/list.m3u").arg(m_port)));
    QTest::qWait(300);
    saveScreenshot(settle(window), QStringLiteral("source-dialog-filled.png"));
    step(xk::Return); // to the guide address
    step(xk::Return); // to the submit button
    step(xk::Return); // submit

    // The catalog is loaded, cached and shown in the shell: Live TV now lists the channels
    // instead of the first-run page.
    // Generous: the sanitizer build adds the source several times slower.
    QTRY_COMPARE_WITH_TIMEOUT(cacheFiles(), 1, 60000);
    QImage loaded = waitFor(window, shellShown, 30000);
    QVERIFY2(!loaded.isNull(), "the shell did not come back after adding");
    loaded = settle(window);
    saveScreenshot(loaded, QStringLiteral("shell-loaded-source.png"));
    QVERIFY2(difference(home, loaded) > 0.02, "Live TV still shows the first-run page");

    // Browsing by keys alone: Down from the bar enters the library on its rail, Right enters the
    // grid, OK opens the first channel's detail; its guide opens and closes; Watch plays the
    // channel on the player page over the whole window; Back returns to the library.
    step(xk::Down);
    step(xk::Right);
    step(xk::Return);
    QImage detail = waitFor(window, [&](const QImage& s) { return difference(loaded, s) > 0.02; });
    QVERIFY2(!detail.isNull(), "OK on a channel opened nothing");
    detail = settle(window);
    saveScreenshot(detail, QStringLiteral("program-detail.png"));
    // Down to "Program guide", OK: the channel's guide from the fake provider; Back closes it.
    step(xk::Down);
    step(xk::Return);
    QImage guide = waitFor(window, [&](const QImage& s) { return difference(detail, s) > 0.02; });
    QVERIFY2(!guide.isNull(), "the guide did not open");
    guide = settle(window);
    saveScreenshot(guide, QStringLiteral("program-guide.png"));
    step(xk::Escape);
    const QImage afterGuide = waitFor(window, [&](const QImage& s) { return difference(guide, s) > 0.02; });
    QVERIFY2(!afterGuide.isNull(), "Back did not close the guide");
    // The detail again (reopened from the card if the guide had replaced it), then Watch.
    if (difference(detail, settle(window)) > 0.02) {
        step(xk::Return);
        QVERIFY2(!waitFor(window, [&](const QImage& s) { return difference(detail, s) < 0.02; }).isNull(),
                 "the detail did not come back");
    }
    step(xk::Down);
    step(xk::Down);
    step(xk::Return);
    QImage player = waitFor(window, [&](const QImage& s) { return !shellShown(s) && difference(detail, s) > 0.02; });
    QVERIFY2(!player.isNull(), "Watch did not open the player page");
    saveScreenshot(settle(window), QStringLiteral("program-player.png"));
    // The mouse's back button leaves the page as Back does (a first press may only hide the
    // player's controls).
    m_keys.click(window, 40, 300, xk::BackButton);
    if (waitFor(window, shellShown, 5000).isNull())
        m_keys.click(window, 40, 300, xk::BackButton);
    QVERIFY2(!waitFor(window, shellShown, 15000).isNull(), "the mouse back button did not leave the player page");
    // The guide grid from its toolbar button (left of the gear) by mouse: the channels by time
    // over the whole window; Back returns to Live TV.
    const QImage library = settle(window);
    m_keys.click(window, 1191, 86, 1);
    QImage gridShot = waitFor(window, [&](const QImage& s) { return !shellShown(s) && difference(library, s) > 0.02; });
    QVERIFY2(!gridShot.isNull(), "the guide grid did not open");
    saveScreenshot(settle(window), QStringLiteral("program-guide-grid.png"));
    step(xk::Escape);
    QVERIFY2(!waitFor(window, shellShown, 15000).isNull(), "Back did not close the guide grid");

    // A second start: it leaves the stores to the running instance and exits at once.
    const QDateTime cacheTime = QFileInfo(QDir(dataFolder() + QStringLiteral("/catalog-cache-v1"))
                                              .entryInfoList({QStringLiteral("*.json.gz")}).value(0))
                                    .lastModified();
    QProcess second;
    second.setProgram(buildPath(QStringLiteral("bin/Lumora-IPTV")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    second.setProcessEnvironment(env);
    second.start();
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardError().contains("Lumora IPTV is already running"));
    QCOMPARE(cacheFiles(), 1);
    QCOMPARE(QFileInfo(QDir(dataFolder() + QStringLiteral("/catalog-cache-v1"))
                           .entryInfoList({QStringLiteral("*.json.gz")}).value(0)).lastModified(),
             cacheTime);
    QVERIFY(program.state() == QProcess::Running);

    // Closing the window ends the program normally and releases the lock for the next start.
    QVERIFY(m_x11.requestClose(window));
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitCode(), 0);

    // An app PIN set meanwhile: the next start opens on the lock screen, the PIN typed there
    // unlocks it, and the saved catalog is there at once (no first-run page).
    if (promptBuilt) {
        auto store = std::make_shared<lumora::KeyringSecureStore>();
        lumora::SecurityController security(std::make_shared<lumora::SecureSecurityStore>(store));
        run(security.initialize());
        QVERIFY(security.ready());
        QVERIFY(run(security.setupAppPin(kAppPin, kAppPin)).ok());
    }
    if (promptBuilt) {
        // The mouse's back button on the lock screen: the first press shows the exit notice, the
        // second closes the program.
        QProcess leaving;
        startProgram(leaving);
        QTRY_VERIFY_WITH_TIMEOUT((found = m_x11.findWindow(kTitle)).has_value(), 15000);
        m_keys.focus(*found);
        QImage locked = waitFor(*found, pageShown, 20000);
        QVERIFY2(!locked.isNull(), "the lock screen did not show");
        locked = settle(*found);
        m_keys.click(*found, 40, 300, xk::BackButton);
        const QImage notice = waitFor(*found, [&](const QImage& s) { return difference(locked, s) > 0.003; });
        QVERIFY2(!notice.isNull(), "the mouse back button showed no exit notice on the lock screen");
        saveScreenshot(settle(*found), QStringLiteral("app-lock-exit-notice.png"));
        QVERIFY(leaving.state() == QProcess::Running);
        m_keys.click(*found, 40, 300, xk::BackButton);
        QVERIFY2(leaving.waitForFinished(15000), "a second mouse back press did not close the lock screen");
        QCOMPARE(leaving.exitStatus(), QProcess::NormalExit);
        QCOMPARE(leaving.exitCode(), 0);
    }
    QProcess again;
    QImage lockScreen;
    startProgram(again);
    QTRY_VERIFY_WITH_TIMEOUT((found = m_x11.findWindow(kTitle)).has_value(), 15000);
    m_keys.focus(*found);
    if (promptBuilt) {
        QImage locked = waitFor(*found, pageShown, 20000);
        QVERIFY2(!locked.isNull(), "the lock screen did not show");
        locked = settle(*found);
        saveScreenshot(locked, QStringLiteral("app-lock-screen.png"));
        lockScreen = locked;
        QVERIFY(!shellShown(locked));
        QVERIFY(m_keys.type(*found, kAppPin));
        QVERIFY(m_keys.press(*found, xk::Return));
    }
    QImage restarted = waitFor(*found, shellShown, 30000);
    QVERIFY2(!restarted.isNull(), "the shell did not show after the start (and the unlock)");
    restarted = settle(*found);
    saveScreenshot(restarted, QStringLiteral("shell-restarted.png"));

    if (promptBuilt) {
        // Popups do not outlive the app lock: on Live TV with a channel's detail and its guide
        // open, the window is minimised and restored; the lock screen shows alone, and after the
        // unlock Live TV is as it was before the popups opened.
        const auto key = [&](uint32_t keysym) {
            QVERIFY(m_keys.press(*found, keysym));
            QTest::qWait(150);
        };
        key(xk::Right);
        key(xk::Return);
        QImage live = waitFor(*found, [&](const QImage& s) { return difference(restarted, s) > 0.02; });
        QVERIFY2(!live.isNull(), "Live TV did not open after the restart");
        live = settle(*found);
        key(xk::Down);
        key(xk::Right);
        key(xk::Return);
        QImage popup = waitFor(*found, [&](const QImage& s) { return difference(live, s) > 0.02; });
        QVERIFY2(!popup.isNull(), "OK on a channel opened nothing after the restart");
        popup = settle(*found);
        key(xk::Down);
        key(xk::Return);
        QImage guideOpen = waitFor(*found, [&](const QImage& s) { return difference(popup, s) > 0.02; });
        QVERIFY2(!guideOpen.isNull(), "the guide did not open after the restart");
        saveScreenshot(settle(*found), QStringLiteral("popups-before-lock.png"));

        m_x11.setMinimized(*found, true);
        QTest::qWait(500);
        m_x11.setMinimized(*found, false);
        QImage relocked = waitFor(*found, pageShown, 15000);
        QVERIFY2(!relocked.isNull(), "the lock screen did not show after the window was restored");
        relocked = settle(*found);
        saveScreenshot(relocked, QStringLiteral("app-lock-over-popups.png"));
        QVERIFY2(difference(relocked, lockScreen) < 0.02, "something else shows on the lock screen");
        QVERIFY(m_keys.type(*found, kAppPin));
        QVERIFY(m_keys.press(*found, xk::Return));
        QImage unlocked = waitFor(*found, shellShown, 30000);
        QVERIFY2(!unlocked.isNull(), "the shell did not come back after the unlock");
        unlocked = settle(*found);
        saveScreenshot(unlocked, QStringLiteral("shell-after-relock.png"));
        QVERIFY2(difference(unlocked, live) < 0.02, "a popup outlived the lock");
    }
    QVERIFY(m_x11.requestClose(*found));
    QVERIFY(again.waitForFinished(15000));
    QCOMPARE(again.exitCode(), 0);
}

std::optional<uint32_t> TstProgram::startTraced(QProcess& program, const QString& appPin)
{
    const bool promptBuilt = QFile::exists(QStringLiteral(LUMORA_SOURCE_DIR "/app/ui/security/PinPrompt.qml"));
    program.setProgram(buildPath(QStringLiteral("bin/Lumora-IPTV")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LUMORA_DEBUG_FOCUS"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    program.start();
    if (!program.waitForStarted())
        return std::nullopt;
    std::optional<uint32_t> found;
    QElapsedTimer timer;
    timer.start();
    while (!(found = m_x11.findWindow(kTitle)) && timer.elapsed() < 15000)
        QTest::qWait(100);
    if (!found)
        return std::nullopt;
    m_keys.focus(*found);
    if (promptBuilt) {
        if (waitFor(*found, pageShown, 20000).isNull())
            return std::nullopt;
        settle(*found);
        if (!m_keys.type(*found, appPin) || !m_keys.press(*found, xk::Return))
            return std::nullopt;
    }
    if (waitFor(*found, shellShown, 30000).isNull())
        return std::nullopt;
    settle(*found);
    return found;
}

void TstProgram::press(uint32_t window, uint32_t keysym)
{
    QVERIFY(m_keys.press(window, keysym));
    QTest::qWait(250);
}

// Presses `keysym` until the focused control is `key` (at most `times`).
void TstProgram::moveTo(uint32_t window, FocusTrace& trace, uint32_t keysym, const QString& key, int times)
{
    for (int i = 0; i < times && trace.key() != key; ++i)
        press(window, keysym);
    QVERIFY2(trace.key() == key, qPrintable(QStringLiteral("reached %1, not %2").arg(trace.path(), key)));
}

void TstProgram::expectFocus(FocusTrace& trace, const QString& key, const char* step)
{
    QTRY_VERIFY2_WITH_TIMEOUT(trace.key() == key,
                              qPrintable(QStringLiteral("%1: focus on \"%2\", not %3").arg(QLatin1String(step), trace.path(), key)),
                              5000);
}

void TstProgram::openSection(uint32_t window, FocusTrace& trace, int section)
{
    for (int i = 0; i < 6 && !trace.path().contains(QStringLiteral("shell-top-navigation")); ++i)
        press(window, xk::Up);
    const QString key = QStringLiteral("shell-nav-%1").arg(section);
    for (int i = 0; i < 6 && trace.key() != key; ++i)
        press(window, xk::Right);
    moveTo(window, trace, xk::Left, key, 6);
    press(window, xk::Return);
    settle(window);
}

// A failed check inside a step ends only that step's function; the walk stops there.
#define STEP(call)                                                                                   \
    do {                                                                                             \
        call;                                                                                        \
        if (QTest::currentTestFailed())                                                              \
            return;                                                                                  \
    } while (false)

// The player by keys in the real window: the film's controls, its subtitle sheet and subtitles on
// the picture, and Back to the library.
void TstProgram::playerByKeys()
{
    const QString language = qEnvironmentVariable("LUMORA_TEST_LANGUAGE") == QStringLiteral("en") ? QStringLiteral("en")
                                                                                                   : QStringLiteral("tr");
    const auto shot = [&](uint32_t window, const QString& name, bool still) {
        saveScreenshot(still ? settle(window) : m_x11.capture(window), QStringLiteral("program-%1-%2.png").arg(name, language));
    };
    QProcess program;
    FocusTrace trace(&program);
    const std::optional<uint32_t> found = startTraced(program, kAppPin);
    QVERIFY2(found, "the program did not start on the shell");
    const uint32_t window = *found;
    const auto inPlayer = [&] { return trace.path().contains(QStringLiteral("player-page")); };

    // Movies holds the film alone: the rail, its card, the detail, Watch.
    const auto watch = [&] {
        STEP(openSection(window, trace, 1));
        press(window, xk::Down);
        press(window, xk::Right);
        QTRY_VERIFY2_WITH_TIMEOUT(trace.path().contains(QStringLiteral("library-results")), qPrintable(trace.path()), 5000);
        press(window, xk::Return);
        QTRY_VERIFY2_WITH_TIMEOUT(trace.path().contains(QStringLiteral("library-detail")), qPrintable(trace.path()), 5000);
        STEP(moveTo(window, trace, xk::Down, QStringLiteral("detail-watch"), 6));
        press(window, xk::Return);
    };
    STEP(watch());
    QTRY_VERIFY2_WITH_TIMEOUT(inPlayer(), qPrintable(trace.path()), 10000);

    // The controls by keys: OK on the picture shows them on play/pause; OK pauses, and they stay.
    QTest::qWait(3000);
    if (trace.key() != QStringLiteral("player-play-pause")) {
        QTRY_VERIFY2_WITH_TIMEOUT(trace.key() == QStringLiteral("player-video-surface"), qPrintable(trace.path()), 5000);
        press(window, xk::Return);
    }
    STEP(expectFocus(trace, QStringLiteral("player-play-pause"), "OK on the picture"));
    press(window, xk::Return);
    shot(window, QStringLiteral("player-controls"), true);

    // Up to the back control, Right along the header to the subtitles; the sheet opens on "Off".
    press(window, xk::Up);
    STEP(expectFocus(trace, QStringLiteral("player-back"), "Up from play/pause"));
    STEP(moveTo(window, trace, xk::Right, QStringLiteral("player-subtitles"), 5));
    press(window, xk::Return);
    STEP(expectFocus(trace, QStringLiteral("player-track-no"), "the subtitle sheet"));
    shot(window, QStringLiteral("player-subtitle-sheet"), true);
    // The viewer's language: Turkish is the first track, English the second.
    STEP(moveTo(window, trace, xk::Down, QStringLiteral("player-track-%1").arg(language == QStringLiteral("en") ? 2 : 1), 4));
    press(window, xk::Return);
    STEP(expectFocus(trace, QStringLiteral("player-play-pause"), "a subtitle chosen"));

    // OK plays; the controls go and the subtitles sit low on the picture.
    press(window, xk::Return);
    QTRY_VERIFY2_WITH_TIMEOUT(trace.key() == QStringLiteral("player-video-surface"), qPrintable(trace.path()), 10000);
    QTest::qWait(500);
    shot(window, QStringLiteral("player-subtitles"), false);

    // Back leaves (a first press may only hide the controls), the focus back in the library.
    press(window, xk::Escape);
    if (inPlayer())
        press(window, xk::Escape);
    QTRY_VERIFY2_WITH_TIMEOUT(!inPlayer() && !trace.lost(), qPrintable(trace.path()), 10000);

    QVERIFY(m_x11.requestClose(window));
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitCode(), 0);
}

// Each popup that closes hands the focus back to the control that opened it: the sort menu (a
// choice, and Escape), the recordings folder dialog and the two PIN editors (Save). On the way,
// the library's toolbar is walked by arrows and Down returns to the results.
void TstProgram::popupsGiveTheFocusBack()
{
    const bool promptBuilt = QFile::exists(QStringLiteral(LUMORA_SOURCE_DIR "/app/ui/security/PinPrompt.qml"));
    QProcess program;
    FocusTrace trace(&program);
    const std::optional<uint32_t> found = startTraced(program, kAppPin);
    QVERIFY2(found, "the program did not start on the shell");
    const uint32_t window = *found;

    const auto press = [&](uint32_t keysym) { this->press(window, keysym); };
    const auto moveTo = [&](uint32_t keysym, const QString& key, int times) { this->moveTo(window, trace, keysym, key, times); };
    const auto expectFocus = [&](const QString& key, const char* step) { this->expectFocus(trace, key, step); };
    const auto openSection = [&](int section) { this->openSection(window, trace, section); };

    // Live TV: the rail, Up to the search field, Right along the toolbar to the sort button.
    STEP(openSection(0));
    press(xk::Down);
    QTRY_VERIFY2_WITH_TIMEOUT(trace.path().contains(QStringLiteral("category-list")), qPrintable(trace.path()), 5000);
    STEP(moveTo(xk::Up, QStringLiteral("library-search-field"), 6));
    STEP(moveTo(xk::Right, QStringLiteral("library-sort"), 4));
    press(xk::Right);
    STEP(expectFocus(QStringLiteral("library-view-toggle"), "Right along the toolbar"));
    press(xk::Right);
    STEP(expectFocus(QStringLiteral("library-guide-grid"), "Right along the toolbar"));
    press(xk::Right);
    STEP(expectFocus(QStringLiteral("manage-categories"), "Right along the toolbar"));
    press(xk::Left);
    press(xk::Left);
    press(xk::Left);
    STEP(expectFocus(QStringLiteral("library-sort"), "Left along the toolbar"));
    // The sort menu: Escape, then a choice; both close it with the focus on its button.
    press(xk::Return);
    QTRY_VERIFY2_WITH_TIMEOUT(trace.key() != QStringLiteral("library-sort"), qPrintable(trace.path()), 5000);
    saveScreenshot(settle(window), QStringLiteral("walk-sort-menu.png"));
    press(xk::Escape);
    STEP(expectFocus(QStringLiteral("library-sort"), "the sort menu closed by Escape"));
    QVERIFY(!trace.lost());
    press(xk::Return);
    settle(window);
    press(xk::Down);
    press(xk::Return);
    STEP(expectFocus(QStringLiteral("library-sort"), "a sort chosen"));
    const QImage afterChoice = settle(window);
    saveScreenshot(afterChoice, QStringLiteral("walk-sort-chosen.png"));
    // Down leaves the toolbar for the results.
    press(xk::Down);
    QTRY_VERIFY_WITH_TIMEOUT(trace.path().contains(QStringLiteral("library-results")), 5000);

    // Movies: 2:3 posters in a grid that fills its width.
    STEP(openSection(1));
    saveScreenshot(settle(window), QStringLiteral("walk-movies.png"));

    // Settings, Recordings: the folder dialog closes back onto its button.
    STEP(openSection(4));
    press(xk::Down);
    STEP(moveTo(xk::Down, QStringLiteral("settings-section-recording"), 8));
    press(xk::Return);
    STEP(expectFocus(QStringLiteral("choose-recording-folder"), "the recordings page"));
    press(xk::Return);
    QTRY_VERIFY_WITH_TIMEOUT(trace.key() != QStringLiteral("choose-recording-folder"), 5000);
    saveScreenshot(settle(window), QStringLiteral("walk-folder-dialog.png"));
    press(xk::Escape);
    STEP(expectFocus(QStringLiteral("choose-recording-folder"), "the folder dialog cancelled"));
    press(xk::Return);
    QTRY_VERIFY_WITH_TIMEOUT(trace.key() != QStringLiteral("choose-recording-folder"), 5000);
    settle(window);
    // Tab from the folder list to the dialog's first button, Open; Space presses it.
    for (int i = 0; i < 6 && !trace.key().startsWith(QStringLiteral("Button")); ++i)
        press(xk::Tab);
    QVERIFY2(trace.key().startsWith(QStringLiteral("Button")), qPrintable(trace.path()));
    saveScreenshot(settle(window), QStringLiteral("walk-folder-open.png"));
    press(xk::space);
    STEP(expectFocus(QStringLiteral("choose-recording-folder"), "the folder dialog answered"));
    saveScreenshot(settle(window), QStringLiteral("walk-folder-chosen.png"));

    if (!promptBuilt)
        return;
    // Security: a new app PIN and a new parental PIN, each saved by OK in the last field.
    press(xk::Escape);
    STEP(expectFocus(QStringLiteral("settings-section-recording"), "Back to the first level"));
    STEP(moveTo(xk::Down, QStringLiteral("settings-section-security"), 3));
    press(xk::Return);
    STEP(moveTo(xk::Down, QStringLiteral("security-app-pin"), 1));
    const auto changePin = [&](const QString& button, const QString& current, const QString& next) {
        press(xk::Return);
        QTRY_VERIFY_WITH_TIMEOUT(trace.path().contains(QStringLiteral("pin-editor-current")), 5000);
        QVERIFY(m_keys.type(window, current));
        press(xk::Return);
        QVERIFY(m_keys.type(window, next));
        press(xk::Return);
        QVERIFY(m_keys.type(window, next));
        saveScreenshot(settle(window), QStringLiteral("walk-%1.png").arg(button));
        press(xk::Return);
        expectFocus(button, "a PIN saved");
        QVERIFY(!trace.lost());
    };
    STEP(changePin(QStringLiteral("security-app-pin"), kAppPin, QStringLiteral("2468")));
    STEP(moveTo(xk::Down, QStringLiteral("security-parental-pin"), 4));
    STEP(changePin(QStringLiteral("security-parental-pin"), kParentPin, QStringLiteral("9753")));
    saveScreenshot(settle(window), QStringLiteral("walk-security.png"));

    // English from Appearance: the pages follow at once; the library and the sources in English.
    press(xk::Escape);
    STEP(moveTo(xk::Up, QStringLiteral("settings-section-appearance"), 4));
    press(xk::Return);
    for (int i = 0; i < 6 && !trace.key().startsWith(QStringLiteral("app-language")); ++i)
        press(xk::Down);
    QVERIFY2(trace.key().startsWith(QStringLiteral("app-language")), qPrintable(trace.path()));
    const QString languageKey = trace.key();
    press(xk::Return);
    STEP(moveTo(xk::Down, QStringLiteral("app-language-option-en"), 3));
    press(xk::Return);
    STEP(expectFocus(languageKey, "the language chosen"));
    saveScreenshot(settle(window), QStringLiteral("walk-appearance-en.png"));
    STEP(openSection(0));
    saveScreenshot(settle(window), QStringLiteral("walk-library-en.png"));
    STEP(openSection(5));
    saveScreenshot(settle(window), QStringLiteral("walk-sources-en.png"));
    QVERIFY(!trace.lost());

    QVERIFY(m_x11.requestClose(window));
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitCode(), 0);
#undef STEP
}

QTEST_MAIN(TstProgram)
#include "tst_program.moc"
