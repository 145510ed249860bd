#pragma once

#include "core/iso_time.h"

#include <QString>

#include <optional>

namespace lumora {

enum class SecurityPinKind { app, parent };

enum class SecurityFailure {
    invalidPin,
    confirmationMismatch,
    wrongPin,
    cooldown,
    alreadyConfigured,
    notConfigured,
    storageUnavailable,
    sessionExpired,
    invalidPolicy,
};

QString securityFailureName(SecurityFailure failure);

// Outcome of a security operation; no failure means success. Expected conditions are results,
// never exceptions.
struct SecurityResult
{
    std::optional<SecurityFailure> failure;

    static SecurityResult success() { return {}; }
    static SecurityResult fail(SecurityFailure f) { return {f}; }

    bool ok() const { return !failure.has_value(); }
    bool is(SecurityFailure f) const { return failure == f; }
    bool operator==(const SecurityResult&) const = default;

    // User text: Turkish for "tr", English otherwise; empty on success. `remaining` is the
    // running lock-out, shown in whole seconds rounded up (at least 1) for `cooldown`.
    QString message(const QString& language, Millis remaining = 0) const;
};

} // namespace lumora
