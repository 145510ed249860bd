#include "secure_cache_key.h"

#include "core/log_categories.h"
#include "core/redact.h"

#include <qcoro/qcorosignal.h>

#include <openssl/rand.h>

namespace lumora {

namespace {

constexpr int kKeyLength = 32;


// The cache key from the secure store, made and stored there when absent or damaged (a new key
// only costs the cache files, which are rebuilt on download). Free of the provider: the store may
// answer after the provider is gone.
QCoro::Task<QByteArray> loadOrCreate(std::shared_ptr<SecureStore> store)
{
    const QString entry = QString::fromUtf16(SecureStoreCacheKeyProvider::kEntry);
    const std::optional<QByteArray> stored = co_await store->read(entry);
    if (stored && stored->size() == kKeyLength)
        co_return *stored;
    QByteArray key(kKeyLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyLength) != 1)
        throw StorageError(StorageError::Kind::unavailable, QStringLiteral("No secure random bytes available."));
    co_await store->write(entry, key);
    co_return key;
}

} // namespace

SecureStoreCacheKeyProvider::SecureStoreCacheKeyProvider(std::shared_ptr<SecureStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store))
{
}

QCoro::Task<std::optional<QByteArray>> SecureStoreCacheKeyProvider::catalogCacheKey()
{
    const Lifetime::Token alive = m_lifetime.token();
    // One lookup at a time, so two first calls cannot create two different keys.
    while (m_busy) {
        co_await qCoro(this, &SecureStoreCacheKeyProvider::lookupFinished);
        alive.check();
    }
    // co_return moves from an lvalue in this QCoro version: hand out copies of the member.
    if (m_key)
        co_return std::optional<QByteArray>(m_key);
    m_busy = true;
    std::optional<QByteArray> loaded;
    try {
        loaded = co_await loadOrCreate(m_store);
    } catch (const StorageError& e) {
        qCWarning(lcCache).noquote() << "catalog cache key not available:" << redactedWhat(e);
    }
    alive.check();
    if (loaded)
        m_key = std::move(loaded);
    m_busy = false;
    Q_EMIT lookupFinished();
    co_return std::optional<QByteArray>(m_key);
}

std::shared_ptr<CatalogCache> fileCatalogCacheFor(std::shared_ptr<SecureStore> secure)
{
    return std::make_shared<FileCatalogCache>(std::make_shared<SecureStoreCacheKeyProvider>(std::move(secure)));
}

} // namespace lumora
