#pragma once

// The update path of builds whose package is installed by a native component (Android): the
// vocabulary, the manifest with its rules, the channel contract ("lumora/update" methods and
// "lumora/update_progress" events) with its error mapping, and the bridge that speaks it. The
// native side is not part of this system; tests and the desktop build give a fake channel.

#include "core/json.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace lumora {

enum class UpdateStatus { idle, checking, available, downloading, ready, permission, current, error };
enum class UpdateErrorCode {
    notReady,
    network,
    timeout,
    invalidManifest,
    incompatiblePackage,
    incompatibleAndroid,
    download,
    install,
    cancelled,
    unsupported,
    notForeground,
};
enum class UpdateInstallResult { installerOpened, permissionRequired };

QString updateStatusName(UpdateStatus status);
QString updateErrorName(UpdateErrorCode code);

class UpdateException : public std::exception
{
public:
    explicit UpdateException(UpdateErrorCode code) : m_code(code) {}
    UpdateErrorCode code() const { return m_code; }
    // Turkish when the language is "tr", else English.
    QString messageFor(const QString& language) const;
    // "UpdateException(<code name>)"
    QString toString() const;
    const char* what() const noexcept override { return "UpdateException"; }

private:
    UpdateErrorCode m_code;
};

struct InstalledAppInfo
{
    QString packageName;
    qint64 versionCode = 0;
    QString versionName;
    qint64 sdkInt = 0;
};

struct DownloadedUpdate
{
    QString id;
    qint64 bytes = 0;
};

struct UpdateProgress
{
    qint64 receivedBytes = 0;
    qint64 totalBytes = 0;
    QString state;
    // received / total clamped to 0..1; none while the total is below 1.
    std::optional<double> fraction() const;
};

inline constexpr qint64 kApkMaxBytes = 536870912;

// The update host (a build setting) and its www alias are the only hosts accepted.
// Throws UpdateException(invalidManifest) when the address breaks a rule; `package` adds the
// rules for package addresses (under "/lumora-iptv/downloads/", ending in ".apk").
QUrl checkedUpdateUri(const QString& text, bool package, const QString& updateHost);

class UpdateManifest
{
public:
    // Throws UpdateException(invalidManifest) when any rule is broken.
    static UpdateManifest fromJson(const JsonValue& object, const QString& updateHost);

    const QString& packageName() const { return m_packageName; }
    qint64 versionCode() const { return m_versionCode; }
    const QString& versionName() const { return m_versionName; }
    qint64 minAndroidSdk() const { return m_minAndroidSdk; }
    qint64 sizeBytes() const { return m_sizeBytes; }
    const QUrl& apkUrl() const { return m_apkUrl; }
    const QString& sha256() const { return m_sha256; }
    const QDateTime& publishedAt() const { return m_publishedAt; } // UTC
    const QStringList& releaseNotes() const { return m_releaseNotes; }
    const QMap<QString, QStringList>& releaseNotesTranslations() const { return m_translations; }

    // The full tag, else its part before the first "-", else "en", else the default notes.
    QStringList releaseNotesFor(const QString& languageTag) const;
    // The form sent to the native component.
    JsonValue toJson() const;

private:
    UpdateManifest() = default;

    QString m_packageName;
    qint64 m_versionCode = 0;
    QString m_versionName;
    qint64 m_minAndroidSdk = 0;
    qint64 m_sizeBytes = 0;
    QUrl m_apkUrl;
    QString m_sha256;
    QDateTime m_publishedAt;
    QStringList m_releaseNotes;
    QMap<QString, QStringList> m_translations;
};

// "publishedAt": the strict date form with real calendar days; none when refused.
std::optional<QDateTime> parseUpdateDate(const QString& text);

// A failure reported by the native side: its code ("hash_mismatch", …).
struct UpdatePlatformError : std::exception
{
    explicit UpdatePlatformError(QString code) : code(std::move(code)) {}
    QString code;
    const char* what() const noexcept override { return "UpdatePlatformError"; }
};
// The native side is not there at all.
struct UpdateChannelMissing : std::exception
{
    const char* what() const noexcept override { return "UpdateChannelMissing"; }
};

// Maps any failure to the exception the controller records: an UpdateException unchanged, a
// platform error by its code, a missing channel as unsupported, anything else as `fallback`.
UpdateException platformError(std::exception_ptr error, UpdateErrorCode fallback);

// The channel pair: "lumora/update" methods and the broadcast "lumora/update_progress".
class UpdateChannel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // Completes with the result or throws UpdatePlatformError / UpdateChannelMissing.
    virtual QCoro::Task<JsonValue> invokeMethod(QString method, JsonValue argument) = 0;

Q_SIGNALS:
    void progressEvent(const lumora::JsonValue& event);
    void progressFailed(const QString& code);
};

// The application's side of the contract: checks every answer's shape.
class LumoraUpdateBridge
{
public:
    explicit LumoraUpdateBridge(UpdateChannel* channel) : m_channel(channel) {}

    UpdateChannel* channel() const { return m_channel; }
    QCoro::Task<InstalledAppInfo> getAppInfo();
    QCoro::Task<DownloadedUpdate> downloadUpdate(UpdateManifest manifest);
    QCoro::Task<void> cancelDownload();
    QCoro::Task<UpdateInstallResult> installUpdate(QString id);
    QCoro::Task<void> allowInstallPermission();
    // A progress event, or none when it is malformed.
    static std::optional<UpdateProgress> progressFrom(const JsonValue& event);

private:
    UpdateChannel* m_channel;
};

// Where the manifest comes from (the HTTP fetch on the device; a fake here).
class UpdateManifestSource
{
public:
    virtual ~UpdateManifestSource() = default;
    // Completes with a manifest or throws UpdateException.
    virtual QCoro::Task<UpdateManifest> fetchManifest() = 0;
};

} // namespace lumora
