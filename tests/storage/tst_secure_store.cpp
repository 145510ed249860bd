// The keyring-backed secure store in a real D-Bus session with gnome-keyring: sealed values,
// the key kept in the keyring, damaged files, locked and unreachable keyrings, and no
// credential in clear anywhere under the app data folder.

#include "task_wait.h"

#include "storage/app_store.h"
#include "storage/catalog_cache.h"
#include "storage/secure_cache_key.h"
#include "storage/secure_store.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>

using namespace lumora;
using lumora::test::await;

namespace {

QString uniqueService()
{
    static int n = 0;
    return QStringLiteral("Lumora IPTV test %1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

int modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

bool lockKeyring()
{
    // Lock every collection through the Secret Service API.
    QProcess p;
    p.start(QStringLiteral("gdbus"),
            {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
             "--method", "org.freedesktop.Secret.Service.Lock", "['/org/freedesktop/secrets/collection/login']"});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestSecureStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void valuesRoundTripAndStaySealed();
    void keyLivesInTheKeyring();
    void damagedOrMovedFilesAreSetAside();
    void concurrentFirstReadsShareOneKey();
    void goneWhileTheKeyringAnswers();
    void noCredentialInClearUnderAppData();
    void lockedKeyringIsAReadFailure();
    void unreachableKeyringIsAReadFailure();

private:
    QTemporaryDir m_dir;
};

void TestSecureStore::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

void TestSecureStore::valuesRoundTripAndStaySealed()
{
    const QString folder = m_dir.filePath(QStringLiteral("roundtrip/secure"));
    KeyringSecureStore store(folder, uniqueService());
    QCOMPARE(await(store.read(QStringLiteral("absent.v1"))), std::nullopt);
    const QByteArray secret = "{\"password\":\"hunter2-secret\"}";
    await(store.write(QStringLiteral("entry.v1"), secret));
    QCOMPARE(await(store.read(QStringLiteral("entry.v1"))), secret);
    await(store.write(QStringLiteral("entry.v1"), QByteArray("second")));
    QCOMPARE(await(store.read(QStringLiteral("entry.v1"))), QByteArray("second"));
    await(store.write(QStringLiteral("empty.v1"), QByteArray()));
    QCOMPARE(await(store.read(QStringLiteral("empty.v1"))), QByteArray(""));

    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(store.filePath(QStringLiteral("entry.v1"))), 0600);
    QFile file(store.filePath(QStringLiteral("entry.v1")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("second"));
    QVERIFY(!QFileInfo::exists(store.filePath(QStringLiteral("entry.v1")) + QStringLiteral(".tmp")));

    await(store.remove(QStringLiteral("entry.v1")));
    await(store.remove(QStringLiteral("entry.v1")));
    QCOMPARE(await(store.read(QStringLiteral("entry.v1"))), std::nullopt);

    bool rejected = false;
    try {
        await(store.write(QStringLiteral("../escape"), QByteArray("x")));
    } catch (const StorageError& error) {
        rejected = error.kind() == StorageError::Kind::notSaved;
    }
    QVERIFY(rejected);
}

void TestSecureStore::keyLivesInTheKeyring()
{
    const QString folder = m_dir.filePath(QStringLiteral("persist"));
    const QString service = uniqueService();
    {
        KeyringSecureStore first(folder, service);
        await(first.write(QStringLiteral("kept.v1"), QByteArray("kept value")));
    }
    // A new instance (a new start) finds the key in the keyring.
    KeyringSecureStore second(folder, service);
    QCOMPARE(await(second.read(QStringLiteral("kept.v1"))), QByteArray("kept value"));
    // Another keyring entry means another key: the file does not open and is kept aside.
    KeyringSecureStore stranger(folder, uniqueService());
    QCOMPARE(await(stranger.read(QStringLiteral("kept.v1"))), std::nullopt);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/kept.v1.sealed")));
    QDir dir(folder);
    QCOMPARE(dir.entryList({QStringLiteral("kept.v1.sealed.unreadable-*")}, QDir::Files).size(), 1);
}

void TestSecureStore::damagedOrMovedFilesAreSetAside()
{
    const QString folder = m_dir.filePath(QStringLiteral("damaged"));
    KeyringSecureStore store(folder, uniqueService());
    await(store.write(QStringLiteral("a.v1"), QByteArray("value a")));
    await(store.write(QStringLiteral("b.v1"), QByteArray("value b")));

    // A sealed value copied under another entry's name does not open there.
    QFile::remove(store.filePath(QStringLiteral("b.v1")));
    QVERIFY(QFile::copy(store.filePath(QStringLiteral("a.v1")), store.filePath(QStringLiteral("b.v1"))));
    QCOMPARE(await(store.read(QStringLiteral("b.v1"))), std::nullopt);

    // One flipped bit: the value is not returned, the bytes are kept aside.
    QFile file(store.filePath(QStringLiteral("a.v1")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes[bytes.size() - 20] = char(bytes[bytes.size() - 20] ^ 1);
    file.seek(0);
    file.write(bytes);
    file.close();
    QCOMPARE(await(store.read(QStringLiteral("a.v1"))), std::nullopt);
    const QStringList aside = QDir(folder).entryList({QStringLiteral("a.v1.sealed.unreadable-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(folder + u'/' + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), bytes);
    // The entry can be written again.
    await(store.write(QStringLiteral("a.v1"), QByteArray("fresh")));
    QCOMPARE(await(store.read(QStringLiteral("a.v1"))), QByteArray("fresh"));
}

void TestSecureStore::concurrentFirstReadsShareOneKey()
{
    const QString folder = m_dir.filePath(QStringLiteral("concurrent"));
    const QString service = uniqueService();
    KeyringSecureStore store(folder, service);
    // Both start before any key exists; they must not create two keys.
    auto first = store.write(QStringLiteral("one.v1"), QByteArray("1"));
    auto second = store.write(QStringLiteral("two.v1"), QByteArray("2"));
    await(std::move(first));
    await(std::move(second));
    KeyringSecureStore later(folder, service);
    QCOMPARE(await(later.read(QStringLiteral("one.v1"))), QByteArray("1"));
    QCOMPARE(await(later.read(QStringLiteral("two.v1"))), QByteArray("2"));
}

// A program closing while it starts frees its stores while the keyring is still being asked. The
// operations then end without touching them: the store's own read ends with OwnerGone, and the
// document store's keeps the secure store it reads from, so its read completes. (Under the
// sanitizer build a touch of the freed store fails this test.)
void TestSecureStore::goneWhileTheKeyringAnswers()
{
    const QString folder = m_dir.filePath(QStringLiteral("gone"));
    auto* store = new KeyringSecureStore(folder, uniqueService());
    auto waitingRead = store->read(QStringLiteral("a.v1"));
    auto waitingWrite = store->write(QStringLiteral("b.v1"), QByteArray("b")); // waits for the same key
    delete store;
    const auto endsWithOwnerGone = [](auto task) {
        try {
            await(std::move(task));
        } catch (const OwnerGone&) {
            return true;
        }
        return false;
    };
    QVERIFY(endsWithOwnerGone(std::move(waitingRead)));
    QVERIFY(endsWithOwnerGone(std::move(waitingWrite)));

    // The catalog cache's key: two first calls share one lookup (one key, not two), and calls
    // still waiting when the provider is freed end without touching it.
    {
        SecureStoreCacheKeyProvider keys(
            std::make_shared<KeyringSecureStore>(m_dir.filePath(QStringLiteral("gone-cache-key")), uniqueService()));
        auto first = keys.catalogCacheKey();
        auto second = keys.catalogCacheKey();
        const std::optional<QByteArray> a = await(std::move(first));
        const std::optional<QByteArray> b = await(std::move(second));
        QVERIFY(a && a->size() == 32);
        QCOMPARE(b, a);
        QCOMPARE(await(keys.catalogCacheKey()), a);
    }
    auto* keys = new SecureStoreCacheKeyProvider(
        std::make_shared<KeyringSecureStore>(m_dir.filePath(QStringLiteral("gone-cache-key-2")), uniqueService()));
    auto waitingKey = keys->catalogCacheKey();
    auto secondKey = keys->catalogCacheKey();
    delete keys;
    QVERIFY(endsWithOwnerGone(std::move(waitingKey)));
    QVERIFY(endsWithOwnerGone(std::move(secondKey)));

    auto documents = std::make_unique<PersistentAppStore>(
        std::make_shared<KeyringSecureStore>(m_dir.filePath(QStringLiteral("gone-documents")), uniqueService()),
        std::make_shared<FilePreferencesStore>(m_dir.filePath(QStringLiteral("gone-preferences"))));
    auto sources = documents->readSources();
    documents.reset();
    QCOMPARE(await(std::move(sources)).size(), 0);
}

void TestSecureStore::noCredentialInClearUnderAppData()
{
    const QString appData = m_dir.filePath(QStringLiteral("appdata"));
    const QString service = uniqueService();
    auto secure = std::make_shared<KeyringSecureStore>(appData + QStringLiteral("/secure-store"), service);
    PersistentAppStore store(secure, std::make_shared<FilePreferencesStore>(appData + QStringLiteral("/preferences")));

    const QString user = QStringLiteral("lumora-user-7731");
    const QString password = QStringLiteral("pa55-w0rd+secret");
    SourceConfig source;
    source.id = QStringLiteral("1700000000000001");
    source.name = QStringLiteral("My provider");
    source.kind = SourceKind::xtream;
    source.url = QStringLiteral("http://127.0.0.1:8080");
    source.username = user;
    source.password = password;
    await(store.writeSources({source}));
    await(store.writePreferences(JsonObject{{QStringLiteral("activeId"), JsonValue(source.id)}}));

    // The catalog cache holds stream addresses with the account in them; its key comes from the
    // secure store.
    auto keys = std::make_shared<SecureStoreCacheKeyProvider>(secure);
    FileCatalogCache cache(keys, appData + QStringLiteral("/catalog-cache-v1"));
    MediaItem item;
    item.id = source.id + QStringLiteral(":live:1");
    item.sourceId = source.id;
    item.name = QStringLiteral("Channel");
    item.streamUrl = QStringLiteral("http://127.0.0.1:8080/live/%1/%2/1.ts").arg(user, password);
    Catalog catalog;
    catalog.items.append(makeItem(item));
    await(cache.write(source, makeCatalog(std::move(catalog)), 1700000000000));
    QVERIFY(await(cache.read(source)).has_value());

    QCOMPARE(await(store.readSources()), QList<SourceConfig>{source});

    int files = 0;
    QDirIterator it(appData, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        QCOMPARE(modeOf(path), 0600);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        for (const QString& secretText : {user, password}) {
            QVERIFY2(!bytes.contains(secretText.toUtf8()), qPrintable(path));
            QVERIFY2(!bytes.contains(QByteArray(reinterpret_cast<const char*>(secretText.utf16()),
                                                secretText.size() * 2)),
                     qPrintable(path));
        }
    }
    QVERIFY(files >= 3); // sources, cache key, preferences, cache file
}

void TestSecureStore::lockedKeyringIsAReadFailure()
{
    const QString folder = m_dir.filePath(QStringLiteral("locked"));
    const QString service = uniqueService();
    {
        KeyringSecureStore store(folder, service);
        await(store.write(QStringLiteral("iptv.sources.v1"), QByteArray("[]")));
    }
    if (!lockKeyring())
        QSKIP("the keyring could not be locked in this session");
    KeyringSecureStore store(folder, service);
    bool failed = false;
    try {
        await(store.read(QStringLiteral("iptv.sources.v1")));
    } catch (const StorageError& error) {
        failed = error.kind() == StorageError::Kind::unavailable;
    }
    QVERIFY(failed);
    // Nothing was replaced: the sealed value is still in place.
    QVERIFY(QFileInfo::exists(store.filePath(QStringLiteral("iptv.sources.v1"))));
}

void TestSecureStore::unreachableKeyringIsAReadFailure()
{
    // A child of this test without a session bus: only the keyring is missing.
    if (qEnvironmentVariableIsSet("LUMORA_SECURE_STORE_CHILD"))
        QSKIP("child run");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_dir.filePath("no-bus"));
    env.insert(QStringLiteral("LUMORA_SECURE_STORE_CHILD"), m_dir.filePath(QStringLiteral("unreachable")));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childReadsWithoutKeyring")});
    QVERIFY(child.waitForFinished(120000));
    QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
}

// Run only in the child (see above): a read must fail, and no file may appear.
class ChildReadsWithoutKeyring : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void childReadsWithoutKeyring()
    {
        const QString folder = qEnvironmentVariable("LUMORA_SECURE_STORE_CHILD");
        KeyringSecureStore store(folder, QStringLiteral("Lumora IPTV unreachable"));
        bool failed = false;
        try {
            await(store.read(QStringLiteral("iptv.sources.v1")));
        } catch (const StorageError& error) {
            failed = error.kind() == StorageError::Kind::unavailable;
        }
        QVERIFY(failed);
        PersistentAppStore app(std::make_shared<KeyringSecureStore>(folder, QStringLiteral("x")),
                               std::make_shared<MemoryPreferencesStore>());
        bool appFailed = false;
        try {
            await(app.readSources());
        } catch (const StorageError&) {
            appFailed = true;
        }
        QVERIFY(appFailed);
        QVERIFY(!QFileInfo::exists(folder));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("LUMORA_SECURE_STORE_CHILD")) {
        ChildReadsWithoutKeyring child;
        return QTest::qExec(&child, argc, argv);
    }
    TestSecureStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secure_store.moc"
