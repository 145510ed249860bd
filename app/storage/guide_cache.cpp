/*
 * Turns a source's guide into a flat byte record, seals it under the catalog cache's key and reads
 * it back. Writing goes through encode, sealCatalogCacheBytes and writeFileDurably; reading runs
 * the other way through readWholeFile, openCatalogCacheBytes and decode. Both fetch the key first,
 * then hand the blocking disk and cipher work to a QtConcurrent worker that holds its own copies.
 * A read that fails yields none, while the write and remove workers return an error text, empty
 * for success, which the coroutine throws as CatalogCacheException.
 */
#include "storage/guide_cache.h"

#include "catalog_cache_format.h"

#include "core/durable_file.h"
#include "core/log_categories.h"
#include "core/redact.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cstring>

namespace lumora {

namespace {

constexpr char kMagic[4] = {'L', 'M', 'S', 'G'};
// Length of the part before the source id: 4 magic bytes, 1 flag byte, 8 for the fetch time and 4
// for the id length, 17 in all. encode and decode both depend on this order, so a new field has to
// go into both and be counted here.
constexpr qsizetype kFixedBytes = sizeof(kMagic) + 1 + sizeof(qint64) + sizeof(quint32);

QString writeFailure()
{
    return QStringLiteral("The saved guide could not be written.");
}

} // namespace

GuideCacheFiles::GuideCacheFiles(std::shared_ptr<CatalogCacheKeyProvider> keys, QString root)
    : m_keys(std::move(keys)), m_root(root.isEmpty() ? defaultRoot() : std::move(root))
{
}

QString GuideCacheFiles::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/guide-cache-v1");
}

QString GuideCacheFiles::filePath(const QString& sourceId) const
{
    // Hashing gives a fixed name of 64 hex digits, so an id with slashes or other characters unfit
    // for a file name still maps to a valid path.
    const QByteArray digest = QCryptographicHash::hash(sourceId.toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_root + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".guide");
}

QByteArray GuideCacheFiles::encode(const QString& sourceId, const SourceGuide& guide)
{
    const QByteArray id = sourceId.toUtf8();
    // A guide without an index is stored as a default-constructed one, so a guide that decode
    // returns has a non-null index.
    const QByteArray index = guide.index ? guide.index->toBytes() : GuideIndex().toBytes();
    QByteArray out;
    out.reserve(kFixedBytes + id.size() + index.size());
    out.append(kMagic, sizeof(kMagic));
    out.append(char(guide.byItemId ? 1 : 0));
    // The integers are copied in the machine's own byte order, and decode copies them back the
    // same way.
    const qint64 fetchedAt = guide.fetchedAt;
    out.append(reinterpret_cast<const char*>(&fetchedAt), sizeof(fetchedAt));
    const quint32 idSize = quint32(id.size());
    out.append(reinterpret_cast<const char*>(&idSize), sizeof(idSize));
    out.append(id);
    out.append(index);
    return out;
}

std::optional<SourceGuide> GuideCacheFiles::decode(QByteArrayView plain, const QString& sourceId)
{
    if (plain.size() < kFixedBytes || std::memcmp(plain.data(), kMagic, sizeof(kMagic)) != 0)
        return std::nullopt;
    const char flag = plain[sizeof(kMagic)];
    if (flag != 0 && flag != 1)
        return std::nullopt;
    qint64 fetchedAt = 0;
    std::memcpy(&fetchedAt, plain.data() + sizeof(kMagic) + 1, sizeof(fetchedAt));
    quint32 idSize = 0;
    std::memcpy(&idSize, plain.data() + sizeof(kMagic) + 1 + sizeof(fetchedAt), sizeof(idSize));
    // The size check above keeps this subtraction from going negative. With 20 plain bytes, 3 are
    // left after the fixed part, so an id length of 4 is refused before the slices below could run
    // past the end.
    if (idSize > quint64(plain.size() - kFixedBytes))
        return std::nullopt;
    const QByteArrayView id = plain.sliced(kFixedBytes, idSize);
    if (QByteArray(id.data(), id.size()) != sourceId.toUtf8())
        return std::nullopt; // another source's file under this name
    std::optional<GuideIndex> index = GuideIndex::fromBytes(plain.sliced(kFixedBytes + idSize));
    if (!index)
        return std::nullopt;
    SourceGuide guide;
    guide.index = std::make_shared<const GuideIndex>(std::move(*index));
    guide.byItemId = flag == 1;
    guide.fetchedAt = fetchedAt;
    return guide;
}

// Nothing below touches `this` after the first wait.

QCoro::Task<std::optional<SourceGuide>> GuideCacheFiles::read(QString sourceId)
{
    const QString path = filePath(sourceId);
    const std::shared_ptr<CatalogCacheKeyProvider> keys = m_keys;
    // Looking for the file before asking for the key means that a source with no saved guide never
    // reaches the key provider.
    if (!keys || !QFileInfo(path).isFile())
        co_return std::nullopt;
    std::optional<QByteArray> key;
    try {
        key = co_await keys->catalogCacheKey();
    } catch (const std::exception& e) {
        qCWarning(lcCache).noquote() << "guide cache key not read:" << redactedWhat(e);
        co_return std::nullopt;
    }
    if (!key || key->size() != kCatalogCacheKeyBytes)
        co_return std::nullopt;
    auto work = [path, sourceId, key = *key]() -> std::optional<SourceGuide> {
        try {
            if (QFileInfo(path).size() > kMaxFileBytes) {
                qCWarning(lcCache) << "saved guide not read: larger than the limit";
                return std::nullopt;
            }
            QString error;
            std::optional<QByteArray> file = readWholeFile(path, &error);
            if (!file) {
                if (!error.isEmpty())
                    qCWarning(lcCache).noquote() << "saved guide not read:" << redactText(error);
                return std::nullopt;
            }
            // Decrypts in place, so from here on `*file` holds the plain bytes that decode
            // expects.
            if (!openCatalogCacheBytes(*file, key)) {
                qCWarning(lcCache) << "saved guide not read: it does not open with the cache key";
                return std::nullopt;
            }
            auto guide = decode(*file, sourceId);
            if (!guide)
                qCWarning(lcCache) << "saved guide not read: its contents are damaged";
            return guide;
        } catch (const std::exception& e) {
            qCWarning(lcCache).noquote() << "saved guide not read:" << redactedWhat(e);
            return std::nullopt;
        }
    };
    co_return co_await QtConcurrent::run(work);
}

QCoro::Task<void> GuideCacheFiles::write(QString sourceId, SourceGuide guide)
{
    const QString path = filePath(sourceId);
    const QString root = m_root;
    const std::shared_ptr<CatalogCacheKeyProvider> keys = m_keys;
    std::optional<QByteArray> key;
    if (keys)
        key = co_await keys->catalogCacheKey();
    // A missing provider, a missing key and a key of the wrong length all end here, before the
    // folder or file is touched.
    if (!key || key->size() != kCatalogCacheKeyBytes)
        throw CatalogCacheException(QStringLiteral("The saved guide could not be protected."));
    // The index is immutable and shared read-only with the worker.
    auto work = [path, root, sourceId, guide, key = *key]() -> QString {
        try {
            QString error;
            if (!makePrivateDirectory(root, &error))
                return error;
            // Encoding and sealing finish in memory first, so a cipher failure leaves an already
            // saved guide as it was.
            const std::optional<QByteArray> sealed = sealCatalogCacheBytes(encode(sourceId, guide), key);
            if (!sealed)
                return writeFailure();
            if (!writeFileDurably(path, *sealed, &error))
                return error;
            return {};
        } catch (const std::exception& e) {
            qCWarning(lcCache).noquote() << "guide cache write failed:" << redactedWhat(e);
            return writeFailure();
        }
    };
    const QString error = co_await QtConcurrent::run(work);
    if (!error.isEmpty())
        throw CatalogCacheException(error);
}

QCoro::Task<void> GuideCacheFiles::remove(QString sourceId)
{
    auto work = [path = filePath(sourceId)]() -> QString {
        // The temporary file goes too, as an interrupted write may have left one behind. The first
        // removal that fails ends the loop with its error text.
        for (const QString& name : {path, durableTemporaryPath(path)}) {
            QFile file(name);
            if (file.exists() && !file.remove())
                return file.errorString();
        }
        return {};
    };
    const QString error = co_await QtConcurrent::run(work);
    if (!error.isEmpty())
        throw CatalogCacheException(error);
}

} // namespace lumora
