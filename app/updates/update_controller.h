#pragma once

// The installer-channel update flow (Android builds) as an observable state machine: installed
// version, check, download through the native component, install and the install permission.
// Operations never throw to the caller; a result that arrives after a newer operation started
// (or after dispose) is dropped; one that resumes after the controller is gone ends at its wait
// (OwnerGone). On the desktop it runs only against a fake channel.

#include "core/async.h"
#include "updates/update_contract.h"

#include <QObject>

#include <memory>
#include <optional>

namespace lumora {

class UpdateController : public QObject
{
    Q_OBJECT

public:
    UpdateController(UpdateChannel* channel, std::shared_ptr<UpdateManifestSource> source, QObject* parent = nullptr);
    ~UpdateController() override;

    UpdateStatus status() const { return m_status; }
    const std::optional<InstalledAppInfo>& installedInfo() const { return m_info; }
    const std::optional<UpdateManifest>& manifest() const { return m_manifest; }
    const std::optional<DownloadedUpdate>& downloadedUpdate() const { return m_downloaded; }
    const std::optional<UpdateProgress>& progress() const { return m_progress; }
    const std::optional<UpdateException>& error() const { return m_error; }
    bool isInstalling() const { return m_installing; }
    bool isDisposed() const { return m_disposed; }

    QCoro::Task<void> loadInstalledAppInfo();
    QCoro::Task<void> checkForUpdates();
    QCoro::Task<void> downloadUpdate();
    QCoro::Task<void> cancelDownload();
    QCoro::Task<void> installUpdate();
    QCoro::Task<void> openInstallPermissionSettings();
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<InstalledAppInfo> readInstalledInfo();
    QCoro::Task<void> requestInstalledInfo(SharedResult<InstalledAppInfo> out);
    void recordFailure(const UpdateException& failure, const char* operation);
    bool current(quint64 generation) const { return !m_disposed && generation == m_generation; }
    void subscribe(quint64 generation);
    void unsubscribe();
    void progressArrived(quint64 generation, const JsonValue& event);
    void downloadBroke(quint64 generation);
    void notify();

    LumoraUpdateBridge m_bridge;
    std::shared_ptr<UpdateManifestSource> m_source;
    UpdateStatus m_status = UpdateStatus::idle;
    std::optional<InstalledAppInfo> m_info;
    std::optional<UpdateManifest> m_manifest;
    std::optional<DownloadedUpdate> m_downloaded;
    std::optional<UpdateProgress> m_progress;
    std::optional<UpdateException> m_error;
    std::optional<SharedResult<InstalledAppInfo>> m_infoRequest; // shared by concurrent callers
    QList<QMetaObject::Connection> m_subscription;
    quint64 m_generation = 0;
    bool m_disposed = false;
    bool m_installing = false;
    Lifetime m_lifetime; // closed first in the destructor
};

} // namespace lumora
