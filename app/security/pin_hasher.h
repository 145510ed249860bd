#pragma once

// PIN verifiers: PBKDF2-HMAC-SHA-256 derivation, the stored record and its JSON form.
// PINs themselves are never stored; only a salted, slow verifier is.

#include "core/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

namespace lumora {

// Iteration count of every record this build creates, and the range accepted on reading.
constexpr qint64 kPinIterations = 600000;
constexpr qint64 kPinMinIterations = 600000;
constexpr qint64 kPinMaxIterations = 2000000;
constexpr qsizetype kPinSaltBytes = 16;
constexpr qsizetype kPinHashBytes = 32;

// A stored document that does not have the expected shape. The message is internal (it only
// leads to the "storage failed" state) and never shown.
class SecurityFormatError : public std::runtime_error
{
public:
    explicit SecurityFormatError(const char* message) : std::runtime_error(message) {}
};

// The first 32 bytes of PBKDF2-HMAC-SHA-256(UTF-8 pin, salt, iterations). CPU-bound for the
// real count: never call it on the UI thread. Throws std::invalid_argument naming "iterations"
// when iterations < 1.
QByteArray derivePinVerifier(const QString& pin, QByteArrayView salt, qint64 iterations);

// Byte comparison whose running time depends only on the longer length, not on where the
// inputs differ.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

struct PinRecord
{
    QByteArray salt;       // 16 bytes
    QByteArray hash;       // 32 bytes
    qint64 iterations = kPinIterations;

    bool operator==(const PinRecord&) const = default;

    // {"algorithm":"pbkdf2-sha256","iterations":…,"salt":base64,"hash":base64}
    void writeJson(JsonWriter& w) const;
    JsonValue toJson() const;
    // Throws SecurityFormatError("Invalid PIN verifier") for anything but a valid record.
    static PinRecord fromJson(const JsonValue& value);
};

// Derivation service of the security controller; completes with the 32 verifier bytes or fails.
class PinHasher
{
public:
    virtual ~PinHasher() = default;
    virtual QCoro::Task<QByteArray> derive(QString pin, QByteArray salt, qint64 iterations) = 0;
};

// Runs every derivation on a thread-pool worker with copied inputs; holds no state.
class Pbkdf2PinHasher final : public PinHasher
{
public:
    QCoro::Task<QByteArray> derive(QString pin, QByteArray salt, qint64 iterations) override;
};

// 16 bytes from the cryptographically secure generator; throws std::runtime_error when the
// generator fails.
QByteArray randomPinSalt();

} // namespace lumora
