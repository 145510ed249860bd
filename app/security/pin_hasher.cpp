#include "security/pin_hasher.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <string>

namespace lumora {

namespace detail {

// The textbook loop (U1 = HMAC(P, salt || INT(1)), Ui = HMAC(P, Ui-1), T = xor of all Ui), for
// counts OpenSSL's int parameter cannot take.
QByteArray pbkdf2Stepwise(const QByteArray& password, QByteArrayView salt, qint64 iterations)
{
    unsigned char u[32];
    unsigned int len = 0;
    QByteArray first(salt.data(), salt.size());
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
    return QByteArray(reinterpret_cast<const char*>(t), sizeof t);
}

} // namespace detail

QByteArray derivePinVerifier(const QString& pin, QByteArrayView salt, qint64 iterations)
{
    if (iterations < 1)
        throw std::invalid_argument("Invalid argument (iterations): " + std::to_string(iterations));
    const QByteArray password = pin.toUtf8();
    if (iterations > INT_MAX)
        return detail::pbkdf2Stepwise(password, salt, iterations);
    QByteArray out(kPinHashBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()),
                          int(iterations), EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        throw std::runtime_error("PBKDF2-HMAC-SHA-256 failed");
    return out;
}

bool constantTimeEquals(QByteArrayView a, QByteArrayView b)
{
    const qsizetype common = qMin(a.size(), b.size());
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

[[noreturn]] void invalidVerifier()
{
    throw SecurityFormatError("Invalid PIN verifier");
}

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

struct DeriveReply
{
    QByteArray verifier;
    std::string error; // empty on success
};

// Worker entry: copied request in, plain reply out; nothing is shared with the caller.
DeriveReply deriveOnWorker(const DeriveRequest& request)
{
    try {
        return {derivePinVerifier(request.pin, request.salt, request.iterations), {}};
    } catch (const std::exception& e) {
        return {{}, e.what()[0] ? e.what() : "PIN derivation failed"};
    } catch (...) {
        return {{}, "PIN derivation failed"};
    }
}

} // namespace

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
    if (record.iterations < kPinMinIterations || record.iterations > kPinMaxIterations)
        invalidVerifier();
    if (record.salt.size() != kPinSaltBytes || record.hash.size() != kPinHashBytes)
        invalidVerifier();
    return record;
}

QCoro::Task<QByteArray> Pbkdf2PinHasher::derive(QString pin, QByteArray salt, qint64 iterations)
{
    QFuture<DeriveReply> future =
        QtConcurrent::run(deriveOnWorker, DeriveRequest{std::move(pin), std::move(salt), iterations});
    DeriveReply reply = co_await future;
    if (!reply.error.empty())
        throw std::runtime_error(reply.error);
    co_return std::move(reply.verifier);
}

QByteArray randomPinSalt()
{
    QByteArray salt(kPinSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size())) != 1)
        throw std::runtime_error("The secure random generator failed");
    return salt;
}

} // namespace lumora
