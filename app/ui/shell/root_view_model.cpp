/*
 * Supplies the root view's bindable values and its lock, refresh and exit decisions. Getters read
 * through the services link at the moment of the call and fall back to a default when a controller
 * is missing. Lifecycle changes, security changes and the periodic timer meet in refreshIfDue,
 * which tests its conditions again on each call. The state kept here is the foreground flag, the
 * armed exit and the last lock state.
 */
#include "ui/shell/root_view_model.h"

#include "controller/app_controller.h"
#include "security/security_controller.h"
#include "ui/shell/app_exit_guard.h"

#include <QWindow>

namespace lumora {

RootViewModel::RootViewModel(QObject* parent) : QObject(parent)
{
    // Set up but not started: setServices starts it once there are services to refresh.
    m_refreshTimer.setInterval(kRefreshPeriodMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &RootViewModel::refreshIfDue);
    m_exitTimer.setSingleShot(true);
    m_exitTimer.setInterval(kExitWindowMs);
    connect(&m_exitTimer, &QTimer::timeout, this, [this] {
        m_exitArmed = false;
        Q_EMIT stateChanged();
    });
}

RootViewModel::~RootViewModel()
{
    m_refreshTimer.stop();
    m_exitTimer.stop();
}

void RootViewModel::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    // Stopped before the null test, so that clearing the services leaves the timer off.
    m_refreshTimer.stop();
    if (m_services) {
        m_services.connect(&AppServices::controllerChanged, this, &RootViewModel::stateChanged);
        if (auto* security = m_services->security()) {
            m_services.connect(security, &SecurityController::changed, this, &RootViewModel::onSecurityChanged);
            // Seeded from the current state: with the default of true, the first security change
            // in an already unlocked session would look like an unlock.
            m_wasLocked = security->isLocked();
        }
        installAccessFilter();
        m_refreshTimer.start();
    }
    Q_EMIT servicesChanged();
    Q_EMIT stateChanged();
}

void RootViewModel::installAccessFilter()
{
    AppController* controller = m_services ? m_services->controller() : nullptr;
    SecurityController* security = m_services ? m_services->security() : nullptr;
    if (!controller || !security)
        return;
    // The guard turns null when the security controller is destroyed, and the filter then refuses
    // every item instead of calling into a dead object.
    QPointer<SecurityController> guard(security);
    controller->setAccessFilter([guard](const MediaItem& item) { return guard ? guard->isItemAllowed(item) : false; });
}

bool RootViewModel::ready() const
{
    return m_services && m_services->controller() && m_services->controller()->ready();
}

bool RootViewModel::hasCatalog() const
{
    return m_services && m_services->controller() && m_services->controller()->catalog() != nullptr;
}

bool RootViewModel::startupAnimation() const
{
    return !m_services || !m_services->controller() || m_services->controller()->settings().startupAnimation;
}

int RootViewModel::displayMode() const
{
    return m_services && m_services->controller() ? int(m_services->controller()->settings().displayMode)
                                                  : int(DisplayMode::automatic);
}

int RootViewModel::themeMode() const
{
    return m_services && m_services->controller() ? int(m_services->controller()->settings().themeMode)
                                                  : int(AppThemeMode::navy);
}

bool RootViewModel::locked() const
{
    // Without a security controller nothing can unlock, so the content stays behind the gate.
    return !m_services || !m_services->security() || m_services->security()->isLocked();
}

QString RootViewModel::exitNotice() const
{
    return m_exitArmed ? AppExitGuard::exitNotice(language()) : QString();
}

int RootViewModel::lifecycleForVisibility(int visibility)
{
    switch (QWindow::Visibility(visibility)) {
    case QWindow::Hidden:
    case QWindow::Minimized:
        return Paused;
    default:
        return Resumed;
    }
}

void RootViewModel::setLifecycle(int state)
{
    switch (Lifecycle(state)) {
    case Paused:
    case Detached:
        if (!m_foreground)
            return;
        // Cleared before the session is locked, so a handler running during the lock already sees
        // the background state and refreshIfDue declines.
        m_foreground = false;
        if (m_services && m_services->security())
            m_services->security()->lockSession();
        Q_EMIT pausePlayback();
        Q_EMIT stateChanged();
        return;
    case Resumed:
        if (m_foreground)
            return;
        // Set before refreshIfDue, which declines while the flag is down. If the session is still
        // locked, the check waits for the unlock in onSecurityChanged.
        m_foreground = true;
        Q_EMIT stateChanged();
        refreshIfDue();
        return;
    case Inactive:
    case Hidden:
        return;
    }
}

bool RootViewModel::refreshIfDue()
{
    AppController* controller = m_services ? m_services->controller() : nullptr;
    if (!controller || !m_foreground || locked() || !controller->ready() || controller->loading())
        return false;
    // Failures surface in the controller's banner; the task needs no waiting here.
    controller->refreshIfDue();
    return true;
}

void RootViewModel::onSecurityChanged()
{
    installAccessFilter();
    const bool nowLocked = locked();
    // Reacts to the step from locked to unlocked; other security changes cause no refresh.
    if (m_wasLocked && !nowLocked)
        refreshIfDue();
    // Otherwise the exit notice would stay up after the unlock until its timer ran out.
    if (!nowLocked && m_exitArmed)
        disarmExit();
    m_wasLocked = nowLocked;
    Q_EMIT stateChanged();
}

void RootViewModel::disarmExit()
{
    m_exitTimer.stop();
    m_exitArmed = false;
    Q_EMIT stateChanged();
}

bool RootViewModel::back()
{
    if (!locked() && ready())
        return false;
    // A press at 0 ms arms and one at 1500 ms closes; at 2500 ms the timer has already disarmed,
    // so that press arms anew.
    if (m_exitArmed) {
        disarmExit();
        Q_EMIT closeRequested();
        return true;
    }
    m_exitArmed = true;
    m_exitTimer.start();
    Q_EMIT stateChanged();
    return true;
}

int RootViewModel::play(const QString& itemId)
{
    if (!m_services || !m_services->security())
        return PlayIgnored;
    const MediaItemPtr item = m_services->itemById(itemId);
    if (!item || item->kind == MediaKind::series || !item->streamUrl || item->streamUrl->isEmpty())
        return PlayIgnored;
    SecurityController* security = m_services->security();
    // Tested before the item's permission, so a locked session yields PlayIgnored and not a
    // parental prompt.
    if (security->isLocked())
        return PlayIgnored;
    return security->isItemAllowed(*item) ? PlayOpen : PlayNeedsParentPin;
}

bool RootViewModel::parentUnlockFinished(const QString& itemId, bool ok)
{
    // The prompt may have outlived a lock or a catalog change: check everything again.
    return ok && play(itemId) == PlayOpen;
}

} // namespace lumora
