#pragma once

// The secure key-value store: small values (the sources document with its passwords, the
// security document, the cache key) kept encrypted at rest and bound to the user.
//
// KeyringSecureStore keeps only a random 256-bit key in the OS keyring (QtKeychain: Secret
// Service on Linux, Credential Manager on Windows); each value is sealed with AES-256-GCM into
// its own file under the app data folder, written whole. Keyring secrets are slow and capped,
// so they never hold the values themselves.
//
// `read` completes with the value or none when the entry does not exist. Any other problem
// (locked or unreachable keyring, I/O error) fails with StorageError: "absent" never hides a
// failure, and there is no fallback to plain files.

#include "core/async.h"
#include "storage/storage_error.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lumora {

class SecureStore
{
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
    // Completes once the whole value is stored; on failure the previous value stays.
    virtual QCoro::Task<void> write(QString key, QByteArray value) = 0;
    // Deleting an absent entry succeeds.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// Keys are names such as "iptv.sources.v1": 1 to 128 of A-Z a-z 0-9 . _ - and not "." or "..".
bool isValidSecureStoreKey(const QString& key);

class KeyringSecureStore final : public QObject, public SecureStore
{
    Q_OBJECT

public:
    // `folder` holds the sealed values (0700); `service` and `keyName` name the keyring entry
    // that holds the value key.
    explicit KeyringSecureStore(QString folder = defaultFolder(), QString service = defaultService(),
                                QString keyName = QStringLiteral("value-key.v1"), QObject* parent = nullptr);
    ~KeyringSecureStore() override;

    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<void> write(QString key, QByteArray value) override;
    QCoro::Task<void> remove(QString key) override;

    const QString& folder() const { return m_folder; }
    QString filePath(const QString& key) const;

    // AppDataLocation + "/secure-store".
    static QString defaultFolder();
    static QString defaultService();

private:
    QCoro::Task<QByteArray> valueKey();

    QString m_folder;
    QString m_service;
    QString m_keyName;
    QThreadPool m_io; // one thread: file work runs in call order
    std::optional<QByteArray> m_key;
    std::optional<SharedResult<QByteArray>> m_keyLoad; // the keyring round trip under way
    Lifetime m_lifetime; // a key lookup the keyring answers after the store is gone touches nothing
};

// In memory, for tests and tools. Every call completes in a later event-loop turn, as a real
// store's would; failures can be switched on.
class MemorySecureStore final : public SecureStore
{
public:
    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<void> write(QString key, QByteArray value) override;
    QCoro::Task<void> remove(QString key) override;

    QHash<QString, QByteArray>& values() { return m_values; }
    void setFailReads(bool fail) { m_failReads = fail; }
    void setFailWrites(bool fail) { m_failWrites = fail; }
    int writeCount() const { return m_writes; }

private:
    QHash<QString, QByteArray> m_values;
    bool m_failReads = false;
    bool m_failWrites = false;
    int m_writes = 0;
};

// AES-256-GCM sealing of one value, bound to its entry name (a file moved to another name does
// not open). Exposed for tests.
QByteArray sealValue(const QByteArray& key32, const QString& entry, const QByteArray& plain);
std::optional<QByteArray> openSealedValue(const QByteArray& key32, const QString& entry, const QByteArray& sealed);

} // namespace lumora
