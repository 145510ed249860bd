/*
 * Adapts the secure store to the security store's interface: both methods use one fixed entry,
 * convert between text and UTF-8 bytes, and rethrow StorageError as SecurityStoreError with its
 * message. Other exceptions pass through unchanged.
 */
#include "secure_security_store.h"

namespace lumora {

QCoro::Task<std::optional<QString>> SecureStoreSecurityStore::read()
{
    std::optional<QByteArray> stored;
    try {
        stored = co_await m_store->read(QString::fromUtf16(kSecurityDocumentKey));
    } catch (const StorageError& error) {
        throw SecurityStoreError(error.what());
    }
    if (!stored)
        co_return std::nullopt;
    co_return QString::fromUtf8(*stored);
}

QCoro::Task<void> SecureStoreSecurityStore::write(QString text)
{
    try {
        co_await m_store->write(QString::fromUtf16(kSecurityDocumentKey), text.toUtf8());
    } catch (const StorageError& error) {
        throw SecurityStoreError(error.what());
    }
}

} // namespace lumora
