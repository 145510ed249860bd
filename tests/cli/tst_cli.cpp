#include "core/json.h"
#include "fake_provider.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;
using lumora::fake::FakeProvider;

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Waits with the event loop running: the fake provider answers from this thread.
Run cli(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(LUMORA_BUILD_DIR "/bin/lumora-cli"), args);
    Run r;
    QDeadlineTimer deadline(60000);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return r;
}

} // namespace

class TstCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void version();
    void settingsNormalize();
    void playlistUrlResolvesAgainstFinalAddress();
    void playlistUrlFailures_data();
    void playlistUrlFailures();

private:
    FakeProvider m_provider;
};

void TstCli::initTestCase()
{
    m_provider.setCorpusDir(QStringLiteral(LUMORA_CORPUS_DIR));
    QVERIFY(m_provider.listen());
}

void TstCli::version()
{
    const Run r = cli({QStringLiteral("--version")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("Lumora IPTV 0.3.6+5011\n"));
}

void TstCli::settingsNormalize()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{\"recentLimit\":5000,\"themeMode\":\"Navy\",\"playbackSpeed\":2,\"controlsAutoHideSeconds\":4.9}");
    f.close();
    const Run r = cli({QStringLiteral("settings-normalize"), path});
    QCOMPARE(r.exitCode, 0);
    const auto v = parseJson(QByteArrayView(r.out.trimmed()));
    QVERIFY(v);
    QCOMPARE((*v)[u"recentLimit"].toInt(), 1000);
    QCOMPARE((*v)[u"themeMode"].toString(), QStringLiteral("navy"));
    QVERIFY(r.out.contains("\"playbackSpeed\":2.0,"));
    QCOMPARE((*v)[u"controlsAutoHideSeconds"].toInt(), 4);

    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("[1]");
    f.close();
    QCOMPARE(cli({QStringLiteral("settings-normalize"), path}).exitCode, 1);
}

void TstCli::playlistUrlResolvesAgainstFinalAddress()
{
    // A playlist of relative addresses, reached through a redirect: entries resolve against the
    // address that finally answered.
    const QString target = QStringLiteral("/corpus/m3u/iptvorg_2019-05_index_relative_urls.m3u");
    const Run r = cli({QStringLiteral("playlist-url"), m_provider.url(target), QStringLiteral("--source-id"), QStringLiteral("s1")});
    QCOMPARE(r.exitCode, 0);
    const auto v = parseJson(QByteArrayView(r.out.trimmed()));
    QVERIFY(v);
    const JsonArray& items = (*v)[u"items"].array();
    QVERIFY(items.size() > 10);
    const QString first = items.front()[u"streamUrl"].toString();
    QVERIFY2(first.startsWith(m_provider.url(QStringLiteral("/corpus/m3u/"))), qPrintable(first));
    QVERIFY(items.front()[u"id"].toString().startsWith(QStringLiteral("s1:")));
}

void TstCli::playlistUrlFailures_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("not http") << QStringLiteral("ftp://example.com/a.m3u")
                              << QStringLiteral("Enter a valid HTTP or HTTPS address without embedded credentials.");
    QTest::newRow("credentials in address") << QStringLiteral("http://u:p@127.0.0.1/a.m3u")
                                            << QStringLiteral("Enter a valid HTTP or HTTPS address without embedded credentials.");
    QTest::newRow("missing file") << QStringLiteral("/corpus/m3u/missing.m3u")
                                  << QStringLiteral("The provider returned an HTTP 404 error. Check access and try again.");
}

void TstCli::playlistUrlFailures()
{
    QFETCH(QString, address);
    QFETCH(QString, message);
    if (address.startsWith(QLatin1Char('/')))
        address = m_provider.url(address);
    const Run r = cli({QStringLiteral("playlist-url"), address});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, message);
    QVERIFY(r.out.isEmpty());
}

QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
