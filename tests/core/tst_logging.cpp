// Redaction of addresses and error texts, and the rotated user-only log file.

#include "core/log_categories.h"
#include "core/log_output.h"
#include "core/redact.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>
#include <sys/stat.h>

using namespace lumora;

class TstLogging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressesLoseTheirCredentials_data();
    void addressesLoseTheirCredentials();
    void textsLoseTheirCredentials_data();
    void textsLoseTheirCredentials();
    void stateFolderFollowsXdg_data();
    void stateFolderFollowsXdg();
    void fileIsUserOnlyBoundedAndRedacted();
    void verboseTurnsOnDebugMessages();
};

void TstLogging::addressesLoseTheirCredentials_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("secrets");

    QTest::newRow("xtream stream") << "http://tv.example:8080/live/alice/s3cret/1234.ts"
                                   << "http://tv.example:8080/live/***/***/1234.ts" << QStringList{"alice", "s3cret"};
    QTest::newRow("xtream short stream") << "http://tv.example/alice/s3cret/1234"
                                         << "http://tv.example/***/***/***" << QStringList{"alice", "s3cret"};
    QTest::newRow("xtream api") << "https://tv.example/player_api.php?username=alice&password=s3cret&action=get_live_streams"
                                << "https://tv.example/player_api.php?username=***&password=***&action=get_live_streams"
                                << QStringList{"alice", "s3cret"};
    QTest::newRow("user info") << "http://alice:s3cret@tv.example/list.m3u" << "http://***@tv.example/list.m3u"
                               << QStringList{"alice", "s3cret"};
    QTest::newRow("token in query") << "https://cdn.example/hls/index.m3u8?token=abc123&x" << "https://cdn.example/hls/index.m3u8?token=***&***"
                                    << QStringList{"abc123"};
    QTest::newRow("password as last segment") << "http://tv.example/get/alice/s3cret" << "http://tv.example/***/***/***"
                                              << QStringList{"alice", "s3cret"};
    QTest::newRow("fragment dropped") << "http://tv.example/list.m3u#s3cret" << "http://tv.example/list.m3u"
                                      << QStringList{"s3cret"};
    QTest::newRow("host only") << "http://tv.example:8080" << "http://tv.example:8080" << QStringList{};
    QTest::newRow("not an address") << "/home/alice/list.m3u" << "/home/alice/list.m3u" << QStringList{};
}

void TstLogging::addressesLoseTheirCredentials()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QFETCH(QStringList, secrets);
    const QString redacted = redactAddress(address);
    QCOMPARE(redacted, expected);
    for (const QString& secret : secrets)
        QVERIFY2(!redacted.contains(secret), qPrintable(redacted));
}

void TstLogging::textsLoseTheirCredentials_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("address inside a sentence")
        << "Failed to open http://tv.example/movie/alice/s3cret/77.mkv: 404"
        << "Failed to open http://tv.example/movie/***/***/77.mkv: 404";
    QTest::newRow("quoted address") << "loading \"http://alice:pw@h.example/a.m3u\" now"
                                    << "loading \"http://***@h.example/a.m3u\" now";
    QTest::newRow("two addresses") << "http://h/live/u1/p1/1.ts -> https://h/live/u2/p2/2.ts"
                                   << "http://h/live/***/***/1.ts -> https://h/live/***/***/2.ts";
    QTest::newRow("bare pairs") << "form username=alice&password=s3cret sent" << "form username=***&password=*** sent";
    QTest::newRow("nothing to hide") << "The connection timed out." << "The connection timed out.";
}

void TstLogging::textsLoseTheirCredentials()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(redactText(text), expected);
    QCOMPARE(redactedWhat(std::runtime_error(text.toStdString())), expected);
}

void TstLogging::stateFolderFollowsXdg_data()
{
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QString>("expected");
    QTest::newRow("set") << QByteArray("/tmp/state-here") << QStringLiteral("/tmp/state-here/lumora-iptv");
    QTest::newRow("unset") << QByteArray() << QDir::homePath() + QStringLiteral("/.local/state/lumora-iptv");
    QTest::newRow("relative is ignored") << QByteArray("state") << QDir::homePath() + QStringLiteral("/.local/state/lumora-iptv");
}

void TstLogging::stateFolderFollowsXdg()
{
    QFETCH(QByteArray, xdg);
    QFETCH(QString, expected);
    const QByteArray old = qgetenv("XDG_STATE_HOME");
    if (xdg.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", xdg);
    const QString folder = defaultLogFolder();
    const QString file = defaultLogFile();
    if (old.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", old);
    QCOMPARE(folder, expected);
    QCOMPARE(file, expected + QStringLiteral("/lumora.log"));
}

void TstLogging::fileIsUserOnlyBoundedAndRedacted()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("state/lumora-iptv"));
    const QString path = folder + QStringLiteral("/lumora.log");
    LogOutput output;
    output.filePath = path;
    output.toStderr = false;
    output.maxFileBytes = 4096;
    output.keptFiles = 2;
    QVERIFY(installLogging(output));
    for (int i = 0; i < 400; ++i)
        qCInfo(lcSources) << "line" << i << QByteArray(40, 'x');
    // A call site that forgot to redact: the file still must not hold the password.
    qCWarning(lcFetch).noquote() << "GET http://h.example/live/alice/s3cret/9.ts failed";
    qCInfo(lcSources) << "last line";
    uninstallLogging();
    qCInfo(lcSources) << "after uninstall";

    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    QByteArray all;
    for (const QString& name : {path, path + QStringLiteral(".1"), path + QStringLiteral(".2")}) {
        QVERIFY2(QFileInfo::exists(name), qPrintable(name));
        QCOMPARE(::stat(QFile::encodeName(name).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QVERIFY2(st.st_size <= output.maxFileBytes, qPrintable(name));
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        all += f.readAll();
    }
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".3")));
    QFile current(path);
    QVERIFY(current.open(QIODevice::ReadOnly));
    const QByteArray newest = current.readAll();
    QVERIFY(newest.contains(" I lumora.sources: line 399"));
    QVERIFY(newest.trimmed().endsWith("I lumora.sources: last line"));
    QVERIFY(!all.contains("after uninstall"));
    QVERIFY(!all.contains("line 0 ")); // rotated away
    QVERIFY(newest.contains("W lumora.fetch: GET http://h.example/live/***/***/9.ts failed"));
    QVERIFY(!all.contains("s3cret"));
}

void TstLogging::verboseTurnsOnDebugMessages()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lumora.log"));
    for (const bool verbose : {false, true}) {
        LogOutput output;
        output.filePath = path;
        output.toStderr = false;
        output.verbose = verbose;
        QVERIFY(installLogging(output));
        qCDebug(lcXtream) << "detail" << verbose;
        qCInfo(lcXtream) << "summary" << verbose;
        uninstallLogging();
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("I lumora.xtream: summary false"));
    QVERIFY(!text.contains("detail false"));
    QVERIFY(text.contains("D lumora.xtream: detail true"));
}

QTEST_GUILESS_MAIN(TstLogging)
#include "tst_logging.moc"
