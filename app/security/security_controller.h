#pragma once

// The app-entry PIN, the parental PIN with its category policy, and the document that persists
// them. All state lives on the UI thread; derivations run on workers (see pin_hasher.h).
//
// Every asynchronous operation runs after the previous one has finished, so the document's
// read-modify-write never interleaves. Operations other than initialize() capture the session
// revision when called; locking the session bumps it, which voids operations queued or running
// at that moment (they complete with sessionExpired and unlock nothing).

#include "core/catalog_types.h"
#include "core/async.h"
#include "security/pin_hasher.h"
#include "security/security_categories.h"
#include "security/security_document.h"
#include "security/security_result.h"
#include "security/security_store.h"

#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace lumora {

using SecurityClock = std::function<Millis()>;

class SecurityController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool storageFailed READ storageFailed NOTIFY changed)
    Q_PROPERTY(bool locked READ isLocked NOTIFY changed)
    Q_PROPERTY(bool parentUnlocked READ parentUnlocked NOTIFY changed)
    Q_PROPERTY(bool hasAppPin READ hasAppPin NOTIFY changed)
    Q_PROPERTY(bool hasParentalPin READ hasParentalPin NOTIFY changed)
    Q_PROPERTY(bool automaticAdult READ automaticAdult NOTIFY changed)
    Q_PROPERTY(qint64 sessionRevision READ sessionRevision NOTIFY changed)

public:
    // Lock-outs are never longer than this, also when a stored one lies further ahead.
    static constexpr Millis kMaxLockoutMs = 900'000;

    SecurityController(std::shared_ptr<SecurityStore> store,
                       std::shared_ptr<PinHasher> hasher = std::make_shared<Pbkdf2PinHasher>(),
                       SecurityClock clock = &nowMillis, QObject* parent = nullptr);
    ~SecurityController() override;

    // --- queries -------------------------------------------------------------------------------
    bool ready() const { return m_ready; }
    bool storageFailed() const { return m_storageFailed; }
    bool isLocked() const;
    bool parentUnlocked() const;
    bool isRestricted(const MediaItem& item) const;
    // The catalog access filter.
    bool isItemAllowed(const MediaItem& item) const;
    // Remaining lock-out in milliseconds, 0 when none.
    Millis cooldownRemaining(SecurityPinKind kind) const;
    QSet<QString> blockedCategoryKeys() const { return m_document.blocked; }
    qint64 sessionRevision() const { return m_sessionRevision; }
    bool automaticAdult() const { return m_document.automaticAdult; }
    bool hasAppPin() const { return m_document.appPin.has_value(); }
    bool hasParentalPin() const { return m_document.parentPin.has_value(); }
    Attempts attempts(SecurityPinKind kind) const { return m_document.attempts(kind); }

    static QString categoryKeyFor(const MediaItem& item) { return securityCategoryKey(item); }
    static bool isAdultCategory(QStringView text) { return isAdultCategoryTitle(text); }
    static QList<SecurityCategory> categoryCandidates(const QList<MediaItemPtr>& items)
    {
        return securityCategoryCandidates(items);
    }
    static bool isValidPin(QStringView pin);

    // --- operations ----------------------------------------------------------------------------
    QCoro::Task<void> initialize();
    QCoro::Task<SecurityResult> setupAppPin(QString pin, QString confirmation);
    QCoro::Task<SecurityResult> setupParentalPin(QString pin, QString confirmation);
    QCoro::Task<SecurityResult> changeAppPin(QString current, QString pin, QString confirmation);
    QCoro::Task<SecurityResult> changeParentalPin(QString current, QString pin, QString confirmation);
    QCoro::Task<SecurityResult> removeAppPin(QString pin);
    QCoro::Task<SecurityResult> removeParentalPin(QString pin);
    QCoro::Task<SecurityResult> unlockApp(QString pin);
    QCoro::Task<SecurityResult> unlockParent(QString pin);
    // Verification only; changes no session flag.
    QCoro::Task<SecurityResult> verifyParentalPin(QString pin);
    QCoro::Task<SecurityResult> updateParentalPolicy(bool automaticAdult, QSet<QString> blocked, QString pin);

    void lockSession();
    void lockParentSession();
    // No notification is sent afterwards; queued operations still run.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    struct Operation;
    QCoro::Task<SecurityResult> run(Operation op);
    QCoro::Task<SecurityResult> perform(const Operation& op);
    QCoro::Task<SecurityResult> setup(SecurityPinKind kind, QString pin, QString confirmation);
    QCoro::Task<SecurityResult> change(SecurityPinKind kind, QString current, QString pin, QString confirmation);
    QCoro::Task<SecurityResult> remove(SecurityPinKind kind, QString pin);
    QCoro::Task<SecurityResult> unlock(SecurityPinKind kind, QString pin);
    QCoro::Task<SecurityResult> updatePolicy(bool automaticAdult, QSet<QString> blocked, QString pin);
    QCoro::Task<SecurityResult> verify(SecurityPinKind kind, QString pin);
    QCoro::Task<std::optional<SecurityFailure>> storeNewRecord(SecurityPinKind kind, QString pin);
    QCoro::Task<PinRecord> createRecord(QString pin);
    QCoro::Task<QByteArray> derive(QString pin, QByteArray salt, qint64 iterations);
    QCoro::Task<bool> save(const SecurityDocument& document);
    void clampLockouts() const;
    void notify();

    std::shared_ptr<SecurityStore> m_store;
    std::shared_ptr<PinHasher> m_hasher;
    SecurityClock m_clock;
    std::shared_ptr<SerialQueue> m_queue = std::make_shared<SerialQueue>();

    // Mutable only so that a lock-out found too far ahead (clock set back) can be cut to the
    // longest schedule step when it is observed.
    mutable SecurityDocument m_document;
    bool m_ready = false;
    bool m_storageFailed = false;
    bool m_appSessionLocked = true;
    bool m_parentSessionUnlocked = false;
    qint64 m_sessionRevision = 0;
    bool m_disposed = false;
};

} // namespace lumora
