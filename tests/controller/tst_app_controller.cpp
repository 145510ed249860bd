// AppController over in-memory stores, a real encrypted cache file and the loopback provider:
// refresh policy, the daily attempt rule, migration, superseded and removed loads, adoption,
// preferences writes, the source list and the library state.

#include "controller_fixture.h"
#include "task_wait.h"

#include "core/json.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <array>
#include <chrono>

using namespace lumora;
using namespace lumora::test;

namespace {

// Builds the stored preferences text around settings written by AppSettings itself. `extra` is
// pasted in before the closing brace, so it must start with a comma, as in ,"favorites":["keep"].
// The language is English here, which is why tests that start from this text compare English
// banners while those with nothing stored see Turkish ones.
QByteArray prefsWith(CatalogRefreshPolicy policy, bool migrated = true, const QByteArray& extra = {})
{
    AppSettings settings;
    AppSettings::Changes changes;
    changes.refreshPolicy = policy;
    settings = settings.copyWith(changes);
    JsonWriter writer;
    settings.writeJson(writer);
    return "{\"settings\":" + writer.take() + ",\"dailyCatalogReuseMigration\":" + (migrated ? "true" : "false") +
           ",\"language\":\"en\"" + extra + "}";
}

QStringList names(const ItemList& items)
{
    QStringList out;
    for (const auto& item : items)
        out.append(item->name);
    return out;
}

// A null catalog gives an empty list, so a load that failed shows up as a list mismatch and not as
// a crash.
QStringList names(const CatalogPtr& catalog)
{
    return catalog ? names(ItemList(catalog->items)) : QStringList{};
}

// The in-memory secure store, with writes that wait while `hold` is set: a test can stop a list
// change in the middle of its write and start another.
class HeldSecureStore final : public SecureStore
{
public:
    std::shared_ptr<MemorySecureStore> inner = std::make_shared<MemorySecureStore>();
    bool hold = false;
    // Writes that have entered write() and not yet passed the hold. While `hold` is set, 1 means
    // that one write is parked and its value has not reached `inner`.
    int waiting = 0;

    QCoro::Task<std::optional<QByteArray>> read(QString key) override { co_return co_await inner->read(key); }
    QCoro::Task<void> write(QString key, QByteArray value) override
    {
        ++waiting;
        // Polls once a millisecond. The event loop keeps running between checks, so the test can
        // start a second change while this one is stuck, and clearing `hold` is enough to let it
        // go on.
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        --waiting;
        co_await inner->write(key, value);
    }
    QCoro::Task<void> remove(QString key) override { co_await inner->remove(key); }
};

} // namespace

// Each test builds its own fixture, so no stored text, hit count or cache file passes from one to
// the next. The usual order is to seed the stores and playlists, make() a controller, await
// initialize() and then wait for idle(), because initialize() can return while a download is still
// running.
class TestAppController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The fixture's clock stands at noon today and the saved copy is dated a number of calendar
    // days before it. Daily reuses a copy from the same day, weekly still reuses one of 6 days but
    // not of 7, and manual keeps a copy however old it is.
    void refreshPolicy_data()
    {
        QTest::addColumn<CatalogRefreshPolicy>("policy");
        QTest::addColumn<int>("savedDaysAgo");
        QTest::addColumn<bool>("downloads");
        QTest::newRow("daily, today") << CatalogRefreshPolicy::daily << 0 << false;
        QTest::newRow("daily, yesterday") << CatalogRefreshPolicy::daily << 1 << true;
        QTest::newRow("weekly, 6 days") << CatalogRefreshPolicy::weekly << 6 << false;
        QTest::newRow("weekly, 7 days") << CatalogRefreshPolicy::weekly << 7 << true;
        // With -1, localNoon(-savedDaysAgo) gives noon tomorrow. A copy dated in the future, as
        // after a clock was set back, is expected to be downloaded again; otherwise it would count
        // as fresh for longer than a week.
        QTest::newRow("weekly, dated tomorrow") << CatalogRefreshPolicy::weekly << -1 << true;
        QTest::newRow("manual, months old") << CatalogRefreshPolicy::manual << 120 << false;
    }
    void refreshPolicy()
    {
        QFETCH(CatalogRefreshPolicy, policy);
        QFETCH(int, savedDaysAgo);
        QFETCH(bool, downloads);
        ControllerFixture f;
        const auto a = f.source(QStringLiteral("a"));
        f.storeSources({a});
        f.storePreferences(prefsWith(policy));
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("Fresh")});
        Catalog saved;
        MediaItem item;
        item.id = QStringLiteral("a:saved");
        item.sourceId = QStringLiteral("a");
        item.name = QStringLiteral("Saved");
        saved.items.append(makeItem(item));
        // Written with the full source and not just its id, because a saved file is matched
        // against the configuration it was made for. The file exists before the controller does,
        // so start-up finds it.
        await(f.cache->write(a, makeCatalog(saved), localNoon(-savedDaysAgo)));

        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        QCOMPARE(f.hitsOf(QStringLiteral("a")), downloads ? 1 : 0);
        // The names are checked besides the hit count: a download that was made and then ignored
        // would give the right count but still show "Saved".
        QCOMPARE(names(c->catalog()), downloads ? QStringList{QStringLiteral("Fresh")} : QStringList{QStringLiteral("Saved")});
        QCOMPARE(c->error(), std::nullopt);

        // The periodic check changes nothing once the catalog is current.
        await(c->refreshIfDue());
        QTRY_VERIFY(c->idle());
        // If the new save time were not taken into account, the rows that download would show 2
        // hits here.
        QCOMPARE(f.hitsOf(QStringLiteral("a")), downloads ? 1 : 0);
    }

    // The manual policy holds back repeated downloads, not the first one. With no saved file there
    // is nothing to show, so start-up fetches the list once.
    void manualWithoutCacheDownloads()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::manual));
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("One")});
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        QCOMPARE(f.hitsOf(QStringLiteral("a")), 1);
        QCOMPARE(names(c->catalog()), QStringList{QStringLiteral("One")});
        QVERIFY(c->lastCatalogUpdate().has_value());
        // A changed configuration (other fingerprint) does not reuse the saved file.
        QVERIFY(await(f.cache->read(f.source(QStringLiteral("a")))).has_value());
        // The id and the playlist address stay the same and just the guide address differs. That
        // is enough for the cache to return nothing.
        auto changed = f.source(QStringLiteral("a"));
        changed.epgUrl = QStringLiteral("http://guide.example/x.xml");
        QVERIFY(!await(f.cache->read(changed)).has_value());
    }

    // The attempt counts, not its success: a failed download uses up the automatic try of that
    // day, so a provider that is down is not asked again at each periodic check.
    void dailyAttemptOncePerDay()
    {
        ControllerFixture f;
        const auto a = f.source(QStringLiteral("a"));
        f.storeSources({a});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        Catalog saved;
        MediaItem item;
        item.id = QStringLiteral("a:s");
        item.sourceId = QStringLiteral("a");
        item.name = QStringLiteral("Saved");
        saved.items.append(makeItem(item));
        // Dated yesterday, so the daily policy finds it due. The provider then answers 503, and
        // this copy is what remains to be shown.
        await(f.cache->write(a, makeCatalog(saved), localNoon(-1)));
        f.networkDown = true;

        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        const QString banner = QStringLiteral("The list could not be refreshed. Showing the saved list.");
        QCOMPARE(f.hitsOf(QStringLiteral("a")), 1);
        QCOMPARE(names(c->catalog()), QStringList{QStringLiteral("Saved")});
        QCOMPARE(c->error(), banner);
        // The attempt is stored under the source id. This is what the second controller below
        // reads to know that today's try has been used.
        QVERIFY(f.storedPreferences().contains(QStringLiteral("catalogRefreshAttempts\":{\"a\"")));

        // Later automatic checks the same day do not contact the network.
        await(c->refreshIfDue());
        QTRY_VERIFY(c->idle());
        QCOMPARE(f.hitsOf(QStringLiteral("a")), 1);
        // A check that was skipped is not a success, so it must leave the banner standing.
        QCOMPARE(c->error(), banner);

        // A restart the same day remembers the attempt.
        auto again = f.make();
        await(again->initialize());
        QTRY_VERIFY(again->idle());
        QCOMPARE(f.hitsOf(QStringLiteral("a")), 1);
        // This controller sent no request of its own, so the banner comes from the remembered
        // attempt.
        QCOMPARE(again->error(), banner);

        // "Refresh playlist now" downloads anyway; the next day tries automatically again.
        f.networkDown = false;
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("New")});
        // The day's attempt is already used, but an explicit refresh() is not bound by it: the
        // hits go from 1 to 2, and the success takes the banner away.
        await(c->refresh());
        QTRY_VERIFY(c->idle());
        QCOMPARE(f.hitsOf(QStringLiteral("a")), 2);
        QCOMPARE(names(c->catalog()), QStringList{QStringLiteral("New")});
        QCOMPARE(c->error(), std::nullopt);
    }

    // The stored migration flag is already true here, yet onLaunch is still turned into daily. The
    // change must also reach the store, with one write, so that memory and the stored text agree.
    void onLaunchMigratesToDaily()
    {
        ControllerFixture f;
        f.storePreferences(prefsWith(CatalogRefreshPolicy::onLaunch, true));
        auto c = f.make();
        await(c->initialize());
        QCOMPARE(c->settings().refreshPolicy, CatalogRefreshPolicy::daily);
        QVERIFY(c->dailyCatalogReuseMigration());
        QCOMPARE(f.prefs->writeCount(), 1);
        const QString stored = f.storedPreferences();
        QVERIFY(stored.contains(QStringLiteral("\"refreshPolicy\":\"daily\"")));
        QVERIFY(stored.contains(QStringLiteral("\"dailyCatalogReuseMigration\":true")));
        // Already migrated and not onLaunch: no write at start.
        auto second = f.make();
        await(second->initialize());
        // Both controllers share one preferences store, so a total of 1 means that the second
        // start wrote nothing.
        QCOMPARE(f.prefs->writeCount(), 1);
    }

    // If the source list cannot be read, start-up ends with ready() true and initialized() false.
    // In that state no change may reach the preferences: the stored ones have not been taken over,
    // and a write would replace the user's favourites and settings with defaults.
    void failedStartNeverWritesPreferences()
    {
        ControllerFixture f;
        f.storePreferences(prefsWith(CatalogRefreshPolicy::weekly, true, ",\"favorites\":[\"keep\"]"));
        f.secure->setFailReads(true);
        auto c = f.make();
        QSignalSpy spy(c.get(), &AppController::changed);
        await(c->initialize());
        QVERIFY(c->ready());
        QVERIFY(!c->initialized());
        // The message is Turkish although the stored language is English, which shows that the
        // stored preferences are not in use after the failed start.
        QCOMPARE(c->error(), QStringLiteral("Kayıtlı hesaplar güvenli depodan okunamadı. Uygulamayı yeniden açıp tekrar deneyin."));
        // The failed start is announced with a single signal.
        QCOMPARE(spy.count(), 1);
        c->setLanguage(QStringLiteral("en"));
        // In this state updateSettings() returns without throwing. The write count is read after
        // idle(), so a background write left over from either call would be seen too.
        await(c->updateSettings(AppSettings{}));
        QTRY_VERIFY(c->idle());
        QCOMPARE(f.prefs->writeCount(), 0);
        QVERIFY(f.storedPreferences().contains(QStringLiteral("keep")));
        // Adding is refused as well: storing a list with this one source would overwrite the
        // accounts that could not be read.
        QVERIFY_THROWS_EXCEPTION(SourceException, await(c->addSource(f.source(QStringLiteral("a")))));

        // The next refresh runs start-up again.
        f.secure->setFailReads(false);
        await(c->refresh());
        QVERIFY(c->initialized());
        // The favourite and, below it, the weekly policy come from the text stored at the
        // beginning, so the failed session did not damage it.
        QCOMPARE(c->favorites(), QStringList{QStringLiteral("keep")});
        QCOMPARE(c->settings().refreshPolicy, CatalogRefreshPolicy::weekly);
    }

    // Both calls are made before either is awaited, so the second can arrive while the first is
    // still running. Nothing is stored beforehand, so start-up writes the preferences once for the
    // migration; two separate runs would make that 2.
    void concurrentInitializeShareOneRun()
    {
        ControllerFixture f;
        auto c = f.make();
        auto first = c->initialize();
        auto second = c->initialize();
        await(std::move(first));
        await(std::move(second));
        QVERIFY(c->initialized());
        QCOMPARE(f.prefs->writeCount(), 1); // one migration write, not two
    }

    // Nothing is stored, so the controller starts in Turkish, and the failure text near the end is
    // Turkish because the language has been switched back by then.
    void languageAndSettings()
    {
        ControllerFixture f;
        auto c = f.make();
        await(c->initialize());
        QSignalSpy spy(c.get(), &AppController::changed);
        // A language the controller does not know is ignored: no signal, and the current one
        // stays.
        c->setLanguage(QStringLiteral("de"));
        QCOMPARE(c->language(), QStringLiteral("tr"));
        QCOMPARE(spy.count(), 0);
        c->setLanguage(QStringLiteral("en"));
        QCOMPARE(c->language(), QStringLiteral("en"));
        QCOMPARE(spy.count(), 1);
        // setLanguage() returns at once and saves in the background, so the stored text has to be
        // polled.
        QTRY_VERIFY(f.storedPreferences().contains(QStringLiteral("\"language\":\"en\"")));

        AppSettings wild;
        AppSettings::Changes changes;
        // These values are meant to lie outside the allowed ranges. copyWith() does not bring them
        // all into range, or the later `settings() != wild` could not hold; that happens when the
        // controller takes them over.
        changes.recentLimit = 1'000'000;
        changes.playbackSpeed = 9.0;
        changes.guideLimitMiB = 5000;
        wild = wild.copyWith(changes);
        const int revision = c->settingsRevision();
        // The limit is set in MiB and handed on in bytes: 20 × 1024 × 1024 = 20,971,520 before the
        // change.
        QCOMPARE(c->sourceService().guideLimit(), 20 * 1024 * 1024);
        await(c->updateSettings(wild));
        QCOMPARE(c->settingsRevision(), revision + 1);
        // The expected value is `wild` after a round trip through JSON, which applies the limits.
        // What is in memory therefore equals what the next start would read back.
        QCOMPARE(c->settings(), AppSettings::fromJson(wild.toJson()));
        QVERIFY(c->settings() != wild); // clamped
        // The guide size limit reaches the source service, clamped.
        QCOMPARE(c->sourceService().guideLimit(), qint64(AppSettings::kMaxGuideLimitMiB) * 1024 * 1024);
        {
            // and does so again at the next start, from the stored preferences.
            auto next = f.make();
            await(next->initialize());
            QCOMPARE(next->sourceService().guideLimit(), qint64(AppSettings::kMaxGuideLimitMiB) * 1024 * 1024);
        }

        // A background write that fails says so.
        f.prefs->setFailWrites(true);
        c->setLanguage(QStringLiteral("tr"));
        QTRY_COMPARE(c->error(), QStringLiteral("Tercihler kaydedilemedi. Tekrar deneyin."));
        // setLanguage() has no caller waiting for its save, so its failure appears in error().
        // updateSettings() is awaited, so here the caller gets an exception.
        QVERIFY_THROWS_EXCEPTION(StorageError, await(c->updateSettings(AppSettings{})));
    }

    // A failed preferences write after a good download must not cost the user the catalog. The new
    // list is shown, and the error speaks of the preferences and not of the playlist.
    void adoptedButPreferencesNotSaved()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("One")});
        f.prefs->setFailWrites(true);
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        QCOMPARE(names(c->catalog()), QStringList{QStringLiteral("One")});
        QCOMPARE(c->error(), QStringLiteral("Preferences could not be saved. Try again."));
    }

    // Source a answers after 400 ms, and b is chosen while that request is waiting. The late
    // answer must not replace what is on screen, but the finished download is still worth saving.
    void supersededLoadIsDroppedButKept()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a")), f.source(QStringLiteral("b"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("A1")});
        f.setPlaylist(QStringLiteral("b"), {QStringLiteral("B1")});
        f.delays.insert(f.path(QStringLiteral("a")), 400);
        auto c = f.make();
        await(c->initialize());
        // Waits until the request for a has reached the provider. Choosing b earlier could stop a
        // load that had not started, which is a different case.
        QTRY_COMPARE(f.hitsOf(QStringLiteral("a")), 1);
        QVERIFY(c->loading());
        await(c->selectSource(QStringLiteral("b")));
        QCOMPARE(names(c->catalog()), QStringList{QStringLiteral("B1")});
        QTRY_VERIFY(c->idle());
        QCOMPARE(*c->activeId(), QStringLiteral("b"));
        // The same check as before idle(), repeated on purpose: by now the answer for a has come
        // in, which is the moment when an outdated result could overwrite b.
        QCOMPARE(names(c->catalog()), QStringList{QStringLiteral("B1")});
        QCOMPARE(c->error(), std::nullopt);
        QVERIFY(!c->loading());
        // A's finished download was kept: file written, and selecting A needs no network.
        const auto file = await(f.cache->read(f.source(QStringLiteral("a"))));
        QVERIFY(file.has_value());
        await(c->selectSource(QStringLiteral("a")));
        QTRY_VERIFY(c->idle());
        QCOMPARE(f.hitsOf(QStringLiteral("a")), 1);
        QCOMPARE(names(c->catalog()), QStringList{QStringLiteral("A1")});
    }

    // With nothing saved there is no list to fall back on: the catalog stays null and the error
    // must carry some text. loading() has to return to false, or a screen would show progress for
    // a load that has ended.
    void failedLoadWithoutCacheShowsError()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        f.networkDown = true;
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        QVERIFY(!c->catalog());
        QVERIFY(c->error().has_value());
        QVERIFY(!c->error()->isEmpty());
        QVERIFY(!c->loading());
    }

    // The 300 ms delay keeps the start-up download open while refresh() asks for the same source.
    // The forced request joins the running one, so the provider sees one hit and not two.
    void downloadsAreSharedPerFingerprint()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("A1")});
        f.delays.insert(f.path(QStringLiteral("a")), 300);
        auto c = f.make();
        await(c->initialize());
        auto forced = c->refresh();
        await(std::move(forced));
        QTRY_VERIFY(c->idle());
        QCOMPARE(f.hitsOf(QStringLiteral("a")), 1);
        QCOMPARE(names(c->catalog()), QStringList{QStringLiteral("A1")});
    }

    // firstObservedAt tells when an item was first seen. A later download has to carry the old
    // value over for the items it recognises and stamp the new ones with the current time.
    void firstObservedAtKeptAcrossDownloads()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("Old"), QStringLiteral("Gone")});
        const Millis first = f.now;
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("Old"), QStringLiteral("New")});
        // One hour later. "Old" keeps `first`, "New" gets `first` plus 3,600,000 ms, and "Gone"
        // drops out, so two items remain.
        f.now = first + 3'600'000;
        await(c->refresh());
        QTRY_VERIFY(c->idle());
        const auto items = c->catalog()->items;
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->name, QStringLiteral("Old"));
        QCOMPARE(items[0]->firstObservedAt, first);
        QCOMPARE(items[1]->firstObservedAt, f.now);
        // And across a restart from the cache file.
        f.now = first + 7'200'000;
        auto restarted = f.make();
        await(restarted->initialize());
        QTRY_VERIFY(restarted->idle());
        // The clock now stands two hours after `first`, so the value must have come from the saved
        // file and not from the time of loading.
        QCOMPARE(restarted->catalog()->items[0]->firstObservedAt, first);
    }

    // --- source list --------------------------------------------------------------------------

    void addSourceStoresAfterDownload()
    {
        // addSource() downloads before it stores, so a source that cannot be used does not enter
        // the list. The failures further down must therefore leave the list with its one source.
        ControllerFixture f;
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("A1")});
        auto c = f.make();
        await(c->initialize());
        await(c->addSource(f.source(QStringLiteral("a"))));
        QCOMPARE(c->sources().size(), 1);
        QCOMPARE(*c->activeId(), QStringLiteral("a"));
        QCOMPARE(names(c->catalog()), QStringList{QStringLiteral("A1")});
        QVERIFY(!c->loading());
        QTRY_VERIFY(c->idle());
        // Decodes the stored document as well: a source kept just in memory would be lost at the
        // next start.
        QCOMPARE(decodeSourcesDocument(f.secure->values().value(QString::fromUtf16(kSourcesDocumentKey))).size(), 1);
        QVERIFY(await(f.cache->read(f.source(QStringLiteral("a")))).has_value());

        // The same id again only selects.
        const int hits = f.hitsOf(QStringLiteral("a"));
        await(c->addSource(f.source(QStringLiteral("a"))));
        QTRY_VERIFY(c->idle());
        QCOMPARE(c->sources().size(), 1);
        QCOMPARE(f.hitsOf(QStringLiteral("a")), hits);

        // An empty playlist leaves no trace.
        f.playlists.insert(f.path(QStringLiteral("e")), "#EXTM3U\n");
        // The download itself succeeds, but a playlist without entries counts as a failure: the
        // caller gets an exception and error() is set.
        QVERIFY_THROWS_EXCEPTION(SourceException, await(c->addSource(f.source(QStringLiteral("e")))));
        QCOMPARE(c->sources().size(), 1);
        QVERIFY(c->error().has_value());

        // A refused secure write keeps the old list.
        f.setPlaylist(QStringLiteral("w"), {QStringLiteral("W1")});
        // The playlist of w downloads well, so the failure comes from the list write that follows
        // it.
        f.secure->setFailWrites(true);
        // Caught by hand because the message is compared too. It is Turkish, since this fixture
        // has no stored language.
        try {
            await(c->addSource(f.source(QStringLiteral("w"))));
            QFAIL("no failure");
        } catch (const SourceException& failure) {
            QCOMPARE(failure.message(), QStringLiteral("Kaynak eklenemedi veya güvenli kaydı yapılamadı. Tekrar deneyin."));
        }
        QCOMPARE(c->sources().size(), 1);
    }

    // Two adds of one id in quick succession: the second passes the first check before the first
    // list is stored. The stored list still holds the id once, and the second add selects it.
    void duplicateAddsStoreOneCopy_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::newRow("address source") << false;
        QTest::newRow("demo") << true;
    }

    void duplicateAddsStoreOneCopy()
    {
        QFETCH(bool, demo);
        ControllerFixture f;
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("A1")});
        // The dependencies are put together here because f.deps() would use f.secure. The source
        // list goes through the held store, while preferences, cache and clock remain the
        // fixture's.
        auto held = std::make_shared<HeldSecureStore>();
        AppControllerDeps deps;
        deps.store = std::make_shared<PersistentAppStore>(held, f.prefs);
        deps.cache = f.cache;
        deps.clock = [&f] { return f.now; };
        deps.assetsFolder = QStringLiteral(LUMORA_SOURCE_DIR "/app/assets");
        AppController c(std::move(deps));
        await(c.initialize());
        QTRY_VERIFY(c.idle());

        // A SourceException is swallowed because either call may refuse; what counts is the stored
        // result, not which add wins. The coroutine reads its captures through the lambda object,
        // so `add` has to stay alive until both tasks have ended.
        auto add = [&]() -> QCoro::Task<void> {
            try {
                if (demo)
                    co_await c.loadDemo();
                else
                    co_await c.addSource(f.source(QStringLiteral("a")));
            } catch (const SourceException&) {
            }
        };
        // Set after start-up has settled, so that the one waiting write counted next is the first
        // add's.
        held->hold = true;
        auto first = add();
        QTRY_COMPARE(held->waiting, 1); // the first list write has started
        // The task runs up to its first wait before the call returns, so the second add has begun
        // by the time `hold` is released.
        auto second = add();
        held->hold = false;
        await(std::move(first));
        await(std::move(second));
        QTRY_VERIFY(c.idle());

        const QString id = demo ? QStringLiteral("demo") : QStringLiteral("a");
        QCOMPARE(c.sources().size(), 1);
        // Read from the inner store, where released writes end up. If the second add had appended
        // its own copy, the size would be 2.
        const auto stored = decodeSourcesDocument(held->inner->values().value(QString::fromUtf16(kSourcesDocumentKey)));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].id, id);
        QCOMPARE(c.activeId(), std::optional<QString>(id));
        QVERIFY(c.catalog());
        QVERIFY(!c.loading());
    }

    // Choosing another source while an add is downloading cancels the add. Its caller has to learn
    // this through an exception, and n must not turn up in the list when its answer comes in
    // later.
    void addSourceCanceledBySelection()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("A1")});
        f.setPlaylist(QStringLiteral("n"), {QStringLiteral("N1")});
        f.delays.insert(f.path(QStringLiteral("n")), 300);
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        bool failed = false;
        QString message;
        // The coroutine is left running while the test goes on, so it notes the failure in locals
        // that the test can poll.
        auto adding = [&]() -> QCoro::Task<void> {
            try {
                co_await c->addSource(f.source(QStringLiteral("n")));
            } catch (const SourceException& e) {
                failed = true;
                message = e.message();
            }
        };
        auto running = adding();
        // The request is at the provider now, and its 300 ms delay leaves time for the selection
        // to come in between.
        QTRY_COMPARE(f.hitsOf(QStringLiteral("n")), 1);
        await(c->selectSource(QStringLiteral("a")));
        // Polled, because the add may learn of its cancellation after selectSource() has already
        // returned.
        QTRY_VERIFY(failed);
        QCOMPARE(message, QStringLiteral("Source addition was canceled."));
        QTRY_VERIFY(c->idle());
        QCOMPARE(c->sources().size(), 1);
        QCOMPARE(names(c->catalog()), QStringList{QStringLiteral("A1")});
    }

    // Source a is active and still downloading when it is removed. The controller has to move on
    // to b and load it, and the abandoned download must not leave an error behind.
    void removeActiveWhileLoading()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a")), f.source(QStringLiteral("b"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("A1")});
        f.setPlaylist(QStringLiteral("b"), {QStringLiteral("B1")});
        f.delays.insert(f.path(QStringLiteral("a")), 300);
        auto c = f.make();
        await(c->initialize());
        QTRY_COMPARE(f.hitsOf(QStringLiteral("a")), 1);
        await(c->removeSource(QStringLiteral("a")));
        QTRY_VERIFY(c->idle());
        QCOMPARE(c->sources().size(), 1);
        QCOMPARE(*c->activeId(), QStringLiteral("b"));
        QCOMPARE(names(c->catalog()), QStringList{QStringLiteral("B1")});
        QCOMPARE(c->error(), std::nullopt);
        // The late download of A wrote nothing for a source that no longer exists.
        QVERIFY(!await(f.cache->read(f.source(QStringLiteral("a")))).has_value());
    }

    // Favourites, history, the lookup by id and the cache file of a source go with it. The
    // favourite from b is there to show that the clean-up spares the other source.
    void removeForgetsOwnedState()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a")), f.source(QStringLiteral("b"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("A1")});
        f.setPlaylist(QStringLiteral("b"), {QStringLiteral("B1")});
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        const auto a1 = c->catalog()->items[0];
        c->toggleFavorite(a1);
        // Puts a1 into the history, so that its absence after the removal means something.
        await(c->saveResume(a1, 10, 0));
        await(c->selectSource(QStringLiteral("b")));
        QTRY_VERIFY(c->idle());
        const auto b1 = c->catalog()->items[0];
        c->toggleFavorite(b1);
        QTRY_VERIFY(c->idle());
        // Checks that the file is there before the removal; otherwise finding none afterwards
        // would prove nothing.
        QVERIFY(await(f.cache->read(f.source(QStringLiteral("a")))).has_value());

        await(c->removeSource(QStringLiteral("a")));
        QTRY_VERIFY(c->idle());
        QCOMPARE(c->favorites(), QStringList{b1->id});
        QVERIFY(!c->recent().contains(a1->id));
        QVERIFY(!c->knownItem(a1->id));
        QVERIFY(!await(f.cache->read(f.source(QStringLiteral("a")))).has_value());
        QCOMPARE(*c->activeId(), QStringLiteral("b"));

        // Removing the last source leaves none active.
        await(c->removeSource(QStringLiteral("b")));
        QTRY_VERIFY(c->idle());
        QVERIFY(c->sources().isEmpty());
        QVERIFY(!c->activeId());
        QVERIFY(!c->catalog());

        // A refused secure write keeps the list and says so.
        f.setPlaylist(QStringLiteral("c"), {QStringLiteral("C1")});
        await(c->addSource(f.source(QStringLiteral("c"))));
        QTRY_VERIFY(c->idle());
        // Switched on after the add has been stored, so that the removal is what meets the refused
        // write.
        f.secure->setFailWrites(true);
        // Unlike addSource(), removeSource() does not throw when the write is refused. The failure
        // is found in error(), and the source stays in the list.
        await(c->removeSource(QStringLiteral("c")));
        QCOMPARE(c->sources().size(), 1);
        QCOMPARE(c->error(), QStringLiteral("The source could not be removed. Try again."));
    }

    // The sources list tells every source's counts, not only the one on screen: each adopted
    // catalog leaves a summary in the preferences, read back at the next start and dropped with
    // its source.
    void summariesForEverySource()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a")), f.source(QStringLiteral("b"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("A1"), QStringLiteral("A2")});
        f.setPlaylist(QStringLiteral("b"), {QStringLiteral("B1")});
        {
            // The block ends this controller before the next is made, so what the second one knows
            // about b has to come from the stored preferences.
            auto c = f.make();
            await(c->initialize());
            QTRY_VERIFY(c->idle());
            // b is in the list but has not been loaded, so there is nothing to count yet.
            QVERIFY(!c->catalogSummary(QStringLiteral("b")));
            await(c->selectSource(QStringLiteral("b")));
            QTRY_VERIFY(c->idle());
            // Returns to a, so that the restart has a active and b's numbers can be known from its
            // stored summary alone.
            await(c->selectSource(QStringLiteral("a")));
            QTRY_VERIFY(c->idle());
        }
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        QCOMPARE(*c->activeId(), QStringLiteral("a"));
        const auto a = c->catalogSummary(QStringLiteral("a"));
        const auto b = c->catalogSummary(QStringLiteral("b"));
        QVERIFY(a && b);
        // Source a has two live entries and b has one. Neither has a film or a series, hence the 0
        // for b below.
        QCOMPARE(a->live, 2);
        QCOMPARE(b->live, 1);
        QCOMPARE(b->movies + b->series, 0);
        QCOMPARE(b->at, f.now);

        await(c->removeSource(QStringLiteral("b")));
        QTRY_VERIFY(c->idle());
        QVERIFY(!c->catalogSummary(QStringLiteral("b")));
        QVERIFY(c->catalogSummary(QStringLiteral("a")));
        // Searches for the beginning of b's summary and not just for its id, which could also
        // stand in other parts of the text.
        QVERIFY(!f.storedPreferences().contains(QStringLiteral("\"b\":{\"fingerprint\"")));
    }

    // Removing a source whose preferences write then fails: the source is gone from the stored
    // list, so its cache file goes too, and the banner says what failed.
    void removeDeletesCacheFileEvenWhenPreferencesFail()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a")), f.source(QStringLiteral("b"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("A1")});
        f.setPlaylist(QStringLiteral("b"), {QStringLiteral("B1")});
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        // Makes sure there is a file to delete, or its absence at the end would say nothing.
        QVERIFY(QFile::exists(f.cache->filePath(QStringLiteral("a"))));

        // The secure store still works. The removal therefore gets its list written and then fails
        // at the preferences.
        f.prefs->setFailWrites(true);
        await(c->removeSource(QStringLiteral("a")));
        QTRY_VERIFY(c->idle());
        // The removal is final at this point. Keeping the cache file because of the later failure
        // would leave a catalog on disk that no source owns.
        QCOMPARE(decodeSourcesDocument(f.secure->values().value(QString::fromUtf16(kSourcesDocumentKey))).size(), 1);
        QVERIFY(!QFile::exists(f.cache->filePath(QStringLiteral("a"))));
        QCOMPARE(c->error(), QStringLiteral("Preferences could not be saved. Try again."));
        QCOMPARE(*c->activeId(), QStringLiteral("b"));
    }

    // Start-up deletes cache files (and leftover temporaries) of sources no longer configured,
    // and nothing when the source list could not be read.
    void orphanedCacheFilesRemovedAtStart_data()
    {
        QTest::addColumn<bool>("sourcesReadable");
        QTest::newRow("list read") << true;
        QTest::newRow("list unreadable") << false;
    }

    void orphanedCacheFilesRemovedAtStart()
    {
        QFETCH(bool, sourcesReadable);
        ControllerFixture f;
        Catalog catalog;
        MediaItem item;
        item.id = QStringLiteral("x");
        item.sourceId = QStringLiteral("a");
        item.name = QStringLiteral("X");
        item.kind = MediaKind::live;
        item.streamUrl = QStringLiteral("http://media.example/x.ts");
        catalog.items.append(makeItem(item));
        // One catalog serves both files: the test depends on which source id owns a file, not on
        // its contents.
        const auto shared = makeCatalog(catalog);
        await(f.cache->write(f.source(QStringLiteral("a")), shared, f.now));
        await(f.cache->write(f.source(QStringLiteral("gone")), shared, f.now));
        // gone2 has just a temporary file, as an interrupted write might leave behind. notes.txt
        // does not belong to the cache and has to stay in both rows.
        const QString leftover = f.cache->filePath(QStringLiteral("gone2")) + QStringLiteral(".tmp");
        const QString foreign = f.cache->root() + QStringLiteral("/notes.txt");
        for (const QString& path : {leftover, foreign}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        f.storeSources({f.source(QStringLiteral("a"))});
        // With the manual policy and a saved file no download is due, so nothing rewrites the file
        // of a while the clean-up is being checked.
        f.storePreferences(prefsWith(CatalogRefreshPolicy::manual));
        f.secure->setFailReads(!sourcesReadable);
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());

        QVERIFY(QFile::exists(f.cache->filePath(QStringLiteral("a"))));
        QVERIFY(QFile::exists(foreign));
        // The orphans go when the list was read and stay when it was not. Without a readable list
        // nobody can tell which files have an owner, and a clean-up that took it for empty would
        // delete the file of a as well.
        QCOMPARE(QFile::exists(f.cache->filePath(QStringLiteral("gone"))), !sourcesReadable);
        QCOMPARE(QFile::exists(leftover), !sourcesReadable);
    }

    // Preferences that cannot be read now (I/O, permission) stay in place and are never written
    // over this session; text that cannot be decoded is set aside and defaults take its place.
    // Either way the user is told.
    void preferencesReadFailures_data()
    {
        QTest::addColumn<bool>("transient");
        QTest::addColumn<QString>("notice");
        QTest::newRow("read failed") << true
                                     << "Tercihler okunamadı. Varsayılan ayarlar kullanılıyor; değişiklikler "
                                        "kaydedilmeyecek. Uygulamayı yeniden açın.";
        QTest::newRow("not decodable") << false
                                       << "Kayıtlı tercihler okunamadı ve bir kenara ayrıldı. Varsayılan ayarlar "
                                          "kullanılıyor.";
    }

    void preferencesReadFailures()
    {
        QFETCH(bool, transient);
        QFETCH(QString, notice);
        ControllerFixture f;
        // In the first row the text is good but reading it fails; in the second it can be read but
        // is no valid JSON. Both name a favourite, so its absence later shows that defaults are in
        // use.
        const QByteArray original = transient ? prefsWith(CatalogRefreshPolicy::weekly, true, ",\"favorites\":[\"keep\"]")
                                              : QByteArray("{\"favorites\":[\"keep\"], broken");
        f.storePreferences(original);
        f.prefs->setFailReads(transient);
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        // Unlike an unreadable source list, unreadable preferences do not stop start-up: the
        // controller goes on with defaults.
        QVERIFY(c->initialized());
        QCOMPARE(c->preferencesUnread(), transient);
        QCOMPARE(c->error(), notice);
        QVERIFY(c->favorites().isEmpty());

        // Counted from here, because start-up itself may already have written in the row where
        // that is allowed.
        const int writesBefore = f.prefs->writeCount();
        c->setLanguage(QStringLiteral("en"));
        QTRY_VERIFY(c->idle());
        if (transient) {
            QCOMPARE(f.prefs->writeCount(), writesBefore);
            QCOMPARE(f.storedPreferences(), QString::fromUtf8(original));
            QVERIFY(f.prefs->setAsideValues().isEmpty());
            // A save that the caller awaits has to fail openly, as nothing is kept. The stored
            // text is compared once more afterwards, since this call asks for a write directly.
            QVERIFY_THROWS_EXCEPTION(StorageError, await(c->updateSettings(AppSettings{})));
            QCOMPARE(f.storedPreferences(), QString::fromUtf8(original));
            // The notice is English now, so the language did change for this session although it
            // was not saved.
            QVERIFY(c->error()->startsWith(QStringLiteral("Preferences could not be read.")));
        } else {
            QCOMPARE(f.prefs->setAsideValues().size(), 1);
            // The text set aside is the broken original, unchanged, so what the user had is not
            // lost when new preferences are written in its place.
            QCOMPARE(f.prefs->setAsideValues().begin().value(), QString::fromUtf8(original));
            QVERIFY(f.storedPreferences().contains(QStringLiteral("\"language\":\"en\"")));
        }
        c->clearError();
        QCOMPARE(c->error(), std::nullopt);
    }

    void demoAddedOnceAndSelected()
    {
        ControllerFixture f;
        auto c = f.make();
        await(c->initialize());
        // The demo's name is taken from the language in use when it is added. The second
        // loadDemo() runs in Turkish and still finds "Demo videos", so the existing entry is
        // selected and not created anew.
        c->setLanguage(QStringLiteral("en"));
        await(c->loadDemo());
        QTRY_VERIFY(c->idle());
        QCOMPARE(c->sources().size(), 1);
        QCOMPARE(c->sources()[0].name, QStringLiteral("Demo videos"));
        QCOMPARE(c->sources()[0].kind, SourceKind::demo);
        QVERIFY(!c->visibleItemsFor(MediaKind::movie, std::nullopt, false).isEmpty());
        c->setLanguage(QStringLiteral("tr"));
        await(c->loadDemo());
        QTRY_VERIFY(c->idle());
        QCOMPARE(c->sources().size(), 1);
        QCOMPARE(c->sources()[0].name, QStringLiteral("Demo videos"));

        // Every demo entry has a description in both languages; every film names its makers.
        const ItemList films = c->visibleItemsFor(MediaKind::movie, std::nullopt, false);
        QCOMPARE(films.size(), 4);
        for (const auto& [language, credit] : {std::pair{"tr", "Blender Vakfı"}, std::pair{"en", "Blender Foundation"}}) {
            c->setLanguage(QString::fromLatin1(language));
            for (const auto& item : c->catalog()->items) {
                const auto text = c->itemDescription(*item);
                // More than 40 characters is a floor that catches an empty or stub text. The
                // entry's name is printed on failure, since the loop covers the whole catalog
                // twice.
                QVERIFY2(text && text->size() > 40, qPrintable(item->name));
                if (item->kind == MediaKind::movie)
                    QVERIFY2(text->contains(QString::fromUtf8(credit)), qPrintable(*text));
            }
        }
        // The loop above ended with "en", so this is the English text. Comparing it with the
        // Turkish one catches a description that ignores the language.
        const QString english = *c->itemDescription(*films[0]);
        c->setLanguage(QStringLiteral("tr"));
        QVERIFY(*c->itemDescription(*films[0]) != english);
    }

    // --- library state --------------------------------------------------------------------------

    void memoKeepsEightKeysPerKind()
    {
        // visibleItemsFor() remembers its results per kind, up to eight sets of arguments.
        // isSameAs() tells a remembered list from an equal one that was computed again, which
        // comparing names could not do.
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")});
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        const auto live = MediaKind::live;
        const ItemList first = c->visibleItemsFor(live, std::nullopt, false, std::nullopt, QStringLiteral("a"));
        QCOMPARE(names(first), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
        // Outer spaces and letter case do not make a new key, so this finds the result stored for
        // "a".
        QVERIFY(c->visibleItemsFor(live, std::nullopt, false, std::nullopt, QStringLiteral("  A ")).isSameAs(first));
        // Seven more queries after "a" make eight, which just fills the memo.
        const QStringList queries = {QStringLiteral("b"), QStringLiteral("g"), QStringLiteral("e"), QStringLiteral("m"),
                                     QStringLiteral("t"), QStringLiteral("l"), QStringLiteral("p")};
        for (const auto& q : queries)
            c->visibleItemsFor(live, std::nullopt, false, std::nullopt, q);
        QCOMPARE(c->memoSize(live), 8);
        // Touch the first key, then a ninth query evicts the least recently used ("b").
        QVERIFY(c->visibleItemsFor(live, std::nullopt, false, std::nullopt, QStringLiteral("a")).isSameAs(first));
        // After "a" was touched, the order from oldest to newest is b, g, e, m, t, l, p, a. Asking
        // for "b" moves it to the end, so "g" is the oldest when "x" arrives as the ninth key.
        const ItemList b = c->visibleItemsFor(live, std::nullopt, false, std::nullopt, QStringLiteral("b"));
        c->visibleItemsFor(live, std::nullopt, false, std::nullopt, QStringLiteral("x"));
        QCOMPARE(c->memoSize(live), 8);
        QVERIFY(c->visibleItemsFor(live, std::nullopt, false, std::nullopt, QStringLiteral("a")).isSameAs(first));
        // The count is kept per kind: the live queries left nothing under movies.
        QCOMPARE(c->memoSize(MediaKind::movie), 0);

        // A category change makes the same arguments compute afresh.
        const auto category = c->categoriesFor(live).first();
        CategoryOverride rename;
        rename.label = QStringLiteral("Renamed");
        await(c->updateCategory(CategoryRef{QStringLiteral("a"), category.ref.id, live}, rename));
        const ItemList again = c->visibleItemsFor(live, std::nullopt, false, std::nullopt, QStringLiteral("a"));
        // The rename changes no item, so the names come out equal. A different list object is the
        // sign that the old result was discarded.
        QVERIFY(!again.isSameAs(first));
        QCOMPARE(names(again), names(first));
        QCOMPARE(c->categoriesFor(live).first().label, QStringLiteral("Renamed"));
    }

    void recentOnlyAndSorts()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        // Movies that appear one download after another, so each has its own first-seen time.
        auto c = f.make();
        QByteArray text = "#EXTM3U\n";
        bool started = false;
        for (const char* name : {"Charlie", "alpha", "Bravo"}) {
            text += QByteArray("#EXTINF:-1 group-title=\"Films\",") + name + "\nhttp://media.example/movie/" + name + ".mp4\n";
            f.playlists.insert(f.path(QStringLiteral("a")), text);
            // Moved before the load, so the film added in this round gets this round's time:
            // Charlie at one minute, alpha at two and Bravo at three. In a single download they
            // would share one time, and newest and oldest could not be told apart.
            f.now += 60'000;
            // The first round starts the controller. The later ones need an explicit refresh(),
            // because the daily policy would not download again on the same day.
            if (!started)
                await(c->initialize());
            else
                await(c->refresh());
            started = true;
            QTRY_VERIFY(c->idle());
        }
        const auto movie = MediaKind::movie;
        QCOMPARE(names(c->visibleItemsFor(movie, std::nullopt, false, std::nullopt, {}, CatalogSort::provider)),
                 (QStringList{QStringLiteral("Charlie"), QStringLiteral("alpha"), QStringLiteral("Bravo")}));
        // Sorting ignores case. By character code the lower-case "alpha" would come after both
        // capitals.
        QCOMPARE(names(c->visibleItemsFor(movie, std::nullopt, false, std::nullopt, {}, CatalogSort::aToZ)),
                 (QStringList{QStringLiteral("alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")}));
        QCOMPARE(names(c->visibleItemsFor(movie, std::nullopt, false, std::nullopt, {}, CatalogSort::zToA)),
                 (QStringList{QStringLiteral("Charlie"), QStringLiteral("Bravo"), QStringLiteral("alpha")}));
        QCOMPARE(names(c->visibleItemsFor(movie, std::nullopt, false, std::nullopt, {}, CatalogSort::newest)),
                 (QStringList{QStringLiteral("Bravo"), QStringLiteral("alpha"), QStringLiteral("Charlie")}));
        QCOMPARE(names(c->visibleItemsFor(movie, std::nullopt, false, std::nullopt, {}, CatalogSort::oldest)),
                 (QStringList{QStringLiteral("Charlie"), QStringLiteral("alpha"), QStringLiteral("Bravo")}));

        AppSettings s = c->settings();
        AppSettings::Changes changes;
        // The two newest of the three films are Bravo and alpha, so Charlie falls outside the
        // limit. What is left is then shown in the order asked for, A to Z.
        changes.recentLimit = 2;
        await(c->updateSettings(s.copyWith(changes)));
        QCOMPARE(names(c->visibleItemsFor(movie, std::nullopt, true, std::nullopt, {}, CatalogSort::aToZ)),
                 (QStringList{QStringLiteral("alpha"), QStringLiteral("Bravo")}));
        // `changes` still holds recentLimit = 2 from above, so applying it to the older settings
        // in `s` sets both values.
        changes.showRecentMovies = false;
        await(c->updateSettings(s.copyWith(changes)));
        QVERIFY(c->visibleItemsFor(movie, std::nullopt, true).isEmpty());
        // Still 0 after the query above: the settings change emptied the memo, and a section that
        // is switched off answers without adding an entry.
        QCOMPARE(c->memoSize(movie), 0);
        QVERIFY(c->visibleItemsFor(MediaKind::episode, std::nullopt, true).isEmpty());
    }

    void historyAndResume()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        QByteArray text = "#EXTM3U\n#EXTINF:-1 group-title=\"News\",Live One\nhttp://media.example/live/1.ts\n"
                          "#EXTINF:-1 group-title=\"Films\",Film\nhttp://media.example/movie/film.mp4\n";
        f.playlists.insert(f.path(QStringLiteral("a")), text);
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        MediaItemPtr live, film;
        // The conditional expression names the variable to assign, so an item lands in `live` or
        // in `film` by its kind. The next check makes sure that both were found.
        for (const auto& item : c->catalog()->items)
            (item->kind == MediaKind::live ? live : film) = item;
        QVERIFY(live && film && film->kind == MediaKind::movie);

        // Fractions of a second are cut off and not rounded: 600.9 is kept as 600.
        await(c->saveResume(film, 600.9, 6000));
        QCOMPARE(c->resumeFor(*film), 600);
        await(c->saveResume(film, 4, 6000)); // short stop keeps the older position
        QCOMPARE(c->resumeFor(*film), 600);
        // The same 4 seconds with the last argument true: now the short stop does count, the older
        // 600 is given up and the position becomes 0, not 4.
        await(c->saveResume(film, 4, 6000, true));
        QCOMPARE(c->resumeFor(*film), 0);
        // Sets a position again, so that the next call has something to clear: 5760 of 6000
        // seconds is 96 percent.
        await(c->saveResume(film, 1200, 6000));
        await(c->saveResume(film, 5760, 6000)); // minute 96 of 100: watched
        QCOMPARE(c->resumeFor(*film), 0);

        // A live channel goes into the history, but its 300 seconds are not kept as a position.
        await(c->saveResume(live, 300, 0));
        QCOMPARE(c->resumeFor(*live), 0);
        // The newest comes first, and saving again does not add a second entry: the film was saved
        // five times and is listed once.
        QCOMPARE(c->recent(), (QStringList{live->id, film->id}));
        QCOMPARE(c->recentlyWatchedFor(MediaKind::live), QList<MediaItemPtr>{live});
        QVERIFY(f.storedPreferences().contains(live->id));

        // Episodes cannot be favourites; the history keeps at most 1000 entries.
        MediaItem episode = *film;
        episode.id = QStringLiteral("a:episode:1");
        episode.kind = MediaKind::episode;
        c->toggleFavorite(makeItem(episode));
        QVERIFY(c->favorites().isEmpty());
        // 1001 new ids on top of the two already there would make 1003. The three oldest drop out,
        // namely the film, the live channel and a:m:0, which leaves a:m:1000 first and a:m:1 last.
        for (int i = 0; i < 1001; ++i) {
            MediaItem other = *film;
            other.id = QStringLiteral("a:m:%1").arg(i);
            await(c->saveResume(makeItem(other), 0, 0));
        }
        QCOMPARE(c->recent().size(), 1000);
        QCOMPARE(c->recent().first(), QStringLiteral("a:m:1000"));
        QVERIFY(!c->recent().contains(live->id));

        await(c->clearWatchHistory());
        QVERIFY(c->recent().isEmpty());
    }

    void episodesFeedTheSeriesHistory()
    {
        ControllerFixture f;
        // An account source and not a playlist, because the test needs a series whose episodes are
        // fetched on request. The fixture's own route covers just /list/, so these answers come
        // from the fake provider itself.
        SourceConfig xtream;
        xtream.id = QStringLiteral("x");
        xtream.name = QStringLiteral("Panel");
        xtream.kind = SourceKind::xtream;
        xtream.url = f.provider.url(QStringLiteral("/"));
        xtream.username = QStringLiteral("demo");
        xtream.password = QStringLiteral("demo");
        f.storeSources({xtream});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        QVERIFY(c->catalog());
        // The account's facts come through the controller's rebuild of a downloaded catalog.
        QCOMPARE(c->catalog()->accountStatus, QStringLiteral("Active"));
        QCOMPARE(c->catalog()->serverTimezone, QStringLiteral("UTC"));
        MediaItemPtr series;
        for (const auto& item : c->catalog()->items)
            if (!series && item->kind == MediaKind::series)
                series = item;
        QVERIFY(series);

        const QList<MediaItemPtr> episodes = await(c->episodes(series));
        QCOMPARE(episodes.size(), 6); // two seasons of three
        // Episodes arrive after the catalog, on request. They still have to be found by id
        // afterwards, and the lookup must give back what episodes() returned.
        for (const auto& episode : episodes)
            QCOMPARE(c->knownItem(episode->id), episode);

        // Watching episodes puts their series first in the history, once; the position belongs
        // to the episode itself.
        await(c->saveResume(episodes.at(0), 120, 2400));
        await(c->saveResume(episodes.at(4), 300, 2400));
        QCOMPARE(c->recent(), QStringList{series->id});
        QCOMPARE(c->recentlyWatchedFor(MediaKind::series), QList<MediaItemPtr>{series});
        QCOMPARE(c->resumeFor(*episodes.at(0)), 120);
        QCOMPARE(c->resumeFor(*episodes.at(4)), 300);
        // The series has no position of its own, even with two of its episodes in progress.
        QCOMPARE(c->resumeFor(*series), 0);
        QVERIFY(f.storedPreferences().contains(episodes.at(4)->id));

        // Once the source is gone its episodes cannot be asked for.
        await(c->removeSource(xtream.id));
        // Asks again on each call and puts the failure into words in the controller's current
        // language. If nothing is thrown, the returned "no failure" makes the comparison fail.
        const auto failureText = [&] {
            try {
                await(c->episodes(series));
            } catch (const SourceException& failure) {
                return failure.messageFor(c->language());
            }
            return QStringLiteral("no failure");
        };
        QCOMPARE(failureText(), QStringLiteral("Source not found."));
        c->setLanguage(QStringLiteral("tr"));
        QCOMPARE(failureText(), QStringLiteral("Kaynak bulunamadı."));
        // The history held just the series, so it is empty once the source has been removed.
        QVERIFY(c->recent().isEmpty());
    }

    void guideStampsAndRefresh()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        // Placed under /list/ so that the fixture's route serves the guide and counts its
        // requests, although it is not a playlist.
        const QString guidePath = QStringLiteral("/list/guide.xml");
        f.playlists.insert(f.path(QStringLiteral("a")),
                           "#EXTM3U url-tvg=\"" + f.provider.url(guidePath).toUtf8() +
                               "\"\n#EXTINF:-1 tvg-id=\"one.tv\" group-title=\"News\",One\nhttp://media.example/1.ts\n");
        // Half an hour before the real time, not f.now. Show 0 then runs from 30 minutes ago until
        // 30 minutes from now, and the next two start in 30 and 90 minutes, so one programme is on
        // air whenever the test runs.
        const QDateTime hour = QDateTime::currentDateTimeUtc().addSecs(-1800);
        QByteArray xml = "<?xml version=\"1.0\"?><tv><channel id=\"one.tv\"><display-name>One</display-name></channel>";
        for (int i = 0; i < 3; ++i) {
            // `h` counts hours from the start of Show 0. The times are UTC, and the +0000 in the
            // text says so; without it a reader might take them as local.
            const auto stamp = [&](int h) { return hour.addSecs(h * 3600).toString(QStringLiteral("yyyyMMddHHmmss")).toUtf8() + " +0000"; };
            xml += "<programme start=\"" + stamp(i) + "\" stop=\"" + stamp(i + 1) + "\" channel=\"one.tv\"><title>Show " +
                   QByteArray::number(i) + "</title></programme>";
        }
        xml += "</tv>";
        f.playlists.insert(guidePath, xml);
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        // Loading the playlist does not fetch the guide it names, so there is no stamp until a
        // guide is asked for.
        QVERIFY(!c->lastEpgUpdate());
        const MediaItemPtr channel = c->catalog()->items.first();

        // The first guide read stamps the source (from the playlist's own guide address) and
        // tells the screens; a second read from the guide cache changes nothing.
        QSignalSpy changed(c.get(), &AppController::changed);
        const QList<EpgProgram> programs = await(c->guide(channel)).programs;
        QCOMPARE(programs.size(), 3);
        QCOMPARE(programs.first().title, QStringLiteral("Show 0"));
        QVERIFY(c->lastEpgUpdate());
        const QDateTime stamped = *c->lastEpgUpdate();
        // The spy was made after start-up, so the one signal belongs to this guide read.
        QCOMPARE(changed.count(), 1);
        QTRY_VERIFY(f.storedPreferences().contains(QStringLiteral("epgUpdates")));
        await(c->guide(channel));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.hits.value(guidePath), 1);

        // A failed refresh says why and keeps the stamp; a later one clears the error.
        f.networkDown = true;
        await(c->refreshEpg());
        QCOMPARE(c->error(), QStringLiteral("The provider returned an HTTP 503 error. Check access and try again."));
        QCOMPARE(*c->lastEpgUpdate(), stamped);
        f.networkDown = false;
        await(c->refreshEpg());
        QCOMPARE(c->error(), std::nullopt);
        // Three requests: the first read, the refused refresh and the successful one. A refresh
        // therefore goes past the guide cache, which had served the second guide() call.
        QCOMPARE(f.hits.value(guidePath), 3);
        // Equal is accepted, because the fixture's clock is not moved in this test and both stamps
        // may carry the same time.
        QVERIFY(*c->lastEpgUpdate() >= stamped);

        // Without an active source a refresh does nothing.
        await(c->removeSource(QStringLiteral("a")));
        await(c->refreshEpg());
        QCOMPARE(f.hits.value(guidePath), 3);
        QVERIFY(!c->lastEpgUpdate());
    }

    void categoryChangeFailureReported()
    {
        ControllerFixture f;
        f.storeSources({f.source(QStringLiteral("a"))});
        f.storePreferences(prefsWith(CatalogRefreshPolicy::daily));
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("Alpha")});
        auto c = f.make();
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        const auto category = c->categoriesFor(MediaKind::live).first();
        // Switched on after start-up, so that saving the category change is what fails.
        f.prefs->setFailWrites(true);
        CategoryOverride hide;
        hide.hidden = true;
        QVERIFY_THROWS_EXCEPTION(SourceException,
                                 await(c->updateCategory(CategoryRef{QStringLiteral("a"), category.ref.id, MediaKind::live}, hide)));
        // The failure is reported twice: to the caller as an exception and to the screen through
        // error().
        QCOMPARE(c->error(), QStringLiteral("Category preferences could not be saved. Try again."));
        // setPlaylist() puts its names into one group, so hiding that category leaves none.
        QVERIFY(c->categoriesFor(MediaKind::live).isEmpty()); // still applied in memory
        // Unknown sources are ignored.
        await(c->resetCategoryPreferences(MediaKind::live, QStringLiteral("nope")));
    }

    // A controller destroyed while its operations wait (a download in flight) ends them without
    // waiting for the answer, and nothing of them touches its memory afterwards: the destroyed
    // object's bytes are overwritten with a pattern that must survive the operation's end.
    void destroyedWhileWaitingEndsItsOperations_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::newRow("adding a source") << true;
        QTest::newRow("reloading the active source") << false;
    }
    void destroyedWhileWaitingEndsItsOperations()
    {
        QFETCH(bool, adding);
        ControllerFixture f;
        const auto slow = f.source(QStringLiteral("slow"));
        f.setPlaylist(QStringLiteral("slow"), {QStringLiteral("One")});
        if (!adding)
            f.storeSources({slow});
        // Plain aligned storage in place of a unique_ptr: once the destructor has run, these bytes
        // still belong to the test and may be read, which would not be allowed for freed heap
        // memory.
        alignas(AppController) std::array<unsigned char, sizeof(AppController)> memory;
        auto* c = new (memory.data()) AppController(f.deps());
        await(c->initialize());
        QTRY_VERIFY(c->idle());
        // Ten minutes, set after start-up. In the reload row the first load of the source has
        // therefore finished normally, and just the second one hangs.
        f.delays[f.path(QStringLiteral("slow"))] = 600'000; // never, within this test
        const int hitsBefore = f.hitsOf(QStringLiteral("slow"));
        // Either call ends up waiting for the same slow answer. The `true` forces a download
        // although a copy from today is already saved.
        QCoro::Task<void> operation = adding ? c->addSource(slow) : c->selectSource(slow.id, true);
        QTRY_COMPARE(f.hitsOf(QStringLiteral("slow")), hitsBefore + 1); // the download waits now
        // A finished operation here would mean that nothing was waiting, and the rest of the test
        // would prove nothing.
        QVERIFY(!operation.isReady());

        c->~AppController();
        // The order matters: destroy, fill, and then let the event loop run. A coroutine that
        // resumes later and changes a member would disturb the pattern.
        memory.fill(0xA5);
        // The task has to end by itself within the few seconds this macro waits, long before the
        // provider would answer.
        QTRY_VERIFY(operation.isReady());
        QTest::qWait(50); // anything queued behind it runs too
        QVERIFY(std::all_of(memory.begin(), memory.end(), [](unsigned char b) { return b == 0xA5; }));
    }
};

// Runs with a QCoreApplication and no window system, which is enough for the event loop that
// timers and network requests need.
QTEST_GUILESS_MAIN(TestAppController)
#include "tst_app_controller.moc"
