/*
 * Turns one DesktopUpdateService and the security state into the texts, flags and actions of the
 * update section. The service exists from the constructor on and is replaced but not removed, so
 * the getters use it unchecked. Its changed signal, like those for language, focus and security,
 * ends in the model's single changed(), after which QML reads the properties again. The "show"
 * answers depend on where the update stands, the "can" answers on permission and, except for
 * cancelling, on the service being idle.
 */
#include "ui/settings/desktop_update_section_model.h"

#include "ui/common/app_services.h"

#include "security/security_controller.h"
#include "updates/desktop_update_texts.h"

#include <QGuiApplication>
#include <QHostAddress>
#include "core/log_categories.h"

namespace lumora {

namespace {



bool isLoopback(const QUrl& url)
{
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

} // namespace

DesktopUpdateOptions programUpdateOptions()
{
    DesktopUpdateOptions options;
    const QString base = qEnvironmentVariable("LUMORA_UPDATE_BASE");
    if (base.isEmpty())
        return options;
    // Only this machine may stand in for the update host, so a stray variable can never send
    // the user's download elsewhere.
    const auto origin = UpdateOrigin::fromBase(base);
    // The test reads the parsed origin, the same value that is then used, rather than the raw
    // variable. A base that does not parse takes the warning branch as well, and the default
    // origin stays.
    if (origin && isLoopback(QUrl(origin->baseText())))
        options.origin = *origin;
    else
        qCWarning(lcUpdates) << "LUMORA_UPDATE_BASE ignored: only a loopback scheme://host:port is accepted";
    return options;
}

DesktopUpdateSectionModel::DesktopUpdateSectionModel(QObject* parent) : QObject(parent)
{
    setServiceOptions(programUpdateOptions());
    // Under a plain QCoreApplication the cast gives null, no state is reported and m_foreground
    // keeps its initial true.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &DesktopUpdateSectionModel::applicationStateChanged);
}

DesktopUpdateSectionModel::~DesktopUpdateSectionModel()
{
    if (m_service) {
        // Signals are cut first, so nothing that dispose() reports can reach a model that is being
        // destroyed.
        disconnect(m_service.get(), nullptr, this, nullptr);
        m_service->dispose(); // cancels a download and removes its partial files
    }
}

void DesktopUpdateSectionModel::setServiceOptions(DesktopUpdateOptions options)
{
    // The first call, from the constructor, finds no service. Later calls dispose of the old one
    // before it is replaced, so its operation does not run on beside the new service.
    if (m_service) {
        disconnect(m_service.get(), nullptr, this, nullptr);
        m_service->dispose();
    }
    m_service = std::make_unique<DesktopUpdateService>(std::move(options));
    connect(m_service.get(), &DesktopUpdateService::changed, this, &DesktopUpdateSectionModel::changed);
    Q_EMIT changed();
}

void DesktopUpdateSectionModel::setServices(AppServices* services)
{
    if (m_services == services)
        return;
    if (m_services)
        disconnect(m_services, nullptr, this, nullptr);
    m_services = services;
    if (m_services)
        connect(m_services, &AppServices::languageChanged, this, &DesktopUpdateSectionModel::changed);
    // A new security controller: move the listener, and cancel when no longer allowed.
    if (m_security)
        disconnect(m_security, nullptr, this, nullptr);
    // security() reads m_services, so this has to follow the assignment above.
    m_security = security();
    if (m_security)
        connect(m_security, &SecurityController::changed, this, &DesktopUpdateSectionModel::securityChanged);
    Q_EMIT servicesChanged();
    securityChanged();
}

// Only changes of services or security come through here. setForeground() emits changed() by
// itself, which is why losing focus alone cancels nothing although allowed() then turns false.
void DesktopUpdateSectionModel::securityChanged()
{
    if (!allowed() && m_service->isBusy())
        m_service->cancel();
    Q_EMIT changed();
}

void DesktopUpdateSectionModel::applicationStateChanged(Qt::ApplicationState state)
{
    // Losing the window's focus only disables the buttons; a download keeps running.
    setForeground(state == Qt::ApplicationActive);
}

void DesktopUpdateSectionModel::setForeground(bool foreground)
{
    if (m_foreground == foreground)
        return;
    m_foreground = foreground;
    Q_EMIT changed();
}

QString DesktopUpdateSectionModel::language() const
{
    return m_services ? m_services->language() : QStringLiteral("tr");
}

SecurityController* DesktopUpdateSectionModel::security() const
{
    return m_services ? m_services->security() : nullptr;
}

// Without a controller, or before it is ready, the answer is false, so the section starts out
// disabled.
bool DesktopUpdateSectionModel::allowed() const
{
    const SecurityController* s = m_security.data();
    return m_foreground && s && s->ready() && !s->storageFailed() && !s->isLocked();
}

QString DesktopUpdateSectionModel::status() const
{
    return statusName(m_service->status());
}

QString DesktopUpdateSectionModel::installedText() const
{
    return desktop_update_texts::installedVersion(language());
}

QString DesktopUpdateSectionModel::latestText() const
{
    const auto& manifest = m_service->manifest();
    return manifest ? desktop_update_texts::latestVersion(*manifest, language()) : QString();
}

QString DesktopUpdateSectionModel::statusText() const
{
    return desktopUpdateStatusText(m_service->status(), m_service->error(), language());
}

bool DesktopUpdateSectionModel::checking() const
{
    return m_service->status() == DesktopUpdateStatus::checking;
}

bool DesktopUpdateSectionModel::downloading() const
{
    return m_service->status() == DesktopUpdateStatus::downloading;
}

// A missing value reads as 0.0, so QML gets a number in every status.
double DesktopUpdateSectionModel::progress() const
{
    return m_service->progress().value_or(0.0);
}

QString DesktopUpdateSectionModel::sizeText() const
{
    const auto& manifest = m_service->manifest();
    if (!manifest)
        return {};
    return desktop_update_texts::sizeLine(m_service->status(), m_service->receivedBytes(), manifest->sizeBytes());
}

bool DesktopUpdateSectionModel::showDownload() const
{
    return m_service->status() == DesktopUpdateStatus::available;
}

bool DesktopUpdateSectionModel::showCancel() const
{
    return downloading();
}

bool DesktopUpdateSectionModel::showOpenFolder() const
{
    return !m_service->downloadedFile().isEmpty();
}

bool DesktopUpdateSectionModel::canCheck() const
{
    return allowed() && !m_service->isBusy();
}

// Whether there is something to download is left to showDownload(); this covers permission and
// idleness only.
bool DesktopUpdateSectionModel::canDownload() const
{
    return canCheck();
}

// isBusy() must stay out of this test: a running download is just when cancelling is needed.
bool DesktopUpdateSectionModel::canCancel() const
{
    return allowed();
}

bool DesktopUpdateSectionModel::canOpenFolder() const
{
    return canCheck();
}

QString DesktopUpdateSectionModel::progressLabel() const { return desktop_update_texts::progressLabel(language()); }
QString DesktopUpdateSectionModel::checkLabel() const { return desktop_update_texts::checkLabel(language()); }
QString DesktopUpdateSectionModel::downloadLabel() const { return desktop_update_texts::downloadLabel(language()); }
QString DesktopUpdateSectionModel::cancelLabel() const { return desktop_update_texts::cancelLabel(language()); }
QString DesktopUpdateSectionModel::openFolderLabel() const { return desktop_update_texts::openFolderLabel(language()); }
QString DesktopUpdateSectionModel::helpText() const { return desktop_update_texts::helpText(language()); }
QString DesktopUpdateSectionModel::notesHeading() const { return desktop_update_texts::notesHeading(language()); }

QStringList DesktopUpdateSectionModel::notes() const
{
    const auto& manifest = m_service->manifest();
    return manifest ? manifest->releaseNotesFor(language()) : QStringList();
}

void DesktopUpdateSectionModel::check()
{
    if (canCheck())
        m_service->check();
}

// Both conditions are tested again at the moment of the call, since QML can invoke this even while
// the button is hidden or disabled.
void DesktopUpdateSectionModel::download()
{
    if (canDownload() && showDownload())
        m_service->download();
}

void DesktopUpdateSectionModel::cancel()
{
    if (canCancel())
        m_service->cancel();
}

void DesktopUpdateSectionModel::openFolder()
{
    if (canOpenFolder() && showOpenFolder())
        m_service->openDownloadedFolder();
}

} // namespace lumora
