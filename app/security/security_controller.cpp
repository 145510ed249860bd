/*
 * Guards app entry and restricted titles with two four-digit PINs, and keeps the PIN records,
 * attempt counts and blocking policy both in memory and in a store. A public PIN operation packs
 * its arguments into an Operation for run(), which waits for its turn in the queue and hands over
 * through perform() to one private method. Operations build a changed copy of the document, save
 * it, and only then update m_document, so a failed write leaves the memory state as it was.
 * Nothing can succeed before initialize() has loaded the state; until then isLocked() reports
 * true.
 */
#include "security/security_controller.h"

#include "core/log_categories.h"
#include "core/redact.h"

#include <QPointer>

#include <algorithm>

namespace lumora {

namespace {

using F = SecurityFailure;

SecurityResult fail(SecurityFailure f)
{
    return SecurityResult::fail(f);
}

// Thrown inside an operation that resumes after its controller was destroyed; the operation
// then completes without touching the controller.
struct ControllerGone
{
};

} // namespace

// Arguments of one queued request. The public methods fill it with designated initializers, which
// must follow the declaration order, so moving a field here breaks those calls.
struct SecurityController::Operation
{
    enum class Type { setup, change, remove, unlock, verify, policy };
    Type type;
    SecurityPinKind kind = SecurityPinKind::app;
    // The new PIN for setup and change; for the other types it is the existing PIN to be checked.
    QString pin;
    QString current;
    QString confirmation;
    bool automaticAdult = true;
    QSet<QString> blocked;
};

SecurityController::SecurityController(std::shared_ptr<SecurityStore> store, std::shared_ptr<PinHasher> hasher,
                                       SecurityClock clock, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_hasher(std::move(hasher)), m_clock(std::move(clock))
{
    // A null hasher or an empty clock passed explicitly is replaced too, so later code can call
    // both without testing them.
    if (!m_hasher)
        m_hasher = std::make_shared<Pbkdf2PinHasher>();
    if (!m_clock)
        m_clock = &nowMillis;
}

SecurityController::~SecurityController() = default;

// --- queries -------------------------------------------------------------------------------------

bool SecurityController::isValidPin(QStringView pin)
{
    // Compares with ASCII digits on purpose: QChar::isDigit() would also accept digits of other
    // scripts. "0000" passes, "12a4" and "12345" do not.
    return pin.size() == 4
           && std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool SecurityController::isLocked() const
{
    // Fails closed: before loading, or after a failed load, it is unknown whether an app PIN
    // exists.
    if (!m_ready || m_storageFailed)
        return true;
    // Without an app PIN the session flag has no effect, although it starts as true and
    // lockSession() sets it again.
    return m_document.appPin ? m_appSessionLocked : false;
}

bool SecurityController::parentUnlocked() const
{
    // The app lock takes precedence, so a parental unlock counts for nothing while the app itself
    // is locked.
    return m_document.parentPin && m_parentSessionUnlocked && !isLocked();
}

bool SecurityController::isRestricted(const MediaItem& item) const
{
    // Without a parental PIN nothing is restricted, because there would be no way to lift the
    // restriction.
    if (!m_document.parentPin)
        return false;
    // The empty test avoids building a key for every item when no category is blocked.
    if (!m_document.blocked.isEmpty() && m_document.blocked.contains(securityCategoryKey(item)))
        return true;
    return m_document.automaticAdult && isAdultCategoryTitle(item.category);
}

bool SecurityController::isItemAllowed(const MediaItem& item) const
{
    // Must come before the restriction test, since a locked app hides unrestricted items as well.
    if (isLocked())
        return false;
    return isRestricted(item) ? parentUnlocked() : true;
}

void SecurityController::clampLockouts() const
{
    // If the clock is set back one hour during a 30 s lock-out, 3,630,000 ms would remain; this
    // cuts it to 900,000 ms from now. Only the copy in memory changes here, and it reaches the
    // store with the next save.
    const Millis latest = m_clock() + kMaxLockoutMs;
    for (Attempts* a : {&m_document.appAttempts, &m_document.parentAttempts}) {
        if (a->until > latest)
            a->until = latest;
    }
}

Millis SecurityController::cooldownRemaining(SecurityPinKind kind) const
{
    clampLockouts();
    // An instant already past gives a negative difference, which is reported as 0.
    return std::max<Millis>(0, m_document.attempts(kind).until - m_clock());
}

// --- session -------------------------------------------------------------------------------------

void SecurityController::lockSession()
{
    // The new revision makes operations that captured the old one end with sessionExpired, so an
    // unlock already under way cannot reopen the session.
    ++m_sessionRevision;
    m_appSessionLocked = true;
    m_parentSessionUnlocked = false;
    notify();
}

void SecurityController::lockParentSession()
{
    // Both PIN kinds share this counter, so locking only the parental session also voids a pending
    // app operation.
    ++m_sessionRevision;
    m_parentSessionUnlocked = false;
    notify();
}

void SecurityController::dispose()
{
    m_disposed = true;
}

void SecurityController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

// --- loading -------------------------------------------------------------------------------------

QCoro::Task<void> SecurityController::initialize()
{
    QPointer<SecurityController> self(this);
    // Local shared pointers keep the queue and the store alive across the suspensions, even if the
    // controller is destroyed meanwhile.
    std::shared_ptr<SerialQueue> queue = m_queue;
    std::shared_ptr<SecurityStore> store = m_store;
    const SerialQueue::Turn turn = co_await queue->turn();
    // A second call after a successful load does nothing, while a call after a failed one tries
    // again.
    if (!self || (m_ready && !m_storageFailed))
        co_return;

    std::optional<SecurityDocument> loaded;
    bool failed = false;
    try {
        const std::optional<QString> text = co_await store->read();
        if (text)
            loaded = SecurityDocument::fromText(*text);
    } catch (const std::exception& e) {
        // Unreadable store or invalid document: stay locked; the stored text is left alone.
        qCWarning(lcSecurity).noquote() << "security document not read, staying locked:" << redactedWhat(e);
        failed = true;
    }
    // The read may have outlasted the controller, so no member may be touched before this test.
    if (!self)
        co_return;

    m_ready = true;
    m_appSessionLocked = true;
    m_parentSessionUnlocked = false;
    if (failed) {
        m_storageFailed = true;
    } else {
        // With nothing stored, the document keeps its defaults: no PINs, no blocked categories,
        // and therefore an unlocked app.
        if (loaded)
            m_document = std::move(*loaded);
        clampLockouts();
        m_storageFailed = false;
        // Voids operations requested before loading finished. An unlockApp() called at revision 0
        // finds revision 1 when its turn comes and ends with sessionExpired.
        ++m_sessionRevision;
    }
    notify();
}

// --- operations ----------------------------------------------------------------------------------

QCoro::Task<SecurityResult> SecurityController::setupAppPin(QString pin, QString confirmation)
{
    return run({.type = Operation::Type::setup, .kind = SecurityPinKind::app, .pin = std::move(pin),
                .confirmation = std::move(confirmation)});
}

QCoro::Task<SecurityResult> SecurityController::setupParentalPin(QString pin, QString confirmation)
{
    return run({.type = Operation::Type::setup, .kind = SecurityPinKind::parent, .pin = std::move(pin),
                .confirmation = std::move(confirmation)});
}

QCoro::Task<SecurityResult> SecurityController::changeAppPin(QString current, QString pin, QString confirmation)
{
    // The initializers follow the field order, so the new PIN stands before the current one,
    // unlike in the parameter list.
    return run({.type = Operation::Type::change, .kind = SecurityPinKind::app, .pin = std::move(pin),
                .current = std::move(current), .confirmation = std::move(confirmation)});
}

QCoro::Task<SecurityResult> SecurityController::changeParentalPin(QString current, QString pin,
                                                                  QString confirmation)
{
    return run({.type = Operation::Type::change, .kind = SecurityPinKind::parent, .pin = std::move(pin),
                .current = std::move(current), .confirmation = std::move(confirmation)});
}

QCoro::Task<SecurityResult> SecurityController::removeAppPin(QString pin)
{
    return run({.type = Operation::Type::remove, .kind = SecurityPinKind::app, .pin = std::move(pin)});
}

QCoro::Task<SecurityResult> SecurityController::removeParentalPin(QString pin)
{
    return run({.type = Operation::Type::remove, .kind = SecurityPinKind::parent, .pin = std::move(pin)});
}

QCoro::Task<SecurityResult> SecurityController::unlockApp(QString pin)
{
    return run({.type = Operation::Type::unlock, .kind = SecurityPinKind::app, .pin = std::move(pin)});
}

QCoro::Task<SecurityResult> SecurityController::unlockParent(QString pin)
{
    return run({.type = Operation::Type::unlock, .kind = SecurityPinKind::parent, .pin = std::move(pin)});
}

QCoro::Task<SecurityResult> SecurityController::verifyParentalPin(QString pin)
{
    // No session flag changes, yet the attempt is counted and stored like that of an unlock, and
    // can lead to a lock-out.
    return run({.type = Operation::Type::verify, .kind = SecurityPinKind::parent, .pin = std::move(pin)});
}

QCoro::Task<SecurityResult> SecurityController::updateParentalPolicy(bool automaticAdult, QSet<QString> blocked,
                                                                     QString pin)
{
    // The PIN is the existing parental one; verify() checks it before the policy is replaced.
    return run({.type = Operation::Type::policy, .kind = SecurityPinKind::parent, .pin = std::move(pin),
                .automaticAdult = automaticAdult, .blocked = std::move(blocked)});
}

QCoro::Task<SecurityResult> SecurityController::run(Operation op)
{
    QPointer<SecurityController> self(this);
    // Read before the first suspension, so it is the revision at the time of the call and not at
    // the time of the turn.
    const qint64 revision = m_sessionRevision;
    std::shared_ptr<SerialQueue> queue = m_queue;
    // The turn is held until this coroutine ends. Private methods must therefore call each other
    // directly: going back through run() would wait for a turn that this operation itself holds.
    const SerialQueue::Turn turn = co_await queue->turn();
    if (!self)
        co_return fail(F::storageUnavailable);
    if (revision != m_sessionRevision)
        co_return fail(F::sessionExpired);
    // This value stays in place when an exception ends the operation.
    SecurityResult result = fail(F::storageUnavailable);
    try {
        result = co_await perform(op);
    } catch (const ControllerGone&) {
        // Nothing left to report to.
    } catch (const std::exception& e) {
        // Unexpected errors (worker, random generator) are reported as unavailable storage;
        // nothing escapes to the caller.
        qCWarning(lcSecurity).noquote() << "security operation failed:" << redactedWhat(e);
    }
    co_return result;
}

// Taking a reference works because the Operation lives in the frame of run(), which waits for this
// coroutine.
QCoro::Task<SecurityResult> SecurityController::perform(const Operation& op)
{
    switch (op.type) {
    case Operation::Type::setup:
        co_return co_await setup(op.kind, op.pin, op.confirmation);
    case Operation::Type::change:
        co_return co_await change(op.kind, op.current, op.pin, op.confirmation);
    case Operation::Type::remove:
        co_return co_await remove(op.kind, op.pin);
    case Operation::Type::unlock:
        co_return co_await unlock(op.kind, op.pin);
    case Operation::Type::verify:
        co_return co_await verify(op.kind, op.pin);
    case Operation::Type::policy:
        co_return co_await updatePolicy(op.automaticAdult, op.blocked, op.pin);
    }
    // Reached only when the type holds none of the listed values.
    co_return fail(F::storageUnavailable);
}

QCoro::Task<SecurityResult> SecurityController::setup(SecurityPinKind kind, QString pin, QString confirmation)
{
    if (!m_ready || m_storageFailed)
        co_return fail(F::storageUnavailable);
    if (!isValidPin(pin))
        co_return fail(F::invalidPin);
    if (pin != confirmation)
        co_return fail(F::confirmationMismatch);
    // An existing PIN can be replaced only through change(), which asks for the current one.
    if (m_document.pin(kind))
        co_return fail(F::alreadyConfigured);

    // storeNewRecord() notices a lock during the derivation, but not one during the write that
    // follows, so the revision is compared again below.
    const qint64 revision = m_sessionRevision;
    if (const auto failure = co_await storeNewRecord(kind, pin))
        co_return fail(*failure);
    if (kind == SecurityPinKind::app)
        m_appSessionLocked = revision != m_sessionRevision; // locked during the write: stay locked
    else
        m_parentSessionUnlocked = false;
    notify();
    co_return SecurityResult::success();
}

QCoro::Task<SecurityResult> SecurityController::change(SecurityPinKind kind, QString current, QString pin,
                                                       QString confirmation)
{
    if (!m_ready || m_storageFailed)
        co_return fail(F::storageUnavailable);
    // The new PIN is checked before the current one, so a typing error in it costs no counted
    // attempt.
    if (!isValidPin(pin))
        co_return fail(F::invalidPin);
    if (pin != confirmation)
        co_return fail(F::confirmationMismatch);
    const SecurityResult verified = co_await verify(kind, current);
    if (!verified.ok())
        co_return verified;

    if (const auto failure = co_await storeNewRecord(kind, pin))
        co_return fail(*failure);
    if (kind == SecurityPinKind::parent)
        m_parentSessionUnlocked = false;
    notify();
    co_return SecurityResult::success();
}

QCoro::Task<SecurityResult> SecurityController::remove(SecurityPinKind kind, QString pin)
{
    const SecurityResult verified = co_await verify(kind, pin);
    if (!verified.ok())
        co_return verified;

    // Copied after verify(), which has just cleared the attempts; an earlier copy would write the
    // counted attempt back.
    SecurityDocument next = m_document;
    next.pin(kind).reset();
    if (kind == SecurityPinKind::parent) {
        // The policy goes with its PIN, so a parental PIN set up later starts with no blocked
        // categories and the adult test on.
        next.blocked.clear();
        next.automaticAdult = true;
    }
    if (!co_await save(next))
        co_return fail(F::storageUnavailable);

    m_document.pin(kind).reset();
    if (kind == SecurityPinKind::app) {
        m_appSessionLocked = false;
    } else {
        m_parentSessionUnlocked = false;
        m_document.blocked.clear();
        m_document.automaticAdult = true;
    }
    notify();
    co_return SecurityResult::success();
}

QCoro::Task<SecurityResult> SecurityController::unlock(SecurityPinKind kind, QString pin)
{
    const SecurityResult verified = co_await verify(kind, pin);
    if (verified.ok()) {
        // A lock during the verification makes verify() return sessionExpired, so neither flag is
        // touched then.
        if (kind == SecurityPinKind::app)
            m_appSessionLocked = false;
        else
            m_parentSessionUnlocked = true;
        notify();
    }
    co_return verified;
}

QCoro::Task<SecurityResult> SecurityController::updatePolicy(bool automaticAdult, QSet<QString> blocked,
                                                             QString pin)
{
    // Checked before the PIN, so a bad key costs no attempt. One invalid key in the stored text
    // would make SecurityDocument::fromText() reject the whole document at the next start.
    for (const QString& key : std::as_const(blocked)) {
        if (!isValidSecurityCategoryKey(key))
            co_return fail(F::invalidPolicy);
    }
    const SecurityResult verified = co_await verify(SecurityPinKind::parent, pin);
    if (!verified.ok())
        co_return verified;

    SecurityDocument next = m_document;
    next.automaticAdult = automaticAdult;
    next.blocked = blocked;
    if (!co_await save(next))
        co_return fail(F::storageUnavailable);

    m_document.automaticAdult = automaticAdult;
    m_document.blocked = std::move(blocked);
    m_parentSessionUnlocked = false; // restricted content locks again after every policy change
    notify();
    co_return SecurityResult::success();
}

// The one PIN check behind unlock, change, remove and policy updates. It stores the attempt as
// failed first, derives, and clears the count only on a match.
QCoro::Task<SecurityResult> SecurityController::verify(SecurityPinKind kind, QString pin)
{
    if (!m_ready || m_storageFailed)
        co_return fail(F::storageUnavailable);
    if (!isValidPin(pin))
        co_return fail(F::invalidPin);
    const std::optional<PinRecord> record = m_document.pin(kind);
    if (!record)
        co_return fail(F::notConfigured);
    // A refusal during a lock-out is neither counted nor stored, so asking again does not lengthen
    // the wait.
    if (cooldownRemaining(kind) > 0)
        co_return fail(F::cooldown);

    const qint64 revision = m_sessionRevision;
    const qint64 failures = m_document.attempts(kind).failures;
    // Stays at the largest value instead of overflowing.
    const qint64 n = failures < std::numeric_limits<qint64>::max() ? failures + 1 : failures;
    // Attempts 1 to 4 cause no wait; the 5th gives 30 s, then 60, 120, 240 and 480. From the 10th
    // on, the shift stops at 5, and 30 << 5 = 960 is cut to 900.
    const qint64 seconds = n < 5 ? 0 : std::min<qint64>(900, 30LL << std::min<qint64>(5, n - 5));
    const Attempts counted{n, seconds > 0 ? m_clock() + seconds * 1000 : 0};

    // The attempt is stored before the slow derivation, so quitting meanwhile still counts it.
    SecurityDocument next = m_document;
    next.attempts(kind) = counted;
    if (!co_await save(next))
        co_return fail(F::storageUnavailable);
    m_document.attempts(kind) = counted;
    notify();

    const QByteArray candidate = co_await derive(pin, record->salt, record->iterations);
    // The 5th wrong PIN already reports cooldown instead of wrongPin, because its lock-out has
    // begun.
    if (!constantTimeEquals(candidate, record->hash))
        co_return fail(seconds > 0 ? F::cooldown : F::wrongPin);

    next = m_document;
    next.attempts(kind) = {};
    // If this write fails, even a correct PIN is reported as storageUnavailable and the attempt
    // stays counted in memory.
    if (!co_await save(next))
        co_return fail(F::storageUnavailable);
    m_document.attempts(kind) = {};
    notify();
    // A correct PIN clears the count even if the session was locked meanwhile, but it no longer
    // counts as a success.
    co_return revision != m_sessionRevision ? fail(F::sessionExpired) : SecurityResult::success();
}

// Returns the failure, or nullopt once the record is both saved and in memory.
QCoro::Task<std::optional<SecurityFailure>> SecurityController::storeNewRecord(SecurityPinKind kind, QString pin)
{
    const qint64 revision = m_sessionRevision;
    PinRecord record = co_await createRecord(std::move(pin));
    // A lock during the derivation ends the operation before anything is written.
    if (revision != m_sessionRevision)
        co_return F::sessionExpired;
    // The attempts of this kind are zero here: nothing counted yet (set-up) or just verified (change).
    SecurityDocument next = m_document;
    next.pin(kind) = record;
    next.attempts(kind) = {};
    if (!co_await save(next))
        co_return F::storageUnavailable;
    m_document.pin(kind) = std::move(record);
    m_document.attempts(kind) = {};
    co_return std::nullopt;
}

QCoro::Task<PinRecord> SecurityController::createRecord(QString pin)
{
    QByteArray salt = randomPinSalt();
    // The salt is passed as a copy because the record needs it afterwards. The iteration count is
    // stored too, and verify() derives with that stored count, not with the constant.
    QByteArray hash = co_await derive(std::move(pin), salt, kPinIterations);
    co_return PinRecord{std::move(salt), std::move(hash), kPinIterations};
}

QCoro::Task<QByteArray> SecurityController::derive(QString pin, QByteArray salt, qint64 iterations)
{
    QPointer<SecurityController> self(this);
    std::shared_ptr<PinHasher> hasher = m_hasher;
    QByteArray verifier = co_await hasher->derive(std::move(pin), std::move(salt), iterations);
    // Callers use members right after this returns, so a destroyed controller must end the whole
    // chain; run() catches the exception.
    if (!self)
        throw ControllerGone();
    co_return verifier;
}

QCoro::Task<bool> SecurityController::save(const SecurityDocument& document)
{
    QPointer<SecurityController> self(this);
    std::shared_ptr<SecurityStore> store = m_store;
    // The text is made before the first suspension, so later changes to the document cannot alter
    // what is written.
    QString text = QString::fromUtf8(document.toText());
    bool written = true;
    try {
        co_await store->write(std::move(text));
    } catch (const std::exception& e) {
        qCWarning(lcSecurity).noquote() << "security document not saved:" << redactedWhat(e);
        written = false;
    }
    // Tested after a failed write as well, since callers go on to read members in either case.
    if (!self)
        throw ControllerGone();
    co_return written;
}

} // namespace lumora
