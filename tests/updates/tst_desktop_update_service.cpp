// The desktop update service against the fake update host: every failure of the check and the
// download, cancellation, time-outs, re-verification before opening the folder, and clean-up of
// partial downloads.

#include "updates/build_info.h"
#include "updates/desktop_update_service.h"

#include "fake_provider.h"
#include "routes_updates.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;
using namespace lumora::fake;
using namespace std::chrono_literals;

// Runs a real DesktopUpdateService over HTTP on the local machine and judges it by status, error,
// manifest, change notifications and what is left on disk. A test first sets the faults and sizes
// in the shared m_config, then builds a service through makeService or availableService, starts an
// operation and spins the event loop in settle until the service is no longer busy. The host, the
// configuration and the temporary home are rebuilt by init before each test and each data row, so
// no row sees files or requests of another. The two metatype declarations let statuses and
// optional errors travel through data columns.
Q_DECLARE_METATYPE(DesktopUpdateStatus)
Q_DECLARE_METATYPE(std::optional<DesktopUpdateError>)

namespace {

// Upper limit of a wait, not a delay: qWaitFor returns as soon as its condition holds. The "slow"
// rows use 700 and 1500 ms, far below it, so there the service's own time-out ends the operation
// first.
constexpr int kWaitMs = 60'000;
// Typed as the optional because a data row must stream exactly the type its column was declared
// with; a bare std::nullopt would not match.
const std::optional<DesktopUpdateError> noError;

// Wraps the code in the optional for the same reason: a plain DesktopUpdateError in a row would
// not match the column type.
std::optional<DesktopUpdateError> err(DesktopUpdateError e)
{
    return e;
}

} // namespace

class TestDesktopUpdateService : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeProvider> m_provider;
    // Kept after the routes are installed so that a test can change the host's behaviour between
    // two requests, as the cancel test does when it clears packageFault.
    std::shared_ptr<UpdateFakeConfig> m_config;
    std::unique_ptr<QTemporaryDir> m_home;
    // Folders handed to the opener, recorded even when the opener then reports failure.
    QStringList m_opened;
    bool m_openerWorks = true;

    // Only builds the path. No test creates the folder, so its existence after a failed download
    // shows that the service made it and left it in place.
    QString updatesFolder() const { return m_home->filePath(QStringLiteral("Lumora Updates")); }

    // The service's per-download folders, found by their platform prefix. A missing updates folder
    // gives an empty list too, so tests that need proof of removal first see a folder there or
    // check that the parent exists.
    QStringList temporaryFolders() const
    {
        return QDir(updatesFolder()).entryList({updateBuildInfo().platform + QStringLiteral("-update-*")}, QDir::Dirs);
    }

    // Needs init to have run, since the origin comes from the listening host. Both callbacks
    // capture this and read the members when called, so a change to m_openerWorks after
    // construction still counts.
    std::unique_ptr<DesktopUpdateService> makeService(std::chrono::milliseconds checkTimeout = 20s,
                                                      std::chrono::milliseconds downloadTimeout = 60s)
    {
        DesktopUpdateOptions options;
        options.origin = *UpdateOrigin::fromBase(m_provider->baseUrl());
        // Keeps all downloads inside the temporary home, which is deleted together with m_home.
        options.directoryProvider = [this] { return updatesFolder(); };
        options.folderOpener = [this](const QString& folder) {
            m_opened.append(folder);
            return m_openerWorks;
        };
        options.checkTimeout = checkTimeout;
        options.downloadTimeout = downloadTimeout;
        return std::make_unique<DesktopUpdateService>(std::move(options));
    }

    // Returns false if the service is still busy after kWaitMs. It would return at once if an
    // operation marked itself busy only later, so the tests rely on check, download and
    // openDownloadedFolder doing so before they return.
    static bool settle(DesktopUpdateService& service)
    {
        return QTest::qWaitFor([&] { return !service.isBusy(); }, kWaitMs);
    }

    // A service that has checked and found the package available.
    std::unique_ptr<DesktopUpdateService> availableService(std::chrono::milliseconds downloadTimeout = 60s)
    {
        auto service = makeService(20s, downloadTimeout);
        service->check();
        // Reports failure as null because QVERIFY can only be used in a function returning void;
        // each caller verifies the pointer before using it.
        if (!settle(*service) || service->status() != DesktopUpdateStatus::available)
            return nullptr;
        return service;
    }

    // Counts requests under the package path only, so the manifest request of an earlier check
    // does not disturb the result. Each match adds a bool, that is 0 or 1.
    int packageRequests() const
    {
        int n = 0;
        for (const HttpRequest& request : m_provider->requests())
            n += request.path.startsWith(QStringLiteral("/lumora-iptv/downloads/"));
        return n;
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. The opener's result is
    // reset as well, because an openFolder row may have set it to false.
    void init()
    {
        m_provider = std::make_unique<FakeProvider>();
        QVERIFY(m_provider->listen());
        m_config = installUpdates(*m_provider);
        m_home = std::make_unique<QTemporaryDir>();
        m_opened.clear();
        m_openerWorks = true;
    }

    void check_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<DesktopUpdateStatus>("status");
        QTest::addColumn<std::optional<DesktopUpdateError>>("error");
        using S = DesktopUpdateStatus;
        using E = DesktopUpdateError;
        // Codes are relative to the running build, so the rows stay valid when its version
        // changes. Only a strictly greater code is an update: the same code and the one below both
        // give current.
        const qint64 installed = updateBuildInfo().versionCode;
        QTest::newRow("newer") << "" << installed + 1 << 20000 << S::available << noError;
        QTest::newRow("same code") << "" << installed << 20000 << S::current << noError;
        QTest::newRow("older code") << "" << installed - 1 << 20000 << S::current << noError;
        // For the manifest a 404 means that nothing has been published, which is a status of its
        // own without an error, unlike the 500 below.
        QTest::newRow("404") << "404" << installed + 1 << 20000 << S::unpublished << noError;
        QTest::newRow("500") << "500" << installed + 1 << 20000 << S::error << err(E::network);
        QTest::newRow("redirect") << "redirect" << installed + 1 << 20000 << S::error << err(E::network);
        QTest::newRow("declared oversize") << "oversize-declared" << installed + 1 << 20000 << S::error << err(E::download);
        QTest::newRow("counted oversize") << "oversize-counted" << installed + 1 << 20000 << S::error << err(E::download);
        // A manifest that breaks off counts as a network error, while one that is too large,
        // declared or counted, is a download error.
        QTest::newRow("truncated") << "truncated" << installed + 1 << 20000 << S::error << err(E::network);
        QTest::newRow("not json") << "not-json" << installed + 1 << 20000 << S::error << err(E::invalidManifest);
        QTest::newRow("bad utf-8") << "bad-utf8" << installed + 1 << 20000 << S::error << err(E::invalidManifest);
        // The only row with a short limit, 700 ms, so that the time-out is reached quickly.
        QTest::newRow("slow") << "slow" << installed + 1 << 700 << S::error << err(E::timeout);
    }

    void check()
    {
        QFETCH(QString, fault);
        QFETCH(qint64, code);
        QFETCH(int, timeoutMs);
        QFETCH(DesktopUpdateStatus, status);
        QFETCH(std::optional<DesktopUpdateError>, error);
        m_config->manifestFault = fault;
        m_config->versionCode = code;
        auto service = makeService(std::chrono::milliseconds(timeoutMs));
        QList<DesktopUpdateStatus> seen;
        // Logs the status at each notification; connected before the check starts so that the
        // first change is caught.
        connect(service.get(), &DesktopUpdateService::changed, this, [&] { seen.append(service->status()); });
        service->check();
        QVERIFY(settle(*service));
        QCOMPARE(service->status(), status);
        QCOMPARE(service->error(), error);
        // The manifest is kept for current as well as available; for "500", for example, it must
        // be empty.
        QCOMPARE(service->manifest().has_value(), status == DesktopUpdateStatus::available || status == DesktopUpdateStatus::current);
        // Compares the whole sequence, so a repeated or missing notification fails too: "404" must
        // give exactly checking, then unpublished.
        QCOMPARE(seen, (QList<DesktopUpdateStatus>{DesktopUpdateStatus::checking, status}));
    }

    void checkWithoutServer()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // Listening briefly yields a free port, and closing it again leaves nobody there to accept
        // the connection. The number must be read before close, after which serverPort returns 0.
        const quint16 port = probe.serverPort();
        probe.close();
        DesktopUpdateOptions options;
        options.origin = *UpdateOrigin::fromBase(QStringLiteral("http://127.0.0.1:%1").arg(port));
        DesktopUpdateService service(std::move(options));
        service.check();
        QVERIFY(settle(service));
        QCOMPARE(service.status(), DesktopUpdateStatus::error);
        QCOMPARE(service.error(), err(DesktopUpdateError::network));
    }

    // Except for the time-out, each failure of the package is reported as a download error, even a
    // 404, a redirect or a truncated body, which the check maps to other results.
    void download_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<std::optional<DesktopUpdateError>>("error");
        using E = DesktopUpdateError;
        QTest::newRow("valid") << "" << 60000 << noError;
        QTest::newRow("404") << "404" << 60000 << err(E::download);
        QTest::newRow("redirect") << "redirect" << 60000 << err(E::download);
        QTest::newRow("declared length differs") << "wrong-length" << 60000 << err(E::download);
        QTest::newRow("more bytes than announced") << "extra-bytes" << 60000 << err(E::download);
        QTest::newRow("truncated") << "truncated" << 60000 << err(E::download);
        QTest::newRow("wrong hash") << "wrong-hash" << 60000 << err(E::download);
        // The announced hash matches here, so neither size nor hash can reject the file; only the
        // look at its leading bytes does.
        QTest::newRow("hash right, no zip signature") << "wrong-signature" << 60000 << err(E::download);
        QTest::newRow("slow") << "slow" << 1500 << err(E::timeout);
    }

    void download()
    {
        QFETCH(QString, fault);
        QFETCH(int, timeoutMs);
        QFETCH(std::optional<DesktopUpdateError>, error);
        m_config->packageFault = fault;
        // 1048579 bytes: an odd size, so reading in even-sized blocks ends with a partial one.
        m_config->packageSize = 1024 * 1024 + 3;
        auto service = availableService(std::chrono::milliseconds(timeoutMs));
        QVERIFY(service);
        // Connected after the check, so only notifications of the download are counted.
        int notifications = 0;
        connect(service.get(), &DesktopUpdateService::changed, this, [&] { ++notifications; });
        service->download();
        // Compared without waiting: the status must change within the call itself.
        QCOMPARE(service->status(), DesktopUpdateStatus::downloading);
        QVERIFY(settle(*service));
        QCOMPARE(service->error(), error);
        if (error) {
            QCOMPARE(service->status(), DesktopUpdateStatus::error);
            QVERIFY(service->downloadedFile().isEmpty());
            QCOMPARE(temporaryFolders(), QStringList()); // partial files removed
            QVERIFY(QDir(updatesFolder()).exists());     // the folder itself stays
            return;
        }
        QCOMPARE(service->status(), DesktopUpdateStatus::ready);
        const QFileInfo file(service->downloadedFile());
        QCOMPARE(file.fileName(), service->manifest()->packageFileName());
        QCOMPARE(file.size(), m_config->packageSize);
        // On success the temporary folder is not cleaned up, because it is the one that holds the
        // finished package; no second one may remain beside it.
        QCOMPARE(temporaryFolders(), QStringList{file.dir().dirName()});
        // The partial name must be gone, so the package is found only under the manifest's file
        // name.
        QVERIFY(!QFileInfo::exists(file.dir().filePath(QStringLiteral("download.part"))));
        QCOMPARE(service->receivedBytes(), m_config->packageSize);
        QCOMPARE(service->progress(), std::optional(1.0));
        QVERIFY2(notifications > 3, "every received chunk is notified");
    }

    void cancelAtHalfThenStartAgainFromZero()
    {
        m_config->packageFault = QStringLiteral("pause-half");
        m_config->packageSize = 2 * 1024 * 1024;
        auto service = availableService();
        QVERIFY(service);
        // Cancels from inside the service's own signal, so cancel must cope with being called
        // while a notification is running. The status condition keeps a notification sent after
        // the cancellation from cancelling again.
        connect(service.get(), &DesktopUpdateService::changed, this, [&] {
            if (service->status() == DesktopUpdateStatus::downloading && service->receivedBytes() >= m_config->packageSize / 2)
                service->cancel();
        });
        service->download();
        QVERIFY(settle(*service));
        QCOMPARE(service->status(), DesktopUpdateStatus::cancelled);
        QCOMPARE(service->error(), noError);
        QCOMPARE(temporaryFolders(), QStringList());
        // Removes the cancelling handler; left connected, it would stop the second download at
        // half as well.
        disconnect(service.get(), nullptr, this, nullptr);

        m_config->packageFault.clear();
        service->check();
        QVERIFY(settle(*service));
        QCOMPARE(service->receivedBytes(), 0);
        qint64 firstSeen = -1;
        connect(service.get(), &DesktopUpdateService::changed, this, [&] {
            if (firstSeen < 0 && service->receivedBytes() > 0)
                firstSeen = service->receivedBytes();
        });
        service->download();
        QCOMPARE(service->receivedBytes(), 0);
        QVERIFY(settle(*service));
        QCOMPARE(service->status(), DesktopUpdateStatus::ready);
        // A resumed download would first report at least half, 1048576 bytes. A first value below
        // that shows that it began again from zero.
        QVERIFY(firstSeen > 0 && firstSeen < m_config->packageSize / 2);
        QCOMPARE(QFileInfo(service->downloadedFile()).size(), m_config->packageSize);
        // One folder, the new one; that of the cancelled run was already gone.
        QCOMPARE(temporaryFolders().size(), 1);
    }

    // The change is made to the file on disk between the download and the opening. Only the two
    // rows that leave the file alone reach the opener.
    void openFolder_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("openerWorks");
        QTest::addColumn<std::optional<DesktopUpdateError>>("error");
        QTest::newRow("intact") << "" << true << noError;
        QTest::newRow("opener fails") << "" << false << err(DesktopUpdateError::openFolder);
        QTest::newRow("one byte altered") << "alter" << true << err(DesktopUpdateError::download);
        QTest::newRow("deleted") << "delete" << true << err(DesktopUpdateError::download);
        QTest::newRow("grown") << "append" << true << err(DesktopUpdateError::download);
    }

    void openFolder()
    {
        QFETCH(QString, change);
        QFETCH(bool, openerWorks);
        QFETCH(std::optional<DesktopUpdateError>, error);
        m_openerWorks = openerWorks;
        auto service = availableService();
        QVERIFY(service);
        service->download();
        QVERIFY(settle(*service));
        const QString path = service->downloadedFile();
        QVERIFY(!path.isEmpty());
        QFile file(path);
        if (change == QLatin1String("alter")) {
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Overwrites one byte in place. With a package longer than 1000 bytes the length and
            // the first bytes stay the same, so only the hash can give the change away.
            file.seek(1000);
            QVERIFY(file.putChar('#'));
            file.close();
        } else if (change == QLatin1String("delete")) {
            QVERIFY(file.remove());
        } else if (change == QLatin1String("append")) {
            // Adds a byte at the end and leaves the original content intact.
            QVERIFY(file.open(QIODevice::Append));
            file.write("x");
            file.close();
        }
        service->openDownloadedFolder();
        QVERIFY(settle(*service));
        QCOMPARE(service->error(), error);
        // A failing opener does not discard the package: the folder was passed on, and the path
        // stays available for another attempt.
        if (!error || *error == DesktopUpdateError::openFolder) {
            QCOMPARE(m_opened, QStringList{QFileInfo(path).absolutePath()});
            QCOMPARE(service->downloadedFile(), path);
        } else {
            QCOMPARE(m_opened, QStringList());
            QVERIFY(service->downloadedFile().isEmpty()); // forgotten: a new check is needed
            // With the file forgotten there is nothing to verify, so this call must not start any
            // work.
            service->openDownloadedFolder();
            QVERIFY(!service->isBusy());
        }
        QCOMPARE(service->status(), error ? DesktopUpdateStatus::error : DesktopUpdateStatus::ready);
    }

    // "current" has a manifest and still must not download; the manifest alone is not enough, the
    // status has to be available.
    void downloadOnlyWhenAvailable_data()
    {
        QTest::addColumn<QString>("manifestFault");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<bool>("checkFirst");
        const qint64 installed = updateBuildInfo().versionCode;
        QTest::newRow("idle") << "" << installed + 1 << false;
        QTest::newRow("current") << "" << installed << true;
        QTest::newRow("unpublished") << "404" << installed + 1 << true;
        QTest::newRow("error") << "500" << installed + 1 << true;
    }

    void downloadOnlyWhenAvailable()
    {
        QFETCH(QString, manifestFault);
        QFETCH(qint64, code);
        QFETCH(bool, checkFirst);
        m_config->manifestFault = manifestFault;
        m_config->versionCode = code;
        auto service = makeService();
        if (checkFirst) {
            service->check();
            QVERIFY(settle(*service));
        }
        const DesktopUpdateStatus before = service->status();
        // Created after the check, so it records only what download emits.
        QSignalSpy changed(service.get(), &DesktopUpdateService::changed);
        service->download();
        QVERIFY(!service->isBusy());
        QCOMPARE(service->status(), before);
        QCOMPARE(changed.count(), 0);
        // Gives the event loop time to send a request that was wrongly queued; without it the
        // count below could be zero merely because nothing had run yet.
        QTest::qWait(50);
        QCOMPARE(packageRequests(), 0);
    }

    void secondOperationIsIgnored()
    {
        m_config->packageFault = QStringLiteral("pause-half");
        auto service = availableService();
        QVERIFY(service);
        service->download();
        // Once bytes have arrived, the package request is already in the host's list, so clearing
        // the list leaves it empty for the check below.
        QVERIFY(QTest::qWaitFor([&] { return service->receivedBytes() > 0; }, kWaitMs));
        m_provider->clearRequests();
        service->check();
        service->openDownloadedFolder();
        QCOMPARE(service->status(), DesktopUpdateStatus::downloading);
        // The ignored check must not have dropped the manifest the running download belongs to.
        QVERIFY(service->manifest().has_value());
        QTest::qWait(50);
        QCOMPARE(m_provider->requests().size(), 0);
        service->cancel();
        QCOMPARE(service->status(), DesktopUpdateStatus::cancelled);
    }

    void disposeDuringDownload()
    {
        m_config->packageFault = QStringLiteral("pause-half");
        auto service = availableService();
        QVERIFY(service);
        service->download();
        QVERIFY(QTest::qWaitFor([&] { return service->receivedBytes() > 0; }, kWaitMs));
        // Proves that there is something to remove; otherwise the empty list after dispose would
        // say nothing.
        QCOMPARE(temporaryFolders().size(), 1);
        QSignalSpy changed(service.get(), &DesktopUpdateService::changed);
        // Removal and the end of the busy state are checked without waiting, so dispose has to
        // finish both before it returns.
        service->dispose();
        QVERIFY(!service->isBusy());
        QCOMPARE(temporaryFolders(), QStringList());
        // A disposed service ignores further operations, and the spy shows that neither this call
        // nor dispose itself notifies anyone.
        service->check();
        QTest::qWait(50);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!service->isBusy());
    }
};

// No window or GUI platform is needed; the core event loop is enough for the network and the
// timers.
QTEST_GUILESS_MAIN(TestDesktopUpdateService)
#include "tst_desktop_update_service.moc"
