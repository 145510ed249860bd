#pragma once

// AppController: the one object that owns the configured sources, the catalog of the active
// source, the settings, the language, the banner text and the library state (favourites,
// history, resume positions, guide stamps, category preferences), and answers every list query
// of the screens.
//
// Single-threaded (UI thread). Operations interleave at their waits; every operation that
// outlives a wait re-checks `loadGeneration` and the active source afterwards. Source list
// changes, sources writes, preferences writes and cache-file work each run on their own serial
// queue. Observers connect to `changed()`, emitted once per operation step.
//
// Operations may outlive the controller: every wait is guarded by its Lifetime, so an operation
// that resumes after the controller is gone ends there (OwnerGone) without touching it.

#include "core/async.h"
#include "controller/guide_store.h"
#include "controller/known_items.h"
#include "core/app_settings.h"
#include "core/bilingual.h"
#include "core/catalog_types.h"
#include "core/category_library.h"
#include "core/epg_parser.h"
#include "network/source_service.h"
#include "storage/app_store.h"
#include "storage/catalog_cache.h"
#include "storage/guide_cache.h"
#include "storage/preferences_document.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace lumora {

// The result of loading a source.
struct LoadedCatalog
{
    CachedCatalog entry;
    bool downloaded = false;    // this load downloaded the catalog
    bool refreshFailed = false; // a saved catalog is shown because the download failed or was tried today
};

// What the controller is built from, by the composition root (app/app_main.cpp) or a test.
struct AppControllerDeps
{
    std::shared_ptr<AppStore> store;          // required
    std::shared_ptr<CatalogCache> cache;      // required (app: fileCatalogCacheFor(store))
    // The saved guides, sealed with the catalog cache's key. Without it no guide store is kept
    // (tests of other parts leave it out, so the shown source's guide is not fetched for them).
    std::shared_ptr<GuideCacheFiles> guides;
    QNetworkAccessManager* network = nullptr; // default: the source service's own
    std::function<Millis()> clock;            // default: the system clock
    QString assetsFolder;                     // folder holding "demo/playlist.m3u"
};

class AppController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMemoKeysPerKind = 8;
    static constexpr qsizetype kMaxRecent = 1000;
    static constexpr int kYieldEvery = 1000;

    explicit AppController(AppControllerDeps deps = {}, QObject* parent = nullptr);
    ~AppController() override;

    // --- start-up and loading -------------------------------------------------------------------
    QCoro::Task<void> initialize();
    QCoro::Task<void> selectSource(QString sourceId, bool force = false);
    QCoro::Task<void> refresh();
    QCoro::Task<void> refreshIfDue();

    // --- source list ----------------------------------------------------------------------------
    QCoro::Task<void> addSource(SourceConfig config);
    QCoro::Task<void> removeSource(QString sourceId);
    QCoro::Task<void> loadDemo();

    // --- settings and language ------------------------------------------------------------------
    void setLanguage(const QString& code);
    QCoro::Task<void> updateSettings(AppSettings settings);
    void setAccessFilter(CategoryLibrary::AccessFilter filter);
    void clearError();

    // --- state ----------------------------------------------------------------------------------
    const AppSettings& settings() const { return m_settings; }
    int settingsRevision() const { return m_settingsRevision; }
    const QString& language() const { return m_language; }
    QList<SourceConfig> sources() const { return m_sources; }
    std::optional<SourceConfig> activeSource() const;
    const std::optional<QString>& activeId() const { return m_activeId; }
    const CatalogPtr& catalog() const { return m_catalog; }
    bool loading() const { return m_loading; }
    // The banner: the last failure, else a start-up notice about the preferences (until cleared).
    std::optional<QString> error() const { return m_error ? m_error : m_preferencesNotice; }
    // True when the preferences document could not be read at start; it is then never written.
    bool preferencesUnread() const { return m_preferencesUnread; }
    bool ready() const { return m_ready; }
    bool initialized() const { return m_initialized; }
    bool dailyCatalogReuseMigration() const { return m_dailyCatalogReuseMigration; }
    quint64 loadGeneration() const { return m_loadGeneration; }
    std::optional<QDateTime> lastCatalogUpdate() const;
    // The item's description as the detail view shows it: the demo's own texts (with their
    // credits) in the current language, otherwise what the source sent; none when blank.
    std::optional<QString> itemDescription(const MediaItem& item) const;
    // What the source's last adopted catalog held and when it came; none before its first load.
    std::optional<CatalogSummary> catalogSummary(const QString& sourceId) const;
    // True when no load, queue task or start-up is pending (tests and benchmarks wait for it).
    bool idle() const;

    // --- library state --------------------------------------------------------------------------
    ItemList visibleItemsFor(MediaKind kind, const std::optional<QString>& countryCode, bool recentOnly,
                             const std::optional<QString>& categoryId = std::nullopt, const QString& query = {},
                             std::optional<CatalogSort> sort = std::nullopt);
    ItemList sortItems(const ItemList& items, CatalogSort sort) const;
    QList<MediaItemPtr> recentlyWatchedFor(MediaKind kind) const;
    bool isItemVisible(const MediaItem& item) const;
    std::optional<CategoryView> categoryFor(const MediaItem& item) const;
    QList<CategoryView> categoriesFor(MediaKind kind, bool includeHidden = false) const;
    QList<CountryView> countriesFor(MediaKind kind, bool includeHidden = false) const;
    const QStringList& favorites() const { return m_favorites; }
    bool isFavorite(const MediaItem& item) const;
    void toggleFavorite(const MediaItemPtr& item);
    QCoro::Task<void> saveResume(MediaItemPtr item, double position, double duration, bool clearPreviousIfShort = false);
    qint64 resumeFor(const MediaItem& item) const;
    QCoro::Task<void> clearWatchHistory();
    const QStringList& recent() const { return m_recent; }
    QCoro::Task<QList<MediaItemPtr>> episodes(MediaItemPtr series);
    // The channel's programmes, and whether a limit cut the guide they come from.
    QCoro::Task<EpgGuide> guide(MediaItemPtr channel);
    QCoro::Task<void> refreshEpg();
    std::optional<QDateTime> lastEpgUpdate() const;
    // The shown source's whole guide for now and next; null when the controller keeps none.
    GuideStore* guideStore() const { return m_guides.get(); }

    QCoro::Task<void> updateCategory(CategoryRef ref, CategoryOverride override);
    QCoro::Task<void> reorderCategories(QStringList ids, MediaKind kind, QString sourceId);
    QCoro::Task<void> setCountryHidden(QString countryCode, bool hidden, MediaKind kind, QString sourceId);
    QCoro::Task<void> reorderCountries(QStringList keys, MediaKind kind, QString sourceId);
    QCoro::Task<void> resetCategoryPreferences(MediaKind kind, QString sourceId);

    // For tests and tools.
    CategoryLibrary& categoryLibrary() { return m_library; }
    SourceService& sourceService() { return *m_service; }
    int memoSize(MediaKind kind) const { return int(m_memo[size_t(kind)].size()); }
    MediaItemPtr knownItem(const QString& id) const { return m_knownItems.value(id); }
    bool catalogDue(const CachedCatalog& cached) const;

Q_SIGNALS:
    void changed();

private:
    // The settings' guide size limit, handed to the source service.
    void applyGuideLimit();
    struct MemoKey
    {
        std::optional<QString> countryCode;
        std::optional<QString> categoryId;
        QString query;
        CatalogSort sort;
        bool recentOnly;
        quint64 revision;
        bool operator==(const MemoKey&) const = default;
    };
    using Memo = std::vector<std::pair<MemoKey, ItemList>>; // oldest first

    void notify() { Q_EMIT changed(); }
    QString text(const QString& turkish, const QString& english) const { return t(m_language, turkish, english); }
    Millis now() const { return m_clock(); }
    std::optional<SourceConfig> findSource(const QString& id) const;
    bool sourceExistsWith(const QString& id, const QString& fingerprint) const;
    std::vector<SourceIdentity> identities() const;

    // loading
    QCoro::Task<void> runInitialize(SharedResult<Unit> done);
    QCoro::Task<void> initializeOnce();
    QCoro::Task<std::optional<CachedCatalog>> readCachedCatalog(SourceConfig config);
    QCoro::Task<LoadedCatalog> loadSource(SourceConfig config, bool force);
    void forgetDownload(const QString& fingerprint, const SharedResult<LoadedCatalog>& download);
    QCoro::Task<LoadedCatalog> downloadCatalog(SourceConfig config, std::optional<CachedCatalog> cached,
                                               bool recordAttempt);
    QCoro::Task<void> adoptCatalog(SourceConfig config, LoadedCatalog loaded, bool showOnScreen = true);
    bool summarise(const QString& sourceId, const CachedCatalog& entry);
    QCoro::Task<void> writeCacheFile(SourceConfig config, CachedCatalog entry);
    void setCatalog(CatalogPtr catalog);
    bool isCurrent(quint64 gen, const QString& sourceId) const
    {
        return gen == m_loadGeneration && m_activeId == sourceId;
    }

    // persistence
    PreferencesDocument preferencesSnapshot() const;
    QCoro::Task<void> writePreferences(bool duringStartup = false);
    void savePreferencesInBackground();
    QCoro::Task<void> writeSources(QList<SourceConfig> sources);
    QString preferencesNotSavedText() const;
    QString preferencesUnreadText() const;

    // source list
    QCoro::Task<void> addSourceStep(SourceConfig config, quint64 gen, LoadedCatalog loaded, bool* alreadyListed);
    QCoro::Task<void> removeSourceStep(QString sourceId, bool* activeRemoved, bool* preferencesSaved);
    void removeOrphanedCacheFiles();
    QCoro::Task<void> changeCategories(QString sourceId, std::function<void()> change);
    void forgetOwned(const QString& sourceId);
    void touchRecent(const QString& key);
    void setOwner(const QString& itemId, const QString& sourceId);

    // collaborators
    std::shared_ptr<AppStore> m_store;
    std::shared_ptr<CatalogCache> m_cache;
    std::unique_ptr<SourceService> m_service;
    std::unique_ptr<GuideStore> m_guides; // uses m_service: freed before it
    std::function<Millis()> m_clock;
    QString m_assetsFolder;
    mutable std::optional<QHash<QString, std::pair<QString, QString>>> m_demoDetails; // address -> (tr, en)

    // state
    AppSettings m_settings;
    int m_settingsRevision = 0;
    QString m_language = QStringLiteral("tr");
    QList<SourceConfig> m_sources;
    std::optional<QString> m_activeId;
    CatalogPtr m_catalog;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<QString> m_preferencesNotice;
    bool m_preferencesUnread = false;
    bool m_ready = false;
    bool m_initialized = false;
    bool m_dailyCatalogReuseMigration = false;
    quint64 m_loadGeneration = 0;
    QHash<QString, CachedCatalog> m_cachedCatalogs;
    QHash<QString, SharedResult<LoadedCatalog>> m_inFlightLoads; // by fingerprint
    QHash<QString, RefreshStamp> m_catalogRefreshAttempts;
    QHash<QString, CatalogSummary> m_catalogSummaries;
    QSet<QString> m_refreshedSinceStart;
    QHash<QString, Millis> m_catalogUpdatedAt;
    QHash<QString, Millis> m_epgUpdates;
    std::array<Memo, 4> m_memo;
    CategoryLibrary m_library;
    QStringList m_favorites;
    QSet<QString> m_favoriteSet;
    QStringList m_resumeOrder;
    QHash<QString, qint64> m_resume;
    QStringList m_ownerOrder;
    QHash<QString, QString> m_owners;
    QStringList m_recent;
    KnownItems m_knownItems;
    QHash<QString, QString> m_episodeSeries; // episode id -> series id
    std::optional<SharedResult<Unit>> m_initializing;
    int m_pendingSelections = 0;

    SerialQueue m_cacheFileQueue;
    SerialQueue m_sourcesWriteQueue;
    SerialQueue m_sourceMutationQueue;
    SerialQueue m_preferencesWriteQueue;
    Lifetime m_lifetime; // closed first in the destructor
};

} // namespace lumora
