/*
 * Decides whether a PIN question needs a dialog, opens it with its texts and turns the entered PIN
 * into one controller call. ask() opens only when immediateAnswer gives no answer, while run()
 * opens for a named action; both go through openWith, which resets what the previous question
 * left. submit() checks the digits and passes the call for the current action to start() of the
 * base class, whose callback closes an open dialog on success.
 */
#include "ui/security/pin_prompt_model.h"

#include "core/bilingual.h"
#include "security/security_controller.h"
#include "ui/common/app_services.h"

#include <QMetaObject>

namespace lumora {

namespace {

struct ActionName
{
    PinPromptModel::Action action;
    QLatin1String name;
};

// Read in both directions: an Action without a row here could not be opened by name and would read
// back as an empty string.
constexpr ActionName kActions[] = {
    {PinPromptModel::Action::unlockApp, QLatin1String("unlockApp")},
    {PinPromptModel::Action::unlockParent, QLatin1String("unlockParent")},
    {PinPromptModel::Action::removeAppPin, QLatin1String("removeAppPin")},
    {PinPromptModel::Action::removeParentalPin, QLatin1String("removeParentalPin")},
    {PinPromptModel::Action::verifyParentalPin, QLatin1String("verifyParentalPin")},
};

std::optional<PinPromptModel::Action> actionFromName(const QString& name)
{
    for (const ActionName& entry : kActions) {
        if (name == entry.name)
            return entry.action;
    }
    return std::nullopt;
}

} // namespace

PinPromptModel::PinPromptModel(QObject* parent)
    : PinEntryState(parent)
{
}

PinPromptModel::~PinPromptModel() = default;

QString PinPromptModel::title() const
{
    // Texts set by ask() exist in both languages and are chosen on each read, so an open prompt
    // follows a language change; those given to run() are shown unchanged.
    if (m_explicitTexts)
        return m_title;
    return isEnglish(language()) ? m_titleEn : m_titleTr;
}

QString PinPromptModel::message() const
{
    if (m_explicitTexts)
        return m_message;
    return isEnglish(language()) ? m_messageEn : m_messageTr;
}

QString PinPromptModel::action() const
{
    for (const ActionName& entry : kActions) {
        if (entry.action == m_action)
            return entry.name;
    }
    return {};
}

void PinPromptModel::setAction(const QString& name)
{
    const auto action = actionFromName(name);
    // An unknown name leaves the current action in place.
    if (!action || *action == m_action)
        return;
    m_action = *action;
    Q_EMIT changed();
}

QString PinPromptModel::fieldError() const
{
    // The refused text is not kept. An empty one is just as invalid and gives the same message.
    return m_entryRefused ? PinRules::fieldError(QString(), language()) : QString();
}

std::optional<bool> PinPromptModel::immediateAnswer(const SecurityController* security, SecurityPinKind kind, bool force)
{
    if (!security)
        return false;
    if (kind == SecurityPinKind::parent) {
        // With no parental PIN there is nothing to enter, so force has no effect and the app lock
        // alone decides.
        if (!security->hasParentalPin())
            return !security->isLocked();
        if (security->parentUnlocked() && !force)
            return true;
        return std::nullopt;
    }
    // The app PIN: the security document must be readable before anything is allowed.
    if (!security->ready() || security->storageFailed())
        return false;
    // Tested before force, so even a forced question is answered with yes when no app PIN exists.
    if (!security->hasAppPin())
        return true;
    if (!security->isLocked() && !force)
        return true;
    return std::nullopt;
}

bool PinPromptModel::ask(const QString& kind, bool force)
{
    const SecurityPinKind pinKind = pinKindFromName(kind);
    // The condition tests whether an answer exists, not its value: an answer of false also enters
    // this branch and is sent as finished(false).
    if (const std::optional<bool> answer = immediateAnswer(security(), pinKind, force)) {
        // In a later turn, so callers that connect after asking still hear it.
        QMetaObject::invokeMethod(this, [this, ok = *answer] { Q_EMIT finished(ok); }, Qt::QueuedConnection);
        return false;
    }
    m_explicitTexts = false;
    if (pinKind == SecurityPinKind::parent) {
        m_titleTr = QStringLiteral("Ebeveyn PIN’i");
        m_titleEn = QStringLiteral("Parental PIN");
        m_messageTr = QStringLiteral("Kısıtlı içeriklere bu oturumda erişmek için PIN’inizi girin.");
        m_messageEn = QStringLiteral("Enter your PIN to access restricted content for this session.");
        openWith(Action::unlockParent, {}, {}, pinKind);
    } else {
        m_titleTr = QStringLiteral("Uygulama giriş PIN’i");
        m_titleEn = QStringLiteral("App entry PIN");
        m_messageTr = QStringLiteral("Devam etmek için giriş PIN’inizi girin.");
        m_messageEn = QStringLiteral("Enter your app PIN to continue.");
        openWith(Action::unlockApp, {}, {}, pinKind);
    }
    return true;
}

void PinPromptModel::run(const QString& title, const QString& message, const QString& kind, const QString& action)
{
    const auto parsed = actionFromName(action);
    if (!parsed) {
        // An unknown action still ends with the signal, so a caller awaiting finished is not left
        // waiting.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT finished(false); }, Qt::QueuedConnection);
        return;
    }
    m_explicitTexts = true;
    openWith(*parsed, title, message, pinKindFromName(kind));
}

void PinPromptModel::openWith(Action action, QString title, QString message, SecurityPinKind kind)
{
    // A PIN verified for an earlier question must not be taken as the outcome of this one.
    forgetVerifiedPin();
    m_action = action;
    m_title = std::move(title);
    m_message = std::move(message);
    m_entryRefused = false;
    // This call and clearResult may emit changed before the prompt counts as open; the emit at the
    // end announces the complete state.
    setKind(kind == SecurityPinKind::app ? QStringLiteral("app") : QStringLiteral("parent"));
    clearResult();
    setOpen();
    Q_EMIT changed();
    Q_EMIT clearField();
}

bool PinPromptModel::submit(const QString& pin)
{
    // start() refuses these cases too, but testing here first keeps an ignored submission from
    // raising the entry error.
    if (busy() || lockedOut())
        return false;
    if (!PinRules::isValid(pin)) {
        m_entryRefused = true;
        Q_EMIT changed();
        return false;
    }
    m_entryRefused = false;
    // Copied because the callback runs after the await, when m_action may already belong to
    // another question.
    const Action action = m_action;
    Operation operation = [action, pin](SecurityController& c) -> QCoro::Task<SecurityResult> {
        switch (action) {
        case Action::unlockApp: return c.unlockApp(pin);
        case Action::unlockParent: return c.unlockParent(pin);
        case Action::removeAppPin: return c.removeAppPin(pin);
        case Action::removeParentalPin: return c.removeParentalPin(pin);
        case Action::verifyParentalPin: return c.verifyParentalPin(pin);
        }
        return c.verifyParentalPin(pin);
    };
    return start(std::move(operation), [this, action, pin](const SecurityResult& result) {
        Q_EMIT clearField();
        // A failure leaves the dialog open for another entry, with the result shown by the base
        // class.
        if (!result.ok()) {
            Q_EMIT focusField();
            return;
        }
        // Stored before close(true), so a listener of finished can already take it. The revision
        // lets the receiver notice that the session has changed since.
        if (action == Action::verifyParentalPin && security())
            m_verified = VerifiedPin{pin, security()->sessionRevision()};
        // The app PIN screen stays where it is; the gate removes it when the controller says so.
        if (isOpen())
            close(true);
    });
}

void PinPromptModel::entryEdited()
{
    if (!m_entryRefused)
        return;
    m_entryRefused = false;
    Q_EMIT changed();
}

void PinPromptModel::closing(bool ok)
{
    m_entryRefused = false;
    // A successful close keeps the verified PIN for whoever handles finished(true); a cancelled
    // one drops it.
    if (!ok)
        forgetVerifiedPin();
    Q_EMIT clearField();
}

std::optional<PinPromptModel::VerifiedPin> PinPromptModel::takeVerifiedPin()
{
    std::optional<VerifiedPin> taken = std::move(m_verified);
    // Moving from an optional leaves it holding a moved-from value, so this reset is what makes
    // hasVerifiedPin() return false.
    forgetVerifiedPin();
    return taken;
}

void PinPromptModel::forgetVerifiedPin()
{
    m_verified.reset();
}

} // namespace lumora
