// The derivation keys SHA-256 states once and reuses them per iteration, which needs the
// low-level digest calls that OpenSSL 3 marks deprecated (they remain supported).
#define OPENSSL_SUPPRESS_DEPRECATED

#include "security/pin_hasher.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>

namespace lumora {

namespace detail {

// The textbook loop (U1 = HMAC(P, salt || INT(1)), Ui = HMAC(P, Ui-1), T = xor of all Ui) with
// one-shot HMAC calls: the independent reference the keyed derivation is checked against.
QByteArray pbkdf2Stepwise(const QByteArray& password, QByteArrayView salt, qint64 iterations)
{
    unsigned char u[32];
    unsigned int len = 0;
    QByteArray first(salt.data(), salt.size());
    // The block index is the big-endian integer 1. The explicit length 4 is needed because the
    // literal begins with a NUL byte and would otherwise be appended as an empty string.
    first.append("\0\0\0\1", 4);
    if (!HMAC(EVP_sha256(), password.constData(), int(password.size()),
              reinterpret_cast<const unsigned char*>(first.constData()), size_t(first.size()), u, &len))
        throw std::runtime_error("HMAC-SHA-256 failed");
    unsigned char t[32];
    std::memcpy(t, u, sizeof t);
    for (qint64 i = 2; i <= iterations; ++i) {
        if (!HMAC(EVP_sha256(), password.constData(), int(password.size()), u, sizeof u, u, &len))
            throw std::runtime_error("HMAC-SHA-256 failed");
        for (size_t k = 0; k < sizeof t; ++k)
            t[k] ^= u[k];
    }
    // The verifier is exactly one SHA-256 digest long, so block 1 is the whole result and no
    // second block has to be derived.
    return QByteArray(reinterpret_cast<const char*>(t), sizeof t);
}

} // namespace detail

namespace {

// HMAC-SHA-256 with the key's inner and outer pads absorbed once (RFC 2104), so each of the
// 600,000 rounds costs exactly two SHA-256 compressions on fixed 32-byte buffers.
class KeyedSha256Mac
{
public:
    // Fits the key to SHA-256's 64-byte block: a longer key is replaced by its 32-byte digest,
    // while a shorter one keeps the zeros that block starts with. A four-digit PIN fills 4 bytes
    // and leaves 60 zeros; a key of exactly 64 bytes is copied as it is.
    explicit KeyedSha256Mac(const QByteArray& key)
    {
        unsigned char block[SHA256_CBLOCK] = {};
        if (key.size() > SHA256_CBLOCK)
            SHA256(reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()), block);
        else
            std::memcpy(block, key.constData(), size_t(key.size()));
        unsigned char pad[SHA256_CBLOCK];
        for (size_t i = 0; i < sizeof pad; ++i)
            pad[i] = block[i] ^ 0x36;
        SHA256_Init(&m_inner);
        SHA256_Update(&m_inner, pad, sizeof pad);
        for (size_t i = 0; i < sizeof pad; ++i)
            pad[i] = block[i] ^ 0x5c;
        SHA256_Init(&m_outer);
        SHA256_Update(&m_outer, pad, sizeof pad);
        // Both buffers reveal the key, since a pad is just the key block XORed with a constant.
        OPENSSL_cleanse(block, sizeof block);
        OPENSSL_cleanse(pad, sizeof pad);
    }
    // The absorbed states are enough to compute MACs under the key, so they are wiped like the key
    // itself.
    ~KeyedSha256Mac()
    {
        OPENSSL_cleanse(&m_inner, sizeof m_inner);
        OPENSSL_cleanse(&m_outer, sizeof m_outer);
    }

    // Authenticates first followed by second as one message. The input is fully consumed before
    // out is written, so out may be the same buffer as first; derivePinVerifier relies on this.
    void mac(const unsigned char* first, size_t firstSize, const unsigned char* second, size_t secondSize,
             unsigned char out[SHA256_DIGEST_LENGTH]) const
    {
        // Working on a copy leaves the keyed state untouched, so the same object can serve every
        // round.
        SHA256_CTX ctx = m_inner;
        SHA256_Update(&ctx, first, firstSize);
        // A zero secondSize means there is no second part, and second may then be null.
        if (secondSize)
            SHA256_Update(&ctx, second, secondSize);
        unsigned char inner[SHA256_DIGEST_LENGTH];
        SHA256_Final(inner, &ctx);
        ctx = m_outer;
        SHA256_Update(&ctx, inner, sizeof inner);
        SHA256_Final(out, &ctx);
        OPENSSL_cleanse(&ctx, sizeof ctx);
    }

private:
    SHA256_CTX m_inner;
    SHA256_CTX m_outer;
};

} // namespace

QByteArray derivePinVerifier(const QString& pin, QByteArrayView salt, qint64 iterations)
{
    // Without this check a count of 0 or less would skip the loop and return the same bytes as a
    // count of 1.
    if (iterations < 1)
        throw std::invalid_argument("Invalid argument (iterations): " + std::to_string(iterations));
    // The object keeps digest states rather than a pointer to the key, so the temporary UTF-8
    // bytes may end with this statement.
    const KeyedSha256Mac hmac(pin.toUtf8());
    static constexpr unsigned char kBlockIndex[4] = {0, 0, 0, 1};
    unsigned char u[SHA256_DIGEST_LENGTH];
    // U1 covers salt and block index; passing them as two parts avoids building a joined buffer.
    hmac.mac(reinterpret_cast<const unsigned char*>(salt.data()), size_t(salt.size()), kBlockIndex,
             sizeof kBlockIndex, u);
    unsigned char t[SHA256_DIGEST_LENGTH];
    std::memcpy(t, u, sizeof t);
    // U1 is already in t, so counting starts at 2: one iteration returns U1 itself, and three
    // iterations return U1 ^ U2 ^ U3.
    for (qint64 i = 2; i <= iterations; ++i) {
        hmac.mac(u, sizeof u, nullptr, 0, u);
        for (size_t k = 0; k < sizeof t; ++k)
            t[k] ^= u[k];
    }
    QByteArray out(reinterpret_cast<const char*>(t), sizeof t);
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
    return out;
}

bool constantTimeEquals(QByteArrayView a, QByteArrayView b)
{
    const qsizetype common = qMin(a.size(), b.size());
    // A length difference is recorded first, so a value that is merely a prefix of the other
    // cannot match. With 16 and 32 bytes, acc starts at 1, 16 bytes are compared and the other 16
    // are still read. Two empty inputs compare equal.
    unsigned acc = unsigned(a.size() != b.size());
    acc |= unsigned(CRYPTO_memcmp(a.data(), b.data(), size_t(common)) != 0);
    // The tail of the longer list compares against zeros, so the work follows the longer length.
    const QByteArrayView longer = a.size() > b.size() ? a : b;
    for (qsizetype i = common; i < longer.size(); ++i)
        acc |= unsigned(quint8(longer[i]));
    return acc == 0;
}

namespace {

constexpr char16_t kAlgorithm[] = u"pbkdf2-sha256";

// Every rejection uses the same message, so the caller cannot tell which field was wrong. Being
// noreturn, it lets callers use a pointer right after checking it.
[[noreturn]] void invalidVerifier()
{
    throw SecurityFormatError("Invalid PIN verifier");
}

// Null stands for a missing member and is rejected like a value of the wrong type. The decoded
// length is left for the caller to check.
QByteArray strictBase64(const JsonValue* value)
{
    if (!value || !value->isString())
        invalidVerifier();
    // toLatin1 turns characters beyond Latin-1 into '?', which the strict decoder rejects.
    auto decoded = QByteArray::fromBase64Encoding(value->toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        invalidVerifier();
    return std::move(decoded.decoded);
}

struct DeriveRequest
{
    QString pin;
    QByteArray salt;
    qint64 iterations = 0;
};

// Carries failure as text because QtConcurrent would deliver an exception not derived from
// QException as QUnhandledException, losing its message.
struct DeriveReply
{
    QByteArray verifier;
    std::string error; // empty on success
};

// Worker entry: copied request in, plain reply out; nothing is shared with the caller.
DeriveReply deriveOnWorker(const DeriveRequest& request)
{
    // An empty error means success, so an exception with an empty message gets a substitute text;
    // otherwise it would pass as a finished derivation with no bytes.
    try {
        return {derivePinVerifier(request.pin, request.salt, request.iterations), {}};
    } catch (const std::exception& e) {
        // Reported to the caller, which logs it with the operation it belongs to.
        return {{}, e.what()[0] ? e.what() : "PIN derivation failed"};
    }
}

} // namespace

// Writes the same four members as toJson; a change to one must be made in the other and in
// fromJson, or stored records stop loading.
void PinRecord::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member(u"algorithm", QStringView(kAlgorithm));
    w.member(u"iterations", iterations);
    w.member(u"salt", QString::fromLatin1(salt.toBase64()));
    w.member(u"hash", QString::fromLatin1(hash.toBase64()));
    w.endObject();
}

JsonValue PinRecord::toJson() const
{
    return JsonObject{
        {QStringLiteral("algorithm"), JsonValue(QString::fromUtf16(kAlgorithm))},
        {QStringLiteral("iterations"), JsonValue(iterations)},
        {QStringLiteral("salt"), JsonValue(QString::fromLatin1(salt.toBase64()))},
        {QStringLiteral("hash"), JsonValue(QString::fromLatin1(hash.toBase64()))},
    };
}

PinRecord PinRecord::fromJson(const JsonValue& value)
{
    if (!value.isObject())
        invalidVerifier();
    const JsonValue* algorithm = value.find(u"algorithm");
    if (!algorithm || !algorithm->isString() || algorithm->toString() != QStringView(kAlgorithm))
        invalidVerifier();
    PinRecord record;
    record.salt = strictBase64(value.find(u"salt"));
    record.hash = strictBase64(value.find(u"hash"));
    const JsonValue* iterations = value.find(u"iterations");
    if (!iterations || !iterations->isInt())
        invalidVerifier();
    record.iterations = iterations->toInt();
    // Both limits are inclusive: 600,000 and 2,000,000 pass, 599,999 and 2,000,001 do not. The
    // lower one refuses weakened records, the upper one bounds how long a stored record can keep a
    // worker busy.
    if (record.iterations < kPinMinIterations || record.iterations > kPinMaxIterations)
        invalidVerifier();
    // Valid base64 can decode to any length, so the sizes are checked separately, after decoding.
    if (record.salt.size() != kPinSaltBytes || record.hash.size() != kPinHashBytes)
        invalidVerifier();
    return record;
}

QCoro::Task<QByteArray> Pbkdf2PinHasher::derive(QString pin, QByteArray salt, qint64 iterations)
{
    QFuture<DeriveReply> future =
        QtConcurrent::run(deriveOnWorker, DeriveRequest{std::move(pin), std::move(salt), iterations});
    // The coroutine is suspended here while the worker computes, leaving the calling thread free.
    DeriveReply reply = co_await future;
    // The original exception type is gone by now: an iteration count below 1 surfaces as
    // std::runtime_error here, not as the std::invalid_argument that derivePinVerifier throws.
    if (!reply.error.empty())
        throw std::runtime_error(reply.error);
    co_return std::move(reply.verifier);
}

QByteArray randomPinSalt()
{
    QByteArray salt(kPinSaltBytes, Qt::Uninitialized);
    // RAND_bytes reports success only as 1. The buffer starts uninitialized, so any other result
    // must not let it out as a salt.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size())) != 1)
        throw std::runtime_error("The secure random generator failed");
    return salt;
}

} // namespace lumora
