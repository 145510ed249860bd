#pragma once

// The desktop update vocabulary: statuses, errors, the update origin (where manifests and
// packages may come from) and the manifest with its rules.

#include "core/json.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <optional>

namespace lumora {

// Declaration order matters: the settings section relies on it.
enum class DesktopUpdateStatus { idle, checking, unpublished, current, available, downloading, ready, cancelled, error };
enum class DesktopUpdateError { invalidManifest, network, download, timeout, openFolder };

QString statusName(DesktopUpdateStatus status);
QString errorName(DesktopUpdateError error);

class DesktopUpdateException : public std::exception
{
public:
    explicit DesktopUpdateException(DesktopUpdateError error) : m_error(error) {}
    DesktopUpdateError error() const { return m_error; }
    const char* what() const noexcept override { return "DesktopUpdateException"; }

private:
    DesktopUpdateError m_error;
};

inline constexpr qint64 kManifestMaxBytes = 262144;
inline constexpr qint64 kPackageMinBytes = 4;
inline constexpr qint64 kPackageMaxBytes = 1073741824; // 1 GiB

// Where the manifest is fetched and where packages must lie: "https://" + the update host with
// no port, or a run-time override (tests and the command line) given as scheme, host and port.
// A package address must start with exactly this text followed by the packages path.
class UpdateOrigin
{
public:
    // The build's own origin: https, the update host, no port.
    static UpdateOrigin standard();
    // An override base such as "http://127.0.0.1:8080"; none when it is not a plain
    // scheme://host[:port] address (no user, path, query or fragment).
    static std::optional<UpdateOrigin> fromBase(const QString& base);

    const QString& baseText() const { return m_base; }
    bool isOverride() const { return m_override; }
    QUrl manifestUrl() const;

private:
    QString m_base;
    bool m_override = false;
};

class DesktopUpdateManifest
{
public:
    // Throws DesktopUpdateException(invalidManifest) when any rule is broken.
    static DesktopUpdateManifest fromJson(const JsonValue& object, const UpdateOrigin& origin);

    const QString& versionName() const { return m_versionName; }
    qint64 versionCode() const { return m_versionCode; }
    const QUrl& zipUrl() const { return m_zipUrl; }
    qint64 sizeBytes() const { return m_sizeBytes; }
    const QString& sha256() const { return m_sha256; } // lower case
    const QStringList& releaseNotes() const { return m_releaseNotes; }
    const QMap<QString, QStringList>& releaseNotesTranslations() const { return m_translations; }

    // The translation for that language, else the English one, else the default notes.
    QStringList releaseNotesFor(const QString& language) const;

    // The file name the verified package is stored under:
    // "Lumora-" + platform + "-" + versionName + "+" + versionCode + ".zip".
    QString packageFileName() const;

    // Every field as JSON (for the command line).
    JsonValue toJson() const;

private:
    DesktopUpdateManifest() = default;

    QString m_versionName;
    qint64 m_versionCode = 0;
    QUrl m_zipUrl;
    qint64 m_sizeBytes = 0;
    QString m_sha256;
    QStringList m_releaseNotes;
    QMap<QString, QStringList> m_translations;
};

// Strict UTF-8 → JSON object → manifest; every failure is invalidManifest.
DesktopUpdateManifest parseDesktopUpdateManifest(QByteArrayView body, const UpdateOrigin& origin);

} // namespace lumora
