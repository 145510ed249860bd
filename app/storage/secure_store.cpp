/*
 * Seals small values with AES-256-GCM into one file each, under a key that lives in the OS
 * keyring. A read or write first checks the entry name, then obtains the key, from memory or
 * through one shared keyring lookup, and only then queues the file work on a one-thread pool. The
 * worker closures carry copies of what they need, and errors travel back as data for the awaiting
 * coroutine to throw as StorageError. Removal needs no key, so it works without the keyring. An
 * in-memory variant offers the same calls with switchable failures.
 */
#include "secure_store.h"

#include "core/durable_file.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <qt6keychain/keychain.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <unistd.h>

namespace lumora {

namespace {

// A sealed value is laid out as magic (4 bytes), nonce (12), ciphertext as long as the plain
// value, and tag (16). A 5-byte value gives 37 bytes: nonce at 4, ciphertext at 16, tag at 21.
// Changing any of these lengths makes stored files unreadable.
constexpr char kMagic[4] = {'L', 'S', 'V', '1'};
constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;
constexpr int kKeyLength = 32;

// Authenticated with the value but not stored in the file: opening under another entry name yields
// different bytes here, so the tag check fails.
QByteArray associatedData(const QString& entry)
{
    return QByteArrayLiteral("lumora.secure-store:") + entry.toUtf8();
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Waits for a keychain job, also when it finishes inside start().
QCoro::Task<void> runJob(QKeychain::Job& job)
{
    // The flag is connected before start(), because a job that finishes inside it has already
    // emitted its signal, and awaiting that signal afterwards would never resume.
    bool done = false;
    const auto connection = QObject::connect(&job, &QKeychain::Job::finished, &job, [&done] { done = true; });
    job.start();
    if (!done)
        co_await qCoro(&job, &QKeychain::Job::finished);
    QObject::disconnect(connection);
}

// The key of the store's values from the keyring, made and stored there on first use. Free of the
// store itself: the keyring may answer after the store is gone.
QCoro::Task<QByteArray> loadOrCreateKey(QString service, QString keyName)
{
    QKeychain::ReadPasswordJob reader(service);
    // The job lives in this coroutine's frame, so it must not delete itself when finished.
    reader.setAutoDelete(false);
    reader.setInsecureFallback(false);
    reader.setKey(keyName);
    co_await runJob(reader);
    if (reader.error() == QKeychain::NoError) {
        // A 32-byte key is 44 base64 characters. Stray characters abort the decoding instead of
        // being skipped, and a damaged entry is an error rather than a reason to make a new key,
        // which would leave the existing files unopenable.
        const auto decoded = QByteArray::fromBase64Encoding(reader.textData().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != kKeyLength)
            throw StorageError(StorageError::Kind::format, QStringLiteral("The keyring entry of the secure store is damaged."));
        co_return decoded.decoded;
    }
    // Only a missing entry means "no key yet"; a locked or unreachable keyring is a failure.
    if (reader.error() != QKeychain::EntryNotFound) {
        throw StorageError(StorageError::Kind::unavailable,
                           QStringLiteral("The keyring could not be read: %1").arg(reader.errorString()));
    }
    QByteArray key(kKeyLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyLength) != 1)
        throw StorageError(StorageError::Kind::unavailable, QStringLiteral("No secure random bytes available."));
    QKeychain::WritePasswordJob writer(service);
    writer.setAutoDelete(false);
    writer.setInsecureFallback(false);
    writer.setKey(keyName);
    writer.setTextData(QString::fromLatin1(key.toBase64()));
    co_await runJob(writer);
    // The key is handed out only once the keyring has it; values sealed under an unsaved key could
    // not be opened after a restart.
    if (writer.error() != QKeychain::NoError) {
        throw StorageError(StorageError::Kind::unavailable,
                           QStringLiteral("The keyring could not store the key: %1").arg(writer.errorString()));
    }
    co_return key;
}

struct ReadOutcome
{
    enum { value, absent, failed } state = absent;
    QByteArray bytes;
    QString error;
};

} // namespace

// Returns an empty array on failure. That cannot be mistaken for a result, since even an empty
// value seals to 32 bytes.
QByteArray sealValue(const QByteArray& key32, const QString& entry, const QByteArray& plain)
{
    if (key32.size() != kKeyLength)
        return {};
    QByteArray out(sizeof kMagic + kNonceLength + plain.size() + kTagLength, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(bytes, kMagic, sizeof kMagic);
    unsigned char* nonce = bytes + sizeof kMagic;
    // Each seal draws a fresh nonce: GCM loses its protection when a nonce is repeated under the
    // same key.
    if (RAND_bytes(nonce, kNonceLength) != 1)
        return {};
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const QByteArray aad = associatedData(entry);
    int len = 0;
    unsigned char* cipher = nonce + kNonceLength;
    // The steps depend on their order: cipher, nonce length, key with nonce, associated data
    // (marked by the null output pointer), value, final, tag. An empty value skips its update, and
    // the tag then lands right after the nonce, at offset 16.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key32.constData()),
                           nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                          int(aad.size())) != 1 ||
        (!plain.isEmpty() && EVP_EncryptUpdate(ctx.get(), cipher, &len,
                                               reinterpret_cast<const unsigned char*>(plain.constData()),
                                               int(plain.size())) != 1) ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, cipher + plain.size()) != 1)
        return {};
    return out;
}

// Gives none for a wrong key, a wrong name, a foreign format or altered bytes alike, so a caller
// cannot tell these apart.
std::optional<QByteArray> openSealedValue(const QByteArray& key32, const QString& entry, const QByteArray& sealed)
{
    const qsizetype overhead = qsizetype(sizeof kMagic) + kNonceLength + kTagLength;
    // Checked before the pointers below are derived: under 32 bytes there is no room for magic,
    // nonce and tag, while exactly 32 is an empty value. OpenSSL takes lengths as int, hence the
    // upper bound.
    if (key32.size() != kKeyLength || sealed.size() < overhead ||
        std::memcmp(sealed.constData(), kMagic, sizeof kMagic) != 0 || sealed.size() - overhead > INT_MAX)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.constData());
    const unsigned char* nonce = bytes + sizeof kMagic;
    const unsigned char* cipher = nonce + kNonceLength;
    const int cipherLength = int(sealed.size() - overhead);
    QByteArray tag(reinterpret_cast<const char*>(cipher + cipherLength), kTagLength);
    QByteArray plain(cipherLength, Qt::Uninitialized);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const QByteArray aad = associatedData(entry);
    int len = 0;
    int total = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key32.constData()),
                           nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                          int(aad.size())) != 1)
        return std::nullopt;
    // The associated data update left its own length in len, 21 for entry "a". Without the reset,
    // an empty value would count those bytes as plain text.
    len = 0;
    if (cipherLength > 0 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, cipher, cipherLength) != 1)
        return std::nullopt;
    total = len;
    // The tag has to be set before the final step, which compares it. Until that succeeds the
    // decrypted bytes are unverified, so they are not returned.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + total, &len) != 1)
        return std::nullopt;
    plain.truncate(total + len);
    return plain;
}

// The key becomes a file name, so the allowed set leaves out path separators: "iptv.sources.v1"
// passes, "a/b" does not. Only ASCII letters and digits count, unlike QChar's Unicode-wide tests.
bool isValidSecureStoreKey(const QString& key)
{
    if (key.isEmpty() || key.size() > 128 || key == u"." || key == u"..")
        return false;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                        u == u'.' || u == u'_' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

// --- KeyringSecureStore ----------------------------------------------------------------------------

KeyringSecureStore::KeyringSecureStore(QString folder, QString service, QString keyName, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_service(std::move(service)), m_keyName(std::move(keyName))
{
    m_io.setMaxThreadCount(1);
}

KeyringSecureStore::~KeyringSecureStore()
{
    // Closed first, so operations still waiting for the keyring end with OwnerGone; the wait then
    // lets file work already queued finish before the members go.
    m_lifetime.close();
    m_io.waitForDone();
}

QString KeyringSecureStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/secure-store");
}

QString KeyringSecureStore::defaultService()
{
    return QStringLiteral("Lumora IPTV");
}

QString KeyringSecureStore::filePath(const QString& key) const
{
    return m_folder + u'/' + key + QStringLiteral(".sealed");
}

QCoro::Task<QByteArray> KeyringSecureStore::valueKey()
{
    // co_return moves from an lvalue in this QCoro version: hand out copies of the member.
    if (m_key)
        co_return QByteArray(*m_key);
    // Concurrent callers share one keyring round trip. The keyring may answer after the store is
    // gone (a desktop closing while it starts): then nothing of the store is touched and every
    // waiting operation ends with OwnerGone.
    if (!m_keyLoad) {
        m_keyLoad = SharedResult<QByteArray>();
        settleInto(loadOrCreateKey(m_service, m_keyName), *m_keyLoad);
    }
    // A copy of the shared handle, since another waiter may reset m_keyLoad while this one is
    // suspended.
    const SharedResult<QByteArray> load = *m_keyLoad;
    QByteArray key;
    try {
        key = co_await guardedBy(m_lifetime.token(), load);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // Only the lookup that failed is cleared. With two waiters, the first clears it and a
        // retry may have started before the second gets here; that newer lookup must stay.
        if (m_keyLoad && m_keyLoad->sameAs(load))
            m_keyLoad.reset(); // the next call asks the keyring again
        throw;
    }
    m_key = key;
    m_keyLoad.reset();
    co_return key;
}

QCoro::Task<std::optional<QByteArray>> KeyringSecureStore::read(QString key)
{
    if (!isValidSecureStoreKey(key))
        throw StorageError(StorageError::Kind::format, QStringLiteral("Invalid secure store key."));
    const QByteArray valueKey32 = m_key ? *m_key : co_await valueKey();
    const QString path = filePath(key);
    auto work = [path, key, valueKey32]() {
        ReadOutcome out;
        const auto bytes = readWholeFile(path, &out.error);
        // The error is looked at before the bytes, so an I/O failure is not taken for a missing
        // file.
        if (!out.error.isEmpty()) {
            out.state = ReadOutcome::failed;
            return out;
        }
        if (!bytes)
            return out;
        if (auto plain = openSealedValue(valueKey32, key, *bytes)) {
            out.state = ReadOutcome::value;
            out.bytes = std::move(*plain);
            return out;
        }
        // Sealed under another key or damaged: keep it aside, so nothing is lost, and go on
        // without it.
        if (!setFileAside(path)) {
            // Left where it is, the file would be overwritten by the next write, so this is
            // reported as a failure and not as absent.
            out.state = ReadOutcome::failed;
            out.error = QStringLiteral("An unreadable secure value could not be set aside.");
        }
        return out;
    };
    auto future = QtConcurrent::run(&m_io, work);
    ReadOutcome outcome = co_await future;
    if (outcome.state == ReadOutcome::failed)
        throw StorageError(StorageError::Kind::unavailable, outcome.error);
    if (outcome.state == ReadOutcome::absent)
        co_return std::nullopt;
    co_return std::move(outcome.bytes);
}

QCoro::Task<void> KeyringSecureStore::write(QString key, QByteArray value)
{
    if (!isValidSecureStoreKey(key))
        throw StorageError(StorageError::Kind::notSaved, QStringLiteral("Invalid secure store key."));
    const QByteArray valueKey32 = m_key ? *m_key : co_await valueKey();
    const QString path = filePath(key);
    const QString folder = m_folder;
    auto work = [path, folder, key, valueKey32, value]() -> QString {
        QString error;
        if (!makePrivateDirectory(folder, &error))
            return error;
        const QByteArray sealed = sealValue(valueKey32, key, value);
        if (sealed.isEmpty())
            return QStringLiteral("The value could not be encrypted.");
        if (!writeFileDurably(path, sealed, &error))
            return error;
        return {};
    };
    auto future = QtConcurrent::run(&m_io, work);
    const QString error = co_await future;
    if (!error.isEmpty())
        throw StorageError(StorageError::Kind::notSaved, error);
}

QCoro::Task<void> KeyringSecureStore::remove(QString key)
{
    if (!isValidSecureStoreKey(key))
        throw StorageError(StorageError::Kind::notSaved, QStringLiteral("Invalid secure store key."));
    const QString path = filePath(key);
    auto work = [path]() -> QString {
        // A file that is already gone (ENOENT) counts as deleted, so removing twice succeeds.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            return QStringLiteral("cannot delete %1").arg(path);
        return {};
    };
    auto future = QtConcurrent::run(&m_io, work);
    const QString error = co_await future;
    if (!error.isEmpty())
        throw StorageError(StorageError::Kind::notSaved, error);
}

// --- MemorySecureStore -----------------------------------------------------------------------------

QCoro::Task<std::optional<QByteArray>> MemorySecureStore::read(QString key)
{
    // Yields even with a zero delay, and the switch is read afterwards, so one flipped while the
    // call is pending takes effect.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (m_failReads)
        throw StorageError(StorageError::Kind::unavailable, QStringLiteral("The keyring could not be read."));
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecureStore::write(QString key, QByteArray value)
{
    ++m_writes;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (m_failWrites)
        throw StorageError(StorageError::Kind::notSaved, QStringLiteral("The value could not be stored."));
    m_values.insert(key, value);
}

QCoro::Task<void> MemorySecureStore::remove(QString key)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (m_failWrites)
        throw StorageError(StorageError::Kind::notSaved, QStringLiteral("The value could not be deleted."));
    m_values.remove(key);
}

} // namespace lumora
