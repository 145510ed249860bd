// The fault matrix (docs/fault-matrix.md): the real controller, stores, catalog cache and source
// service over files, against the loopback provider's faults, a full disk (a small tmpfs), writers
// killed at random points and damaged files at start. Each row: nothing the user had is lost, and
// the banner says what failed.

#include "controller/app_controller.h"
#include "core/durable_file.h"
#include "storage/app_store.h"
#include "storage/catalog_cache.h"
#include "storage/catalog_cache_format.h"
#include "storage/preferences_store.h"
#include "storage/secure_store.h"

#include "fake_provider.h"
#include "task_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace lumora;
using namespace lumora::fake;
using lumora::test::await;

namespace {

const QByteArray kCacheKey(32, '\x21');
const char kChildVariable[] = "LUMORA_FAULT_WRITER";

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList names(const CatalogPtr& catalog)
{
    QStringList out;
    if (catalog) {
        for (const auto& item : catalog->items)
            out.append(item->name);
    }
    return out;
}

QByteArray playlist(const QStringList& entries)
{
    QByteArray text = "#EXTM3U\n";
    for (const QString& name : entries)
        text += "#EXTINF:-1 group-title=\"News\"," + name.toUtf8() + "\nhttp://media.example/" + name.toUtf8() + ".ts\n";
    return text;
}

// The core as the application builds it, over files under `root`. The secure store is given:
// the keyring one where its files matter, the memory one elsewhere.
struct Core
{
    std::shared_ptr<SecureStore> secure;
    std::shared_ptr<FilePreferencesStore> prefs;
    std::shared_ptr<FileCatalogCache> cache;
    std::unique_ptr<AppController> controller;

    Core(const QString& root, std::shared_ptr<SecureStore> secureStore) : secure(std::move(secureStore))
    {
        prefs = std::make_shared<FilePreferencesStore>(root + QStringLiteral("/preferences"));
        cache = std::make_shared<FileCatalogCache>(std::make_shared<StaticCatalogCacheKeyProvider>(kCacheKey),
                                                   root + QStringLiteral("/catalog-cache-v1"));
        AppControllerDeps deps;
        deps.store = std::make_shared<PersistentAppStore>(secure, prefs);
        deps.cache = cache;
        controller = std::make_unique<AppController>(std::move(deps));
    }
    QString prefsFile() const { return prefs->filePath(QString::fromUtf16(kPreferencesDocumentKey)); }
    void start()
    {
        await(controller->initialize());
        QTRY_VERIFY_WITH_TIMEOUT(controller->idle(), 20000);
    }
    // Started, in English, with `config` added and everything written.
    void startWith(const SourceConfig& config)
    {
        start();
        controller->setLanguage(QStringLiteral("en"));
        await(controller->addSource(config));
        QTRY_VERIFY_WITH_TIMEOUT(controller->idle(), 20000);
    }
};

// --- the writer child: writes two documents in turn, whole, until it is killed ------------------

QByteArray documentFor(const QString& kind, int generation)
{
    // Large enough that a write takes many system calls; each generation is recognisable.
    const QByteArray fill(192 * 1024, char('a' + generation % 2));
    if (kind == QLatin1String("preferences"))
        return "{\"generation\":" + QByteArray::number(generation % 2) + ",\"fill\":\"" + fill + "\"}";
    return fill;
}

Catalog catalogFor(int generation)
{
    Catalog catalog;
    for (int i = 0; i < 2000; ++i) {
        MediaItem item;
        item.id = QStringLiteral("s:%1").arg(i);
        item.sourceId = QStringLiteral("s");
        item.name = QStringLiteral("G%1 item %2").arg(generation % 2).arg(i);
        item.kind = MediaKind::live;
        item.streamUrl = QStringLiteral("http://media.example/%1.ts").arg(i);
        catalog.items.append(makeItem(std::move(item)));
    }
    return catalog;
}

int runWriterChild(const QString& target)
{
    // target: "<kind>:<path>"; one byte on stdout after every complete write.
    const QString kind = target.section(u':', 0, 0);
    const QString path = target.section(u':', 1);
    const Catalog catalogs[2] = {catalogFor(0), catalogFor(1)};
    for (int generation = 0;; ++generation) {
        QString error;
        bool ok = true;
        if (kind == QLatin1String("preferences")) {
            ok = writeFileDurably(path, documentFor(kind, generation), &error);
        } else if (kind == QLatin1String("secure")) {
            ok = writeFileDurably(path, sealValue(kCacheKey, QStringLiteral("doc.v1"), documentFor(kind, generation)),
                                  &error);
        } else {
            writeCatalogCacheFile(path, catalogs[generation % 2], QStringLiteral("fp"), generation % 2, kCacheKey);
        }
        if (!ok)
            return 2;
        if (::write(STDOUT_FILENO, "w", 1) != 1)
            return 3;
    }
}

// What a killed writer may leave: the old document or the new one, never a mix.
bool documentIsWhole(const QString& kind, const QString& path)
{
    if (kind == QLatin1String("cache")) {
        const auto read = readCatalogCacheFile(path, QStringLiteral("s"), QStringLiteral("fp"), kCacheKey);
        if (!read || !read->catalog || read->catalog->items.size() != 2000)
            return false;
        const int generation = int(read->updatedAt);
        return read->catalog->items.last()->name == QStringLiteral("G%1 item 1999").arg(generation);
    }
    QByteArray bytes = readBytes(path);
    if (kind == QLatin1String("secure")) {
        const auto plain = openSealedValue(kCacheKey, QStringLiteral("doc.v1"), bytes);
        if (!plain)
            return false;
        bytes = *plain;
        return bytes == documentFor(kind, 0) || bytes == documentFor(kind, 1);
    }
    return bytes == documentFor(kind, 0) || bytes == documentFor(kind, 1);
}

// A small tmpfs (we are root in CI); none when mounting is refused.
struct SmallDisk
{
    QString path;
    bool mounted = false;
    explicit SmallDisk(const QString& where, const char* size = "size=1m")
    {
        path = where;
        QDir().mkpath(path);
        mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, size) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    // Fills every free block, so the next write of any size fails with ENOSPC.
    bool fill() const
    {
        const int fd = ::open(QFile::encodeName(path + QStringLiteral("/filler")).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        const bool full = errno == ENOSPC;
        while (::write(fd, "x", 1) > 0) {
        }
        ::close(fd);
        return full;
    }
};

} // namespace

class TestFaultMatrix : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::optional<TestPki> m_pki;
    std::unique_ptr<FakeProvider> m_provider;
    QByteArray m_good = playlist({QStringLiteral("One"), QStringLiteral("Two")});
    QString m_fault; // empty: the good playlist

    SourceConfig source() const
    {
        SourceConfig config;
        config.id = QStringLiteral("feed");
        config.name = QStringLiteral("Feed");
        config.kind = SourceKind::m3uUrl;
        config.url = m_provider->tlsUrl(QStringLiteral("/src/feed.m3u"));
        return config;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        m_pki = makeTestPki(m_dir.filePath(QStringLiteral("pki")), &error);
        QVERIFY2(m_pki, qPrintable(error));
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificate(m_pki->ca);
        QSslConfiguration::setDefaultConfiguration(config);
        m_provider = std::make_unique<FakeProvider>();
        QVERIFY(m_provider->listen());
        QVERIFY(m_provider->listenTls(m_pki->good));
        m_provider->addRoute("GET", QStringLiteral("/src/"), [this](const HttpRequest&, HttpResponse* response) {
            if (m_fault.isEmpty()) {
                response->send(200, m_good, "audio/x-mpegurl");
            } else if (m_fault.startsWith(u'/')) {
                response->send(302, {}, "text/plain", {{"Location", m_fault.toUtf8()}});
            } else {
                response->send(302, {}, "text/plain", {{"Location", m_provider->tlsUrl(m_fault).toUtf8()}});
            }
        });
    }

    void cleanup()
    {
        m_fault.clear();
        m_provider->setTlsIdentity(m_pki->good);
    }

    // A catalog refresh that meets a provider fault keeps the last good catalog on screen and its
    // cache file byte for byte; a restart over the same files shows it again.
    void providerFaultsKeepTheLastGoodCatalog_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("connection reset mid-body") << "/fault/reset.m3u";
        QTest::newRow("body cut short") << "/fault/cut.m3u";
        QTest::newRow("HTML instead of a playlist") << "/fault/html.m3u";
        QTest::newRow("401") << "/status/401";
        QTest::newRow("403") << "/status/403";
        QTest::newRow("500") << "/status/500";
        QTest::newRow("503") << "/status/503";
        QTest::newRow("TLS failure") << "tls";
        QTest::newRow("redirect to http") << "downgrade";
    }

    void providerFaultsKeepTheLastGoodCatalog()
    {
        QFETCH(QString, fault);
        QTemporaryDir root;
        auto secure = std::make_shared<MemorySecureStore>();
        Core core(root.path(), secure);
        core.startWith(source());
        QCOMPARE(names(core.controller->catalog()), QStringList({"One", "Two"}));
        const QString cacheFile = core.cache->filePath(source().id);
        const QByteArray cached = readBytes(cacheFile);
        QVERIFY(!cached.isEmpty());
        const auto updated = core.controller->lastCatalogUpdate();

        if (fault == QLatin1String("tls")) {
            m_provider->setTlsIdentity(m_pki->selfSigned);
        } else if (fault == QLatin1String("downgrade")) {
            m_fault = m_provider->url(QStringLiteral("/src/feed.m3u")); // plain http
        } else {
            m_fault = fault;
        }
        m_good = playlist({QStringLiteral("Never shown")});
        core.controller->sourceService().client().clearConnectionCache();
        await(core.controller->refresh());
        QTRY_VERIFY_WITH_TIMEOUT(core.controller->idle(), 20000);

        QCOMPARE(names(core.controller->catalog()), QStringList({"One", "Two"}));
        QCOMPARE(core.controller->error(), QStringLiteral("The list could not be refreshed. Showing the saved list."));
        QCOMPARE(core.controller->lastCatalogUpdate(), updated);
        QCOMPARE(readBytes(cacheFile), cached);

        // Restarted while the fault lasts: the saved catalog is what the user sees.
        core.controller.reset();
        Core again(root.path(), secure);
        again.start();
        QTRY_VERIFY_WITH_TIMEOUT(again.controller->catalog() != nullptr, 20000);
        QCOMPARE(names(again.controller->catalog()), QStringList({"One", "Two"}));
        m_good = playlist({QStringLiteral("One"), QStringLiteral("Two")});
    }

    // The disk fills up: each write fails, says so where the user acted, and the previous file is
    // still there byte for byte.
    void fullDiskKeepsThePreviousFiles_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("catalog cache") << "cache";
        QTest::newRow("preferences") << "preferences";
        QTest::newRow("secure store (sources)") << "secure";
    }

    void fullDiskKeepsThePreviousFiles()
    {
        QFETCH(QString, write);
        QTemporaryDir outer;
        SmallDisk disk(outer.filePath(QStringLiteral("disk")));
        if (!disk.mounted)
            QSKIP("mounting a tmpfs was refused (not root, or no mount namespace): the full-disk rows need one");
        const QString root = disk.path + QStringLiteral("/data");
        auto secure = std::make_shared<KeyringSecureStore>(root + QStringLiteral("/secure-store"),
                                                           QStringLiteral("lumora-fault-matrix"));
        Core core(root, secure);
        core.startWith(source());

        const QString cacheFile = core.cache->filePath(source().id);
        const QString sourcesFile = secure->filePath(QString::fromUtf16(kSourcesDocumentKey));
        const QMap<QString, QByteArray> before = {{cacheFile, readBytes(cacheFile)},
                                                  {core.prefsFile(), readBytes(core.prefsFile())},
                                                  {sourcesFile, readBytes(sourcesFile)}};
        for (const QByteArray& bytes : before)
            QVERIFY(!bytes.isEmpty());
        QVERIFY(disk.fill());

        if (write == QLatin1String("cache")) {
            // The new catalog is shown; the file keeps the previous one (a cache write failure
            // is not the user's to fix, and costs only a download next time).
            m_good = playlist({QStringLiteral("Three")});
            await(core.controller->refresh());
            QTRY_VERIFY_WITH_TIMEOUT(core.controller->idle(), 20000);
            QCOMPARE(names(core.controller->catalog()), QStringList{"Three"});
            QCOMPARE(core.controller->error(), QStringLiteral("Preferences could not be saved. Try again."));
            m_good = playlist({QStringLiteral("One"), QStringLiteral("Two")});
        } else if (write == QLatin1String("preferences")) {
            AppSettings settings = core.controller->settings();
            settings.startupAnimation = !settings.startupAnimation;
            QVERIFY_THROWS_EXCEPTION(StorageError, await(core.controller->updateSettings(settings)));
        } else {
            SourceConfig second = source();
            second.id = QStringLiteral("second");
            try {
                await(core.controller->addSource(second));
                QFAIL("added");
            } catch (const SourceException& failure) {
                QCOMPARE(failure.message(), QStringLiteral("The source could not be added or saved securely. Please try again."));
            }
            QCOMPARE(core.controller->sources().size(), 1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(core.controller->idle(), 20000);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(readBytes(it.key()), it.value());
        QDirIterator leftovers(root, {QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!leftovers.hasNext(), "a temporary file was left behind");
    }

    // A writer killed (SIGKILL) at random points, many times: the document always reads whole,
    // the old one or the new one.
    void killedWritersNeverTearADocument_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("preferences file") << "preferences";
        QTest::newRow("secure store file") << "secure";
        QTest::newRow("catalog cache file") << "cache";
    }

    void killedWritersNeverTearADocument()
    {
        QFETCH(QString, kind);
        constexpr int kKills = 25;
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("doc"));
        auto* random = QRandomGenerator::global();
        int checked = 0;
        for (int round = 0; round < kKills; ++round) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kChildVariable), kind + u':' + path);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted());
            // Kill after a random number of finished writes (0–3): the kill lands somewhere in
            // the next one, or between two.
            const int completions = int(random->bounded(4)) + (round == 0 ? 1 : 0);
            int seen = 0;
            while (seen < completions && child.state() == QProcess::Running) {
                if (child.bytesAvailable() == 0 && !child.waitForReadyRead(30000))
                    break;
                seen += int(child.read(64).size());
            }
            QCOMPARE(child.state(), QProcess::Running);
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(30000));
            if (!QFile::exists(path))
                continue; // killed before the first rename: nothing to read yet
            QVERIFY2(documentIsWhole(kind, path), qPrintable(QStringLiteral("round %1").arg(round)));
            ++checked;
        }
        QVERIFY(checked > 0);
    }

    // Damaged files at start: each is handled on its own and nothing else is lost.
    void damagedFilesAtStart_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("preferences truncated") << "preferences" << QByteArray("{\"language\":\"en\",\"favo");
        QTest::newRow("preferences binary") << "preferences" << QByteArray("\x00\xff\x10garbage", 10);
        QTest::newRow("cache truncated") << "cache" << QByteArray("LMCC\x01");
        QTest::newRow("cache garbage") << "cache" << QByteArray(4096, '\x7f');
        QTest::newRow("sources sealed file damaged") << "sources" << QByteArray("not sealed");
    }

    void damagedFilesAtStart()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QTemporaryDir root;
        auto secure = std::make_shared<KeyringSecureStore>(root.filePath(QStringLiteral("secure-store")),
                                                           QStringLiteral("lumora-fault-matrix"));
        {
            Core core(root.path(), secure);
            core.startWith(source());
        }
        Core probe(root.path(), secure);
        const QString target = file == QLatin1String("preferences") ? probe.prefsFile()
                               : file == QLatin1String("cache")
                                   ? probe.cache->filePath(source().id)
                                   : secure->filePath(QString::fromUtf16(kSourcesDocumentKey));
        QVERIFY(QFile::exists(target));
        {
            QFile damaged(target);
            QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
            damaged.write(content);
        }
        const QByteArray prefsBefore = readBytes(probe.prefsFile());
        m_fault = QStringLiteral("/status/503"); // the provider is down too: only files count
        probe.start();
        QTRY_VERIFY_WITH_TIMEOUT(probe.controller->idle(), 20000);
        AppController& c = *probe.controller;

        if (file == QLatin1String("preferences")) {
            // Defaults, the damaged text kept aside, the user told; the sources are all there.
            QVERIFY(c.initialized());
            QCOMPARE(c.sources().size(), 1);
            QCOMPARE(QDir(QFileInfo(target).path()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files).size(), 1);
            QVERIFY(c.error().has_value());
            QTRY_VERIFY_WITH_TIMEOUT(c.catalog() != nullptr, 20000);
            QCOMPARE(names(c.catalog()), QStringList({"One", "Two"}));
        } else if (file == QLatin1String("cache")) {
            // The cache reads as absent: the download is tried and its failure shown; the
            // sources and preferences are untouched.
            QVERIFY(c.initialized());
            QCOMPARE(c.sources().size(), 1);
            QVERIFY(!c.catalog());
            QVERIFY(c.error().has_value());
            QCOMPARE(readBytes(probe.prefsFile()).isEmpty(), false);
            QCOMPARE(c.language(), QStringLiteral("en"));
        } else {
            // The damaged sealed file is kept aside (nothing destroyed) and start-up goes on with
            // no source; the preferences file is still there.
            QVERIFY(c.initialized());
            QVERIFY(c.sources().isEmpty());
            QCOMPARE(QDir(secure->folder()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files).size(), 1);
            QVERIFY(QFile::exists(probe.prefsFile()));
            QVERIFY(!prefsBefore.isEmpty());
        }
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runWriterChild(qEnvironmentVariable(kChildVariable));
    QCoreApplication app(argc, argv);
    TestFaultMatrix test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fault_matrix.moc"
