// The source list half of AppController: adding (after a successful download), removing with
// everything that belongs to the source, and the built-in demo source. List changes run one at
// a time on the mutation queue, and the secure-store write finishes before a new list is used.

#include "controller/app_controller.h"
#include "core/json.h"
#include "core/log_categories.h"
#include "core/redact.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace lumora {

namespace {

// A fixed id, so a second request for the demo finds the first one, and demo items can be told
// apart by their source.
const QString kDemoId = QStringLiteral("demo");

} // namespace

// Downloads the catalog first and changes the source list only after that succeeds. The inner try
// turns unexpected failures into a readable SourceException; the outer one shows the error and
// passes it to the caller.
QCoro::Task<void> AppController::addSource(SourceConfig config)
{
    if (!m_initialized)
        throw SourceException(text(QStringLiteral("Güvenli depolama hazır değil. Uygulamayı yeniden açın."),
                                   QStringLiteral("Secure storage is not ready. Reopen the app.")));
    // An id that is already listed is just selected; the other fields of the given configuration
    // are not applied.
    if (findSource(config.id)) {
        co_await selectSource(config.id, false);
        co_return;
    }
    // Raising the generation makes this the current load. Work started earlier compares its own
    // number after each wait and gives way.
    const quint64 gen = ++m_loadGeneration;
    m_loading = true;
    m_error.reset();
    notify();

    try {
        try {
            // Runs outside the mutation queue, so a slow download does not hold up other list
            // changes.
            LoadedCatalog loaded = co_await loadSource(config, true);
            if (gen != m_loadGeneration)
                throw SourceException(text(QStringLiteral("Kaynak ekleme işlemi iptal edildi."),
                                           QStringLiteral("Source addition was canceled.")));
            bool alreadyListed = false;
            // The step writes to a local variable of this coroutine. That works because the queue
            // run is awaited right below, which keeps the variable alive until the step ends.
            auto step = [this, config, gen, loaded, &alreadyListed]() -> QCoro::Task<void> {
                return addSourceStep(config, gen, loaded, &alreadyListed);
            };
            co_await m_sourceMutationQueue.run(m_lifetime.token(), step);
            if (alreadyListed) {
                // An earlier add of the same id won the race: this one only selects it.
                if (gen == m_loadGeneration)
                    m_loading = false;
                co_await selectSource(config.id, false);
                co_return;
            }
        } catch (const SourceException&) {
            throw;
        } catch (const std::exception& e) {
            // The log gets the redacted technical cause, the user a general sentence.
            qCWarning(lcStore).noquote() << "source not added:" << redactedWhat(e);
            throw SourceException(
                text(QStringLiteral("Kaynak eklenemedi veya güvenli kaydı yapılamadı. Tekrar deneyin."),
                     QStringLiteral("The source could not be added or saved securely. Please try again.")));
        }
    } catch (const SourceException& failure) {
        qCWarning(lcSources).noquote() << "source not added:" << redactedWhat(failure);
        // A failed add that has been overtaken must not replace the error or loading state of the
        // newer load, but its caller still gets the exception.
        if (gen == m_loadGeneration) {
            m_error = failure.messageFor(m_language);
            m_loading = false;
        }
        notify();
        throw;
    }
    if (gen == m_loadGeneration)
        m_loading = false;
    notify();
}

QCoro::Task<void> AppController::addSourceStep(SourceConfig config, quint64 gen, LoadedCatalog loaded,
                                               bool* alreadyListed)
{
    // Checked again here, one list change at a time: two quick adds of one id both pass the
    // check in addSource before either list is stored.
    if (findSource(config.id)) {
        *alreadyListed = true;
        co_return;
    }
    // The wait for a turn in the queue may have been long enough for another load to start;
    // nothing has been stored yet, so stopping here leaves no trace.
    if (gen != m_loadGeneration)
        throw SourceException(text(QStringLiteral("Kaynak ekleme işlemi iptal edildi."),
                                   QStringLiteral("Source addition was canceled.")));
    // The new list is built as a copy, written, and only then put in use. If the write throws, the
    // list in memory still matches the stored one.
    QList<SourceConfig> next = m_sources;
    next.append(config);
    co_await writeSources(next);
    m_sources = next;
    // The write is a wait as well, so the generation is compared once more. If another load took
    // over, the source stays in the list but does not become the active one.
    if (gen == m_loadGeneration) {
        m_activeId = config.id;
        co_await adoptCatalog(config, loaded);
    } else if (loaded.downloaded) {
        co_await adoptCatalog(config, loaded, false);
    }
    savePreferencesInBackground();
}

// Removes a source in a queued step and then picks another if the active one is gone. Unlike
// addSource it does not throw on failure: the error text is the only report.
QCoro::Task<void> AppController::removeSource(QString sourceId)
{
    // Makes running loads outdated right away, before this removal gets its turn in the queue.
    if (m_activeId == sourceId)
        ++m_loadGeneration;
    // The step fills in both flags. Their starting values also fit the case where the source was
    // already gone and the step did nothing.
    bool activeRemoved = false;
    bool preferencesSaved = true;
    try {
        auto step = [this, sourceId, &activeRemoved, &preferencesSaved]() -> QCoro::Task<void> {
            return removeSourceStep(sourceId, &activeRemoved, &preferencesSaved);
        };
        co_await m_sourceMutationQueue.run(m_lifetime.token(), step);
    } catch (const std::exception& e) {
        qCWarning(lcStore).noquote() << "source not removed:" << redactedWhat(e);
        m_loading = false;
        m_error = text(QStringLiteral("Kaynak silinemedi. Tekrar deneyin."),
                       QStringLiteral("The source could not be removed. Try again."));
        notify();
        co_return;
    }
    // The source is gone; only the preferences write failed: say that, not "not removed".
    if (!preferencesSaved)
        m_error = preferencesNotSavedText();
    notify();
    // Falls back to the first source left, unless another one became active in the meantime.
    if (activeRemoved && !m_activeId && !m_sources.isEmpty())
        co_await selectSource(m_sources.first().id, false);
}

// Drops favourites, resume positions, history entries and owner records of one source, going by
// the owner recorded for each id.
void AppController::forgetOwned(const QString& sourceId)
{
    // Collected first, because the second loop removes entries from the very list walked here.
    QStringList owned;
    for (const auto& id : m_ownerOrder) {
        if (m_owners.value(id) == sourceId)
            owned.append(id);
    }
    for (const auto& id : owned) {
        if (m_favoriteSet.remove(id))
            m_favorites.removeOne(id);
        if (m_resume.remove(id))
            m_resumeOrder.removeOne(id);
        m_recent.removeAll(id);
        m_owners.remove(id);
        m_ownerOrder.removeOne(id);
    }
    m_knownItems.removeSource(sourceId);
    // Must come after the known items of the source are gone: an episode link is dropped exactly
    // when its episode is no longer known. Erasing returns the next position, so the iterator
    // advances only in the other branch.
    for (auto it = m_episodeSeries.begin(); it != m_episodeSeries.end();) {
        if (!m_knownItems.contains(it.key()))
            it = m_episodeSeries.erase(it);
        else
            ++it;
    }
}

QCoro::Task<void> AppController::removeSourceStep(QString sourceId, bool* activeRemoved, bool* preferencesSaved)
{
    const auto removed = findSource(sourceId);
    if (!removed)
        co_return;
    QList<SourceConfig> next;
    for (const auto& source : m_sources) {
        if (source.id != sourceId)
            next.append(source);
    }
    // If this write throws, nothing below has run and the source stays fully usable. Everything
    // after it treats the removal as final.
    co_await writeSources(next);
    m_sources = next;

    // Running loads are keyed by fingerprint, not by id, so it is computed from the copy taken
    // before the list was replaced.
    m_inFlightLoads.remove(catalogSourceFingerprint(*removed));
    m_cachedCatalogs.remove(sourceId);
    m_catalogRefreshAttempts.remove(sourceId);
    m_catalogUpdatedAt.remove(sourceId);
    m_catalogSummaries.remove(sourceId);
    m_epgUpdates.remove(sourceId);
    m_service->clearEpgCache(sourceId);
    if (m_guides)
        m_guides->forget(sourceId);
    m_library.removeSource(sourceId);
    forgetOwned(sourceId);

    // A load may have started while this step waited, so the generation is raised again. The
    // catalog, the memoised lists and the library are then emptied together, so that no screen
    // list still shows items of the removed source.
    if (m_activeId == sourceId) {
        ++m_loadGeneration;
        m_activeId.reset();
        m_catalog.reset();
        for (auto& memo : m_memo)
            memo.clear();
        m_library.rebuild(nullptr, std::nullopt);
        m_loading = false;
        *activeRemoved = true;
    }
    m_error.reset();

    // The stored list no longer names the source: its cache file goes whatever happens next.
    auto cache = m_cache;
    // Handles its own failure, so a file that cannot be deleted does not turn a completed removal
    // into an error.
    auto removeFile = [cache, sourceId]() -> QCoro::Task<void> {
        try {
            co_await cache->remove(sourceId);
        } catch (const std::exception& e) {
            // A stale file is never read: its source no longer exists.
            qCWarning(lcCache).noquote() << "cache file of a removed source not deleted:" << redactedWhat(e);
        }
    };
    try {
        // A failed write is passed back through the flag. Thrown from here, it would reach the
        // handler in removeSource that reports the source as not removed.
        co_await writePreferences();
    } catch (const std::exception& e) {
        qCWarning(lcStore).noquote() << "preferences not saved after removing a source:" << redactedWhat(e);
        *preferencesSaved = false;
    }
    // File removals share the queue of the cache writes, so the two do not run into each other.
    co_await m_cacheFileQueue.run(m_lifetime.token(), removeFile);
}

void AppController::removeOrphanedCacheFiles()
{
    // Queued with the cache writes, and the list read when it runs: a file written for a source
    // added meanwhile is never taken for an orphan.
    auto run = [this]() -> QCoro::Task<void> {
        QStringList keep;
        for (const auto& source : m_sources)
            keep.append(source.id);
        // From here on the work goes through this copy and no longer through the controller.
        auto cache = m_cache;
        try {
            co_await cache->removeAllExcept(keep);
        } catch (const std::exception& e) {
            qCWarning(lcCache).noquote() << "orphaned cache files not deleted:" << redactedWhat(e);
        }
    };
    // Detached: not started (and `this` not touched) once the controller is gone.
    m_cacheFileQueue.run(m_lifetime.token(), run);
}

// Adds the demo through addSource like any other source, with the playlist text carried inside the
// configuration. If it is already listed, the file is not read again.
QCoro::Task<void> AppController::loadDemo()
{
    if (findSource(kDemoId)) {
        co_await selectSource(kDemoId, false);
        co_return;
    }
    QFile asset(QDir(m_assetsFolder).filePath(QStringLiteral("demo/playlist.m3u")));
    if (!asset.open(QIODevice::ReadOnly))
        throw SourceException(text(QStringLiteral("Örnek liste okunamadı."), QStringLiteral("The demo playlist could not be read.")));
    SourceConfig demo;
    demo.id = kDemoId;
    // The name is fixed in the language in use now; it is stored with the source and does not
    // follow a later language change.
    demo.name = text(QStringLiteral("Örnek videolar"), QStringLiteral("Demo videos"));
    demo.kind = SourceKind::demo;
    demo.fileContent = QString::fromUtf8(asset.readAll());
    co_await addSource(demo);
}

// Demo items take their text from a bundled file in the current language. Other items, and demo
// items the file does not list, use their own description.
std::optional<QString> AppController::itemDescription(const MediaItem& item) const
{
    if (item.sourceId == kDemoId) {
        // The table is created before the file is read, so a failed read leaves it empty and is
        // not tried again on the next call.
        if (!m_demoDetails) {
            // Read once; a missing or broken file only costs the descriptions.
            m_demoDetails.emplace();
            QFile file(QDir(m_assetsFolder).filePath(QStringLiteral("demo/details.json")));
            const auto parsed =
                file.open(QIODevice::ReadOnly) ? parseJson(QByteArrayView(file.readAll())) : std::nullopt;
            if (parsed && parsed->isObject()) {
                // Entries without text in both languages are skipped. Each pair is stored Turkish
                // first, the order in which text() takes its arguments.
                for (const auto& [address, texts] : parsed->object()) {
                    const JsonValue* tr = texts.find(u"tr");
                    const JsonValue* en = texts.find(u"en");
                    if (tr && en && tr->isString() && en->isString())
                        m_demoDetails->insert(address, {tr->toString(), en->toString()});
                }
            } else {
                qCWarning(lcSources) << "demo details not read from" << file.fileName();
            }
        }
        // Looked up by stream address; an item without one searches for the empty string.
        const auto found = m_demoDetails->constFind(item.streamUrl.value_or(QString()));
        if (found != m_demoDetails->cend())
            return text(found->first, found->second);
    }
    const auto& own = item.extras->description;
    // A description of nothing but spaces counts as missing; otherwise it is returned as stored,
    // outer spaces included.
    if (!own || own->trimmed().isEmpty())
        return std::nullopt;
    return *own;
}

} // namespace lumora
