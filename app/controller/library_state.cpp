// The library half of AppController: list queries with their memo, favourites, watch history,
// resume positions, episodes, guides and category preference changes.

#include "controller/app_controller.h"

#include "core/category_item_list.h"
#include "core/log_categories.h"
#include "core/redact.h"

#include <algorithm>
#include <cmath>

namespace lumora {

// Answers from a small memo kept per kind, ordered from least to most recently used. On a miss the
// library filters, the recent-only cut is applied if asked for, and the result is sorted, stored
// and returned.
ItemList AppController::visibleItemsFor(MediaKind kind, const std::optional<QString>& countryCode, bool recentOnly,
                                        const std::optional<QString>& categoryId, const QString& query,
                                        std::optional<CatalogSort> sort)
{
    // Without an explicit order the kind's own setting decides; a kind that is neither live nor
    // movie takes the series order.
    const CatalogSort order = sort ? *sort
                              : kind == MediaKind::live  ? m_settings.liveSort
                              : kind == MediaKind::movie ? m_settings.movieSort
                                                         : m_settings.seriesSort;
    // Keyed by the query as typed: queries that fold alike find the same items in another order.
    const SearchNeedle needle(trimmed(query));
    // The key holds the resolved order, so an explicit aToZ and a setting of aToZ share one entry.
    // With the revisions in the key, entries from before a category or settings change no longer
    // match and drop out as newer ones arrive.
    const MemoKey key{countryCode, categoryId, needle.exact(), order, recentOnly,
                      m_library.revision() + quint64(m_settingsRevision)};
    Memo& memo = m_memo[size_t(kind)];
    // A hit moves to the back, which keeps the front entry the least recently used one. The loop
    // returns at once, because the erase has invalidated its iterator.
    for (auto it = memo.begin(); it != memo.end(); ++it) {
        if (it->first == key) {
            auto entry = std::move(*it);
            memo.erase(it);
            memo.push_back(std::move(entry));
            return memo.back().second;
        }
    }

    ItemList items = m_library.visibleItemsFor(kind, categoryId, countryCode, query);
    if (recentOnly) {
        const bool allowed = (kind == MediaKind::movie && m_settings.showRecentMovies) ||
                             (kind == MediaKind::series && m_settings.showRecentSeries) || kind == MediaKind::live;
        // This early answer is not stored in the memo.
        if (!allowed)
            return {};
        // Sorting by newest first decides which items belong to the recent list; how they are
        // displayed is settled further down. With a limit of 50 and 30 matching items all 30 stay,
        // and a negative limit counts as 0.
        const ItemList newest = sortItems(items, CatalogSort::newest);
        const qsizetype count = std::min<qsizetype>(newest.size(), std::max(0, m_settings.recentLimit));
        // Inside this block the name means a vector of pool indexes, not the sort order of the
        // outer scope. The shortened list points into the same pool, so no items are copied.
        auto order = std::make_shared<std::vector<ItemList::Index>>();
        order->reserve(size_t(count));
        for (qsizetype i = 0; i < count; ++i)
            order->push_back(newest.poolIndex(i));
        items = ItemList(newest.pool(), std::move(order));
    }
    // The outer sort order applies again here: the newest items chosen above are shown in the
    // order the user picked.
    ItemList result = m_library.exactMatchesFirst(sortItems(items, order), needle);
    // The new entry goes in first and the oldest is dropped afterwards, so the memo is back within
    // its limit when the method returns.
    memo.emplace_back(key, result);
    if (memo.size() > size_t(kMemoKeysPerKind))
        memo.erase(memo.begin());
    return result;
}

ItemList AppController::sortItems(const ItemList& items, CatalogSort sort) const
{
    return m_library.sortItems(items, sort);
}

// Walks the history from the latest entry and stops once enough items have passed. The limit
// counts accepted items, not history entries, so entries of another kind or source take up no
// room. Ids whose item is not known yet are skipped but stay in the history.
QList<MediaItemPtr> AppController::recentlyWatchedFor(MediaKind kind) const
{
    QList<MediaItemPtr> result;
    const qsizetype limit = std::max(0, m_settings.recentLimit);
    for (const auto& id : m_recent) {
        if (result.size() >= limit)
            break;
        const MediaItemPtr item = m_knownItems.value(id);
        if (!item || item->kind != kind || item->sourceId != m_activeId || !isItemVisible(*item))
            continue;
        result.append(item);
    }
    return result;
}

// An item whose source is no longer listed is hidden before the library is asked.
bool AppController::isItemVisible(const MediaItem& item) const
{
    if (!findSource(item.sourceId))
        return false;
    return m_library.isItemVisible(item);
}

std::optional<CategoryView> AppController::categoryFor(const MediaItem& item) const
{
    return m_library.categoryFor(item);
}

QList<CategoryView> AppController::categoriesFor(MediaKind kind, bool includeHidden) const
{
    return m_library.categoriesFor(kind, includeHidden);
}

QList<CountryView> AppController::countriesFor(MediaKind kind, bool includeHidden) const
{
    return m_library.countriesFor(kind, includeHidden);
}

// --- favourites, history, resume ----------------------------------------------------------------

void AppController::setOwner(const QString& itemId, const QString& sourceId)
{
    // The order list gets an id just once, on first sight; a later call changes the owner but
    // keeps the place. forgetOwned walks this list, so an id stored without an owner would survive
    // the removal of its source.
    if (!m_owners.contains(itemId))
        m_ownerOrder.append(itemId);
    m_owners.insert(itemId, sourceId);
}

bool AppController::isFavorite(const MediaItem& item) const
{
    return m_favoriteSet.contains(item.id);
}

// The set answers membership quickly and the list keeps the order in which favourites were added,
// so both must change together. Episodes cannot become favourites.
void AppController::toggleFavorite(const MediaItemPtr& item)
{
    if (!item || item->kind == MediaKind::episode)
        return;
    // The removal itself tells whether the item was a favourite, so one call both tests and clears
    // it.
    if (m_favoriteSet.remove(item->id)) {
        m_favorites.removeOne(item->id);
    } else {
        m_favoriteSet.insert(item->id);
        m_favorites.append(item->id);
    }
    setOwner(item->id, item->sourceId);
    // Keeps the item findable by id even when it is not in the catalog on screen.
    m_knownItems.insert(item);
    notify();
    savePreferencesInBackground();
}

// Moves a key to the front. Removing it first keeps the history free of duplicates, and the cut at
// the end drops the oldest entries.
void AppController::touchRecent(const QString& key)
{
    m_recent.removeAll(key);
    m_recent.prepend(key);
    if (m_recent.size() > kMaxRecent)
        m_recent.resize(kMaxRecent);
}

// Records that an item was watched and, except for live channels, where to resume it. The history
// entry and the resume position can use different ids: an episode appears in the history as its
// series but keeps a position of its own.
QCoro::Task<void> AppController::saveResume(MediaItemPtr item, double position, double duration,
                                            bool clearPreviousIfShort)
{
    if (!item)
        co_return;
    setOwner(item->id, item->sourceId);
    m_knownItems.insert(item);
    QString recentKey = item->id;
    // An episode whose series has not been recorded by episodes() goes into the history under its
    // own id.
    if (item->kind == MediaKind::episode) {
        if (m_episodeSeries.contains(item->id))
            recentKey = m_episodeSeries.value(item->id);
    }
    // The series id needs an owner too, or removing the source would leave it in the history.
    setOwner(recentKey, item->sourceId);
    // Clears an entry the episode may have left under its own id before its series was known.
    m_recent.removeAll(item->id);
    touchRecent(recentKey);

    if (item->kind != MediaKind::live) {
        // Whole seconds, truncated; NaN and infinities count as unknown.
        const auto whole = [](double value) -> std::optional<qint64> {
            if (!std::isfinite(value))
                return std::nullopt;
            // Converting a double outside the range of qint64 is undefined, so the value is
            // clamped well inside it first.
            return qint64(std::clamp(std::trunc(value), -9.0e15, 9.0e15));
        };
        const auto dur = whole(duration);
        const auto pos = whole(position);
        // The map and its order list change together; the order list is touched only if a position
        // was stored.
        const auto forget = [this](const QString& id) {
            if (m_resume.remove(id))
                m_resumeOrder.removeOne(id);
        };
        if (pos) {
            // From 95 percent on, the item counts as finished and starts over next time. With a
            // duration of 6000 seconds the mark is 5700: position 5800 is forgotten, 5000 is
            // stored. With an unknown or zero duration nothing counts as finished.
            if (dur && *dur > 0 && double(*pos) >= 0.95 * double(*dur)) {
                forget(item->id);
            } else if (*pos >= 5) {
                if (!m_resume.contains(item->id))
                    m_resumeOrder.append(item->id);
                // Positions below 5 seconds are not stored. At 3 seconds an earlier position stays
                // unless the caller asked to clear it. The clearing test uses the raw value, so
                // -0.4, which truncates to 0, clears nothing.
                m_resume.insert(item->id, *pos);
            } else if (clearPreviousIfShort && position >= 0) {
                forget(item->id);
            }
        }
    }
    try {
        co_await writePreferences();
    } catch (const std::exception&) {
        notify(); // nothing dropped: the caller gets the failure
        throw;
    }
    notify();
}

// A result of 0 means start from the beginning, whether the item is live or simply has no stored
// position.
qint64 AppController::resumeFor(const MediaItem& item) const
{
    if (item.kind == MediaKind::live)
        return 0;
    return m_resume.value(item.id, 0);
}

// Favourites, owners and known items stay; only the history and the resume positions go. Memory is
// cleared before the write, so a failed write leaves the lists empty on screen while the caller
// gets the exception.
QCoro::Task<void> AppController::clearWatchHistory()
{
    m_recent.clear();
    m_resume.clear();
    m_resumeOrder.clear();
    try {
        co_await writePreferences();
    } catch (const std::exception&) {
        notify(); // nothing dropped: the caller gets the failure
        throw;
    }
    notify();
}

// --- episodes and guides ------------------------------------------------------------------------

QCoro::Task<QList<MediaItemPtr>> AppController::episodes(MediaItemPtr series)
{
    // A null series ends in the same error as a series whose source is gone.
    const auto source = series ? findSource(series->sourceId) : std::nullopt;
    if (!source)
        throw SourceException(text(QStringLiteral("Kaynak bulunamadı."), QStringLiteral("Source not found.")));
    // Taken before the download, because the source can be changed or removed while this coroutine
    // waits. If it no longer matches, the caller still gets the episodes but nothing is remembered
    // for them.
    const QString fp = catalogSourceFingerprint(*source);
    QList<MediaItemPtr> list = co_await guardedBy(m_lifetime.token(), m_service->episodes(*source, series));
    if (sourceExistsWith(source->id, fp)) {
        for (const auto& episode : list) {
            m_knownItems.insert(episode);
            // This link lets saveResume file a watched episode under its series.
            m_episodeSeries.insert(episode->id, series->id);
        }
    }
    co_return list;
}

QCoro::Task<EpgGuide> AppController::guide(MediaItemPtr channel)
{
    const auto source = channel ? findSource(channel->sourceId) : std::nullopt;
    if (!source)
        co_return {};
    // The source's own guide address wins. The catalog's address is used only when this source is
    // active, since the catalog on screen belongs to no other.
    std::optional<QString> address = source->epgUrl;
    if (!address && m_activeId == source->id && m_catalog)
        address = m_catalog->epgUrl;
    EpgGuide result = co_await guardedBy(m_lifetime.token(), m_service->guide(*source, channel, address));
    // The source may have been removed during the wait; recording a stamp then would bring back an
    // entry that the removal has cleared. An unchanged stamp causes neither a save nor a
    // notification.
    if (findSource(source->id)) {
        const auto stamp = m_service->epgUpdatedAt(source->id);
        if (stamp && (!m_epgUpdates.contains(source->id) || m_epgUpdates.value(source->id) != *stamp)) {
            m_epgUpdates.insert(source->id, *stamp);
            savePreferencesInBackground();
            notify();
        }
    }
    co_return result;
}

// Fetches the guide of the active source again and records when that happened. Failures become an
// error text for the screen and are not thrown to the caller.
QCoro::Task<void> AppController::refreshEpg()
{
    const auto source = activeSource();
    if (!source)
        co_return;
    // Remembered before the wait: if another load starts meanwhile, this refresh may no longer set
    // the error or the update time.
    const quint64 gen = m_loadGeneration;
    const QString id = source->id;
    bool refreshed = false;
    // The whole guide behind now and next is fetched again beside the dialog's (not waited for;
    // its failure keeps the last good one).
    if (m_guides)
        m_guides->refresh(*source, m_catalog);
    try {
        co_await guardedBy(m_lifetime.token(), m_service->refreshEpg(*source, m_catalog));
        refreshed = true;
    } catch (const SourceException& failure) {
        qCWarning(lcSources).noquote() << "guide not refreshed:" << redactedWhat(failure);
        if (gen == m_loadGeneration) {
            m_error = failure.messageFor(m_language);
            notify();
        }
    } catch (const std::exception& e) {
        qCWarning(lcSources).noquote() << "guide not refreshed:" << redactedWhat(e);
        if (gen == m_loadGeneration) {
            m_error = text(QStringLiteral("Yayın akışı yenilenemedi."), QStringLiteral("The guide could not be refreshed."));
            notify();
        }
    }
    if (!refreshed || gen != m_loadGeneration || m_activeId != id)
        co_return;
    // The current time stands in when the service has no time of its own for this guide.
    m_epgUpdates.insert(id, m_service->epgUpdatedAt(id).value_or(now()));
    m_error.reset();
    try {
        co_await writePreferences();
    } catch (const std::exception& e) {
        qCWarning(lcStore).noquote() << "preferences not saved:" << redactedWhat(e);
        // The guide itself was refreshed; say what failed.
        m_error = preferencesNotSavedText();
    }
    notify();
}

// Empty without an active source or a recorded update; the stored number is milliseconds since the
// epoch.
std::optional<QDateTime> AppController::lastEpgUpdate() const
{
    if (!m_activeId || !m_epgUpdates.contains(*m_activeId))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(m_epgUpdates.value(*m_activeId));
}

// --- category preferences -----------------------------------------------------------------------

QCoro::Task<void> AppController::changeCategories(QString sourceId, std::function<void()> change)
{
    // Shared path of the category edits below. The change is applied and shown before it is
    // written, and a failed write does not undo it: the screen keeps the edit while the caller
    // gets the error. For an unknown source the change does not run at all.
    if (!findSource(sourceId))
        co_return;
    change();
    notify();
    try {
        co_await writePreferences();
    } catch (const std::exception& e) {
        qCWarning(lcStore).noquote() << "category preferences not saved:" << redactedWhat(e);
        const QString message = text(QStringLiteral("Kategori tercihleri kaydedilemedi. Tekrar deneyin."),
                                     QStringLiteral("Category preferences could not be saved. Try again."));
        m_error = message;
        notify();
        throw SourceException(message);
    }
}

// Like its siblings below, packs one library call into a function that holds copies of its
// arguments and leaves the source check, the notification and the write to changeCategories.
QCoro::Task<void> AppController::updateCategory(CategoryRef ref, CategoryOverride override)
{
    auto change = [this, ref, override] { m_library.updateCategory(ref, override); };
    co_await changeCategories(ref.sourceId, change);
}

QCoro::Task<void> AppController::reorderCategories(QStringList ids, MediaKind kind, QString sourceId)
{
    auto change = [this, ids, kind, sourceId] { m_library.reorderCategories(sourceId, kind, ids); };
    co_await changeCategories(sourceId, change);
}

QCoro::Task<void> AppController::setCountryHidden(QString countryCode, bool hidden, MediaKind kind, QString sourceId)
{
    auto change = [this, countryCode, hidden, kind, sourceId] {
        m_library.setCountryHidden(sourceId, kind, countryCode, hidden);
    };
    co_await changeCategories(sourceId, change);
}

QCoro::Task<void> AppController::reorderCountries(QStringList keys, MediaKind kind, QString sourceId)
{
    auto change = [this, keys, kind, sourceId] { m_library.reorderCountries(sourceId, kind, keys); };
    co_await changeCategories(sourceId, change);
}

QCoro::Task<void> AppController::resetCategoryPreferences(MediaKind kind, QString sourceId)
{
    auto change = [this, kind, sourceId] { m_library.reset(sourceId, kind); };
    co_await changeCategories(sourceId, change);
}

} // namespace lumora
