#include "updates/update_controller.h"

#include <QLoggingCategory>

#include <qcoro/qcorosignal.h>

namespace lumora {

namespace {

Q_LOGGING_CATEGORY(lcUpdateFlow, "lumora.updates.channel")

bool forgetsDownload(UpdateErrorCode code)
{
    return code == UpdateErrorCode::download || code == UpdateErrorCode::invalidManifest
        || code == UpdateErrorCode::incompatiblePackage || code == UpdateErrorCode::incompatibleAndroid;
}

} // namespace

UpdateController::UpdateController(UpdateChannel* channel, std::shared_ptr<UpdateManifestSource> source, QObject* parent)
    : QObject(parent), m_bridge(channel), m_source(std::move(source))
{
}

UpdateController::~UpdateController()
{
    dispose();
}

void UpdateController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

QCoro::Task<InstalledAppInfo> UpdateController::readInstalledInfo()
{
    // Copies: QCoro moves out of an lvalue handed to co_return, which would empty the cache.
    if (m_info)
        co_return InstalledAppInfo(*m_info);
    if (m_infoPending) {
        // One request serves every caller that asks while it runs.
        co_await qCoro(this, &UpdateController::installedInfoSettled);
        if (m_info)
            co_return InstalledAppInfo(*m_info);
        throw m_infoFailure.value_or(UpdateException(UpdateErrorCode::unsupported));
    }
    m_infoPending = true;
    m_infoFailure.reset();
    std::optional<InstalledAppInfo> info;
    try {
        info = co_await m_bridge.getAppInfo();
    } catch (...) {
        m_infoFailure = platformError(std::current_exception(), UpdateErrorCode::unsupported);
    }
    m_infoPending = false;
    if (info)
        m_info = info; // cached after the first success; a failure is not kept
    Q_EMIT installedInfoSettled();
    if (!info)
        throw *m_infoFailure;
    co_return InstalledAppInfo(*info);
}

QCoro::Task<void> UpdateController::loadInstalledAppInfo()
{
    if (m_disposed || m_info)
        co_return;
    std::optional<UpdateException> failure;
    try {
        co_await readInstalledInfo();
    } catch (...) {
        failure = platformError(std::current_exception(), UpdateErrorCode::unsupported);
    }
    if (m_disposed)
        co_return;
    if (failure && m_status != UpdateStatus::checking && m_status != UpdateStatus::downloading) {
        m_status = UpdateStatus::error;
        m_error = failure;
    }
    notify();
}

QCoro::Task<void> UpdateController::checkForUpdates()
{
    if (m_disposed || m_status == UpdateStatus::checking || m_status == UpdateStatus::downloading || m_installing)
        co_return;
    const quint64 generation = ++m_generation;
    m_status = UpdateStatus::checking;
    m_error.reset();
    m_manifest.reset();
    m_downloaded.reset();
    m_progress.reset();
    notify();
    std::optional<UpdateException> failure;
    try {
        const InstalledAppInfo info = co_await readInstalledInfo();
        if (!current(generation))
            co_return;
        UpdateManifest manifest = co_await m_source->fetchManifest();
        if (!current(generation))
            co_return;
        if (manifest.packageName() != info.packageName)
            throw UpdateException(UpdateErrorCode::incompatiblePackage);
        if (info.sdkInt < manifest.minAndroidSdk())
            throw UpdateException(UpdateErrorCode::incompatibleAndroid);
        m_status = info.versionCode < manifest.versionCode() ? UpdateStatus::available : UpdateStatus::current;
        m_manifest = std::move(manifest);
    } catch (...) {
        failure = platformError(std::current_exception(), UpdateErrorCode::network);
    }
    if (!current(generation))
        co_return;
    if (failure) {
        qCWarning(lcUpdateFlow) << "update check failed:" << failure->toString();
        m_status = UpdateStatus::error;
        m_error = failure;
    }
    notify();
}

void UpdateController::subscribe(quint64 generation)
{
    unsubscribe();
    UpdateChannel* channel = m_bridge.channel();
    m_subscription.append(connect(channel, &UpdateChannel::progressEvent, this,
                                  [this, generation](const JsonValue& event) { progressArrived(generation, event); }));
    m_subscription.append(
        connect(channel, &UpdateChannel::progressFailed, this, [this, generation] { downloadBroke(generation); }));
}

void UpdateController::unsubscribe()
{
    for (const auto& connection : std::as_const(m_subscription))
        disconnect(connection);
    m_subscription.clear();
}

void UpdateController::progressArrived(quint64 generation, const JsonValue& event)
{
    if (!current(generation) || m_status != UpdateStatus::downloading)
        return;
    const auto progress = LumoraUpdateBridge::progressFrom(event);
    if (!progress) {
        downloadBroke(generation);
        return;
    }
    m_progress = progress;
    notify();
}

void UpdateController::downloadBroke(quint64 generation)
{
    if (!current(generation) || m_status != UpdateStatus::downloading)
        return;
    // The reply of this download no longer counts.
    ++m_generation;
    unsubscribe();
    m_status = UpdateStatus::error;
    m_error = UpdateException(UpdateErrorCode::download);
    notify();
}

QCoro::Task<void> UpdateController::downloadUpdate()
{
    if (m_disposed || m_status != UpdateStatus::available || !m_manifest)
        co_return;
    const quint64 generation = ++m_generation;
    m_status = UpdateStatus::downloading;
    m_error.reset();
    m_progress.reset();
    m_downloaded.reset();
    notify();
    subscribe(generation);
    std::optional<DownloadedUpdate> downloaded;
    std::optional<UpdateException> failure;
    try {
        downloaded = co_await m_bridge.downloadUpdate(*m_manifest);
        if (current(generation) && downloaded->bytes != m_manifest->sizeBytes())
            throw UpdateException(UpdateErrorCode::download);
    } catch (...) {
        failure = platformError(std::current_exception(), UpdateErrorCode::download);
    }
    if (!current(generation))
        co_return;
    unsubscribe();
    if (failure) {
        m_status = failure->code() == UpdateErrorCode::cancelled ? UpdateStatus::available : UpdateStatus::error;
        m_error = failure;
    } else {
        m_downloaded = downloaded;
        m_status = UpdateStatus::ready;
    }
    notify();
}

QCoro::Task<void> UpdateController::cancelDownload()
{
    if (m_disposed || m_status != UpdateStatus::downloading)
        co_return;
    const quint64 generation = ++m_generation; // the running download's reply is dropped
    unsubscribe();
    m_downloaded.reset();
    m_progress.reset();
    m_status = m_manifest ? UpdateStatus::available : UpdateStatus::idle;
    notify();
    std::optional<UpdateException> failure;
    try {
        co_await m_bridge.cancelDownload();
    } catch (...) {
        failure = platformError(std::current_exception(), UpdateErrorCode::download);
    }
    if (failure && current(generation)) {
        m_status = UpdateStatus::error;
        m_error = failure;
        notify();
    }
}

QCoro::Task<void> UpdateController::installUpdate()
{
    if (m_disposed || !m_downloaded || m_installing
        || (m_status != UpdateStatus::ready && m_status != UpdateStatus::permission && m_status != UpdateStatus::error))
        co_return;
    const quint64 generation = m_generation;
    m_installing = true;
    m_error.reset();
    notify();
    std::optional<UpdateInstallResult> result;
    std::optional<UpdateException> failure;
    try {
        result = co_await m_bridge.installUpdate(m_downloaded->id);
    } catch (...) {
        failure = platformError(std::current_exception(), UpdateErrorCode::install);
    }
    m_installing = false;
    if (!current(generation))
        co_return;
    if (failure) {
        m_status = UpdateStatus::error;
        m_error = failure;
        if (forgetsDownload(failure->code()))
            m_downloaded.reset(); // a new download is needed
    } else {
        m_status = *result == UpdateInstallResult::permissionRequired ? UpdateStatus::permission : UpdateStatus::ready;
    }
    notify();
}

QCoro::Task<void> UpdateController::openInstallPermissionSettings()
{
    if (m_disposed || m_status != UpdateStatus::permission)
        co_return;
    const quint64 generation = m_generation;
    std::optional<UpdateException> failure;
    try {
        co_await m_bridge.allowInstallPermission();
    } catch (...) {
        failure = platformError(std::current_exception(), UpdateErrorCode::install);
    }
    if (failure && current(generation)) {
        m_status = UpdateStatus::error;
        m_error = failure;
        notify();
    }
}

void UpdateController::dispose()
{
    if (m_disposed)
        return;
    const bool downloading = m_status == UpdateStatus::downloading;
    m_disposed = true;
    ++m_generation;
    unsubscribe();
    if (downloading) {
        // Fire and forget: its failure does not matter any more.
        [](LumoraUpdateBridge bridge) -> QCoro::Task<void> {
            try {
                co_await bridge.cancelDownload();
            } catch (...) {
            }
        }(m_bridge);
    }
}

} // namespace lumora
