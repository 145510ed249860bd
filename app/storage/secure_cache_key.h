#pragma once

// The catalog cache's encryption key, kept in the secure store: created at random on first use
// and reused afterwards, so cache files stay readable across starts and are useless without
// the user's keyring.

#include "core/async.h"
#include "storage/catalog_cache.h"
#include "storage/secure_store.h"

#include <QObject>

#include <memory>

namespace lumora {

class SecureStoreCacheKeyProvider final : public QObject, public CatalogCacheKeyProvider
{
    Q_OBJECT

public:
    static constexpr char16_t kEntry[] = u"catalog-cache-key.v1";

    explicit SecureStoreCacheKeyProvider(std::shared_ptr<SecureStore> store, QObject* parent = nullptr);

    // None when the secure store cannot be reached now; the cache then reads nothing and
    // writes nothing, and the next call tries again.
    QCoro::Task<std::optional<QByteArray>> catalogCacheKey() override;

private:
    std::shared_ptr<SecureStore> m_store;
    std::optional<QByteArray> m_key;
    std::optional<SharedResult<QByteArray>> m_lookup; // the lookup running now, shared by its callers
    Lifetime m_lifetime; // a lookup the store answers after the provider is gone touches nothing
};

// The application's catalog cache: encrypted files in AppData, keyed from `secure`. Built by the
// composition root beside the store.
std::shared_ptr<CatalogCache> fileCatalogCacheFor(std::shared_ptr<SecureStore> secure);

} // namespace lumora
