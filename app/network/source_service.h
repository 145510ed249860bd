#pragma once

// SourceService: the one entry point for loading anything from a source — catalogs, episodes and
// programme guides. Dispatches on the source kind, owns the shared HTTP client and the Xtream
// client, and keeps a small guide cache (8 guides, 15 minutes) so that the guides of several
// channels of one XMLTV source cost one download.
//
// All calls arrive on one thread (the UI thread). Guides of 1,048,576 UTF-16 code units or more
// are parsed on a worker. A per-source generation keeps downloads that started before
// clearEpgCache from filling the cache afterwards. The service must outlive its operations.

#include "core/async.h"
#include "core/catalog_types.h"
#include "core/epg_guide.h"
#include "core/guide_index.h"
#include "network/http_fetch.h"
#include "network/xtream_client.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace lumora {

struct GuideCacheEntry
{
    QString sourceId;
    std::shared_ptr<const QList<EpgProgram>> programs;
    Millis fetchedAt = 0;
    qsizetype cutAt = 0; // the guide's programme limit when that limit cut it
    // Set instead of `programs` for an XMLTV guide read under a limit above 20 MiB: it was read
    // streaming into an index, which answers a channel without a scan.
    std::shared_ptr<const GuideIndex> index;
};

class SourceService
{
public:
    using Clock = std::function<Millis()>;

    static constexpr int kGuideCacheSize = 8;
    static constexpr Millis kGuideLifetime = 900'000; // 15 minutes

    // Without a client the service creates and owns one.
    explicit SourceService(QNetworkAccessManager* client = nullptr, Clock clock = nowMillis);
    ~SourceService();
    SourceService(const SourceService&) = delete;
    SourceService& operator=(const SourceService&) = delete;

    QCoro::Task<CatalogPtr> load(SourceConfig source);
    // Xtream episodes; an empty list for every other kind.
    QCoro::Task<QList<MediaItemPtr>> episodes(SourceConfig source, MediaItemPtr series);
    // The guide of one channel: the Xtream short guide, or the channel's programmes of the XMLTV
    // guide at `epgUrl` (else the source's own). Served from the cache while it is fresh.
    // `cutAt` tells that the programme limit cut the whole guide, so the channel's part may
    // lack programmes.
    QCoro::Task<EpgGuide> guide(SourceConfig source, MediaItemPtr channel,
                                         std::optional<QString> epgUrl = std::nullopt);
    // The address of a source's whole guide: its own, the playlist header's, or for Xtream the
    // provider's XMLTV export with the account's credentials.
    static std::optional<QString> wholeGuideAddress(const SourceConfig& source, const Catalog& catalog);
    // The source's whole guide as an index, fetched under the guide limit and read streaming on a
    // worker. An Xtream source without an address of its own falls back, when the export cannot
    // be had, to the short guides of its first `maxShortGuides` live channels (all when
    // negative), indexed by item id. Throws SourceException (no address, or nothing usable).
    QCoro::Task<SourceGuide> loadWholeGuide(SourceConfig source, CatalogPtr catalog, qsizetype maxShortGuides = -1);
    // Clears the source's cached guides and downloads its guide again.
    QCoro::Task<void> refreshEpg(SourceConfig source, CatalogPtr catalog);
    void clearEpgCache(const QString& sourceId);
    std::optional<Millis> epgUpdatedAt(const QString& sourceId) const;
    // Largest XMLTV guide downloaded, in bytes (inflated when gzip-compressed). At the 20 MiB of
    // the whole-document reading guides are read as described; above it they are read streaming
    // into an index (no programme limit). Applies to downloads started afterwards.
    void setGuideLimit(qint64 bytes) { m_guideLimit = bytes; }
    qint64 guideLimit() const { return m_guideLimit; }

    // Lower-case hex SHA-256 of the compact JSON [id, url, username, password, what]; the
    // credentials appear only inside the digest.
    static QString guideKey(const SourceConfig& source, const QString& what);

    QNetworkAccessManager& client() { return *m_client; }
    XtreamClient& xtream() { return m_xtream; }
    // The cached keys, oldest inserted first (for tests and diagnostics).
    QStringList guideCacheKeys() const;

private:
    // An XMLTV guide as a cache entry (programmes or index; source and time left to storeGuide).
    QCoro::Task<GuideCacheEntry> downloadGuide(QString address);
    // The guide's bytes under the guide limit, with a deadline that grows with it.
    QCoro::Task<FetchedBytes> fetchGuideBytes(QString address);
    void storeGuide(const QString& key, const QString& sourceId, quint64 generation, GuideCacheEntry entry);
    quint64 generationOf(const QString& sourceId);

    std::unique_ptr<QNetworkAccessManager> m_ownedClient;
    QNetworkAccessManager* m_client;
    Clock m_clock;
    XtreamClient m_xtream;
    std::vector<std::pair<QString, GuideCacheEntry>> m_guideCache; // insertion order
    QHash<QString, quint64> m_guideGenerations;
    QHash<QString, Millis> m_guideUpdatedAt;
    qint64 m_guideLimit = EpgParser::kMaxSize;
    Lifetime m_lifetime;
};

namespace source_messages {
QString noFileContent();
QString noLiveChannel();
QString noGuideAddress();
} // namespace source_messages

} // namespace lumora
