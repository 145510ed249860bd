/*
 * Works out which cover is shown and when the content beneath it may first be built, for the whole
 * application and for restricted content. Both models ask the SecurityController afresh for each
 * answer; the only result they keep is m_revealed, which turns true at the first unlocked state.
 * Controller signals lead to update(), which settles that flag and then emits changed(), so
 * bindings read everything again. A missing controller counts as locked in both.
 */
#include "ui/security/security_gate_models.h"

#include "core/log_categories.h"
#include "core/redact.h"

#include "security/security_controller.h"
#include "ui/common/app_services.h"
#include "ui/security/pin_prompt_model.h"

namespace lumora {

namespace {

// Runs initialize() without waiting; the controller notifies when it is done.
QCoro::Task<void> initializeDetached(QPointer<SecurityController> security)
{
    // The pointer is weak, so a controller that is null or already destroyed ends the task here
    // and callers need no check.
    if (!security)
        co_return;
    try {
        co_await security->initialize();
    } catch (const std::exception& e) {
        qCWarning(lcSecurity).noquote() << "security start-up failed:" << redactedWhat(e);
        // initialize() reports through storageFailed; nothing else to do here.
    }
}

} // namespace

// --- AppLockGateModel --------------------------------------------------------------------------

AppLockGateModel::AppLockGateModel(QObject* parent)
    : QObject(parent)
{
}

// The listener is connected before initialize() starts, so a change reported during start-up is
// not missed. m_revealed is cleared because it was earned under the previous services; the closing
// update() may set it again at once.
void AppLockGateModel::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    m_revealed = false;
    if (SecurityController* controller = m_services.security()) {
        m_services.connect(controller, &SecurityController::changed, this, &AppLockGateModel::update);
        initializeDetached(controller);
    }
    Q_EMIT servicesChanged();
    update();
}

bool AppLockGateModel::ready() const
{
    const SecurityController* controller = m_services.security();
    return controller && controller->ready();
}

bool AppLockGateModel::storageFailed() const
{
    const SecurityController* controller = m_services.security();
    return controller && controller->storageFailed();
}

bool AppLockGateModel::locked() const
{
    const SecurityController* controller = m_services.security();
    return !controller || controller->isLocked();
}

// The order matters: a controller that is not ready is not asked further, and a storage failure
// outranks the lock, so one that is both failed and locked yields FailedCover, not PinCover.
AppLockGateModel::Cover AppLockGateModel::cover() const
{
    if (!ready())
        return LoadingCover;
    if (storageFailed())
        return FailedCover;
    if (locked())
        return PinCover;
    return NoCover;
}

void AppLockGateModel::retry()
{
    initializeDetached(m_services.security());
}

void AppLockGateModel::update()
{
    // Only setServices() clears the flag; a later lock shows in locked() and cover() alone.
    if (!m_revealed && !locked())
        m_revealed = true;
    Q_EMIT changed();
}

// --- ParentalGateModel -------------------------------------------------------------------------

ParentalGateModel::ParentalGateModel(QObject* parent)
    : QObject(parent)
{
}

void ParentalGateModel::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    m_revealed = false;
    m_services.connect(&AppServices::languageChanged, this, &ParentalGateModel::changed);
    // The item may resolve only once a catalog is on screen.
    m_services.connect(&AppServices::controllerChanged, this, &ParentalGateModel::update);
    m_services.connect(m_services.security(), &SecurityController::changed, this, &ParentalGateModel::update);
    Q_EMIT servicesChanged();
    update();
}

void ParentalGateModel::setItemId(const QString& itemId)
{
    if (m_itemId == itemId)
        return;
    m_itemId = itemId;
    update();
}

void ParentalGateModel::setProtectAll(bool protectAll)
{
    if (m_protectAll == protectAll)
        return;
    m_protectAll = protectAll;
    update();
}

void ParentalGateModel::setPrompt(PinPromptModel* prompt)
{
    if (m_prompt == prompt)
        return;
    disconnect(m_promptConnection);
    m_prompt = prompt;
    Q_EMIT changed();
}

// Unsettled states come first and all answer true. After that the questions narrow: no parental
// PIN means unlocked, an unrestricted item means unlocked, and only then does the parent's unlock
// count. With a PIN set, protectAll off and a restricted item, the result stays true until
// parentUnlocked() does; with protectAll on, the item is not looked at.
bool ParentalGateModel::locked() const
{
    const SecurityController* controller = m_services.security();
    if (!m_complete || !controller || !controller->ready() || controller->storageFailed())
        return true;
    if (!controller->hasParentalPin())
        return false;
    if (!m_protectAll) {
        const MediaItemPtr item = m_itemId.isEmpty() ? MediaItemPtr() : m_services->itemById(m_itemId);
        if (!item || !controller->isRestricted(*item))
            return false;
    }
    return !controller->parentUnlocked();
}

bool ParentalGateModel::loading() const
{
    const SecurityController* controller = m_services.security();
    return !controller || !controller->ready();
}

QString ParentalGateModel::title() const
{
    return m_services.t(u"İçerik kilitli", u"Content locked");
}

QString ParentalGateModel::description() const
{
    const SecurityController* controller = m_services.security();
    if (loading())
        return m_services.t(u"Güvenlik ayarları yükleniyor.", u"Loading security settings.");
    // loading() was false above, which proves that the controller is not null.
    if (controller->storageFailed())
        return m_services.t(u"Güvenlik ayarları yüklenemedi. Yeniden deneyin.", u"Security settings could not be loaded. Try again.");
    if (controller->isLocked())
        return m_services.t(u"Devam etmek için uygulama kilidini açın.", u"Unlock the app to continue.");
    return m_services.t(u"Devam etmek için ebeveyn PIN’inizi girin.", u"Enter the parental PIN to continue.");
}

bool ParentalGateModel::showRetry() const
{
    return !loading() && m_services.security()->storageFailed();
}

bool ParentalGateModel::showUnlock() const
{
    return !loading() && !m_services.security()->storageFailed();
}

bool ParentalGateModel::unlockEnabled() const
{
    return showUnlock() && !m_busy && !m_services.security()->isLocked() && m_prompt;
}

void ParentalGateModel::retry()
{
    if (m_busy || !showRetry())
        return;
    runRetry();
}

QCoro::Task<void> ParentalGateModel::runRetry()
{
    // The model can be destroyed during the wait, so no member may be touched afterwards until
    // this pointer is checked. initializeDetached() catches std::exception, so a failed start
    // still reaches the line that clears m_busy.
    QPointer<ParentalGateModel> self(this);
    m_busy = true;
    Q_EMIT changed();
    co_await initializeDetached(m_services.security());
    if (!self)
        co_return;
    m_busy = false;
    update();
}

void ParentalGateModel::unlock()
{
    if (!unlockEnabled())
        return;
    m_busy = true;
    // The connection is made before the prompt is asked, so an answer given within
    // requestParentUnlock() itself is still caught. The handler removes its own connection, which
    // makes it serve one request, and ignores the result because locked() reads the outcome from
    // the controller.
    disconnect(m_promptConnection);
    m_promptConnection = connect(m_prompt, &PinPromptModel::finished, this, [this](bool) {
        disconnect(m_promptConnection);
        m_busy = false;
        update();
    });
    Q_EMIT changed();
    m_prompt->requestParentUnlock(false);
}

void ParentalGateModel::componentComplete()
{
    m_complete = true;
    update();
}

void ParentalGateModel::update()
{
    if (m_complete && !m_revealed && !locked())
        m_revealed = true;
    Q_EMIT changed();
}

} // namespace lumora
