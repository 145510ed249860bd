// The update page in the real program: Lumora-IPTV under a virtual X display, pointed at the
// fake update host (a loopback LUMORA_UPDATE_BASE), walked with the keyboard alone in both
// languages through current, available, downloading (inactive window, cancelled), ready, error and
// leaving the page mid-download. Screenshots of each state go to
// <build>/screenshots/update-<language>-*.png; the download folder is checked after each step.

#include "x11_client.h"
#include "x11_keys.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QString kTitle = QStringLiteral("Lumora IPTV");
const QColor kSurface(0x10, 0x1e, 0x36);

QString buildPath(const QString& relative)
{
    return QDir(QStringLiteral(LUMORA_BUILD_DIR)).filePath(relative);
}

double difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    int changed = 0, total = 0;
    for (int y = 0; y < a.height(); y += 4)
        for (int x = 0; x < a.width(); x += 4, ++total)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return double(changed) / total;
}

bool shellShown(const QImage& shot)
{
    const QColor c = shot.isNull() ? QColor() : QColor(shot.pixel(shot.width() - 20, 4));
    return !shot.isNull() && qAbs(c.red() - kSurface.red()) <= 3 && qAbs(c.green() - kSurface.green()) <= 3
        && qAbs(c.blue() - kSurface.blue()) <= 3;
}

QStringList files(const QString& folder, const QString& pattern)
{
    QStringList found;
    for (QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        found.append(it.next());
    return found;
}

} // namespace

class TestUpdateProgram : public QObject
{
    Q_OBJECT

    QProcess m_provider;
    quint16 m_port = 0;
    X11Client m_x11;
    X11Keys m_keys{m_x11};
    QNetworkAccessManager m_client;
    uint32_t m_window = 0;

    // Switches the fake update host's faults.
    bool configure(const QString& query)
    {
        QNetworkReply* reply = m_client.get(QNetworkRequest(
            QUrl(QStringLiteral("http://127.0.0.1:%1/fake-updates/config?%2").arg(m_port).arg(query))));
        const bool done = QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
        const bool ok = done && reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        return ok;
    }

    QImage settle()
    {
        QImage last = m_x11.capture(m_window);
        for (int i = 0; i < 40; ++i) {
            QTest::qWait(250);
            QImage next = m_x11.capture(m_window);
            if (difference(last, next) < 0.0005)
                return next;
            last = next;
        }
        return last;
    }

    // Presses a key and waits for the frame to change and then settle.
    QImage press(uint32_t keysym)
    {
        const QImage before = settle();
        if (!m_keys.press(m_window, keysym))
            return {};
        QTest::qWaitFor([&] { return difference(before, m_x11.capture(m_window)) > 0.0005; }, 15000);
        return settle();
    }

    void shoot(const QImage& shot, const QString& name)
    {
        QDir().mkpath(buildPath(QStringLiteral("screenshots")));
        QVERIFY(shot.save(buildPath(QStringLiteral("screenshots/update-%1.png").arg(name))));
    }

    QString updatesFolder() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/Lumora Updates");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_x11.connected());
        QVERIFY(m_keys.connected());
        QVERIFY2(QDir::homePath().startsWith(QDir::tempPath()) || qEnvironmentVariableIsSet("LUMORA_TEST_HOME_OK"),
                 "run through tests/run-with-keyring.sh: the program downloads into HOME");
        m_provider.setProgram(buildPath(QStringLiteral("bin/fake-provider")));
        m_provider.start();
        QVERIFY(m_provider.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_provider.canReadLine(), 10000);
        m_port = quint16(m_provider.readLine().trimmed().toUInt());
        QVERIFY(m_port > 0);
    }

    void cleanupTestCase()
    {
        m_provider.terminate();
        m_provider.waitForFinished(5000);
    }

    void walkTheUpdatePage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("tr") << QStringLiteral("tr");
        QTest::newRow("en") << QStringLiteral("en");
    }

    void walkTheUpdatePage()
    {
        QFETCH(QString, language);
        // The language the user chose earlier, as the program stores it.
        const QString preferences = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Lumora/Lumora IPTV/preferences");
        QVERIFY(QDir().mkpath(preferences));
        QFile stored(preferences + QStringLiteral("/iptv.preferences.v1.json"));
        QVERIFY(stored.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stored.write(QStringLiteral("{\"language\": \"%1\"}").arg(language).toUtf8());
        stored.close();
        QVERIFY(configure(QStringLiteral("code=5012&size=1572864&manifest=&package=")));

        QProcess program;
        program.setProgram(buildPath(QStringLiteral("bin/Lumora-IPTV")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LUMORA_UPDATE_BASE"), QStringLiteral("http://127.0.0.1:%1").arg(m_port));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start();
        QVERIFY(program.waitForStarted());
        auto stop = qScopeGuard([&] {
            program.terminate();
            if (!program.waitForFinished(10000))
                program.kill();
        });
        std::optional<uint32_t> found;
        QTRY_VERIFY_WITH_TIMEOUT((found = m_x11.findWindow(kTitle)).has_value(), 15000);
        m_window = *found;
        m_keys.focus(m_window);
        QVERIFY(QTest::qWaitFor([&] { return shellShown(m_x11.capture(m_window)); }, 20000));
        settle();
        auto name = [&](const char* state) { return language + u'-' + QLatin1String(state); };

        // Sources → Settings along the bar, open it, down the section list to the update page.
        for (int i = 0; i < 5; ++i)
            QVERIFY(m_keys.press(m_window, xk::Right));
        QVERIFY(!press(xk::Return).isNull());
        for (int i = 0; i < 7; ++i) // onto the first section, then six more to "App update"
            QVERIFY(m_keys.press(m_window, xk::Down));
        QImage page = press(xk::Return);
        shoot(page, name("idle"));

        // Nothing newer published: current.
        QVERIFY(configure(QStringLiteral("code=5011")));
        QImage current = press(xk::Return);
        QVERIFY(difference(page, current) > 0.001);
        shoot(current, name("current"));

        // A newer build: available, with its size and the notes in the user's language.
        QVERIFY(configure(QStringLiteral("code=5012&package=pause-half")));
        const QImage available = press(xk::Return);
        QVERIFY(difference(current, available) > 0.001);
        shoot(available, name("available"));

        // Down to the download button; the package stops at half: downloading, "0.8 / 1.5 MB".
        QVERIFY(m_keys.press(m_window, xk::Down));
        const QImage downloading = press(xk::Return);
        shoot(downloading, name("downloading"));
        QCOMPARE(files(updatesFolder(), QStringLiteral("download.part")).size(), 1);

        // The window loses the input focus: the download goes on, every button turns off.
        m_keys.focus(m_x11.root());
        const QImage inactive = settle();
        QVERIFY(difference(downloading, inactive) > 0.0005);
        shoot(inactive, name("inactive"));
        QCOMPARE(files(updatesFolder(), QStringLiteral("download.part")).size(), 1);
        m_keys.focus(m_window);
        QVERIFY(QTest::qWaitFor([&] { return difference(downloading, m_x11.capture(m_window)) < 0.0005; }, 10000));

        // The focus moved to the cancel button: cancelling removes the partial folder.
        shoot(press(xk::Return), name("cancelled"));
        QVERIFY(QTest::qWaitFor([&] { return files(updatesFolder(), QStringLiteral("*")).isEmpty(); }, 10000));

        // Check again (the focus is back on the check button), download in full: ready.
        QVERIFY(configure(QStringLiteral("package=")));
        press(xk::Return);
        QVERIFY(m_keys.press(m_window, xk::Down));
        m_keys.press(m_window, xk::Return);
        QVERIFY(QTest::qWaitFor([&] { return !files(updatesFolder(), QStringLiteral("*.zip")).isEmpty(); }, 30000));
        shoot(settle(), name("ready"));
        QCOMPARE(QFileInfo(files(updatesFolder(), QStringLiteral("*.zip")).constFirst()).fileName(),
                 QStringLiteral("Lumora-linux-0.3.7+5012.zip"));

        // Up from the open-folder button to check; the server fails: error.
        QVERIFY(configure(QStringLiteral("manifest=500")));
        QVERIFY(m_keys.press(m_window, xk::Up));
        shoot(press(xk::Return), name("error"));

        // Leaving the page during a download disposes the service with its partial folder.
        QVERIFY(configure(QStringLiteral("manifest=&package=pause-half")));
        press(xk::Return);
        QVERIFY(m_keys.press(m_window, xk::Down));
        m_keys.press(m_window, xk::Return);
        QVERIFY(QTest::qWaitFor([&] { return files(updatesFolder(), QStringLiteral("download.part")).size() == 1; }, 10000));
        press(xk::Escape);
        QVERIFY(QTest::qWaitFor([&] { return files(updatesFolder(), QStringLiteral("download.part")).isEmpty(); }, 10000));
        QVERIFY(QDir(updatesFolder()).removeRecursively()); // the next language starts empty
    }
};

QTEST_MAIN(TestUpdateProgram)
#include "tst_update_program.moc"
