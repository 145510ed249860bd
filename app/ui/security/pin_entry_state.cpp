/*
 * Runs one PIN operation at a time against the security controller and keeps what the PIN surfaces
 * show about it. start() claims the busy flag and hands the operation to a coroutine, which stores
 * the result and then calls the caller's callback. The one-second timer and the controller's own
 * signal both re-announce the state, so the seconds left of a lock-out are read from the
 * controller on demand and not counted here.
 */
#include "ui/security/pin_entry_state.h"

#include "core/bilingual.h"
#include "core/log_categories.h"
#include "core/redact.h"

#include "security/security_controller.h"
#include "ui/common/app_services.h"

namespace lumora {

bool PinRules::isValid(const QString& text)
{
    return SecurityController::isValidPin(text);
}

QString PinRules::fieldError(const QString& text, const QString& language)
{
    if (isValid(text))
        return {};
    return isEnglish(language) ? QStringLiteral("Enter 4 digits.") : QStringLiteral("4 rakam girin.");
}

bool PinRules::acceptsTyping(const QString& text)
{
    // An empty or partial text such as "12" passes, so the field can be cleared and filled digit
    // by digit.
    if (text.size() > 4)
        return false;
    for (QChar c : text) {
        // The bounds are ASCII because QChar::isDigit would also accept the digits of other
        // scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

SecurityPinKind pinKindFromName(const QString& name)
{
    // A name other than "app", including an empty one, gives the parental PIN.
    return name == QLatin1String("app") ? SecurityPinKind::app : SecurityPinKind::parent;
}

PinEntryState::PinEntryState(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &PinEntryState::tick);
    m_timer.start();
}

PinEntryState::~PinEntryState()
{
    m_timer.stop();
}

void PinEntryState::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    attach();
    Q_EMIT servicesChanged();
    Q_EMIT changed();
}

void PinEntryState::attach()
{
    if (!m_services)
        return;
    m_services.connect(m_services.security(), &SecurityController::changed, this, [this] {
        m_wasActive = lockedOut();
        securityChanged();
        Q_EMIT changed();
    });
    m_services.connect(&AppServices::languageChanged, this, &PinEntryState::changed);
    m_wasActive = lockedOut();
}

void PinEntryState::setKind(const QString& kind)
{
    const SecurityPinKind next = pinKindFromName(kind);
    if (next == m_kind)
        return;
    m_kind = next;
    // Lock-outs are read per kind, so the remembered state is taken again for the new one.
    m_wasActive = lockedOut();
    Q_EMIT changed();
}

bool PinEntryState::lockedOut() const
{
    const SecurityController* controller = security();
    return controller && controller->cooldownRemaining(m_kind) > 0;
}

QString PinEntryState::resultText() const
{
    const SecurityController* controller = security();
    const Millis remaining = controller ? controller->cooldownRemaining(m_kind) : 0;
    if (remaining > 0)
        return SecurityResult::fail(SecurityFailure::cooldown).message(language(), remaining);
    // Once the wait is over, a stored cooldown result has nothing left to count and gives an empty
    // text.
    if (!m_lastResult || m_lastResult->is(SecurityFailure::cooldown))
        return {};
    return m_lastResult->message(language());
}

void PinEntryState::tick()
{
    const bool active = lockedOut();
    const bool showsCooldown = m_lastResult && m_lastResult->is(SecurityFailure::cooldown);
    // Without m_wasActive the tick that ends a lock-out could pass silently, and QML would keep
    // the confirming button disabled.
    const bool rebuild = active || m_wasActive || showsCooldown;
    m_wasActive = active;
    if (rebuild)
        Q_EMIT changed();
}

void PinEntryState::clearResult()
{
    if (!m_lastResult)
        return;
    m_lastResult.reset();
    Q_EMIT changed();
}

bool PinEntryState::cancel()
{
    if (m_busy)
        return false;
    if (m_open)
        close(false);
    return true;
}

bool PinEntryState::back()
{
    if (!m_busy)
        cancel();
    return true;
}

void PinEntryState::close(bool ok)
{
    m_open = false;
    // Runs before finished, so listeners find the subclass already cleaned up.
    closing(ok);
    Q_EMIT changed();
    Q_EMIT finished(ok);
}

bool PinEntryState::start(Operation operation, std::function<void(const SecurityResult&)> done)
{
    if (m_busy || lockedOut())
        return false;
    // Set before the call below, because the coroutine may complete inside it; setting the flag
    // afterwards could leave it stuck at true.
    m_busy = true;
    m_lastResult.reset();
    Q_EMIT changed();
    runOperation(std::move(operation), std::move(done));
    return true;
}

QCoro::Task<void> PinEntryState::runOperation(Operation operation, std::function<void(const SecurityResult&)> done)
{
    QPointer<PinEntryState> self(this);
    QPointer<SecurityController> controller(security());
    // Also the result when there is no controller.
    SecurityResult result = SecurityResult::fail(SecurityFailure::storageUnavailable);
    if (controller) {
        try {
            result = co_await operation(*controller);
        } catch (const std::exception& e) {
            qCWarning(lcSecurity).noquote() << "PIN operation failed:" << redactedWhat(e);
            result = SecurityResult::fail(SecurityFailure::storageUnavailable);
        }
    }
    // This object may have been destroyed during the await, so no member is touched before this
    // check.
    if (!self)
        co_return;
    m_busy = false;
    m_lastResult = result;
    m_wasActive = lockedOut();
    Q_EMIT changed();
    if (done)
        done(result);
}

} // namespace lumora
