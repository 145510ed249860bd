/*
 * Drives the update flow as coroutines that set a status, wait on the bridge or the manifest
 * source, store the outcome and announce it with one change signal. A check, a download and a
 * cancel each take a new generation number, and their results count only while that number is
 * still current. Failures end up in the stored error instead of reaching the caller. The steps
 * build on each other: a check stores the manifest a download needs, and a download stores the id
 * an install needs.
 */
#include "updates/update_controller.h"

#include "core/log_categories.h"

namespace lumora {

namespace {

// Install failures after which the downloaded package is given up. Other codes, such as
// notForeground, keep it, so installUpdate can be called again from the error status without
// downloading anew.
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
    // Closed before dispose so that suspended operations end at their guarded wait and never
    // resume into members that are being destroyed.
    m_lifetime.close();
    dispose();
}

void UpdateController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

// Sets the state but emits nothing: the caller notifies afterwards, so further changes, such as
// installUpdate dropping the download, reach observers in the same signal.
void UpdateController::recordFailure(const UpdateException& failure, const char* operation)
{
    qCWarning(lcUpdates).noquote() << "update" << operation << "failed:" << failure.toString();
    m_status = UpdateStatus::error;
    m_error = failure;
}

// Makes the single native call whose outcome every waiter of `out` receives. Nobody awaits this
// task itself, so failures have to travel through `out`.
QCoro::Task<void> UpdateController::requestInstalledInfo(SharedResult<InstalledAppInfo> out)
{
    try {
        InstalledAppInfo info = co_await guardedBy(m_lifetime.token(), m_bridge.getAppInfo());
        m_info = info; // cached after the first success
        m_infoRequest.reset();
        out.resolve(std::move(info));
    } catch (const OwnerGone&) {
        out.fail(std::current_exception()); // the waiters end too, touching nothing
        throw;
    } catch (const std::exception&) {
        m_infoRequest.reset(); // a failure is not kept: the next caller asks again
        // Mapped here already, because platformError leaves an UpdateException unchanged: an
        // unrecognised failure stays unsupported even when checkForUpdates, whose own fallback is
        // network, catches it.
        out.fail(std::make_exception_ptr(platformError(std::current_exception(), UpdateErrorCode::unsupported)));
    }
}

// Answers from the cache, else joins the request under way, else starts one, so concurrent callers
// cause one native call.
QCoro::Task<InstalledAppInfo> UpdateController::readInstalledInfo()
{
    // A copy: the cache must survive the caller's move.
    if (m_info)
        co_return InstalledAppInfo(*m_info);
    // Taken before the request starts: an answer that is already there settles it at once.
    SharedResult<InstalledAppInfo> shared = m_infoRequest.value_or(SharedResult<InstalledAppInfo>());
    if (!m_infoRequest) {
        // Stored before the call, since the request may finish inside it and reset the member.
        // Storing it afterwards would leave a settled request behind, and after a failure later
        // callers would keep joining that one.
        m_infoRequest = shared;
        requestInstalledInfo(shared);
    }
    co_return co_await guardedBy(m_lifetime.token(), shared);
}

QCoro::Task<void> UpdateController::loadInstalledAppInfo()
{
    if (m_disposed || m_info)
        co_return;
    std::optional<UpdateException> failure;
    try {
        co_await readInstalledInfo();
    } catch (const std::exception&) {
        failure = platformError(std::current_exception(), UpdateErrorCode::unsupported);
    }
    if (m_disposed)
        co_return;
    // A failed version read must not replace the status of a check or download that started
    // meanwhile; those report their own outcome.
    if (failure && m_status != UpdateStatus::checking && m_status != UpdateStatus::downloading)
        recordFailure(*failure, "installed-version read");
    notify();
}

QCoro::Task<void> UpdateController::checkForUpdates()
{
    // Refused during an install as well, because starting a check drops the download that the
    // install is using.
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
        UpdateManifest manifest = co_await guardedBy(m_lifetime.token(), m_source->fetchManifest());
        if (!current(generation))
            co_return;
        // These two throws land in the handler below and pass through the mapping unchanged. The
        // manifest is not stored then, so an unsuitable package can never be downloaded.
        if (manifest.packageName() != info.packageName)
            throw UpdateException(UpdateErrorCode::incompatiblePackage);
        if (info.sdkInt < manifest.minAndroidSdk())
            throw UpdateException(UpdateErrorCode::incompatibleAndroid);
        // Only a higher version counts: installed 41 against manifest 42 gives available, while 42
        // or 43 against 42 gives current. The manifest is read here before the next line moves it
        // away, and it is kept in both cases.
        m_status = info.versionCode < manifest.versionCode() ? UpdateStatus::available : UpdateStatus::current;
        m_manifest = std::move(manifest);
    } catch (const std::exception&) {
        failure = platformError(std::current_exception(), UpdateErrorCode::network);
    }
    if (!current(generation))
        co_return;
    if (failure)
        recordFailure(*failure, "check");
    notify();
}

void UpdateController::subscribe(quint64 generation)
{
    // Keeps at most one pair of connections, so no event is handled twice.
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
    // One malformed event ends the whole download as failed; it is not skipped.
    if (!progress) {
        qCWarning(lcUpdates) << "malformed update progress event";
        downloadBroke(generation);
        return;
    }
    m_progress = progress;
    notify();
}

// Moves to error and advances the generation, so downloadUpdate finds itself outdated when its
// reply comes and leaves this error in place. Since a download starts only from available, the way
// on is a new check.
void UpdateController::downloadBroke(quint64 generation)
{
    if (!current(generation) || m_status != UpdateStatus::downloading)
        return;
    // The reply of this download no longer counts.
    ++m_generation;
    unsubscribe();
    recordFailure(UpdateException(UpdateErrorCode::download), "download progress");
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
    // Connected before the native call so that early events are not missed, and after the status
    // is set, because progressArrived ignores events in any other status.
    subscribe(generation);
    std::optional<DownloadedUpdate> downloaded;
    std::optional<UpdateException> failure;
    try {
        downloaded = co_await guardedBy(m_lifetime.token(), m_bridge.downloadUpdate(*m_manifest));
        // The generation is tested first for a reason: after a cancel, a newer check may have
        // emptied m_manifest, and only a current download may dereference it.
        if (current(generation) && downloaded->bytes != m_manifest->sizeBytes())
            throw UpdateException(UpdateErrorCode::download);
    } catch (const std::exception&) {
        failure = platformError(std::current_exception(), UpdateErrorCode::download);
    }
    if (!current(generation))
        co_return;
    unsubscribe();
    // A cancel reported by the native side is no error status: the manifest is still valid, so the
    // download can be started again at once.
    if (failure && failure->code() == UpdateErrorCode::cancelled) {
        m_status = UpdateStatus::available;
        m_error = failure;
    } else if (failure) {
        recordFailure(*failure, "download");
    } else {
        m_downloaded = downloaded;
        m_status = UpdateStatus::ready;
    }
    notify();
}

// Shows the cancelled state before the native side has answered. A failure of the cancel is
// recorded only if nothing newer began, so a download restarted meanwhile is not disturbed.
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
        co_await guardedBy(m_lifetime.token(), m_bridge.cancelDownload());
    } catch (const std::exception&) {
        failure = platformError(std::current_exception(), UpdateErrorCode::download);
    }
    if (failure && current(generation)) {
        recordFailure(*failure, "cancel");
        notify();
    }
}

QCoro::Task<void> UpdateController::installUpdate()
{
    if (m_disposed || !m_downloaded || m_installing
        || (m_status != UpdateStatus::ready && m_status != UpdateStatus::permission && m_status != UpdateStatus::error))
        co_return;
    // Read, not advanced: while m_installing is set, checks are refused and no download can start,
    // so only dispose can outdate this result.
    const quint64 generation = m_generation;
    m_installing = true;
    m_error.reset();
    notify();
    std::optional<UpdateInstallResult> result;
    std::optional<UpdateException> failure;
    try {
        result = co_await guardedBy(m_lifetime.token(), m_bridge.installUpdate(m_downloaded->id));
    } catch (const std::exception&) {
        failure = platformError(std::current_exception(), UpdateErrorCode::install);
    }
    // Cleared before the generation test, so the flag is reset on every path that resumes here.
    m_installing = false;
    if (!current(generation))
        co_return;
    if (failure) {
        recordFailure(*failure, "install");
        if (forgetsDownload(failure->code()))
            m_downloaded.reset(); // a new download is needed
    } else {
        m_status = *result == UpdateInstallResult::permissionRequired ? UpdateStatus::permission : UpdateStatus::ready;
    }
    notify();
}

// Success changes nothing here: the status stays permission, from which installUpdate can be
// called again with the same download.
QCoro::Task<void> UpdateController::openInstallPermissionSettings()
{
    if (m_disposed || m_status != UpdateStatus::permission)
        co_return;
    const quint64 generation = m_generation;
    std::optional<UpdateException> failure;
    try {
        co_await guardedBy(m_lifetime.token(), m_bridge.allowInstallPermission());
    } catch (const std::exception&) {
        failure = platformError(std::current_exception(), UpdateErrorCode::install);
    }
    if (failure && current(generation)) {
        recordFailure(*failure, "install-permission");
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
    // The bridge is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while captures would die with this temporary lambda at the first suspension.
    if (downloading) {
        // Detached: it holds only its own copy of the bridge, and its failure no longer matters.
        [](LumoraUpdateBridge bridge) -> QCoro::Task<void> {
            try {
                co_await bridge.cancelDownload();
            } catch (const std::exception& e) {
                qCInfo(lcUpdates) << "cancel on dispose not confirmed:" << e.what();
            }
        }(m_bridge);
    }
}

} // namespace lumora
