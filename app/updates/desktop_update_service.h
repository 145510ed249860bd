#pragma once

// The desktop update service: fetches the manifest of the latest build for this platform,
// downloads its ZIP package into the user's download folder, proves it (size, SHA-256, ZIP
// signature) and opens its folder with the file manager. Installing is left to the user; the
// package is never run or unpacked here.
//
// One operation runs at a time (check, download, open folder); a request to start another while
// one runs is ignored. Each is bounded by its own time-out and cancellable; `changed` fires on
// every status change and on every received chunk. All state lives on the creating thread; the
// network is asynchronous and files are hashed on a worker thread.

#include "updates/desktop_update_manifest.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace lumora {

struct DesktopUpdateOptions
{
    // Where the manifest is fetched and packages are accepted from (an override only in tests
    // and on the command line).
    UpdateOrigin origin = UpdateOrigin::standard();
    // The folder packages are downloaded into; created when missing. Default: defaultUpdateDirectory().
    std::function<QString()> directoryProvider;
    // Opens a folder for the user; false when that could not be started. Default: the file manager.
    std::function<bool(const QString& folder)> folderOpener;
    std::chrono::milliseconds checkTimeout{20'000};
    std::chrono::milliseconds downloadTimeout{900'000};
    std::chrono::milliseconds openTimeout{20'000};
};

// "Lumora Updates" inside the user's download folder, else inside the application data folder.
QString defaultUpdateDirectory();
// Starts the desktop's file manager on the folder (xdg-open) without waiting for it.
bool openFolderWithFileManager(const QString& folder);

class DesktopUpdateService;

// Runs one operation (&DesktopUpdateService::check, …) to its end in a local event loop: for the
// command line and benchmarks, never for the user interface.
void runToEnd(DesktopUpdateService& service, void (DesktopUpdateService::*operation)());

class DesktopUpdateService : public QObject
{
    Q_OBJECT

public:
    explicit DesktopUpdateService(DesktopUpdateOptions options = {}, QObject* parent = nullptr);
    ~DesktopUpdateService() override;

    DesktopUpdateStatus status() const { return m_status; }
    // Set only with status error.
    std::optional<DesktopUpdateError> error() const { return m_error; }
    const std::optional<DesktopUpdateManifest>& manifest() const { return m_manifest; }
    // The verified package, or empty.
    const QString& downloadedFile() const { return m_downloadedFile; }
    qint64 receivedBytes() const { return m_receivedBytes; }
    // receivedBytes / sizeBytes clamped to 0..1; none without a manifest.
    std::optional<double> progress() const;
    bool isBusy() const { return m_operation != nullptr; }
    bool isDisposed() const { return m_disposed; }

    // Fetches and judges the manifest; forgets the manifest and the downloaded file first.
    void check();
    // Downloads and verifies the package; only from status available.
    void download();
    // Stops the running operation (status cancelled); nothing when none runs.
    void cancel();
    // Verifies the downloaded package again and opens its folder.
    void openDownloadedFolder();
    // Cancels, then stops for good: nothing runs and nothing is notified afterwards.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    class Operation;

    Operation* begin(DesktopUpdateStatus running, std::chrono::milliseconds timeout, DesktopUpdateError defaultError);
    QNetworkRequest request(const QUrl& url) const;
    void get(Operation* op, const QUrl& url, qint64 readBuffer, bool (DesktopUpdateService::*headers)(Operation*),
             void (DesktopUpdateService::*data)(Operation*), void (DesktopUpdateService::*finished)(Operation*));
    void succeed(Operation* op, DesktopUpdateStatus status);
    void fail(Operation* op, DesktopUpdateError error);
    void failSoon(Operation* op, DesktopUpdateError error);
    void stop(Operation* op);
    void release(Operation* op, bool removeTemporaryFolder);
    void notify();

    bool manifestHeaders(Operation* op);
    void manifestData(Operation* op);
    void manifestFinished(Operation* op);
    bool packageHeaders(Operation* op);
    void packageData(Operation* op);
    void packageFinished(Operation* op);
    void packageVerified(Operation* op, bool ok);

    DesktopUpdateOptions m_options;
    QNetworkAccessManager* m_client = nullptr;
    DesktopUpdateStatus m_status = DesktopUpdateStatus::idle;
    std::optional<DesktopUpdateError> m_error;
    std::optional<DesktopUpdateManifest> m_manifest;
    QString m_downloadedFile;
    qint64 m_receivedBytes = 0;
    bool m_disposed = false;
    Operation* m_operation = nullptr;
};

} // namespace lumora
