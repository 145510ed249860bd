// The store contract over real files (preferences) and the in-memory secure store: the sources
// and preferences documents, their restore rules, unreadable preferences kept aside, and writes
// that a killed process cannot leave half done.

#include "task_wait.h"

#include "storage/app_store.h"
#include "core/durable_file.h"
#include "storage/preferences_document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace lumora;
using lumora::test::await;

namespace {

// Builds test input from a literal. The text must be a valid JSON object; Q_ASSERT checks that
// only in builds where Qt assertions are on. The object is returned by value because the parsed
// document ends with the call.
JsonObject object(const QByteArray& text)
{
    const auto value = parseJson(QByteArrayView(text));
    Q_ASSERT(value && value->isObject());
    return value->object();
}

// Gives the permission bits alone, since the mask drops the file type: a regular file with st_mode
// 0100600 yields 0600. A path that stat cannot reach yields -1, which equals no real mode, so a
// missing file fails the comparison.
int modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The store's own keys as QString, so that the tests reach the same entries in the backing stores
// as PersistentAppStore does.
const QString kSources = QString::fromUtf16(kSourcesDocumentKey);
const QString kPreferences = QString::fromUtf16(kPreferencesDocumentKey);

// Payloads of the interrupted-write test: each is recognisable as complete.
QByteArray payload(int n)
{
    // The number sets both the content and the length: payload(3) holds n=3 and 203000 pad
    // characters. A reader can take n from a file, rebuild the expected bytes and so notice a mix
    // of two payloads as well as a cut one.
    return QByteArray("{\"n\":") + QByteArray::number(n) + ",\"pad\":\"" + QByteArray(200000 + n * 1000, 'x') + "\"}";
}

} // namespace

// Qt Test runs initTestCase first, then the slots in declaration order, calling each _data slot
// before the test it feeds. Every test builds its own stores, so the temporary folder is the only
// thing they share; a new test that writes there needs a name of its own beneath it.
class TestAppStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sourcesRoundTrip();
    void invalidSourcesFail_data();
    void invalidSourcesFail();
    void preferencesRead_data();
    void preferencesRead();
    void unreadablePreferencesAreSetAside();
    void refusedPreferencesWrite();
    void restoreRules_data();
    void restoreRules();
    void fingerprintBookkeeping();
    void documentOrder();
    void privateFileModes();
    void killedWritesLeaveWholeFiles();

private:
    // Removed with its contents when the test object is destroyed at the end of main.
    QTemporaryDir m_dir;
};

void TestAppStore::initTestCase()
{
    // Points QStandardPaths at test locations, so code that asks for a standard folder does not
    // get the user's real one.
    QStandardPaths::setTestModeEnabled(true);
    // A failure here stops the run before any test can use an invalid folder.
    QVERIFY(m_dir.isValid());
}

void TestAppStore::sourcesRoundTrip()
{
    // The test keeps its own handle on the secure store to inspect the stored bytes and to switch
    // failures on later.
    auto secure = std::make_shared<MemorySecureStore>();
    PersistentAppStore store(secure, std::make_shared<MemoryPreferencesStore>());
    // Nothing stored yet reads as an empty list, not as an error.
    QCOMPARE(await(store.readSources()), QList<SourceConfig>{});
    // The two sources leave out different optionals: this one has no file content, the next no
    // epgUrl. The quote in the password makes the writer escape it.
    SourceConfig a{QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("http://a"), QStringLiteral("u"),
                   QStringLiteral("p\"w"), SourceKind::xtream, std::nullopt, QStringLiteral("http://a/epg")};
    SourceConfig b{QStringLiteral("2"), QStringLiteral("B"), QStringLiteral("file.m3u"), {}, {}, SourceKind::m3uFile,
                   QStringLiteral("#EXTM3U\n"), std::nullopt};
    await(store.writeSources({a, b}));
    // Compares the exact text, so member order counts. An absent optional leaves its member out,
    // while an empty username or password is still written as "".
    QCOMPARE(secure->values().value(kSources),
             QByteArray(R"([{"id":"1","name":"A","kind":"xtream","url":"http://a","username":"u","password":"p\"w","epgUrl":"http://a/epg"},)"
                        R"({"id":"2","name":"B","kind":"m3uFile","url":"file.m3u","username":"","password":"","fileContent":"#EXTM3U\n"}])"));
    QCOMPARE(await(store.readSources()), (QList<SourceConfig>{a, b}));

    // A failed read has to throw; returned as an empty list it would look the same as having no
    // saved sources.
    secure->setFailReads(true);
    QVERIFY_THROWS_EXCEPTION(StorageError, await(store.readSources()));
}

void TestAppStore::invalidSourcesFail_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("not JSON") << QByteArray("[{");
    QTest::newRow("object") << QByteArray(R"({"id":"1"})");
    // The first element is valid, so this row shows that one bad element fails the whole list
    // instead of being skipped.
    QTest::newRow("element not an object") << QByteArray(R"([{"id":"1","name":"A","kind":"demo","url":""},3])");
    QTest::newRow("unknown kind") << QByteArray(R"([{"id":"1","name":"A","kind":"ftp","url":"x"}])");
    // A numeric id is refused, not converted to "1".
    QTest::newRow("id not text") << QByteArray(R"([{"id":1,"name":"A","kind":"demo","url":"x"}])");
}

// Uses try and catch instead of the throw macro because the error's kind and message are checked
// too. The format kind tells undecodable content from a store that could not be read.
void TestAppStore::invalidSourcesFail()
{
    QFETCH(QByteArray, stored);
    auto secure = std::make_shared<MemorySecureStore>();
    secure->values().insert(kSources, stored);
    PersistentAppStore store(secure, std::make_shared<MemoryPreferencesStore>());
    try {
        await(store.readSources());
        QFAIL("read succeeded");
    } catch (const StorageError& error) {
        QCOMPARE(error.kind(), StorageError::Kind::format);
        QCOMPARE(error.message(), QStringLiteral("Invalid saved sources"));
    }
    QCOMPARE(secure->values().value(kSources), stored); // nothing rewritten
}

void TestAppStore::preferencesRead_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("expected");
    // A null QString marks "nothing stored"; the test then skips the insert.
    QTest::newRow("absent") << QString() << QByteArray("{}");
    // Valid JSON that is not an object reads as empty preferences and is not set aside. Only text
    // that fails to parse takes the path tested in unreadablePreferencesAreSetAside.
    QTest::newRow("array") << QStringLiteral("[1,2]") << QByteArray("{}");
    QTest::newRow("number") << QStringLiteral("12") << QByteArray("{}");
    QTest::newRow("object keeps member order") << QStringLiteral(R"({"b":1,"a":[true]})") << QByteArray(R"({"b":1,"a":[true]})");
}

void TestAppStore::preferencesRead()
{
    QFETCH(QString, stored);
    QFETCH(QByteArray, expected);
    auto prefs = std::make_shared<MemoryPreferencesStore>();
    if (!stored.isNull())
        prefs->values().insert(kPreferences, stored);
    PersistentAppStore store(std::make_shared<MemorySecureStore>(), prefs);
    QCOMPARE(toJsonText(JsonValue(await(store.readPreferences()))), expected);
    QVERIFY(prefs->setAsideValues().isEmpty());
}

// Separates two failures: text that was read but does not parse is moved to a backup name, while a
// value that could not be read is left alone. The second case is tried with real files and again
// with the in-memory store.
void TestAppStore::unreadablePreferencesAreSetAside()
{
    const QString folder = m_dir.filePath(QStringLiteral("aside"));
    auto prefs = std::make_shared<FilePreferencesStore>(folder);
    PersistentAppStore store(std::make_shared<MemorySecureStore>(), prefs);
    await(store.writePreferences(object(R"({"language":"en"})")));
    // Damages the file behind the store's back. The first write was needed to create the folder
    // and file, and closing flushes the broken text before the store reads it.
    QFile file(prefs->filePath(kPreferences));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"language\":\"en\", broken");
    file.close();

    QVERIFY_THROWS_EXCEPTION(StorageError, await(store.readPreferences()));
    // The unreadable text is kept under a backup name; the next write cannot destroy it.
    QVERIFY(!QFile::exists(prefs->filePath(kPreferences)));
    const QStringList aside = QDir(folder).entryList({kPreferences + QStringLiteral(".json.unreadable-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    // Creates a new file under the normal name. The checks after it show that the backup still
    // holds the broken bytes and that reading returns the new value.
    await(store.writePreferences(object(R"({"language":"tr"})")));
    QFile kept(folder + u'/' + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{\"language\":\"en\", broken"));
    QCOMPARE(toJsonText(JsonValue(await(store.readPreferences()))), QByteArray(R"({"language":"tr"})"));

    // A value that cannot be read at all (here a folder where the file should be, which fails
    // even for root) stays where it is: the failure may pass, and nothing was decoded.
    const QString blockedFolder = m_dir.filePath(QStringLiteral("blocked"));
    auto blocked = std::make_shared<FilePreferencesStore>(blockedFolder);
    // Makes a directory at the exact path where the store expects its file.
    QVERIFY(QDir().mkpath(blocked->filePath(kPreferences)));
    PersistentAppStore failing(std::make_shared<MemorySecureStore>(), blocked);
    try {
        await(failing.readPreferences());
        QFAIL("read");
    } catch (const StorageError& error) {
        QCOMPARE(error.kind(), StorageError::Kind::unavailable);
    }
    QVERIFY(QFileInfo(blocked->filePath(kPreferences)).isDir());
    QVERIFY(QDir(blockedFolder).entryList({QStringLiteral("*.unreadable-*")}, QDir::AllEntries).isEmpty());

    auto memory = std::make_shared<MemoryPreferencesStore>();
    memory->values().insert(kPreferences, QStringLiteral("{}"));
    // Here the stored text is valid and only the read is made to fail, so a value set aside or
    // changed could not be blamed on its content.
    memory->setFailReads(true);
    PersistentAppStore transient(std::make_shared<MemorySecureStore>(), memory);
    QVERIFY_THROWS_EXCEPTION(StorageError, await(transient.readPreferences()));
    QVERIFY(memory->setAsideValues().isEmpty());
    QCOMPARE(memory->values().value(kPreferences), QStringLiteral("{}"));
}

// A refused write must be reported to the caller and must leave the earlier value as it was.
void TestAppStore::refusedPreferencesWrite()
{
    auto prefs = std::make_shared<MemoryPreferencesStore>();
    prefs->values().insert(kPreferences, QStringLiteral(R"({"old":true})"));
    prefs->setFailWrites(true);
    PersistentAppStore store(std::make_shared<MemorySecureStore>(), prefs);
    try {
        await(store.writePreferences(object(R"({"new":true})")));
        QFAIL("write succeeded");
    } catch (const StorageError& error) {
        QCOMPARE(error.message(), QStringLiteral("Preferences could not be saved"));
    }
    QCOMPARE(prefs->values().value(kPreferences), QStringLiteral(R"({"old":true})"));
}

void TestAppStore::restoreRules_data()
{
    QTest::addColumn<QByteArray>("stored");
    // Six fields joined by "|", with "-" for no activeId. In "tr|-|a,b|||0" the language is tr,
    // the favorites are a and b, resume and owners are empty, and recent has 0 entries.
    QTest::addColumn<QByteArray>("expected"); // language|activeId|favorites|resume|owners|recent count
    QTest::newRow("empty: defaults") << QByteArray("{}") << QByteArray("tr|-||||0");
    QTest::newRow("language exactly en") << QByteArray(R"({"language":"en"})") << QByteArray("en|-||||0");
    QTest::newRow("language other") << QByteArray(R"({"language":"EN"})") << QByteArray("tr|-||||0");
    QTest::newRow("activeId text") << QByteArray(R"({"activeId":"s1"})") << QByteArray("tr|s1||||0");
    QTest::newRow("activeId wrong type ignored") << QByteArray(R"({"activeId":42})") << QByteArray("tr|-||||0");
    // The number, the null and the second "a" are dropped; the others keep their stored order.
    QTest::newRow("favorites texts, no repeats")
        << QByteArray(R"({"favorites":["a",1,"b","a",null]})") << QByteArray("tr|-|a,b|||0");
    // Positions come out as whole numbers of at least 1: 12.9 becomes 12, while 0.5 has the whole
    // part 0 and is dropped like zero. Text is not converted, and 1e300 is dropped, not capped.
    QTest::newRow("resume rules")
        << QByteArray(R"({"resume":{"zero":0,"neg":-3,"text":"12","real":12.9,"half":0.5,"one":1,"big":1e300,"int":7200}})")
        << QByteArray("tr|-||real=12,one=1,int=7200||0");
    QTest::newRow("owners texts only") << QByteArray(R"({"owners":{"a":"s1","b":2,"c":"s2"}})")
                                       << QByteArray("tr|-|||a=s1,c=s2|0");
    // A member of the wrong type falls back to its default without failing the whole restore.
    QTest::newRow("wrong container types") << QByteArray(R"({"favorites":"a","resume":[1],"owners":[],"recent":{}})")
                                           << QByteArray("tr|-||||0");
}

void TestAppStore::restoreRules()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, expected);
    // No source identities are passed, because none of these rows holds an entry tied to a
    // fingerprint.
    const PreferencesDocument d = PreferencesDocument::restore(object(stored), {});
    QStringList resume;
    for (const auto& [id, s] : d.resume)
        resume.append(id + u'=' + QString::number(s));
    QStringList owners;
    for (const auto& [id, s] : d.owners)
        owners.append(id + u'=' + s);
    const QString actual = QStringList{d.language, d.activeId.value_or(QStringLiteral("-")), d.favorites.join(u','),
                                       resume.join(u','), owners.join(u','), QString::number(d.recent.size())}
                               .join(u'|');
    QCOMPARE(actual, QString::fromUtf8(expected));
}

void TestAppStore::fingerprintBookkeeping()
{
    // The current configurations. Stored entries for s2 under "fp2-old" are therefore stale, and
    // "gone" matches no source at all.
    const std::vector<SourceIdentity> sources = {{"s1", "fp1"}, {"s2", "fp2-new"}};
    JsonArray recent;
    // 1500 entries exceed the largest list that is kept, so the cut shows in the size and in the
    // last element.
    for (int i = 0; i < 1500; ++i)
        recent.emplace_back(QStringLiteral("r%1").arg(i));
    JsonObject stored = object(R"({
        "settings":{"refreshPolicy":"weekly","recentLimit":5000},
        "dailyCatalogReuseMigration":true,
        "catalogRefreshAttempts":{"s2":{"fingerprint":"fp2-old","at":"2024-05-01T10:00:00.000Z"},
                                  "s1":{"fingerprint":"fp1","at":"2024-05-02T10:00:00.000Z"},
                                  "gone":{"fingerprint":"x","at":"2024-05-02T10:00:00.000Z"}},
        "epgUpdates":{"s1":{"fingerprint":"fp1","at":"not a date"},"s2":{"fingerprint":"fp2-new","at":"2024-05-03T00:00:00.000Z"}},
        "categoryPreferences":{"version":1,"sources":{}},
        "catalogSummaries":{"s1":{"fingerprint":"fp1","at":"2024-05-02T10:00:00.000Z","live":284,"movies":46,"series":0},
                            "s2":{"fingerprint":"fp2-old","at":"2024-05-01T10:00:00.000Z","live":1,"movies":0,"series":0},
                            "gone":{"fingerprint":"x","at":"2024-05-02T10:00:00.000Z","live":1,"movies":0,"series":0}}})");
    stored.emplace_back(QStringLiteral("recent"), JsonValue(std::move(recent)));
    const PreferencesDocument d = PreferencesDocument::restore(stored, sources);
    QCOMPARE(d.settings.refreshPolicy, CatalogRefreshPolicy::weekly);
    // The stored 5000 is brought down to 1000, and the recent list below is cut to that same
    // length.
    QCOMPARE(d.settings.recentLimit, 1000);
    QVERIFY(d.dailyCatalogReuseMigration);
    // s2's configuration changed since its attempt: not restored.
    QCOMPARE(d.catalogRefreshAttempts.size(), 1);
    QCOMPARE(d.catalogRefreshAttempts.value("s1"), (RefreshStamp{"fp1", *parseIsoDateTime(u"2024-05-02T10:00:00.000Z")}));
    // s1 has the right fingerprint but an unreadable date, so only s2 remains. The restored value
    // is just the time; the fingerprint written back further down comes from the source list.
    QCOMPARE(d.epgUpdates.size(), 1);
    QCOMPARE(d.epgUpdates.value("s2"), *parseIsoDateTime(u"2024-05-03T00:00:00.000Z"));
    // Summaries follow the same rule: only the current configuration's.
    QCOMPARE(d.catalogSummaries.size(), 1);
    QCOMPARE(d.catalogSummaries.value("s1"),
             (CatalogSummary{"fp1", *parseIsoDateTime(u"2024-05-02T10:00:00.000Z"), 284, 46, 0}));
    QCOMPARE(d.recent.size(), 1000);
    // The cut keeps the front of the list, r0 to r999.
    QCOMPARE(d.recent.last(), QStringLiteral("r999"));
    QCOMPARE(toJsonText(d.categoryPreferences), QByteArray(R"({"version":1,"sources":{}})"));

    // An attempt recorded under an old fingerprint is not written back either.
    PreferencesDocument out = d;
    out.catalogRefreshAttempts.insert("s2", {"fp2-old", 1000});
    const JsonValue written(out.toJson(sources));
    QCOMPARE(toJsonText(written[u"catalogRefreshAttempts"]),
             QByteArray(R"({"s1":{"fingerprint":"fp1","at":"2024-05-02T10:00:00.000Z"}})"));
    QCOMPARE(toJsonText(written[u"epgUpdates"]),
             QByteArray(R"({"s2":{"fingerprint":"fp2-new","at":"2024-05-03T00:00:00.000Z"}})"));
    out.catalogSummaries.insert("s2", {"fp2-old", 1000, 1, 0, 0});
    // Takes the last member by position, which holds only while catalogSummaries ends the
    // document; documentOrder pins that order.
    QCOMPARE(toJsonText(out.toJson(sources).back().second),
             QByteArray(R"({"s1":{"fingerprint":"fp1","at":"2024-05-02T10:00:00.000Z","live":284,"movies":46,"series":0}})"));
    // A count that is not a whole number of at least zero drops the summary.
    for (const char* count : {"-1", "2.5", "\"3\"", "null"}) {
        // Splices each count in as raw JSON, so "\"3\"" arrives as a string. The fingerprint and
        // date are valid, which leaves the count as the only reason to drop the summary.
        const QByteArray text = QByteArray(R"({"catalogSummaries":{"s1":{"fingerprint":"fp1","at":"2024-05-02T10:00:00.000Z","live":)") +
                                count + R"(,"movies":0,"series":0}}})";
        QVERIFY2(PreferencesDocument::restore(object(text), sources).catalogSummaries.isEmpty(), count);
    }
    // The flag needs a JSON true; the number 1 does not count.
    QVERIFY(!PreferencesDocument::restore(object(R"({"dailyCatalogReuseMigration":1})"), {}).dailyCatalogReuseMigration);
}

// Fixes the order of the written members and shows that writing, restoring and writing again gives
// identical text.
void TestAppStore::documentOrder()
{
    PreferencesDocument d;
    d.categoryPreferences = JsonValue(JsonObject{{"version", JsonValue(1)}, {"sources", JsonValue(JsonObject{})}});
    d.language = QStringLiteral("en");
    d.favorites = {"b", "a"};
    d.resume = {{"m1", 42}};
    d.owners = {{"b", "s1"}};
    d.recent = {"m1"};
    const QByteArray text = toJsonText(JsonValue(d.toJson({})));
    const auto parsed = parseJson(QByteArrayView(text));
    QVERIFY(parsed);
    QStringList keys;
    for (const auto& [key, value] : parsed->object())
        keys.append(key);
    QCOMPARE(keys, (QStringList{"settings", "dailyCatalogReuseMigration", "catalogRefreshAttempts", "epgUpdates",
                                "categoryPreferences", "language", "activeId", "favorites", "resume", "owners",
                                "recent", "catalogSummaries"}));
    // An unset activeId is written as null, not left out, and favorites keep their given order
    // instead of being sorted.
    QVERIFY(text.contains(R"("language":"en","activeId":null,"favorites":["b","a"],"resume":{"m1":42},"owners":{"b":"s1"},"recent":["m1"],"catalogSummaries":{}})"));
    // What is written reads back the same.
    const PreferencesDocument back = PreferencesDocument::restore(parsed->object(), {});
    QCOMPARE(toJsonText(JsonValue(back.toJson({}))), text);
}

void TestAppStore::privateFileModes()
{
    const QString folder = m_dir.filePath(QStringLiteral("modes/nested/prefs"));
    // The umask is set before the store exists, so it covers whatever the store creates. With 022,
    // default modes would come out as 0755 and 0644 and fail the checks; a stricter inherited
    // umask could hide that. It belongs to the whole process, hence the reset after the write.
    const mode_t old = ::umask(022);
    FilePreferencesStore prefs(folder);
    await(prefs.write(kPreferences, QStringLiteral("{}")));
    ::umask(old);
    QCOMPARE(modeOf(folder), 0700);
    // Parent folders created on the way must be private too, not just the last one.
    QCOMPARE(modeOf(m_dir.filePath(QStringLiteral("modes/nested"))), 0700);
    QCOMPARE(modeOf(prefs.filePath(kPreferences)), 0600);
    QCOMPARE(await(prefs.read(kPreferences)), QStringLiteral("{}"));
    // A key that was never written reads as no value, without an error.
    QCOMPARE(await(prefs.read(QStringLiteral("other"))), std::nullopt);
}

void TestAppStore::killedWritesLeaveWholeFiles()
{
    // In the child, main enters the write loop for any non-empty value and never gets here; this
    // skip covers a variable that is set but empty.
    if (qEnvironmentVariableIsSet("LUMORA_WRITE_LOOP"))
        QSKIP("child run");
    const QString path = m_dir.filePath(QStringLiteral("killed.json"));
    // Gives the path a complete file first, so a child killed before its first write still leaves
    // something valid to check.
    QVERIFY(writeFileDurably(path, payload(0)));
    for (int round = 0; round < 12; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMORA_WRITE_LOOP"), path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath());
        QVERIFY(child.waitForStarted());
        // Waits 30 to 149 ms, as bounded(120) gives 0 to 119. The varying delay lets the kill land
        // at different points of a write.
        QTest::qSleep(30 + QRandomGenerator::global()->bounded(120));
        child.kill(); // SIGKILL: no chance to clean up
        // The child must be gone before the file is read, or it could still be replacing it.
        QVERIFY(child.waitForFinished());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto value = parseJson(QByteArrayView(bytes));
        QVERIFY2(value, "a half-written file was left behind");
        // Parsing alone would accept wrong padding, so the whole payload is rebuilt from the n
        // found in the file. Whichever complete version survived passes.
        QCOMPARE(bytes, payload(int((*value)[u"n"].toInt())));
    }
}

// The environment check comes before the application and test objects, so the killed child never
// owns a temporary folder that it could not remove.
int main(int argc, char** argv)
{
    // Child of killedWritesLeaveWholeFiles: rewrite the file until killed.
    if (const QByteArray target = qgetenv("LUMORA_WRITE_LOOP"); !target.isEmpty()) {
        // Cycles n through 1 to 50 and back to 1, since 50 % 50 + 1 is 1. The payload size thus
        // changes with each write, and 0 stays reserved for the parent's first file.
        for (int n = 1;; n = n % 50 + 1)
            writeFileDurably(QString::fromLocal8Bit(target), payload(n));
    }
    QCoreApplication app(argc, argv);
    TestAppStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_store.moc"
