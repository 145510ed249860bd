/*
 * Presents an UpdateController that it does not own as texts, progress and a list of buttons, and
 * passes presses back to it. press() accepts a key only if shownButtons() offers it enabled at
 * that moment, then run() performs the action and awaits it. Beside the controller's status the
 * model keeps a busy flag, a note that installation was tried, and a local message or error that
 * statusText() prefers. This state belongs to the current controller: setController() clears it,
 * and a coroutine changes it after a wait only if the controller is still the same.
 */
#include "ui/settings/installer_update_section_model.h"

#include "ui/common/app_services.h"

#include "core/bilingual.h"
#include "core/log_categories.h"
#include "security/security_controller.h"
#include "updates/update_controller.h"

#include <QGuiApplication>

namespace lumora {

namespace {

// These keys tie the parts together: shownButtons() offers them, labels() gives each its text and
// press() picks the action by them. A new button needs a place in all three and in buttonKeys().
const QString kCheck = QStringLiteral("update-check");
const QString kDownload = QStringLiteral("update-download");
const QString kCancel = QStringLiteral("update-cancel");
const QString kPermission = QStringLiteral("update-permission");
const QString kInstall = QStringLiteral("update-install");
const QString kRetryInstall = QStringLiteral("update-retry-install");

} // namespace

InstallerUpdateSectionModel::InstallerUpdateSectionModel(QObject* parent) : QObject(parent)
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &InstallerUpdateSectionModel::applicationStateChanged);
}

InstallerUpdateSectionModel::~InstallerUpdateSectionModel()
{
    // The controller belongs to the settings screen and keeps running; only our waits end.
    m_lifetime.close();
}

void InstallerUpdateSectionModel::setServices(AppServices* services)
{
    if (m_services == services)
        return;
    if (m_services)
        disconnect(m_services, nullptr, this, nullptr);
    if (m_security)
        disconnect(m_security, nullptr, this, nullptr);
    m_services = services;
    m_security = services ? services->security() : nullptr;
    if (m_services)
        connect(m_services, &AppServices::languageChanged, this, &InstallerUpdateSectionModel::changed);
    // The lock only disables the buttons here: a download keeps going behind it.
    if (m_security)
        connect(m_security, &SecurityController::changed, this, &InstallerUpdateSectionModel::changed);
    Q_EMIT servicesChanged();
    Q_EMIT changed();
}

// A message, error or install attempt says nothing about the next controller, so all of it is
// dropped. Clearing m_actionBusy frees the buttons at once; a run() still waiting on the old
// controller notices the switch and leaves the flag alone. Null is allowed and skips the
// connection and the loading.
void InstallerUpdateSectionModel::setController(UpdateController* controller)
{
    if (m_controller == controller)
        return;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    m_actionBusy = false;
    m_installAttempted = false;
    m_localError.reset();
    m_localMessage.clear();
    if (m_controller)
        connect(m_controller, &UpdateController::changed, this, &InstallerUpdateSectionModel::changed);
    Q_EMIT controllerChanged();
    Q_EMIT changed();
    if (m_controller)
        loadInstalledInfo();
}

QObject* InstallerUpdateSectionModel::controllerObject() const
{
    return m_controller;
}

void InstallerUpdateSectionModel::setControllerObject(QObject* controller)
{
    setController(qobject_cast<UpdateController*>(controller));
}

QCoro::Task<void> InstallerUpdateSectionModel::loadInstalledInfo()
{
    const QPointer<UpdateController> controller = m_controller;
    try {
        co_await guardedBy(m_lifetime.token(), controller->loadInstalledAppInfo());
    } catch (const std::exception& e) {
        qCWarning(lcUpdates) << "installed version not read:" << e.what();
        if (m_controller == controller) {
            m_localError = UpdateException(UpdateErrorCode::unsupported);
            Q_EMIT changed();
        }
    }
}

void InstallerUpdateSectionModel::applicationStateChanged(Qt::ApplicationState state)
{
    setForeground(state == Qt::ApplicationActive);
}

void InstallerUpdateSectionModel::setForeground(bool foreground)
{
    if (m_foreground == foreground)
        return;
    m_foreground = foreground;
    Q_EMIT changed();
}

QString InstallerUpdateSectionModel::language() const
{
    return m_services ? m_services->language() : QStringLiteral("tr");
}

bool InstallerUpdateSectionModel::allowed() const
{
    const SecurityController* s = m_security.data();
    return m_foreground && s && s->ready() && !s->storageFailed() && !s->isLocked();
}

// Two sources count as busy: an action this section is awaiting, and a check or download the
// controller reports, whoever started it.
bool InstallerUpdateSectionModel::busy() const
{
    if (m_actionBusy)
        return true;
    const UpdateStatus s = m_controller ? m_controller->status() : UpdateStatus::idle;
    return s == UpdateStatus::checking || s == UpdateStatus::downloading;
}

QString InstallerUpdateSectionModel::status() const
{
    return updateStatusName(m_controller ? m_controller->status() : UpdateStatus::idle);
}

QString InstallerUpdateSectionModel::installedText() const
{
    const auto* info = m_controller && m_controller->installedInfo() ? &*m_controller->installedInfo() : nullptr;
    return t(language(), QStringLiteral("Yüklü sürüm"), QStringLiteral("Installed version")) + QStringLiteral(": ")
        + (info ? info->versionName : QStringLiteral("—"));
}

QString InstallerUpdateSectionModel::latestText() const
{
    if (!m_controller || !m_controller->manifest())
        return {};
    return t(language(), QStringLiteral("Son sürüm"), QStringLiteral("Latest version")) + QStringLiteral(": ")
        + m_controller->manifest()->versionName();
}

bool InstallerUpdateSectionModel::showsError() const
{
    return m_localError || (m_controller && m_controller->status() == UpdateStatus::error);
}

// Precedence runs from the local error, through the controller's recorded one, to a network error
// when the status is error but nothing was recorded. Next comes the local message, and only
// without any of these does the status pick the text. So after a cancelled download the note about
// cancelling replaces the line that a new version is available, until the next action clears it.
QString InstallerUpdateSectionModel::statusText() const
{
    const QString lang = language();
    if (showsError()) {
        // The nullopt branch makes the conditional produce a temporary optional; binding it to a
        // const reference keeps it alive for the next line.
        const std::optional<UpdateException>& recorded = m_controller ? m_controller->error() : std::nullopt;
        return m_localError.value_or(recorded.value_or(UpdateException(UpdateErrorCode::network))).messageFor(lang);
    }
    if (!m_localMessage.isEmpty())
        return m_localMessage;
    switch (m_controller ? m_controller->status() : UpdateStatus::idle) {
    case UpdateStatus::idle:
        return t(lang, QStringLiteral("Yeni bir sürüm olup olmadığını denetleyebilirsiniz."),
                 QStringLiteral("Check whether a newer version is available."));
    case UpdateStatus::checking:
        return t(lang, QStringLiteral("Güncellemeler denetleniyor…"), QStringLiteral("Checking for updates…"));
    case UpdateStatus::available:
        return t(lang, QStringLiteral("Yeni bir sürüm var."), QStringLiteral("A new version is available."));
    case UpdateStatus::downloading:
        // The status stays downloading while the file is verified, so only the progress state
        // tells the two apart.
        if (m_controller->progress() && m_controller->progress()->state == QLatin1String("verifying"))
            return t(lang, QStringLiteral("İndirilen dosya doğrulanıyor…"), QStringLiteral("Verifying the downloaded file…"));
        return t(lang, QStringLiteral("Güncelleme indiriliyor…"), QStringLiteral("Downloading the update…"));
    case UpdateStatus::ready:
        return t(lang, QStringLiteral("İndirme doğrulandı. Kurulum için Kur düğmesine basın."),
                 QStringLiteral("The download is verified. Select Install to continue."));
    case UpdateStatus::permission:
        return t(lang, QStringLiteral("Kurulum için Android izni gerekiyor."),
                 QStringLiteral("Android installation permission is required."));
    case UpdateStatus::current:
        return t(lang, QStringLiteral("Uygulamanız güncel."), QStringLiteral("Your app is up to date."));
    case UpdateStatus::error:
        break;
    }
    return {};
}

bool InstallerUpdateSectionModel::progressVisible() const
{
    const QString s = status();
    return s == QLatin1String("checking") || s == QLatin1String("downloading");
}

bool InstallerUpdateSectionModel::progressIndeterminate() const
{
    if (!progressVisible())
        return false;
    if (m_controller->status() == UpdateStatus::checking)
        return true;
    // A download whose share is not known also shows as indeterminate, rather than as a bar
    // standing at the 0.0 that progress() returns.
    return !(m_controller->progress() && m_controller->progress()->fraction());
}

double InstallerUpdateSectionModel::progress() const
{
    if (!m_controller || !m_controller->progress())
        return 0.0;
    return m_controller->progress()->fraction().value_or(0.0);
}

QString InstallerUpdateSectionModel::progressLabel() const
{
    return t(language(), QStringLiteral("İndirme ilerlemesi"), QStringLiteral("Download progress"));
}

// Units are powers of 1024 with one decimal from KB up: 1023 gives 1023 B, 1536 gives 1.5 KB and
// 5242880 gives 5.0 MB. Rounding happens after the unit is chosen, so 1048575 reads 1024.0 KB.
// Negative counts show as 0 B, and QString::number writes a decimal point in both languages.
QString InstallerUpdateSectionModel::sizeText(qint64 bytes)
{
    bytes = std::max<qint64>(bytes, 0);
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString InstallerUpdateSectionModel::bytesText() const
{
    if (!m_controller)
        return {};
    const auto& manifest = m_controller->manifest();
    if (m_controller->status() == UpdateStatus::downloading) {
        const auto& progress = m_controller->progress();
        // The total reported with the download wins, then the size from the manifest; 0 means
        // unknown and drops the second half. With 524288 of 2097152 bytes the line is 512.0 KB /
        // 2.0 MB, without a total just 512.0 KB.
        const qint64 total = progress && progress->totalBytes > 0 ? progress->totalBytes : manifest ? manifest->sizeBytes() : 0;
        QString line = sizeText(progress ? progress->receivedBytes : 0);
        if (total > 0)
            line += QStringLiteral(" / ") + sizeText(total);
        return line;
    }
    if (m_controller->status() == UpdateStatus::available && manifest)
        return t(language(), QStringLiteral("İndirme boyutu"), QStringLiteral("Download size")) + QStringLiteral(": ")
            + sizeText(manifest->sizeBytes());
    return {};
}

QString InstallerUpdateSectionModel::permissionHelp() const
{
    if (!m_controller || m_controller->status() != UpdateStatus::permission)
        return {};
    // The text names two buttons by their labels, so it has to change together with the permission
    // and retry entries in labels().
    return t(language(),
             QStringLiteral("Kurulum izni ver düğmesiyle Android ayarlarını açın. İzni verdikten sonra uygulamaya dönüp "
                            "Tekrar kur düğmesine basın."),
             QStringLiteral("Open Android settings with Allow installation. After allowing it, return here and select "
                            "Retry installation."));
}

// The list is rebuilt from the current state on each call, with keys in the order of buttonKeys().
// Checking is offered in every status. A downloaded update in the ready status shows Install until
// an attempt is made and Retry installation after it, never both. In the permission status the
// retry stands beside the permission button, and after an error it appears only if a downloaded
// update is still held.
QList<InstallerUpdateSectionModel::Button> InstallerUpdateSectionModel::shownButtons() const
{
    const QVariantMap label = labels();
    const UpdateStatus s = m_controller ? m_controller->status() : UpdateStatus::idle;
    const bool downloaded = m_controller && m_controller->downloadedUpdate();
    const bool free = allowed() && !busy();
    QList<Button> out;
    auto add = [&](const QString& key, bool enabled) { out.append({key, label.value(key).toString(), enabled}); };
    add(kCheck, free);
    if (s == UpdateStatus::available && m_controller->manifest())
        add(kDownload, free);
    // The free flag cannot be used here, because busy() is true throughout a download and would
    // disable the one button that ends it.
    if (s == UpdateStatus::downloading)
        add(kCancel, allowed() && !m_actionBusy);
    if (s == UpdateStatus::permission)
        add(kPermission, free);
    if (downloaded && s == UpdateStatus::ready && !m_installAttempted)
        add(kInstall, free);
    if (downloaded
        && ((s == UpdateStatus::ready && m_installAttempted) || s == UpdateStatus::permission || s == UpdateStatus::error))
        add(kRetryInstall, free);
    return out;
}

QStringList InstallerUpdateSectionModel::buttonKeys()
{
    return {kCheck, kDownload, kCancel, kPermission, kInstall, kRetryInstall};
}

QStringList InstallerUpdateSectionModel::shownKeys() const
{
    QStringList out;
    for (const Button& b : shownButtons())
        out.append(b.key);
    return out;
}

QStringList InstallerUpdateSectionModel::enabledKeys() const
{
    QStringList out;
    for (const Button& b : shownButtons())
        if (b.enabled)
            out.append(b.key);
    return out;
}

QVariantMap InstallerUpdateSectionModel::labels() const
{
    const QString lang = language();
    return {
        {kCheck, t(lang, QStringLiteral("Güncellemeleri denetle"), QStringLiteral("Check for updates"))},
        {kDownload, t(lang, QStringLiteral("İndir"), QStringLiteral("Download"))},
        {kCancel, t(lang, QStringLiteral("İndirmeyi iptal et"), QStringLiteral("Cancel download"))},
        {kPermission, t(lang, QStringLiteral("Kurulum izni ver"), QStringLiteral("Allow installation"))},
        {kInstall, t(lang, QStringLiteral("Kur"), QStringLiteral("Install"))},
        {kRetryInstall, t(lang, QStringLiteral("Tekrar kur"), QStringLiteral("Retry installation"))},
    };
}

QString InstallerUpdateSectionModel::notesHeading() const
{
    return t(language(), QStringLiteral("Bu sürümde"), QStringLiteral("In this release"));
}

QStringList InstallerUpdateSectionModel::notes() const
{
    if (!m_controller || !m_controller->manifest())
        return {};
    return m_controller->manifest()->releaseNotesFor(language());
}

// The list is evaluated at the time of the press, so a key that has since been hidden or disabled,
// or an unknown one, is ignored. The loop works on its own copy, which run() cannot alter when it
// changes the state.
void InstallerUpdateSectionModel::press(const QString& key)
{
    for (const Button& b : shownButtons()) {
        if (b.key != key || !b.enabled)
            continue;
        if (key == kCheck) {
            // A new check starts a new round: the next finished download offers Install again
            // instead of Retry installation.
            m_installAttempted = false;
            run(Action::check);
        } else if (key == kDownload) {
            run(Action::download);
        } else if (key == kCancel) {
            run(Action::cancel);
        } else if (key == kPermission) {
            run(Action::permission);
        } else {
            run(Action::install);
        }
        return;
    }
}

QCoro::Task<void> InstallerUpdateSectionModel::run(Action action)
{
    // Downloading is watched through the controller's status; only the other actions hold the
    // section busy while they run.
    const bool blocking = action != Action::download;
    // Nothing is touched before this test, so a refused call leaves the present message and error
    // in place. It looks at m_actionBusy rather than busy(), since a cancel has to get through
    // while the controller is downloading.
    if (!allowed() || m_actionBusy || !m_controller)
        co_return;
    const QPointer<UpdateController> controller = m_controller;
    m_localMessage.clear();
    m_localError.reset();
    if (action == Action::install)
        m_installAttempted = true;
    if (blocking)
        m_actionBusy = true;
    Q_EMIT changed();
    QCoro::Task<void> task = [&] {
        switch (action) {
        case Action::check:
            return controller->checkForUpdates();
        case Action::download:
            return controller->downloadUpdate();
        case Action::cancel:
            return controller->cancelDownload();
        case Action::permission:
            return controller->openInstallPermissionSettings();
        case Action::install:
            break;
        }
        return controller->installUpdate();
    }();
    try {
        co_await guardedBy(m_lifetime.token(), std::move(task));
        // The controller may have been replaced or destroyed during the wait; the result then no
        // longer concerns this section.
        if (m_controller == controller && controller) {
            const UpdateStatus s = controller->status();
            // The note appears only when the status has gone back to available, so a cancel that
            // ends in another status claims nothing.
            if (action == Action::cancel && s == UpdateStatus::available)
                m_localMessage = t(language(), QStringLiteral("İndirme iptal edildi."), QStringLiteral("Download cancelled."));
            if (action == Action::install && s == UpdateStatus::ready && !controller->error())
                m_localMessage = t(language(), QStringLiteral("Android kurulum ekranı açıldı. İşlemi bu ekranda tamamlayın."),
                                   QStringLiteral("The Android installer opened. Complete installation there."));
        }
    } catch (const std::exception& e) {
        qCWarning(lcUpdates) << "update action failed:" << e.what();
        if (m_controller == controller)
            m_localError = UpdateException(UpdateErrorCode::network);
    }
    // A download does not take the flag, and a cancel may hold it when the download's wait ends,
    // so clearing it without the test on blocking would release the buttons too early. After a
    // switch of controller the flag may belong to a new action.
    if (blocking && m_controller == controller)
        m_actionBusy = false;
    Q_EMIT changed();
}

} // namespace lumora
