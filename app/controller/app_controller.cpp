/*
 * Holds the state of the saved sources, their catalogs and the user's preferences, and changes it
 * through coroutines that run on the event loop. Start-up reads the stored sources and preferences
 * and then selects a source; a selection shows the saved catalog first, lets loadSource decide
 * about a download, and adopts the result. Since state can change during each wait, results are
 * matched by load generation and by source fingerprint before they are used. Writes go through
 * queues tied to the controller's lifetime token, and preferences are held back until start-up has
 * succeeded.
 */
#include "controller/app_controller.h"

#include "core/guide_stream.h"
#include "core/log_categories.h"
#include "core/redact.h"


#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

namespace lumora {

namespace {

// The day in local time, so a catalog saved at 23:50 and checked at 00:10 is one day old after
// only twenty minutes.
QDate localDate(Millis ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).date();
}

} // namespace

AppController::AppController(AppControllerDeps deps, QObject* parent)
    : QObject(parent),
      m_store(std::move(deps.store)),
      m_cache(std::move(deps.cache)),
      m_clock(deps.clock ? std::move(deps.clock) : std::function<Millis()>(nowMillis)),
      m_assetsFolder(std::move(deps.assetsFolder))
{
    // Built by the program's composition root (or the test), never here.
    if (!m_store || !m_cache)
        throw std::invalid_argument("AppController needs a store and a catalog cache");
    // The source service gets the same clock as the controller, so a test clock moves both. It
    // must exist before the guide store, which is built on a reference to it.
    m_service = std::make_unique<SourceService>(deps.network, m_clock);
    if (deps.guides)
        m_guides = std::make_unique<GuideStore>(*m_service, std::move(deps.guides), m_clock);
}

AppController::~AppController()
{
    // Operations still waiting end at their next guarded wait without touching this object.
    // Closing first, then releasing the source service, lets its downloads fail into those
    // guards at once instead of resuming into a destroyed controller later.
    m_lifetime.close();
    // The guide store goes before the source service it was given by reference.
    m_guides.reset();
    m_service.reset();
}

// --- small helpers ------------------------------------------------------------------------------

std::optional<SourceConfig> AppController::findSource(const QString& id) const
{
    // Returns a copy, so a caller can keep the configuration across a wait while m_sources
    // changes.
    for (const auto& source : m_sources) {
        if (source.id == id)
            return source;
    }
    return std::nullopt;
}

// Used after waits: true only while the source is still present and its current configuration
// gives the same fingerprint. A source removed or edited in the meantime fails the test, and its
// late result is then not kept.
bool AppController::sourceExistsWith(const QString& id, const QString& fingerprint) const
{
    const auto source = findSource(id);
    return source && catalogSourceFingerprint(*source) == fingerprint;
}

// The pairs tie stored preferences to sources: they are passed to PreferencesDocument both when it
// writes and when it restores.
std::vector<SourceIdentity> AppController::identities() const
{
    std::vector<SourceIdentity> result;
    result.reserve(size_t(m_sources.size()));
    for (const auto& source : m_sources)
        result.push_back({source.id, catalogSourceFingerprint(source)});
    return result;
}

// Empty when nothing is selected, and also when the selected id is no longer among the sources.
std::optional<SourceConfig> AppController::activeSource() const
{
    return m_activeId ? findSource(*m_activeId) : std::nullopt;
}

// Follows catalogs that were put on screen; one adopted in the background after being superseded
// does not set this time.
std::optional<QDateTime> AppController::lastCatalogUpdate() const
{
    if (!m_activeId || !m_catalogUpdatedAt.contains(*m_activeId))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(m_catalogUpdatedAt.value(*m_activeId));
}

bool AppController::idle() const
{
    // m_pendingSelections is needed beside m_loading: a selection that keeps the catalog already
    // shown leaves m_loading false while it still reads or downloads.
    return !m_initializing && m_inFlightLoads.isEmpty() && m_pendingSelections == 0 && !m_loading &&
           m_cacheFileQueue.idle() && m_sourcesWriteQueue.idle() && m_sourceMutationQueue.idle() &&
           m_preferencesWriteQueue.idle() && (!m_guides || m_guides->idle());
}

bool AppController::catalogDue(const CachedCatalog& cached) const
{
    // Calendar days, so a daylight-saving change never moves a refresh.
    const qint64 days = localDate(cached.updatedAt).daysTo(localDate(now()));
    switch (m_settings.refreshPolicy) {
    case CatalogRefreshPolicy::daily:
        // Not equal rather than greater: if the clock was set back and the saved day now lies in
        // the future, the difference is negative and the catalog is still due.
        return days != 0;
    case CatalogRefreshPolicy::onLaunch:
        // adoptCatalog records the fingerprint after a download, so an edited source, having a new
        // fingerprint, is due again.
        return !m_refreshedSinceStart.contains(cached.fingerprint);
    case CatalogRefreshPolicy::weekly:
        // Saved on the 1st, a catalog is current up to the 7th (6 days) and due on the 8th (7
        // days). A negative age counts as due here too.
        return days < 0 || days >= 7;
    case CatalogRefreshPolicy::manual:
        return false;
    }
    return false;
}

// --- persistence --------------------------------------------------------------------------------

PreferencesDocument AppController::preferencesSnapshot() const
{
    PreferencesDocument doc;
    doc.settings = m_settings;
    doc.dailyCatalogReuseMigration = m_dailyCatalogReuseMigration;
    doc.catalogRefreshAttempts = m_catalogRefreshAttempts;
    doc.epgUpdates = m_epgUpdates;
    doc.categoryPreferences = m_library.toJson();
    doc.language = m_language;
    doc.activeId = m_activeId;
    doc.favorites = m_favorites;
    // Resume positions and owners are written in the sequence of their order lists, so that
    // initializeOnce can rebuild the same order from the document.
    for (const auto& id : m_resumeOrder)
        doc.resume.emplace_back(id, m_resume.value(id));
    for (const auto& id : m_ownerOrder)
        doc.owners.emplace_back(id, m_owners.value(id));
    doc.recent = m_recent;
    doc.catalogSummaries = m_catalogSummaries;
    return doc;
}

// Before start-up has succeeded the call returns normally without writing, so the caller sees no
// error. The one exception is the migration, which passes true.
QCoro::Task<void> AppController::writePreferences(bool duringStartup)
{
    // Until start-up has succeeded nothing but its own migration may store the document:
    // defaults must never overwrite preferences that were not read.
    if (!m_initialized && !duringStartup)
        co_return;
    // Thrown rather than skipped, so that callers can tell the user the change will not last. The
    // stored document stays as it is.
    if (m_preferencesUnread)
        throw StorageError(StorageError::Kind::notSaved, QStringLiteral("Preferences were not read"));
    // The document is built before the write waits in the queue, so each write carries the state
    // at the time of its call, not at its turn.
    JsonObject document = preferencesSnapshot().toJson(identities());
    // The write holds its own reference to the store and needs nothing from the controller once it
    // runs.
    auto store = m_store;
    auto write = [store, document]() -> QCoro::Task<void> { return store->writePreferences(document); };
    co_await m_preferencesWriteQueue.run(m_lifetime.token(), write);
}

void AppController::savePreferencesInBackground()
{
    // The controller is passed as a parameter, not captured: parameters are copied into the
    // coroutine frame, while captures live in the lambda object, which is gone once this function
    // returns.
    auto run = [](AppController* self) -> QCoro::Task<void> {
        try {
            co_await self->writePreferences();
        } catch (const std::exception& e) {
            qCWarning(lcStore).noquote() << "preferences not saved:" << redactedWhat(e);
            self->m_error = self->preferencesNotSavedText();
            self->notify();
        }
    };
    // The task starts at once and goes on after its handle is dropped; failures therefore have to
    // be handled inside it.
    run(this);
}

QString AppController::preferencesUnreadText() const
{
    return text(QStringLiteral("Tercihler okunamadı. Varsayılan ayarlar kullanılıyor; değişiklikler kaydedilmeyecek. "
                               "Uygulamayı yeniden açın."),
                QStringLiteral("Preferences could not be read. Default settings are in use and changes will not be "
                               "saved. Reopen the app."));
}

QString AppController::preferencesNotSavedText() const
{
    // Trying again cannot help while the preferences are unread, because writePreferences throws
    // before it reaches the store. That case therefore gets the text that asks for a restart.
    if (m_preferencesUnread)
        return preferencesUnreadText();
    return text(QStringLiteral("Tercihler kaydedilemedi. Tekrar deneyin."),
                QStringLiteral("Preferences could not be saved. Try again."));
}

// Takes the list by value, so changes made to m_sources while the write is queued do not alter
// what it stores.
QCoro::Task<void> AppController::writeSources(QList<SourceConfig> sources)
{
    auto store = m_store;
    auto write = [store, sources]() -> QCoro::Task<void> { return store->writeSources(sources); };
    co_await m_sourcesWriteQueue.run(m_lifetime.token(), write);
}

// --- start-up -----------------------------------------------------------------------------------

QCoro::Task<void> AppController::initialize()
{
    if (m_initialized)
        co_return;
    // Callers that arrive during start-up wait for the one already running. The shared result is
    // stored before runInitialize begins so that they find it. After a failed start-up
    // m_initialized is still false and a later call starts afresh.
    if (!m_initializing) {
        SharedResult<Unit> done;
        m_initializing = done;
        runInitialize(done);
    }
    // A local copy, because runInitialize clears the member before it resolves the result.
    SharedResult<Unit> shared = *m_initializing;
    co_await guardedBy(m_lifetime.token(), shared);
}

// Resolves the shared result after ordinary failures too, so waiters learn of those from m_error
// and m_initialized, not from an exception.
QCoro::Task<void> AppController::runInitialize(SharedResult<Unit> done)
{
    try {
        co_await initializeOnce();
    } catch (const OwnerGone&) {
        done.fail(std::current_exception()); // the waiters end too, touching nothing
        throw;
    } catch (const std::exception& e) {
        // initializeOnce reports its failures on the banner itself; this is what escaped it.
        qCWarning(lcSources).noquote() << "start-up stopped:" << redactedWhat(e);
    }
    // Cleared before resolving, so that a resumed waiter already finds start-up over and may begin
    // another attempt.
    m_initializing.reset();
    done.resolve(Unit{});
}

// The two reads fail differently. Without the sources start-up stops and m_initialized stays
// false; without the preferences it goes on with defaults, and m_preferencesUnread decides whether
// those may be saved.
QCoro::Task<void> AppController::initializeOnce()
{
    bool writeMigration = false;
    try {
        QList<SourceConfig> sources = co_await guardedBy(m_lifetime.token(), m_store->readSources());
        JsonObject stored;
        // Reset here because start-up can run again after a failed attempt.
        m_preferencesUnread = false;
        m_preferencesNotice.reset();
        try {
            stored = co_await guardedBy(m_lifetime.token(), m_store->readPreferences());
        } catch (const StorageError& failure) {
            stored = {};
            if (failure.kind() == StorageError::Kind::format) {
                // Set aside by the store: defaults may be written from now on.
                m_preferencesNotice = text(
                    QStringLiteral("Kayıtlı tercihler okunamadı ve bir kenara ayrıldı. Varsayılan ayarlar kullanılıyor."),
                    QStringLiteral("Saved preferences could not be read and were set aside. Default settings are in use."));
            } else {
                // Still in place and maybe readable next time: never write over it this session.
                m_preferencesUnread = true;
                m_preferencesNotice = preferencesUnreadText();
            }
            qCWarning(lcStore).noquote() << "preferences not read:" << redactText(failure.message());
        } catch (const std::exception& e) {
            qCWarning(lcStore).noquote() << "preferences not read:" << redactedWhat(e);
            // A failure of unknown kind is treated like a document still in place: defaults for
            // this session and no writing over it.
            stored = {};
            m_preferencesUnread = true;
            m_preferencesNotice = preferencesUnreadText();
        }

        // Must be set before identities() is called, which reads m_sources; the preferences are
        // then restored against these ids and fingerprints.
        m_sources = sources;
        const auto ids = identities();
        QSet<QString> sourceIds;
        for (const auto& identity : ids)
            sourceIds.insert(identity.id);
        const auto doc = PreferencesDocument::restore(stored, ids);
        m_library.restore(doc.categoryPreferences, sourceIds);

        // Anything but "en", including a missing value, becomes Turkish.
        m_language = doc.language == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("tr");
        m_settings = doc.settings;
        m_dailyCatalogReuseMigration = doc.dailyCatalogReuseMigration;
        m_catalogRefreshAttempts = doc.catalogRefreshAttempts;
        m_epgUpdates = doc.epgUpdates;
        m_catalogSummaries = doc.catalogSummaries;
        m_activeId = doc.activeId;
        // The set answers lookups and the list keeps the order, so both must change together. A
        // repeated id keeps its first place: a, b, a becomes a, b.
        m_favorites.clear();
        m_favoriteSet.clear();
        for (const auto& id : doc.favorites) {
            if (!m_favoriteSet.contains(id)) {
                m_favoriteSet.insert(id);
                m_favorites.append(id);
            }
        }
        m_ownerOrder.clear();
        m_owners.clear();
        for (const auto& [item, source] : doc.owners)
            setOwner(item, source);
        m_resumeOrder.clear();
        m_resume.clear();
        // For a repeated item the first position and the last value win: (a, 10), (b, 5), (a, 30)
        // gives the order a, b with a at 30.
        for (const auto& [item, seconds] : doc.resume) {
            if (!m_resume.contains(item))
                m_resumeOrder.append(item);
            m_resume.insert(item, seconds);
        }
        m_recent = doc.recent.mid(0, kMaxRecent);

        // A stored onLaunch policy becomes daily whether or not the migration flag is set. A
        // document without the flag but with another policy keeps that policy and only gains the
        // flag.
        if (!m_dailyCatalogReuseMigration || m_settings.refreshPolicy == CatalogRefreshPolicy::onLaunch) {
            if (m_settings.refreshPolicy == CatalogRefreshPolicy::onLaunch) {
                AppSettings::Changes changes;
                changes.refreshPolicy = CatalogRefreshPolicy::daily;
                m_settings = m_settings.copyWith(changes);
            }
            m_dailyCatalogReuseMigration = true;
            writeMigration = true;
        }
        // The settings were replaced directly, so the source service has to be told the limit
        // here, before the first source is selected.
        applyGuideLimit();
    } catch (const std::exception& e) {
        qCWarning(lcStore).noquote() << "saved sources not read:" << redactedWhat(e);
        // m_ready is set although m_initialized is not: the error can be shown, preferences stay
        // unwritten, and refresh() runs start-up again.
        m_ready = true;
        m_error = text(QStringLiteral("Kayıtlı hesaplar güvenli depodan okunamadı. Uygulamayı yeniden açıp tekrar deneyin."),
                       QStringLiteral("Saved sources could not be read from secure storage. Reopen the app and try again."));
        notify();
        co_return;
    }

    if (writeMigration && !m_preferencesUnread) {
        try {
            co_await writePreferences(true);
        } catch (const std::exception& e) {
            // The migration is written again with the next change of preferences.
            qCWarning(lcStore).noquote() << "preferences migration not saved:" << redactedWhat(e);
        }
    }

    // Set before a source is selected, since the saves made during a selection would otherwise
    // return without writing.
    m_initialized = true;
    m_ready = true;
    m_error.reset();
    notify();
    removeOrphanedCacheFiles();

    if (!m_sources.isEmpty()) {
        // A restored id whose source no longer exists falls back to the first source.
        const QString id = m_activeId && findSource(*m_activeId) ? *m_activeId : m_sources.first().id;
        // Not awaited, so initialize() completes once the stored state is in place, while the
        // catalog may still be loading.
        selectSource(id);
    }
}

// Passes force, which skips both the age check and the limit of one automatic attempt a day.
// Before start-up has succeeded it only starts that up, and the selection made there follows the
// ordinary rules.
QCoro::Task<void> AppController::refresh()
{
    if (!m_initialized) {
        co_await initialize();
        co_return;
    }
    if (m_activeId)
        co_await selectSource(*m_activeId, true);
}

QCoro::Task<void> AppController::refreshIfDue()
{
    if (!m_initialized) {
        co_await initialize();
        co_return;
    }
    const auto source = activeSource();
    if (!source)
        co_return;
    const auto entry = m_cachedCatalogs.find(source->id);
    // Returning here leaves the screen alone: selectSource would clear the error, notify and
    // supersede a selection in progress even if nothing needed loading.
    if (entry != m_cachedCatalogs.end() && entry->fingerprint == catalogSourceFingerprint(*source) &&
        !catalogDue(*entry))
        co_return;
    co_await selectSource(source->id, false);
}

// --- loading ------------------------------------------------------------------------------------

QCoro::Task<std::optional<CachedCatalog>> AppController::readCachedCatalog(SourceConfig config)
{
    // Looks in memory first, then in the file, and accepts only a catalog saved under the current
    // fingerprint. It does not fill the memory entry itself; adoptCatalog does.
    const QString fp = catalogSourceFingerprint(config);
    // A copy: this QCoro moves from an lvalue given to co_return, which would empty the entry.
    if (m_cachedCatalogs.contains(config.id) && m_cachedCatalogs.value(config.id).fingerprint == fp)
        co_return CachedCatalog(m_cachedCatalogs.value(config.id));
    try {
        auto cache = m_cache;
        std::optional<CachedCatalog> file = co_await guardedBy(m_lifetime.token(), cache->read(config));
        if (file && file->fingerprint == fp && file->catalog)
            co_return file;
    } catch (const std::exception& e) {
        // A failed read counts as no saved catalog, so the caller goes on to download.
        qCWarning(lcCache).noquote() << "cached catalog not read:" << redactedWhat(e);
    }
    co_return std::nullopt;
}

void AppController::forgetDownload(const QString& fingerprint, const SharedResult<LoadedCatalog>& download)
{
    const auto it = m_inFlightLoads.find(fingerprint);
    // By now another download may be registered under the same fingerprint. Comparing the shared
    // results makes a finished one remove just its own entry.
    if (it != m_inFlightLoads.end() && it->sameAs(download))
        m_inFlightLoads.erase(it);
}

// Tries the cheapest answer first: a current saved catalog, then a download already running, then
// the saved one if today's attempt is used up, and last a new download. The two flags of the
// result are `downloaded` and `refreshFailed`.
QCoro::Task<LoadedCatalog> AppController::loadSource(SourceConfig config, bool force)
{
    const QString fp = catalogSourceFingerprint(config);
    std::optional<CachedCatalog> cached = m_cachedCatalogs.contains(config.id) ? std::optional(m_cachedCatalogs.value(config.id)) : std::nullopt;
    // The source was edited since this catalog was loaded, so it may not serve even as a fallback.
    if (cached && cached->fingerprint != fp)
        cached.reset();
    // A forced load does not read the file, so only a catalog already in memory can stand in if
    // its download fails.
    if (!force && !cached)
        cached = co_await readCachedCatalog(config);
    if (!force && cached && !catalogDue(*cached))
        co_return LoadedCatalog{*cached, false, false};

    // Even a forced load joins a running download of the same configuration. This must come before
    // the daily check: the running download has already recorded today's attempt, and a second
    // caller would otherwise be told that the refresh failed.
    if (m_inFlightLoads.contains(fp)) {
        SharedResult<LoadedCatalog> shared = m_inFlightLoads.value(fp);
        co_return co_await guardedBy(m_lifetime.token(), shared);
    }

    // A catalog still due although an attempt was made today means that attempt brought nothing.
    // Saved on the 4th with a failed attempt at 09:00 on the 5th, it is shown as is at 20:00 and
    // tried again on the 6th.
    if (!force && cached && m_settings.refreshPolicy == CatalogRefreshPolicy::daily) {
        const auto attempt = m_catalogRefreshAttempts.find(config.id);
        if (attempt != m_catalogRefreshAttempts.end() && attempt->fingerprint == fp &&
            localDate(attempt->at) == localDate(now()))
            co_return LoadedCatalog{*cached, false, true};
    }

    // Without a saved catalog no attempt is recorded, so a source with nothing to show is tried at
    // each selection.
    const bool recordAttempt = !force && cached && m_settings.refreshPolicy == CatalogRefreshPolicy::daily;
    SharedResult<LoadedCatalog> download;
    // Registered before the download begins, so that a caller arriving during its waits joins it.
    m_inFlightLoads.insert(fp, download);
    settleInto(downloadCatalog(config, cached, recordAttempt), download);
    LoadedCatalog result;
    try {
        result = co_await guardedBy(m_lifetime.token(), download);
    } catch (const std::exception&) {
        // Nothing is dropped: the entry goes and the failure travels on to the caller.
        forgetDownload(fp, download);
        throw;
    }
    forgetDownload(fp, download);
    co_return result;
}

// Returns the new catalog with the first-observed times carried over from the saved one. If
// anything fails, the saved catalog comes back marked as not refreshed; without one, the failure
// goes to the caller.
QCoro::Task<LoadedCatalog> AppController::downloadCatalog(SourceConfig config, std::optional<CachedCatalog> cached,
                                                          bool recordAttempt)
{
    const QString fp = catalogSourceFingerprint(config);
    // Kept in the coroutine frame, so it can still be asked after the pause in the loop below,
    // which is not guarded itself.
    const Lifetime::Token alive = m_lifetime.token();
    try {
        if (recordAttempt) {
            // Recorded before the download, so that an attempt that fails or is cut short by
            // closing the program counts for today as well.
            m_catalogRefreshAttempts.insert(config.id, RefreshStamp{fp, now()});
            try {
                co_await writePreferences();
            } catch (const std::exception& e) {
                qCWarning(lcStore).noquote() << "refresh attempt not saved:" << redactedWhat(e);
            }
        }
        CatalogPtr loaded = co_await guardedBy(m_lifetime.token(), m_service->load(config));
        // One time for the whole download: it dates the catalog and each item seen for the first
        // time.
        const Millis stamp = now();
        QHash<QString, Millis> firstSeen;
        if (cached && cached->catalog) {
            firstSeen.reserve(cached->catalog->items.size());
            for (const auto& item : cached->catalog->items) {
                if (item->firstObservedAt)
                    firstSeen.insert(item->id, *item->firstObservedAt);
            }
        }
        Catalog rebuilt;
        rebuilt.items.reserve(loaded->items.size());
        for (qsizetype i = 0; i < loaded->items.size(); ++i) {
            // Stay responsive while rebuilding a large list: continue in a later event-loop turn.
            if (i > 0 && i % kYieldEvery == 0) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                alive.check();
            }
            const MediaItemPtr& item = loaded->items.at(i);
            const auto known = firstSeen.constFind(item->id);
            // The saved time wins, then the item's own, then this download's. With a stamp of
            // 5000, an item first seen at 1000 keeps 1000 and an unknown item without a time gets
            // 5000.
            const Millis observed = known != firstSeen.constEnd() ? *known : item->firstObservedAt.value_or(stamp);
            // Items that already carry the right time are shared with the loaded catalog; the
            // others are copied, so that the loaded ones are not changed in place.
            if (item->firstObservedAt == observed) {
                rebuilt.items.append(item);
            } else {
                MediaItem copy = *item;
                copy.firstObservedAt = observed;
                rebuilt.items.append(makeItem(std::move(copy)));
            }
        }
        // The rebuilt catalog starts empty, so each field besides the items is carried over by
        // hand. A field added to Catalog is lost here unless it is copied too.
        rebuilt.epgUrl = loaded->epgUrl;
        rebuilt.accountStatus = loaded->accountStatus;
        rebuilt.accountExpires = loaded->accountExpires;
        rebuilt.serverTimezone = loaded->serverTimezone;
        rebuilt.optionalFailures = loaded->optionalFailures;
        co_return LoadedCatalog{CachedCatalog{fp, makeCatalog(std::move(rebuilt)), stamp}, true, false};
    } catch (const std::exception& e) {
        if (!cached)
            throw;
        qCWarning(lcSources).noquote() << "download failed, the saved catalog stays:" << redactedWhat(e);
    }
    co_return LoadedCatalog{*cached, false, true};
}

// The memos hold results drawn from the previous catalog and go first. m_activeId must already
// name the new source, because the library is rebuilt for it.
void AppController::setCatalog(CatalogPtr catalog)
{
    for (auto& memo : m_memo)
        memo.clear();
    m_catalog = std::move(catalog);
    m_library.rebuild(m_catalog, m_activeId);
    m_knownItems.adoptCatalog(m_catalog);
}

std::optional<CatalogSummary> AppController::catalogSummary(const QString& sourceId) const
{
    const auto found = m_catalogSummaries.constFind(sourceId);
    if (found == m_catalogSummaries.cend())
        return std::nullopt;
    return *found;
}

// Counted once per adopted catalog and kept in the preferences, so the sources list tells every
// source's counts without loading its catalog. True when the summary changed.
bool AppController::summarise(const QString& sourceId, const CachedCatalog& entry)
{
    CatalogSummary summary{entry.fingerprint, entry.updatedAt};
    if (entry.catalog) {
        for (const MediaItemPtr& item : entry.catalog->items) {
            // Each comparison adds 1 or 0, so an item raises at most the counter of its own kind.
            summary.live += item->kind == MediaKind::live;
            summary.movies += item->kind == MediaKind::movie;
            summary.series += item->kind == MediaKind::series;
        }
    }
    const auto known = m_catalogSummaries.constFind(sourceId);
    if (known != m_catalogSummaries.cend() && *known == summary)
        return false;
    m_catalogSummaries.insert(sourceId, summary);
    return true;
}

// With showOnScreen false, the catalog of a superseded selection is only remembered, counted and
// cached, leaving the screen, the error and the loading state to the newer one.
QCoro::Task<void> AppController::adoptCatalog(SourceConfig config, LoadedCatalog loaded, bool showOnScreen)
{
    m_cachedCatalogs.insert(config.id, loaded.entry);
    const bool summaryChanged = summarise(config.id, loaded.entry);
    if (showOnScreen) {
        m_catalogUpdatedAt.insert(config.id, loaded.entry.updatedAt);
        if (loaded.refreshFailed)
            m_error = text(QStringLiteral("Liste yenilenemedi. Kayıtlı liste gösteriliyor."),
                           QStringLiteral("The list could not be refreshed. Showing the saved list."));
        else
            m_error.reset();
        // Compares pointers: the same catalog object arriving again needs no rebuild of the
        // library and keeps the memos.
        if (m_catalog != loaded.entry.catalog)
            setCatalog(loaded.entry.catalog);
        // The screen is released before the waits below, so slow writes do not delay a usable
        // catalog.
        m_loading = false;
        notify();
        // Not waited for: the guide comes when it comes, the catalog is usable now.
        if (m_guides)
            m_guides->show(config, loaded.entry.catalog, loaded.downloaded, loaded.entry.updatedAt);
    }
    if (summaryChanged) {
        // On screen, the notification above already covered the changed summary.
        if (!showOnScreen)
            notify();
        try {
            co_await writePreferences();
        } catch (const std::exception& e) {
            qCWarning(lcStore).noquote() << "catalog summary not saved:" << redactedWhat(e);
        }
    }
    if (loaded.downloaded) {
        m_refreshedSinceStart.insert(loaded.entry.fingerprint);
        co_await writeCacheFile(config, loaded.entry);
    }
}

QCoro::Task<void> AppController::writeCacheFile(SourceConfig config, CachedCatalog entry)
{
    // The check runs when the task's turn comes, not when it is queued, because the source can be
    // edited or removed while earlier file work is still under way.
    auto task = [this, config, entry]() -> QCoro::Task<void> {
        // Only for the configuration the catalog was loaded with.
        if (!sourceExistsWith(config.id, entry.fingerprint))
            co_return;
        auto cache = m_cache;
        try {
            co_await cache->write(config, entry.catalog, entry.updatedAt);
        } catch (const std::exception& e) {
            // The catalog is in memory; the next start downloads it again.
            qCWarning(lcCache).noquote() << "catalog not cached:" << redactedWhat(e);
        }
    };
    co_await m_cacheFileQueue.run(m_lifetime.token(), task);
}

QCoro::Task<void> AppController::selectSource(QString sourceId, bool force)
{
    const auto found = findSource(sourceId);
    if (!found)
        co_return;
    const SourceConfig config = *found;
    // Each selection takes the next number. If A takes 5 and B takes 6 while A still waits, A
    // finds itself superseded when it resumes and leaves the screen to B.
    const quint64 gen = ++m_loadGeneration;
    const QString fp = catalogSourceFingerprint(config);
    const auto memory = m_cachedCatalogs.constFind(sourceId);
    // Selecting the source already shown, with its configuration unchanged, keeps the catalog
    // visible while it is checked or refreshed.
    const bool keep = m_activeId == sourceId && m_catalog && memory != m_cachedCatalogs.constEnd() &&
                      memory->fingerprint == fp;
    m_activeId = sourceId;
    if (!keep) {
        // Cleared at once, so items of the previous source are not shown under the new one during
        // the load.
        m_catalog.reset();
        for (auto& memo : m_memo)
            memo.clear();
        m_library.rebuild(nullptr, sourceId);
    }
    m_error.reset();
    m_loading = !keep;
    notify();

    // A counter, not a flag, because selections can overlap.
    ++m_pendingSelections;
    try {
        // The saved catalog is shown first, even if it is due, and loadSource then decides whether
        // a download follows.
        const std::optional<CachedCatalog> saved = co_await readCachedCatalog(config);
        if (isCurrent(gen, sourceId)) {
            if (saved && saved->catalog != m_catalog)
                co_await adoptCatalog(config, LoadedCatalog{*saved, false, false});
        }
        if (isCurrent(gen, sourceId)) {
            LoadedCatalog loaded;
            bool haveLoaded = false;
            try {
                loaded = co_await loadSource(config, force);
                haveLoaded = true;
            } catch (const std::exception& e) {
                // A failure of the current selection goes on to the handlers below, which set the
                // banner; that of a superseded one is only logged.
                if (isCurrent(gen, sourceId))
                    throw;
                qCDebug(lcSources).noquote() << "load of a source no longer shown failed:" << redactedWhat(e);
            }
            if (haveLoaded) {
                if (isCurrent(gen, sourceId)) {
                    co_await adoptCatalog(config, loaded);
                    // Checked again because adoptCatalog waits too. The save that follows stores
                    // the new active id even when the catalog summary did not change.
                    if (gen == m_loadGeneration) {
                        try {
                            co_await writePreferences();
                        } catch (const std::exception& e) {
                            qCWarning(lcStore).noquote() << "preferences not saved:" << redactedWhat(e);
                            if (gen == m_loadGeneration)
                                m_error = preferencesNotSavedText();
                        }
                    }
                } else if (loaded.downloaded && sourceExistsWith(config.id, loaded.entry.fingerprint)) {
                    // Superseded, but the download is good: keep it for the next selection.
                    co_await adoptCatalog(config, loaded, false);
                }
            }
        }
    } catch (const SourceException& failure) {
        // Handled apart from other exceptions because it brings its own message in the user's
        // language.
        qCWarning(lcSources).noquote() << "source not loaded:" << redactedWhat(failure);
        if (gen == m_loadGeneration)
            m_error = failure.messageFor(m_language);
    } catch (const std::exception& e) {
        qCWarning(lcSources).noquote() << "source not loaded:" << redactedWhat(e);
        if (gen == m_loadGeneration)
            m_error = text(QStringLiteral("Kaynak yüklenemedi. İnternet bağlantısını kontrol edip tekrar deneyin."),
                           QStringLiteral("Unable to load the source. Check your connection and try again."));
    }
    // Handled failures arrive here as well. A superseded selection still lowers the counter but
    // leaves m_loading to the newer one.
    --m_pendingSelections;
    if (gen == m_loadGeneration)
        m_loading = false;
    notify();
}

// --- settings -----------------------------------------------------------------------------------

void AppController::setLanguage(const QString& code)
{
    // Other codes are ignored, leaving the current language in place.
    if (code != QLatin1String("tr") && code != QLatin1String("en"))
        return;
    m_language = code;
    notify();
    savePreferencesInBackground();
}

void AppController::applyGuideLimit()
{
    // Widened before multiplying, since byte counts soon pass 32 bits: at 1048576 bytes each, 2048
    // MiB is already 2147483648.
    m_service->setGuideLimit(qint64(m_settings.guideLimitMiB) * kMiB);
}

QCoro::Task<void> AppController::updateSettings(AppSettings settings)
{
    // The trip through JSON puts the values through the same parsing as stored settings, so what
    // is in force now is what a restart would read back.
    m_settings = AppSettings::fromJson(settings.toJson());
    applyGuideLimit();
    ++m_settingsRevision;
    for (auto& memo : m_memo)
        memo.clear();
    notify();
    // Unlike setLanguage, a failed save goes to the caller; the new settings are in force by then
    // and stay so for this session.
    co_await writePreferences();
}

void AppController::setAccessFilter(CategoryLibrary::AccessFilter filter)
{
    m_library.setAccessFilter(std::move(filter));
    // Remembered results were computed under the old filter and could still hold items the new one
    // hides.
    for (auto& memo : m_memo)
        memo.clear();
    notify();
}

void AppController::clearError()
{
    // Dismissing the messages does not lift m_preferencesUnread, so saving stays blocked and the
    // next failed save reports it again.
    m_error.reset();
    m_preferencesNotice.reset();
    notify();
}

} // namespace lumora
