#pragma once

// The guides kept across starts: one encrypted file per source in AppData/guide-cache-v1, named
// SHA-256(source id).guide. The file is the catalog cache's envelope (AES-256-GCM under the same
// key) around the source id, the fetch time and the guide index's byte form, so titles never
// reach the disk in the clear and a file moved to another source's name is not read.

#include "core/guide_index.h"
#include "storage/catalog_cache.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace lumora {

class GuideCacheFiles
{
public:
    // Files larger than this are not read (a 512 MiB guide indexes well below it).
    static constexpr qint64 kMaxFileBytes = qint64(1) << 30;

    // `root` defaults to the application data folder + "/guide-cache-v1".
    explicit GuideCacheFiles(std::shared_ptr<CatalogCacheKeyProvider> keys, QString root = {});
    virtual ~GuideCacheFiles() = default;

    // Never fails: a missing, foreign, damaged or unopenable file is none (logged).
    virtual QCoro::Task<std::optional<SourceGuide>> read(QString sourceId);
    // Completes when the file is in place; throws CatalogCacheException on failure.
    virtual QCoro::Task<void> write(QString sourceId, SourceGuide guide);
    // Deletes the source's file if there is one; a missing file is no failure.
    virtual QCoro::Task<void> remove(QString sourceId);

    QString filePath(const QString& sourceId) const;
    static QString defaultRoot();

    // The plain bytes of a file and their reading back (for tests; blocking).
    static QByteArray encode(const QString& sourceId, const SourceGuide& guide);
    static std::optional<SourceGuide> decode(QByteArrayView plain, const QString& sourceId);

private:
    std::shared_ptr<CatalogCacheKeyProvider> m_keys;
    QString m_root;
};

} // namespace lumora
