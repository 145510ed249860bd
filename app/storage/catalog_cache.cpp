/*
 * Maps each source to one file and splits the work between the calling thread and a worker. A read
 * or write derives the file path and the configuration's fingerprint, awaits the key, and then
 * runs the file functions through QtConcurrent on captured copies. The stored fingerprint has to
 * match the current one, so a changed password or address turns the old file into a miss.
 * Fingerprints come from one mutex-guarded memo shared by the whole process.
 */
#include "catalog_cache.h"

#include "catalog_cache_format.h"

#include "core/log_categories.h"
#include "core/redact.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <unistd.h>
#include <mutex>

namespace lumora {

namespace {

QString hexSha256(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The name is left out, so renaming a source keeps its saved catalog. Member order and spelling
// are part of the hash: changing either makes every existing file a miss.
QString computeFingerprint(const SourceConfig& c)
{
    JsonWriter w;
    w.beginObject();
    w.member(u"id", c.id);
    w.member(u"kind", sourceKindName(c.kind));
    w.member(u"url", c.url);
    w.member(u"username", c.username);
    w.member(u"password", c.password);
    w.member(u"fileContent", c.fileContent);
    w.member(u"epgUrl", c.epgUrl);
    w.endObject();
    return hexSha256(w.data());
}

// Same text without comparing a large playlist byte by byte when both share one buffer.
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // Absent and empty texts differ here because they also differ in the hashed JSON, as null and
    // "".
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    if (a->size() == b->size() && a->constData() == b->constData())
        return true;
    return *a == *b;
}

// Has to compare every field that computeFingerprint hashes. A field missing here would let the
// memo return the fingerprint of an older configuration.
bool sameFingerprintFields(const SourceConfig& a, const SourceConfig& b)
{
    return a.id == b.id && a.kind == b.kind && a.url == b.url && a.username == b.username
        && a.password == b.password && a.epgUrl == b.epgUrl && sameText(a.fileContent, b.fileContent);
}

// Fingerprints of recently seen configurations. An entry whose playlist text nobody else holds
// any more is dropped, so the memo never keeps a removed source's text alive.
class FingerprintMemo
{
public:
    QString get(const SourceConfig& config)
    {
        {
            std::lock_guard lock(m_mutex);
            prune();
            for (const Entry& e : m_entries) {
                if (sameFingerprintFields(e.config, config))
                    return e.fingerprint;
            }
        }
        // Hashed without the lock, so a large playlist does not block other threads. Two threads
        // may hash the same configuration at once and both add it; the entries are equal, so this
        // costs only a slot.
        QString fingerprint = computeFingerprint(config);
        SourceConfig key = config;
        key.name.clear(); // not part of the fingerprint
        std::lock_guard lock(m_mutex);
        m_entries.push_front({std::move(key), fingerprint});
        // Entries leave in order of insertion, since a hit does not move its entry forward: the
        // 17th insertion drops the oldest.
        if (m_entries.size() > kCapacity)
            m_entries.pop_back();
        return fingerprint;
    }

private:
    struct Entry
    {
        SourceConfig config;
        QString fingerprint;
    };
    static constexpr size_t kCapacity = 16;

    void prune()
    {
        // The key copy shares the playlist's buffer with its source, so a detached text means the
        // memo is the last holder. Entries without playlist text hold no large buffer and stay
        // until capacity pushes them out.
        std::erase_if(m_entries, [](const Entry& e) {
            return e.config.fileContent && !e.config.fileContent->isEmpty() && e.config.fileContent->isDetached();
        });
    }

    std::mutex m_mutex;
    std::deque<Entry> m_entries;
};

FingerprintMemo& fingerprintMemo()
{
    static FingerprintMemo memo;
    return memo;
}

QString workerFailureMessage()
{
    return QStringLiteral("The saved catalog could not be written.");
}

} // namespace

QString catalogSourceFingerprint(const SourceConfig& config)
{
    return fingerprintMemo().get(config);
}

QCoro::Task<std::optional<QByteArray>> StaticCatalogCacheKeyProvider::catalogCacheKey()
{
    // QCoro 0.8 moves from a non-const lvalue in co_return: hand it a copy.
    co_return std::optional<QByteArray>(m_key);
}

FileCatalogCache::FileCatalogCache(std::shared_ptr<CatalogCacheKeyProvider> keys, QString root)
    : m_keys(std::move(keys)), m_root(root.isEmpty() ? defaultRoot() : std::move(root))
{
}

QString FileCatalogCache::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/catalog-cache-v1");
}

// Hashing gives any id, even one with slashes, a valid name of fixed length: 64 digits plus
// ".json.gz" make 72 characters.
QString FileCatalogCache::filePath(const QString& sourceId) const
{
    return m_root + QLatin1Char('/') + hexSha256(sourceId.toUtf8()) + QStringLiteral(".json.gz");
}

// Nothing below touches `this` after the first wait: the cache may be gone by then.

QCoro::Task<std::optional<CachedCatalog>> FileCatalogCache::read(SourceConfig config)
{
    // Path and fingerprint are taken before the key is awaited, while the members can still be
    // used.
    const QString path = filePath(config.id);
    const QString fingerprint = catalogSourceFingerprint(config);
    const std::shared_ptr<CatalogCacheKeyProvider> keys = m_keys;
    if (!keys || !QFileInfo(path).isFile())
        co_return std::nullopt; // no key request (and no keyring prompt) without a file
    std::optional<QByteArray> key;
    try {
        key = co_await keys->catalogCacheKey();
    } catch (const std::exception& e) {
        // Without the key the file is as good as absent: the catalog is downloaded instead.
        qCWarning(lcCache).noquote() << "cache key not read:" << redactedWhat(e);
        co_return std::nullopt;
    }
    // A key of the wrong length is handled like a missing one, so the file is not even opened.
    if (!key || key->size() != kCatalogCacheKeyBytes)
        co_return std::nullopt;
    auto work = [path, sourceId = config.id, fingerprint, key = *key] {
        return readCatalogCacheFile(path, sourceId, fingerprint, key);
    };
    co_return co_await QtConcurrent::run(work);
}

QCoro::Task<void> FileCatalogCache::write(SourceConfig config, CatalogPtr catalog, Millis updatedAt)
{
    const QString path = filePath(config.id);
    const QString fingerprint = catalogSourceFingerprint(config);
    const std::shared_ptr<CatalogCacheKeyProvider> keys = m_keys;
    if (!catalog)
        throw CatalogCacheException(workerFailureMessage());
    std::optional<QByteArray> key;
    if (keys)
        key = co_await keys->catalogCacheKey();
    if (!key || key->size() != kCatalogCacheKeyBytes)
        throw CatalogCacheException(QStringLiteral("The saved catalog could not be protected."));
    // The catalog is immutable and shared read-only with the worker.
    auto work = [path, catalog, fingerprint, updatedAt, key = *key]() -> QString {
        try {
            writeCatalogCacheFile(path, *catalog, fingerprint, updatedAt, key);
            return {};
        } catch (const CatalogCacheException& e) {
            return e.message();
        } catch (const std::exception& e) {
            qCWarning(lcCache).noquote() << "catalog cache write failed:" << redactedWhat(e);
            return workerFailureMessage();
        }
    };
    const QString error = co_await QtConcurrent::run(work);
    if (!error.isEmpty())
        throw CatalogCacheException(error);
}

QCoro::Task<void> FileCatalogCache::remove(QString sourceId)
{
    // The initialiser runs on the calling thread, so filePath is finished before the worker
    // starts.
    auto work = [path = filePath(sourceId)]() -> QString {
        try {
            removeCatalogCacheFile(path);
            return {};
        } catch (const CatalogCacheException& e) {
            return e.message();
        }
    };
    const QString error = co_await QtConcurrent::run(work);
    if (!error.isEmpty())
        throw CatalogCacheException(error);
}

QCoro::Task<void> FileCatalogCache::removeAllExcept(QStringList sourceIds)
{
    // File names cannot be turned back into ids, so the ids to keep are hashed and compared with
    // the names. An empty list therefore deletes every cache file.
    QSet<QString> keep;
    for (const QString& id : sourceIds)
        keep.insert(hexSha256(id.toUtf8()));
    auto work = [root = m_root, keep]() -> QString {
        // Only names this cache writes; anything else in the folder is not ours to delete.
        static const QRegularExpression ours(
            QRegularExpression::anchoredPattern(QStringLiteral("([0-9a-f]{64})\\.json\\.gz(\\.tmp)?")));
        QString failure;
        const QDir dir(root);
        // A folder that does not exist lists no names, so the call succeeds with nothing to do.
        const QStringList names = dir.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            // The captured group is the hash alone, so a kept source keeps its ".json.gz.tmp" file
            // too, which may belong to a write in progress.
            const auto match = ours.match(name);
            if (!match.hasMatch() || keep.contains(match.captured(1)))
                continue;
            // One failed deletion does not stop the loop, and the last failure is the one
            // reported. A file that has already vanished counts as deleted.
            if (::unlink(QFile::encodeName(dir.filePath(name)).constData()) != 0 && errno != ENOENT)
                failure = QStringLiteral("cannot delete %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        }
        return failure;
    };
    const QString error = co_await QtConcurrent::run(work);
    if (!error.isEmpty())
        throw CatalogCacheException(error);
}

} // namespace lumora
