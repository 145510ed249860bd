#include "secure_cache_key.h"

#include "core/log_categories.h"
#include "core/redact.h"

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
    // co_return moves from an lvalue in this QCoro version: hand out copies of the member.
    if (m_key)
        co_return std::optional<QByteArray>(m_key);
    // Concurrent first calls share one lookup, so they cannot create two different keys. The
    // store may answer after the provider is gone: then every waiter ends with OwnerGone and
    // nothing of the provider is touched.
    if (!m_lookup) {
        m_lookup = SharedResult<QByteArray>();
        settleInto(loadOrCreate(m_store), *m_lookup);
    }
    const SharedResult<QByteArray> lookup = *m_lookup;
    std::optional<QByteArray> loaded;
    try {
        loaded = co_await guardedBy(m_lifetime.token(), lookup);
    } catch (const OwnerGone&) {
        throw;
    } catch (const StorageError& e) {
        qCWarning(lcCache).noquote() << "catalog cache key not available:" << redactedWhat(e);
    } catch (...) {
        if (m_lookup && m_lookup->sameAs(lookup))
            m_lookup.reset();
        throw;
    }
    // A failed lookup is asked again by the next call.
    if (m_lookup && m_lookup->sameAs(lookup))
        m_lookup.reset();
    if (loaded && !m_key)
        m_key = std::move(loaded);
    co_return std::optional<QByteArray>(m_key);
}

std::shared_ptr<CatalogCache> fileCatalogCacheFor(std::shared_ptr<SecureStore> secure)
{
    return std::make_shared<FileCatalogCache>(std::make_shared<SecureStoreCacheKeyProvider>(std::move(secure)));
}

} // namespace lumora
