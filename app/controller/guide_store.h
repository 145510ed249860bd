#pragma once

// GuideStore: the whole guide of the source on screen, for what is on now and next. Filled from
// the source's guide address (or the Xtream export, falling back to short guides) through the
// source service, read into an index on a worker, and kept across starts in an encrypted file
// (storage/guide_cache.h). It follows the catalog: a downloaded catalog brings a fresh guide, a
// saved catalog its saved guide (fetched again when that is missing or older than the catalog).
// A guide that cannot be fetched or read keeps the last good one; the reason is logged.
//
// UI thread only. Nothing here blocks: files and parsing run on workers, and a guide arriving
// for a source no longer on screen is saved but not shown. Only the shown source's index is held.

#include "core/async.h"
#include "core/catalog_types.h"
#include "core/guide_index.h"
#include "storage/guide_cache.h"

#include <QObject>
#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace lumora {

class SourceService;

class GuideStore : public QObject
{
    Q_OBJECT

public:
    // Short guides asked one by one when an Xtream provider serves no export: the first ones of
    // the list, so that a large catalog does not send thousands of requests at each refresh.
    static constexpr qsizetype kMaxShortGuides = 300;

    struct Airing
    {
        QString title;
        Millis start = 0;
        Millis stop = 0;
        // How far into it `at` is, 0–1.
        double progressAt(Millis at) const
        {
            return stop > start ? std::clamp(double(at - start) / double(stop - start), 0.0, 1.0) : 0.0;
        }
    };
    struct NowNext
    {
        std::optional<Airing> now;
        std::optional<Airing> next;
    };

    GuideStore(SourceService& service, std::shared_ptr<GuideCacheFiles> files, std::function<Millis()> clock,
               QObject* parent = nullptr);
    ~GuideStore() override;

    // The source whose guide is held (none before the first source is shown).
    const std::optional<QString>& sourceId() const { return m_sourceId; }
    const SourceGuide& guide() const { return m_guide; }
    // Grows whenever the held guide changes.
    int revision() const { return m_revision; }
    Millis now() const { return m_clock(); }

    // The item's programmes at `at` in the held guide (an item of another source has none).
    NowNext nowNext(const MediaItem& item, Millis at) const;

    // The source now on screen.
    QCoro::Task<void> show(SourceConfig source, CatalogPtr catalog, bool catalogDownloaded, Millis catalogUpdatedAt);
    // Fetches the source's guide again and saves it. False when it could not be had: the last
    // good guide stays and the reason is logged.
    QCoro::Task<bool> refresh(SourceConfig source, CatalogPtr catalog);
    // A removed source: its guide leaves memory and disk.
    QCoro::Task<void> forget(QString sourceId);

    // No read, fetch or write pending (tests wait for it).
    bool idle() const { return m_pending == 0 && m_fileQueue.idle(); }

Q_SIGNALS:
    void changed();

private:
    void hold(const QString& sourceId, SourceGuide guide);

    SourceService& m_service;
    std::shared_ptr<GuideCacheFiles> m_files;
    std::function<Millis()> m_clock;
    std::optional<QString> m_sourceId;
    SourceGuide m_guide;
    int m_revision = 0;
    quint64 m_showGeneration = 0;
    int m_pending = 0;
    QSet<QString> m_forgotten; // removed sources: a fetch still running for one saves nothing
    SerialQueue m_fileQueue; // file writes and removals in the order asked
    Lifetime m_lifetime; // closed first in the destructor
};

} // namespace lumora
