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

SecurityController* AppLockGateModel::security() const
{
    return m_services ? m_services->security() : nullptr;
}

void AppLockGateModel::setServices(AppServices* services)
{
    if (m_services == services)
        return;
    disconnect(m_connection);
    m_services = services;
    m_revealed = false;
    if (SecurityController* controller = security()) {
        m_connection = connect(controller, &SecurityController::changed, this, &AppLockGateModel::update);
        initializeDetached(controller);
    }
    Q_EMIT servicesChanged();
    update();
}

bool AppLockGateModel::ready() const
{
    const SecurityController* controller = security();
    return controller && controller->ready();
}

bool AppLockGateModel::storageFailed() const
{
    const SecurityController* controller = security();
    return controller && controller->storageFailed();
}

bool AppLockGateModel::locked() const
{
    const SecurityController* controller = security();
    return !controller || controller->isLocked();
}

QString AppLockGateModel::cover() const
{
    if (!ready())
        return QStringLiteral("loading");
    if (storageFailed())
        return QStringLiteral("failed");
    if (locked())
        return QStringLiteral("pin");
    return {};
}

void AppLockGateModel::retry()
{
    initializeDetached(security());
}

void AppLockGateModel::update()
{
    if (!m_revealed && !locked())
        m_revealed = true;
    Q_EMIT changed();
}

// --- ParentalGateModel -------------------------------------------------------------------------

ParentalGateModel::ParentalGateModel(QObject* parent)
    : QObject(parent)
{
}

SecurityController* ParentalGateModel::security() const
{
    return m_services ? m_services->security() : nullptr;
}

QString ParentalGateModel::t(const char16_t* turkish, const char16_t* english) const
{
    const bool en = m_services && m_services->english();
    return QString::fromUtf16(en ? english : turkish);
}

void ParentalGateModel::setServices(AppServices* services)
{
    if (m_services == services)
        return;
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_services = services;
    m_revealed = false;
    if (m_services) {
        m_connections << connect(m_services, &AppServices::languageChanged, this, &ParentalGateModel::changed);
        // The item may resolve only once a catalog is on screen.
        m_connections << connect(m_services, &AppServices::controllerChanged, this, &ParentalGateModel::update);
        if (SecurityController* controller = security())
            m_connections << connect(controller, &SecurityController::changed, this, &ParentalGateModel::update);
    }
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

bool ParentalGateModel::locked() const
{
    const SecurityController* controller = security();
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
    const SecurityController* controller = security();
    return !controller || !controller->ready();
}

QString ParentalGateModel::title() const
{
    return t(u"İçerik kilitli", u"Content locked");
}

QString ParentalGateModel::description() const
{
    const SecurityController* controller = security();
    if (loading())
        return t(u"Güvenlik ayarları yükleniyor.", u"Loading security settings.");
    if (controller->storageFailed())
        return t(u"Güvenlik ayarları yüklenemedi. Yeniden deneyin.", u"Security settings could not be loaded. Try again.");
    if (controller->isLocked())
        return t(u"Devam etmek için uygulama kilidini açın.", u"Unlock the app to continue.");
    return t(u"Devam etmek için ebeveyn PIN’inizi girin.", u"Enter the parental PIN to continue.");
}

bool ParentalGateModel::showRetry() const
{
    return !loading() && security()->storageFailed();
}

bool ParentalGateModel::showUnlock() const
{
    return !loading() && !security()->storageFailed();
}

bool ParentalGateModel::unlockEnabled() const
{
    return showUnlock() && !m_busy && !security()->isLocked() && m_prompt;
}

void ParentalGateModel::retry()
{
    if (m_busy || !showRetry())
        return;
    runRetry();
}

QCoro::Task<void> ParentalGateModel::runRetry()
{
    QPointer<ParentalGateModel> self(this);
    m_busy = true;
    Q_EMIT changed();
    co_await initializeDetached(security());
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
