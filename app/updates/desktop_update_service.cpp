/*
 * Carries a desktop update through three operations: fetching the manifest, downloading and
 * verifying the package, and opening its folder. One operation runs at a time: begin() makes it
 * current, and succeed(), fail() or stop() releases it, sets the status and emits changed. A check
 * must end in available before a download starts, and the folder opens only for a finished
 * download. Network signals and hashing results arrive through the event loop, and their handlers
 * first test that their operation is still the current one.
 */
#include "updates/desktop_update_service.h"

#include "updates/build_info.h"
#include "updates/package_check.h"

#include "network/http_fetch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QFuture>
#include "core/log_categories.h"
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>
#include <unistd.h>



namespace lumora {

namespace {

// The network layer holds at most this much of a package before it is written out, so memory
// stays flat however large the package is.
constexpr qint64 kReadBufferBytes = 256 * 1024;
constexpr qint64 kWriteChunkBytes = 64 * 1024;

bool syncAndClose(QFile& file)
{
    // flush() hands Qt's buffer to the system and fsync() pushes it to the disk. The result is
    // saved before closing, and error() is read afterwards so that a failed close counts as well.
    const bool ok = file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

} // namespace

// One running operation: its cancel flag (shared with a hashing worker), time-out, request and
// the files it made. Handlers compare against m_operation, so a late signal of an ended
// operation does nothing.
class DesktopUpdateService::Operation : public QObject
{
public:
    using QObject::QObject;

    DesktopUpdateError defaultError = DesktopUpdateError::network;
    QTimer timer;
    // Set just before stop(), which then reports a timeout instead of a cancellation.
    bool timedOut = false;
    // Shared ownership keeps the flag alive for a worker that is still hashing after this
    // operation has been deleted.
    std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
    QPointer<QNetworkReply> reply;
    bool ending = false; // a failure found inside a reply signal, reported from the event loop
    // Becomes true once an HTTP status is known. If it is still false when the reply finishes, the
    // server gave no answer.
    bool headersSeen = false;
    int httpStatus = 0;
    QByteArray body;      // the manifest
    qint64 bodyBytes = 0; // counted, also for a package
    std::unique_ptr<QFile> file;
    QString temporaryFolder;
};

QString defaultUpdateDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(base).filePath(QStringLiteral("Lumora Updates"));
}

void runToEnd(DesktopUpdateService& service, void (DesktopUpdateService::*operation)())
{
    // The listener is connected before the operation starts, because the operation may end before
    // its start call returns. A quit() on a loop that is not yet running is lost, so isBusy() is
    // asked again before waiting.
    QEventLoop loop;
    QObject::connect(&service, &DesktopUpdateService::changed, &loop, [&] {
        if (!service.isBusy())
            loop.quit();
    });
    (service.*operation)();
    if (service.isBusy())
        loop.exec();
}

bool openFolderWithFileManager(const QString& folder)
{
    // The folder is always an absolute path of ours, so it cannot be read as an option.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QDir(folder).absolutePath()});
}

DesktopUpdateService::DesktopUpdateService(DesktopUpdateOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_client(new QNetworkAccessManager(this))
{
    // Filling empty options here lets the rest of the class call both functions without testing
    // them.
    if (!m_options.directoryProvider)
        m_options.directoryProvider = defaultUpdateDirectory;
    if (!m_options.folderOpener)
        m_options.folderOpener = openFolderWithFileManager;
    // Without a cookie jar, cookies are neither stored nor sent.
    m_client->setCookieJar(nullptr);
}

DesktopUpdateService::~DesktopUpdateService()
{
    dispose();
}

std::optional<double> DesktopUpdateService::progress() const
{
    // Without a manifest there is no size to divide by. Otherwise 512 received bytes of 2048 give
    // 0.25.
    if (!m_manifest)
        return std::nullopt;
    return std::clamp(double(m_receivedBytes) / double(m_manifest->sizeBytes()), 0.0, 1.0);
}

void DesktopUpdateService::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

DesktopUpdateService::Operation* DesktopUpdateService::begin(DesktopUpdateStatus running,
                                                             std::chrono::milliseconds timeout,
                                                             DesktopUpdateError defaultError)
{
    // The operation becomes current before changed is emitted, so listeners already find the
    // service busy. On a null result the caller must return at once: the operation has ended and
    // its final status is set.
    auto* op = new Operation(this);
    m_operation = op;
    op->defaultError = defaultError;
    op->timer.setSingleShot(true);
    connect(&op->timer, &QTimer::timeout, op, [this, op] {
        if (m_operation != op)
            return;
        op->timedOut = true;
        stop(op);
    });
    // Started once and not restarted when data arrives, so the limit covers the whole operation,
    // hashing included, and not the gap between two packets.
    op->timer.start(timeout);
    m_status = running;
    m_error.reset();
    notify();
    // A listener may have cancelled it already.
    return m_operation == op ? op : nullptr;
}

QNetworkRequest DesktopUpdateService::request(const QUrl& url) const
{
    QNetworkRequest request(url);
    // A redirect comes back as its own 3xx status, which the header checks refuse, so content is
    // taken only from the address that was asked for.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kFetchUserAgent));
    // Without this the client would ask for gzip and inflate it, and the declared length would
    // no longer be the package's size.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

void DesktopUpdateService::release(Operation* op, bool removeTemporaryFolder)
{
    // Tells a hashing worker that its result is no longer wanted; on a successful end the flag has
    // no further effect.
    op->cancelled->store(true);
    op->timer.stop();
    if (op->reply) {
        // abort() emits finished at once, so the handlers are disconnected first; otherwise they
        // would be entered again in the middle of this clean-up.
        disconnect(op->reply, nullptr, op, nullptr);
        op->reply->abort();
        op->reply->deleteLater();
    }
    if (op->file)
        op->file->close();
    // Success keeps the folder because it holds the package. A check or a folder opening never
    // sets temporaryFolder, so their failure deletes nothing, not even an earlier download.
    if (removeTemporaryFolder && !op->temporaryFolder.isEmpty() && !QDir(op->temporaryFolder).removeRecursively())
        qCWarning(lcUpdates) << "could not remove the temporary update folder";
    if (m_operation == op)
        m_operation = nullptr;
    // Deletion is deferred because this can run inside a callback of the operation's own timer or
    // reply.
    op->deleteLater();
}

void DesktopUpdateService::succeed(Operation* op, DesktopUpdateStatus status)
{
    // Released before changed is emitted, so a listener may start the next step directly, such as
    // download() on available.
    release(op, false);
    m_status = status;
    m_error.reset();
    notify();
}

void DesktopUpdateService::failSoon(Operation* op, DesktopUpdateError error)
{
    // Aborting a reply from inside its own signal makes it report its error twice.
    op->ending = true;
    // Until the queued call runs, the ending flag keeps further reply signals out. If the
    // operation is cancelled in between, the test below fails and the cancelled status stands.
    QMetaObject::invokeMethod(op, [this, op, error] {
        if (m_operation == op)
            fail(op, error);
    }, Qt::QueuedConnection);
}

void DesktopUpdateService::fail(Operation* op, DesktopUpdateError error)
{
    qCWarning(lcUpdates) << "update operation failed:" << errorName(error) << "HTTP status" << op->httpStatus;
    release(op, true);
    m_status = DesktopUpdateStatus::error;
    m_error = error;
    notify();
}

void DesktopUpdateService::stop(Operation* op)
{
    // Shared by the timer, cancel() and dispose(); only the timer sets the flag that turns the end
    // into an error.
    if (op->timedOut) {
        fail(op, DesktopUpdateError::timeout);
        return;
    }
    release(op, true);
    m_status = DesktopUpdateStatus::cancelled;
    m_error.reset();
    notify();
}

void DesktopUpdateService::cancel()
{
    if (m_operation)
        stop(m_operation);
}

void DesktopUpdateService::dispose()
{
    if (m_disposed)
        return;
    // Set before stopping, so the running operation is still cleaned up but notify() stays silent
    // during destruction.
    m_disposed = true;
    if (m_operation)
        stop(m_operation);
    m_client->clearConnectionCache();
}

// --- check ---------------------------------------------------------------------------------

void DesktopUpdateService::check()
{
    if (m_disposed || m_operation)
        return;
    // Results of an earlier check are forgotten first, so a failed check leaves nothing to
    // download or open. A package already on disk is not deleted.
    m_manifest.reset();
    m_downloadedFile.clear();
    m_receivedBytes = 0;
    Operation* op = begin(DesktopUpdateStatus::checking, m_options.checkTimeout, DesktopUpdateError::network);
    if (!op)
        return;
    get(op, m_options.origin.manifestUrl(), kManifestMaxBytes, &DesktopUpdateService::manifestHeaders,
        &DesktopUpdateService::manifestData, &DesktopUpdateService::manifestFinished);
}

void DesktopUpdateService::get(Operation* op, const QUrl& url, qint64 readBuffer, bool (DesktopUpdateService::*headers)(Operation*),
                               void (DesktopUpdateService::*data)(Operation*), void (DesktopUpdateService::*finished)(Operation*))
{
    // The handlers come in as member pointers, so the manifest and the package share this wiring.
    // Using the operation as context ends the connections when it is deleted.
    QNetworkReply* reply = m_client->get(request(url));
    reply->setReadBufferSize(readBuffer);
    op->reply = reply;
    // Each handler runs only while its operation is the running one and has not begun to end.
    auto live = [this, op] { return m_operation == op && !op->ending; };
    connect(reply, &QNetworkReply::metaDataChanged, op, [this, op, live, headers] {
        if (live())
            (this->*headers)(op);
    });
    connect(reply, &QNetworkReply::readyRead, op, [this, op, live, data] {
        if (live())
            (this->*data)(op);
    });
    connect(reply, &QNetworkReply::finished, op, [this, op, live, finished] {
        if (live())
            (this->*finished)(op);
    });
}

// False when the operation ended here.
bool DesktopUpdateService::manifestHeaders(Operation* op)
{
    // Called from all three reply signals, whichever comes first with a status; that call judges
    // the answer and later ones return at once. True with headersSeen still false means that the
    // status is not known yet.
    if (op->headersSeen)
        return true;
    const QVariant code = op->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        return true;
    op->headersSeen = true;
    op->httpStatus = code.toInt();
    if (op->httpStatus == 200) {
        bool known = false;
        const qint64 declared = op->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // A missing length passes here, because manifestData() counts the bytes that really
        // arrive.
        if (known && declared > kManifestMaxBytes) {
            failSoon(op, DesktopUpdateError::download);
            return false;
        }
    } else if (op->httpStatus != 404) {
        // Redirects included: the manifest must be answered where it was asked for.
        failSoon(op, DesktopUpdateError::network);
        return false;
    }
    return true;
}

void DesktopUpdateService::manifestData(Operation* op)
{
    if (!manifestHeaders(op) || !op->headersSeen)
        return;
    const QByteArray chunk = op->reply->readAll();
    if (op->httpStatus != 200)
        return; // a 404 body is drained and dropped
    op->bodyBytes += chunk.size();
    // Exactly 262144 bytes are accepted, one more is refused. The chunk that crosses the limit is
    // not appended, so the body never grows past it.
    if (op->bodyBytes > kManifestMaxBytes) {
        failSoon(op, DesktopUpdateError::download);
        return;
    }
    op->body.append(chunk);
}

void DesktopUpdateService::manifestFinished(Operation* op)
{
    if (!manifestHeaders(op))
        return;
    if (!op->headersSeen) {
        failSoon(op, DesktopUpdateError::network); // no answer at all
        return;
    }
    // Tested before the reply's error, because Qt reports a 404 as an error too, while here it
    // means that no update has been published.
    if (op->httpStatus == 404) {
        succeed(op, DesktopUpdateStatus::unpublished);
        return;
    }
    // Takes the bytes still buffered. This can itself break the size limit, hence the test that
    // follows.
    manifestData(op);
    if (m_operation != op || op->ending)
        return;
    if (op->reply->error() != QNetworkReply::NoError) {
        failSoon(op, DesktopUpdateError::network); // the body broke off
        return;
    }
    try {
        // Assigned only when parsing succeeds, so after an exception the manifest is still empty.
        m_manifest = parseDesktopUpdateManifest(op->body, m_options.origin);
    } catch (const DesktopUpdateException& e) {
        failSoon(op, e.error());
        return;
    }
    // Only the version code decides, not the name. With 5011 installed, 5012 is available, while
    // 5011 and 5010 both count as current.
    succeed(op, m_manifest->versionCode() > updateBuildInfo().versionCode ? DesktopUpdateStatus::available
                                                                          : DesktopUpdateStatus::current);
}

// --- download ------------------------------------------------------------------------------

void DesktopUpdateService::download()
{
    // A failed or cancelled download leaves another status than available, so it takes a new
    // check() to try again.
    if (m_disposed || m_operation || m_status != DesktopUpdateStatus::available || !m_manifest)
        return;
    m_downloadedFile.clear();
    m_receivedBytes = 0;
    Operation* op = begin(DesktopUpdateStatus::downloading, m_options.downloadTimeout, DesktopUpdateError::download);
    if (!op)
        return;
    const QString directory = m_options.directoryProvider();
    if (directory.isEmpty() || !QDir().mkpath(directory)) {
        fail(op, DesktopUpdateError::download);
        return;
    }
    QTemporaryDir temporary(QDir(directory).filePath(updateBuildInfo().platform + QStringLiteral("-update-XXXXXX")));
    if (!temporary.isValid()) {
        fail(op, DesktopUpdateError::download);
        return;
    }
    // This object goes out of scope when the function returns, while the download is still
    // running. From here on release() is responsible for removing the folder.
    temporary.setAutoRemove(false);
    op->temporaryFolder = temporary.path();
    op->file = std::make_unique<QFile>(QDir(op->temporaryFolder).filePath(QStringLiteral("download.part")));
    if (!op->file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(op, DesktopUpdateError::download);
        return;
    }
    get(op, m_manifest->zipUrl(), kReadBufferBytes, &DesktopUpdateService::packageHeaders,
        &DesktopUpdateService::packageData, &DesktopUpdateService::packageFinished);
}

bool DesktopUpdateService::packageHeaders(Operation* op)
{
    if (op->headersSeen)
        return true;
    const QVariant code = op->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        return true;
    op->headersSeen = true;
    op->httpStatus = code.toInt();
    bool known = false;
    const qint64 declared = op->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // Stricter than for the manifest: a 404 fails as well, and a declared length must equal the
    // manifest's size exactly, which ends a wrong download before its body is read.
    if (op->httpStatus != 200 || (known && declared != m_manifest->sizeBytes())) {
        failSoon(op, DesktopUpdateError::download);
        return false;
    }
    return true;
}

void DesktopUpdateService::packageData(Operation* op)
{
    if (!packageHeaders(op) || !op->headersSeen)
        return;
    bool wrote = false;
    while (op->reply->bytesAvailable() > 0) {
        const QByteArray chunk = op->reply->read(kWriteChunkBytes);
        if (chunk.isEmpty())
            break;
        op->bodyBytes += chunk.size();
        // The count is tested before writing, so surplus bytes never reach the file: with a size
        // of 1000 and 990 received, a chunk of 20 fails unwritten. A short write, as on a full
        // disk, fails too.
        if (op->bodyBytes > m_manifest->sizeBytes() || op->file->write(chunk) != chunk.size()) {
            failSoon(op, DesktopUpdateError::download);
            return;
        }
        m_receivedBytes += chunk.size();
        wrote = true;
    }
    // One signal for all chunks of this call, sent last because a listener may cancel the
    // operation in response.
    if (wrote)
        notify();
}

void DesktopUpdateService::packageFinished(Operation* op)
{
    if (!packageHeaders(op))
        return;
    if (!op->headersSeen || op->reply->error() != QNetworkReply::NoError) {
        failSoon(op, DesktopUpdateError::download);
        return;
    }
    packageData(op);
    if (m_operation != op || op->ending)
        return;
    // The file must be complete and closed before the worker reads it by its path.
    if (!syncAndClose(*op->file)) {
        failSoon(op, DesktopUpdateError::download);
        return;
    }
    const QString path = op->file->fileName();
    // Hashing runs on a pool thread with its own copies of the arguments, so it does not touch the
    // operation, which may be deleted meanwhile.
    QFuture<bool> verified = QtConcurrent::run(verifyPackage, path, m_manifest->sizeBytes(), m_manifest->sha256(), op->cancelled);
    // With the operation as context, the continuation runs in its thread and is dropped once the
    // operation is destroyed.
    verified.then(op, [this, op](bool ok) {
        if (m_operation == op)
            packageVerified(op, ok);
    });
}

void DesktopUpdateService::packageVerified(Operation* op, bool ok)
{
    const QString target = QDir(op->temporaryFolder).filePath(m_manifest->packageFileName());
    // The final name appears only after verification, so an unverified file stays "download.part"
    // until fail() removes its folder.
    if (!ok || !QFile::rename(op->file->fileName(), target)) {
        fail(op, DesktopUpdateError::download);
        return;
    }
    // Set before succeed(), whose signal may make a listener open the folder at once.
    m_downloadedFile = target;
    succeed(op, DesktopUpdateStatus::ready);
}

// --- open folder ---------------------------------------------------------------------------

void DesktopUpdateService::openDownloadedFolder()
{
    if (m_disposed || m_operation || m_downloadedFile.isEmpty() || !m_manifest)
        return;
    // The status stays ready while this runs, because the package is still there.
    Operation* op = begin(DesktopUpdateStatus::ready, m_options.openTimeout, DesktopUpdateError::openFolder);
    if (!op)
        return;
    // The file is verified again because it may have changed on disk since the download.
    QFuture<bool> verified = QtConcurrent::run(verifyPackage, m_downloadedFile, m_manifest->sizeBytes(),
                                               m_manifest->sha256(), op->cancelled);
    verified.then(op, [this, op](bool ok) {
        if (m_operation != op)
            return;
        if (!ok) {
            // Altered or gone: it must be downloaded again, after a new check.
            m_downloadedFile.clear();
            fail(op, DesktopUpdateError::download);
            return;
        }
        // A failure to open keeps m_downloadedFile, so opening can be tried again without a new
        // download.
        if (!m_options.folderOpener(QFileInfo(m_downloadedFile).absolutePath())) {
            fail(op, DesktopUpdateError::openFolder);
            return;
        }
        succeed(op, DesktopUpdateStatus::ready);
    });
}

} // namespace lumora
