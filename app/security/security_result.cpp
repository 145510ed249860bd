/*
 * Turns a failure into a fixed name or into a sentence for the user in Turkish or English. Both
 * functions depend on the SecurityFailure enumeration, so a new value needs an entry in the name
 * table and a case in the switch.
 */
#include "security/security_result.h"

#include <array>

namespace lumora {

QString securityFailureName(SecurityFailure failure)
{
    // Indexed by the numeric value of the failure, so the order must match the enumeration: value
    // 0 gives "invalidPin".
    static constexpr std::array<const char16_t*, 9> kNames = {
        u"invalidPin",   u"confirmationMismatch", u"wrongPin",
        u"cooldown",     u"alreadyConfigured",    u"notConfigured",
        u"storageUnavailable", u"sessionExpired", u"invalidPolicy"};
    return QString::fromUtf16(kNames[size_t(failure)]);
}

// Gives an empty string on success. The remaining time matters only for cooldown.
QString SecurityResult::message(const QString& language, Millis remaining) const
{
    if (!failure)
        return {};
    // An exact, case-sensitive match: "tr" selects Turkish, while "tr-TR" or an empty language
    // gives English.
    const bool tr = language == QLatin1String("tr");
    auto pick = [tr](const char16_t* turkish, const char16_t* english) {
        return QString::fromUtf16(tr ? turkish : english);
    };
    switch (*failure) {
    case SecurityFailure::invalidPin:
        return pick(u"PIN tam olarak 4 rakamdan oluşmalıdır.", u"The PIN must contain exactly 4 digits.");
    case SecurityFailure::confirmationMismatch:
        return pick(u"Yeni PIN ile tekrarı eşleşmiyor.", u"The new PIN and its confirmation do not match.");
    case SecurityFailure::wrongPin:
        return pick(u"PIN yanlış. Tekrar deneyin.", u"Incorrect PIN. Try again.");
    case SecurityFailure::cooldown: {
        // Rounds up, so the user is not told to retry too early: 29,500 ms gives 30, 1000 gives 1
        // and 1001 gives 2. Zero or less gives 1, for a lock-out that ended before the message was
        // built.
        const Millis seconds = qMax<Millis>(1, remaining / 1000 + (remaining % 1000 > 0 ? 1 : 0));
        const QString n = QString::number(seconds);
        return tr ? QString::fromUtf16(u"Çok fazla deneme. ") + n + QString::fromUtf16(u" saniye sonra tekrar deneyin.")
                  : QString::fromUtf16(u"Too many attempts. Try again in ") + n + QString::fromUtf16(u" seconds.");
    }
    case SecurityFailure::alreadyConfigured:
        return pick(u"PIN zaten ayarlı. Değiştirmek için mevcut PIN gereklidir.",
                    u"A PIN is already set. Enter the current PIN to change it.");
    case SecurityFailure::notConfigured:
        return pick(u"Bu koruma henüz etkin değil.", u"This protection is not enabled.");
    case SecurityFailure::storageUnavailable:
        return pick(u"Güvenlik ayarlarına erişilemiyor. Tekrar deneyin.",
                    u"Security settings are unavailable. Try again.");
    case SecurityFailure::sessionExpired:
        return pick(u"Oturum kilitlendi. PIN ile yeniden doğrulayın.",
                    u"The session was locked. Verify the PIN again.");
    case SecurityFailure::invalidPolicy:
        return pick(u"Kategori ayarları kaydedilemedi. Tekrar seçin.",
                    u"The category settings could not be saved. Select them again.");
    }
    // Reached only for a value that has no case above.
    return {};
}

} // namespace lumora
