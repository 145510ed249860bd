#pragma once

// The persistent part of the security state: one JSON object, always written whole.

#include "core/iso_time.h"
#include "security/pin_hasher.h"
#include "security/security_result.h"

#include <QSet>
#include <QString>

#include <optional>

namespace lumora {

// Consecutive failed (or pending) verifications of one PIN kind and the wall-clock instant until
// which verification is refused (0 = none).
struct Attempts
{
    qint64 failures = 0;
    Millis until = 0;

    bool operator==(const Attempts&) const = default;
};

struct SecurityDocument
{
    std::optional<PinRecord> appPin;
    std::optional<PinRecord> parentPin;
    Attempts appAttempts;
    Attempts parentAttempts;
    bool automaticAdult = true;
    QSet<QString> blocked; // category keys

    bool operator==(const SecurityDocument&) const = default;

    std::optional<PinRecord>& pin(SecurityPinKind kind) { return kind == SecurityPinKind::app ? appPin : parentPin; }
    const std::optional<PinRecord>& pin(SecurityPinKind kind) const
    {
        return kind == SecurityPinKind::app ? appPin : parentPin;
    }
    Attempts& attempts(SecurityPinKind kind) { return kind == SecurityPinKind::app ? appAttempts : parentAttempts; }
    const Attempts& attempts(SecurityPinKind kind) const
    {
        return kind == SecurityPinKind::app ? appAttempts : parentAttempts;
    }

    // Compact JSON with the keys in their fixed order and "blocked" sorted by code unit.
    QByteArray toText() const;
    // Throws SecurityFormatError for anything that is not a complete, valid document ("Invalid
    // security state", "Invalid attempt state", "Invalid category identity", "Invalid PIN
    // verifier"). Unknown keys are ignored.
    static SecurityDocument fromText(QStringView text);
};

} // namespace lumora
