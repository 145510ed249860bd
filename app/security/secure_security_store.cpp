/*
 * Converts the security document between text and UTF-8 bytes under one fixed key, returning
 * nullopt when no value is stored.
 */
#include "security/secure_security_store.h"

namespace lumora {

QCoro::Task<std::optional<QString>> SecureSecurityStore::read()
{
    // This copy keeps the store alive if the object dies mid-await.
    std::shared_ptr<SecureStore> store = m_store;
    const std::optional<QByteArray> value = co_await store->read(QString::fromUtf16(kSecurityDocumentKey));
    if (!value)
        co_return std::nullopt;
    co_return QString::fromUtf8(*value);
}

QCoro::Task<void> SecureSecurityStore::write(QString text)
{
    std::shared_ptr<SecureStore> store = m_store;
    co_await store->write(QString::fromUtf16(kSecurityDocumentKey), text.toUtf8());
}

} // namespace lumora
