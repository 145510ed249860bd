// update-check and update-download as separate processes against the fake update host: the
// printed JSON, the exit code, the English error text and what lands in --folder.

#include "updates/build_info.h"

#include "core/json.h"
#include "fake_provider.h"
#include "routes_updates.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;
using namespace lumora::fake;

// Runs the built lumora-cli as a child process and compares its JSON, exit code and last stderr
// line with the row's expectations. One FakeProvider, started once, answers the children from this
// process. The tests steer it through m_config: init() resets the settings, then a test writes its
// fault and version code before it calls cli(), because the child asks for them as soon as it
// runs. The rows derive their codes from updateBuildInfo().versionCode, so "newer" and "current"
// stay true whatever number the build carries.
class TestUpdateCli : public QObject
{
    Q_OBJECT

    FakeProvider m_provider;
    // The tests change what the fake host serves through this pointer, so init() assigns to the
    // object behind it and leaves the pointer itself alone.
    std::shared_ptr<UpdateFakeConfig> m_config;

    struct Result
    {
        // Stays -1 when the child runs into the timeout, a value that no row expects.
        int exitCode = -1;
        JsonValue json;
        QString err; // the last line: the error text (log lines may come before it)
    };

    // The provider answers from this thread, so the wait keeps the event loop running.
    Result cli(QStringList args)
    {
        QProcess process;
        process.start(QStringLiteral(LUMORA_BUILD_DIR "/bin/lumora-cli"), args);
        Result result;
        // Up to 60 seconds. The kill is followed by waitForFinished() so that the child has ended
        // before the QProcess goes out of scope.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitCode();
        // Output that does not parse becomes an empty JsonValue, so the caller's comparison of the
        // status fails instead of this line.
        result.json = parseJson(process.readAllStandardOutput()).value_or(JsonValue());
        // trimmed() has to come first: "log\nerror text\n" ends in a line feed, and its last
        // section would otherwise be empty instead of "error text".
        result.err = QString::fromUtf8(process.readAllStandardError()).trimmed().section(u'\n', -1);
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_provider.listen());
        m_config = installUpdates(m_provider);
    }

    // Qt Test calls this before each data row, so a fault set by one row does not reach the next.
    void init()
    {
        *m_config = UpdateFakeConfig{};
    }

    void check_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stderr");
        const qint64 installed = updateBuildInfo().versionCode;
        const QString platform = updateBuildInfo().platformLabel;
        // One above the installed code is an update; the next row serves exactly the installed
        // code and expects "current".
        QTest::newRow("available") << "" << installed + 1 << 0 << "available" << "" << "";
        QTest::newRow("current") << "" << installed << 0 << "current" << "" << "";
        // A 404 counts as an answer, not a failure: exit code 0, a null error and nothing on
        // stderr, unlike the 500 below.
        QTest::newRow("unpublished") << "404" << installed + 1 << 0 << "unpublished" << "" << "";
        QTest::newRow("invalid") << "not-json" << installed + 1 << 1 << "error" << "invalidManifest"
                                 << "The " + platform + " update information is invalid or unsafe.";
        QTest::newRow("server error") << "500" << installed + 1 << 1 << "error" << "network"
                                      << "Could not reach the update server. Try again.";
    }

    void check()
    {
        QFETCH(QString, fault);
        QFETCH(qint64, code);
        QFETCH(int, exitCode);
        QFETCH(QString, status);
        QFETCH(QString, error);
        QFETCH(QString, stderr);
        m_config->manifestFault = fault;
        m_config->versionCode = code;
        const Result r = cli({QStringLiteral("update-check"), QStringLiteral("--update-base"), m_provider.baseUrl()});
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.json[u"status"].toString(), status);
        // The error member must be null, not an empty string, when no error is expected;
        // toString() alone could not tell the two apart.
        QCOMPARE(r.json[u"error"].isNull(), error.isEmpty());
        QCOMPARE(r.json[u"error"].toString(), error);
        QCOMPARE(r.err, stderr);
        // The manifest is printed only when one was read and accepted, so "unpublished" and
        // "error" must come without it.
        const bool hasManifest = status == QLatin1String("available") || status == QLatin1String("current");
        QCOMPARE(r.json[u"manifest"].isObject(), hasManifest);
        if (hasManifest) {
            QCOMPARE(r.json[u"manifest"][u"versionCode"].toInt(), code);
            QCOMPARE(r.json[u"manifest"][u"sha256"].toString().toLatin1(), fakePackageSha256(m_config->packageSize));
        }
    }

    void download_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("file");
        const qint64 installed = updateBuildInfo().versionCode;
        QTest::newRow("verified") << "" << installed + 1 << "ready" << true;
        QTest::newRow("nothing newer") << "" << installed << "current" << false;
        // Both damaged packages belong to a newer version, so the download does start and must
        // fail on the package itself.
        QTest::newRow("wrong hash") << "wrong-hash" << installed + 1 << "error" << false;
        QTest::newRow("truncated") << "truncated" << installed + 1 << "error" << false;
    }

    void download()
    {
        QFETCH(QString, fault);
        QFETCH(qint64, code);
        QFETCH(QString, status);
        QFETCH(bool, file);
        m_config->packageFault = fault;
        m_config->versionCode = code;
        // A new folder for each row, deleted at the end of the scope, so leftovers of an earlier
        // row cannot be counted.
        QTemporaryDir downloads;
        // --folder stands for the Downloads folder; the packages go into "Lumora Updates" inside it.
        const QDir folder(downloads.filePath(QStringLiteral("Lumora Updates")));
        const Result r = cli({QStringLiteral("update-download"), QStringLiteral("--update-base"), m_provider.baseUrl(),
                              QStringLiteral("--folder"), downloads.path()});
        QCOMPARE(r.json[u"status"].toString(), status);
        // "current" also exits with 0 although no file was fetched; only "error" gives 1.
        QCOMPARE(r.exitCode, status == QLatin1String("error") ? 1 : 0);
        QCOMPARE(r.json[u"file"].isString(), file);
        const QStringList left = folder.entryList({QStringLiteral("*-update-*")}, QDir::Dirs);
        // After an error the "Lumora Updates" folder remains but is empty of packages; with
        // nothing newer it is not even created.
        QCOMPARE(folder.exists(), status != QLatin1String("current"));
        if (!file) {
            QCOMPARE(left, QStringList()); // nothing partial stays behind
            return;
        }
        const QString path = r.json[u"file"].toString();
        QCOMPARE(left.size(), 1);
        // The zip must lie directly in the one "*-update-*" folder found above.
        QCOMPARE(QFileInfo(path).dir().absolutePath(), QDir(folder.filePath(left.first())).absolutePath());
        // For platform "linux" and code 5013 this gives "Lumora-linux-0.3.7+5013.zip".
        QCOMPARE(QFileInfo(path).fileName(),
                 QStringLiteral("Lumora-%1-0.3.7+%2.zip").arg(updateBuildInfo().platform).arg(code));
        QCOMPARE(QFileInfo(path).size(), m_config->packageSize);
    }

    void refusesAnUpdateBaseWithAPath()
    {
        // A refused argument exits with 2, apart from the 1 of a failed check, and the message has
        // to name the option.
        const Result r = cli({QStringLiteral("update-check"), QStringLiteral("--update-base"), m_provider.url("/x")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("--update-base")), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestUpdateCli)
#include "tst_update_cli.moc"
