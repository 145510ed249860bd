// Logs of lumora-cli (--verbose on stderr, --log-file) while an Xtream account loads: what they
// say, and that the account's user name and password appear in neither.

#include "cli_run.h"
#include "fake_provider.h"
#include "routes_xtream.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace lumora;

namespace {

// The dot needs no percent-encoding, so the typed and encoded forms of this name are the same
// text.
const QString kUser = QStringLiteral("logscan.user41");
// The '+' and '/' make the encoded form differ from the typed one: Pw-Log%2BSecret%2F93. A leak in
// either form is therefore a separate search.
const QString kPassword = QStringLiteral("Pw-Log+Secret/93");

// Runs the built lumora-cli as a process of its own. The two Qt variables are removed because a
// developer's shell could otherwise filter categories or reshape the lines that the rows expect.
test::Run cli(const QStringList& args)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    return test::run(QStringLiteral(LUMORA_BUILD_DIR "/bin/lumora-cli"), args, environment);
}

// Every form the credentials could take in a text: as typed, and percent-encoded as in a query.
QList<QByteArray> credentialForms(const QString& password)
{
    // The password is a parameter because the refused row sends a different one; the user name is
    // the same in all rows.
    return {kUser.toUtf8(), password.toUtf8(), QUrl::toPercentEncoding(kUser), QUrl::toPercentEncoding(password)};
}

} // namespace

// One fake server, set up once, serves every data row. Each row starts a new CLI process against
// it and then reads what that process left on stderr and in its log file.
class TstCliLogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void logsHoldNoCredentials_data();
    void logsHoldNoCredentials();

private:
    fake::FakeProvider m_provider;
};

void TstCliLogs::initTestCase()
{
    QVERIFY(m_provider.listen());
    fake::XtreamFakeConfig config;
    config.accounts = {fake::XtreamFakeAccount{kUser, kPassword}};
    // A failing optional section: its address (with the credentials in the query) is logged.
    config.answers.insert(QStringLiteral("get_series"), fake::XtreamFakeAnswer(500, "no"));
    fake::installXtream(m_provider, config);
}

void TstCliLogs::logsHoldNoCredentials_data()
{
    // The two list columns hold fragments to be found anywhere in the text, not whole lines.
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArrayList>("stderrLines");
    QTest::addColumn<QByteArrayList>("fileLines");

    // The failed section is get_series, answered with 500; the load still ends with exit code 0.
    const QByteArrayList loaded = {"lumora.xtream: account loaded: 7 items, 1 sections failed"};
    // Split in two because the server's port, which stands between the fragments, is not fixed
    // here.
    const QByteArrayList request = {"lumora.fetch: GET http://127.0.0.1:", "/player_api.php?username=***&password=***"};
    const QByteArrayList failedSection = {"lumora.fetch: GET ", "&action=get_series failed:"};
    QTest::newRow("verbose on stderr") << true << false << kPassword << 0 << (loaded + request + failedSection)
                                       << QByteArrayList{};
    // Lines in the file start with a level letter, which the stderr fragments leave out.
    QTest::newRow("log file") << false << true << kPassword << 0 << QByteArrayList{}
                              << QByteArrayList{"I lumora.xtream: account loaded: 7 items", "W lumora.fetch: GET "};
    QTest::newRow("both") << true << true << kPassword << 0 << (loaded + request)
                          << QByteArrayList{"D lumora.fetch: GET http://127.0.0.1:", "I lumora.xtream: account loaded"};
    // The fake knows only kPassword, so this login is refused and the exit code is 1. The refused
    // password must stay out of the logs too.
    QTest::newRow("refused account") << true << true << QStringLiteral("Wrong+Pass/77") << 1
                                     << QByteArrayList{"lumora.xtream: account refused:"}
                                     << QByteArrayList{"W lumora.xtream: account refused:"};
}

void TstCliLogs::logsHoldNoCredentials()
{
    QFETCH(bool, verbose);
    QFETCH(bool, toFile);
    QFETCH(QString, password);
    QFETCH(int, exitCode);
    QFETCH(QByteArrayList, stderrLines);
    QFETCH(QByteArrayList, fileLines);

    // A new directory for each row, so a log left by an earlier row cannot satisfy the checks.
    QTemporaryDir dir;
    const QString sourcePath = dir.filePath(QStringLiteral("source.json"));
    QFile source(sourcePath);
    QVERIFY(source.open(QIODevice::WriteOnly));
    // The values go into the JSON unescaped, so test credentials must hold no quote or backslash.
    source.write(QStringLiteral(R"({"id":"x1","name":"Account","kind":"xtream","url":"%1","username":"%2","password":"%3"})")
                     .arg(m_provider.baseUrl(), kUser, password)
                     .toUtf8());
    // Flushes the JSON to disk before the CLI reads it.
    source.close();
    // The "state" directory is not created here: the CLI has to make it, or opening the log below
    // fails.
    const QString logPath = dir.filePath(QStringLiteral("state/lumora.log"));

    QStringList args;
    if (verbose)
        args << QStringLiteral("--verbose");
    if (toFile)
        args << QStringLiteral("--log-file") << logPath;
    args << QStringLiteral("load") << sourcePath;
    const test::Run r = cli(args);
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode == 0)
        QVERIFY(r.out.contains("\"items\":["));

    // Stays empty without --log-file, and the file checks below then pass with nothing to search.
    QByteArray file;
    if (toFile) {
        QFile log(logPath);
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(logPath));
        file = log.readAll();
        // Neither group nor others may read the log.
        QCOMPARE(int(log.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)), 0);
    }
    const QByteArray err = r.err.toUtf8();
    // Without --verbose no line of a lumora category may reach stderr.
    if (!verbose)
        QVERIFY2(!err.contains("lumora."), err.constData());
    // Finding the expected lines first shows that logging took place, so the search for
    // credentials does not pass merely on empty output.
    for (const QByteArray& line : stderrLines)
        QVERIFY2(err.contains(line), (line + "\nnot in stderr:\n" + err).constData());
    for (const QByteArray& line : fileLines)
        QVERIFY2(file.contains(line), (line + "\nnot in the log file:\n" + file).constData());
    for (const QByteArray& secret : credentialForms(password)) {
        QVERIFY2(!err.contains(secret), (secret + " in stderr:\n" + err).constData());
        QVERIFY2(!file.contains(secret), (secret + " in the log file:\n" + file).constData());
    }
}

QTEST_MAIN(TstCliLogs)
#include "tst_cli_logs.moc"
