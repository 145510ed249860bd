#pragma once

// The on-disk catalog cache: one encrypted, gzip-compressed JSON file per source, valid only for
// the exact source configuration it was downloaded with (the source fingerprint).
//
// Files hold stream addresses that carry account credentials, so the gzip stream is sealed with
// AES-256-GCM under a key supplied by a CatalogCacheKeyProvider (the secure store in the
// application). A file that cannot be opened with the current key is treated like any unreadable
// cache file: as absent.

#include "core/catalog_types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace lumora {

// A catalog together with its origin: the source fingerprint at download time and the UTC
// download time.
struct CachedCatalog
{
    QString fingerprint;
    CatalogPtr catalog;
    Millis updatedAt = 0;
};

// 64 lower-case hex digits: SHA-256 of the compact JSON {"id","kind","url","username","password",
// "fileContent"|null,"epgUrl"|null}. Remembered for recently seen configurations, so repeated
// calls with the same value (a large playlist text included) do not hash again. Thread-safe.
QString catalogSourceFingerprint(const SourceConfig& config);

// Write failures carry an English message; the controller ignores them.
class CatalogCacheException : public std::runtime_error
{
public:
    explicit CatalogCacheException(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Supplies the 32-byte key that seals cache files. Called on the UI thread.
class CatalogCacheKeyProvider
{
public:
    virtual ~CatalogCacheKeyProvider() = default;
    // The key, or none when it is not available now (locked keyring, …).
    virtual QCoro::Task<std::optional<QByteArray>> catalogCacheKey() = 0;
};

// A key held in memory (tests, tools, or a key the caller already fetched).
class StaticCatalogCacheKeyProvider final : public CatalogCacheKeyProvider
{
public:
    explicit StaticCatalogCacheKeyProvider(std::optional<QByteArray> key) : m_key(std::move(key)) {}
    QCoro::Task<std::optional<QByteArray>> catalogCacheKey() override;

private:
    std::optional<QByteArray> m_key;
};

// The contract the controller uses.
class CatalogCache
{
public:
    virtual ~CatalogCache() = default;
    // Never fails: every problem (missing, unreadable, foreign, tampered, over a limit) is none.
    virtual QCoro::Task<std::optional<CachedCatalog>> read(SourceConfig config) = 0;
    // Completes when the file is in place; throws CatalogCacheException on failure.
    virtual QCoro::Task<void> write(SourceConfig config, CatalogPtr catalog, Millis updatedAt) = 0;
    // Deletes the source's file if it exists; throws CatalogCacheException on failure.
    virtual QCoro::Task<void> remove(QString sourceId) = 0;
    // Deletes every cache file (and leftover temporary) that belongs to none of `sourceIds`;
    // throws CatalogCacheException when one could not be deleted.
    virtual QCoro::Task<void> removeAllExcept(QStringList sourceIds) = 0;
};

class FileCatalogCache final : public CatalogCache
{
public:
    // `root` defaults to the application data folder + "/catalog-cache-v1".
    explicit FileCatalogCache(std::shared_ptr<CatalogCacheKeyProvider> keys, QString root = {});

    QCoro::Task<std::optional<CachedCatalog>> read(SourceConfig config) override;
    QCoro::Task<void> write(SourceConfig config, CatalogPtr catalog, Millis updatedAt) override;
    QCoro::Task<void> remove(QString sourceId) override;
    QCoro::Task<void> removeAllExcept(QStringList sourceIds) override;

    const QString& root() const { return m_root; }
    // root + "/" + hex SHA-256 of the UTF-8 source id + ".json.gz"
    QString filePath(const QString& sourceId) const;

    static QString defaultRoot();

private:
    std::shared_ptr<CatalogCacheKeyProvider> m_keys;
    QString m_root;
};

} // namespace lumora
