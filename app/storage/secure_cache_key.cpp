#include "secure_cache_key.h"

#include <qcoro/qcorosignal.h>

#include <openssl/rand.h>

namespace lumora {

namespace {
constexpr int kKeyLength = 32;
}

SecureStoreCacheKeyProvider::SecureStoreCacheKeyProvider(std::shared_ptr<SecureStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store))
{
}

QCoro::Task<std::optional<QByteArray>> SecureStoreCacheKeyProvider::catalogCacheKey()
{
    // One lookup at a time, so two first calls cannot create two different keys.
    while (m_busy)
        co_await qCoro(this, &SecureStoreCacheKeyProvider::lookupFinished);
    // co_return moves from an lvalue in this QCoro version: hand out copies of the member.
    if (m_key)
        co_return std::optional<QByteArray>(m_key);
    m_busy = true;
    try {
        m_key = co_await loadOrCreate();
    } catch (const StorageError&) {
    }
    m_busy = false;
    Q_EMIT lookupFinished();
    co_return std::optional<QByteArray>(m_key);
}

QCoro::Task<QByteArray> SecureStoreCacheKeyProvider::loadOrCreate()
{
    const QString entry = QString::fromUtf16(kEntry);
    const std::optional<QByteArray> stored = co_await m_store->read(entry);
    if (stored && stored->size() == kKeyLength)
        co_return *stored;
    // Absent or damaged: a new key only costs the cache files, which are rebuilt on download.
    QByteArray key(kKeyLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyLength) != 1)
        throw StorageError(StorageError::Kind::unavailable, QStringLiteral("No secure random bytes available."));
    co_await m_store->write(entry, key);
    co_return key;
}

std::shared_ptr<CatalogCache> fileCatalogCacheFor(std::shared_ptr<SecureStore> secure)
{
    return std::make_shared<FileCatalogCache>(std::make_shared<SecureStoreCacheKeyProvider>(std::move(secure)));
}

} // namespace lumora
