#pragma once

// The media bridge contract: named methods with a map of arguments and plain results, served
// in-process on the desktop (DesktopMediaBridge) or by native code elsewhere. This file holds the
// application side: the records built from results, the error type and the error texts.

#include "core/catalog_types.h"
#include "core/json.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

namespace lumora {

// A bridge failure; only the user interface turns its snake-case code into a message.
class MediaBridgeException : public std::exception
{
public:
    explicit MediaBridgeException(QString code);
    const QString& errorCode() const { return m_code; }
    QString toString() const { return QStringLiteral("MediaBridgeException(") + m_code + u')'; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QByteArray m_what;
};

// A result of the wrong shape (missing required key, wrong type): an error of its own.
class MediaBridgeResultError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The message for a bridge or recording error code; English for "en", Turkish otherwise.
QString mediaErrorText(const QString& code, const QString& language);

struct RecordingFile
{
    QString id;
    QString fileName;
    qint64 bytes = 0;
    bool pending = false;
    QDateTime createdAt; // local time
    bool active = false;
    std::optional<QString> errorCode;

    static RecordingFile fromMap(const JsonValue& map);
};

struct RecordingDraft
{
    QString id;
    QString path; // absolute path of the file the engine writes

    static RecordingDraft fromMap(const JsonValue& map);
};

struct RecordingFolder
{
    QString uri;
    QString label;

    static RecordingFolder fromMap(const JsonValue& map);
};

struct RecordingPlayback
{
    QUrl uri;
    qint64 resumePositionMs = 0;

    // Accepts only a local absolute file address without host, query or fragment, issued for the
    // requested id; anything else is "recording_untrusted".
    static RecordingPlayback fromDesktopIndex(const QString& requestedId, const JsonValue& map);
};

struct ExternalLaunchResult
{
    bool launched = false;
    std::optional<qint64> positionMs;
    std::optional<qint64> durationMs;
    bool completed = false;
    std::optional<QString> errorCode;

    static ExternalLaunchResult fromMap(const JsonValue& map);
};

struct RecordingHealth
{
    qint64 availableBytes = 0;

    static RecordingHealth fromMap(const JsonValue& map);
};

// Whoever serves the methods: the in-process desktop bridge, or a fake in tests.
class MediaBridgeBackend
{
public:
    virtual ~MediaBridgeBackend() = default;
    // Throws MediaBridgeException; the result is null, a map, a list, a text, a number or a bool.
    virtual QCoro::Task<JsonValue> invoke(QString method, JsonValue arguments) = 0;
};

class LumoraMediaBridge
{
public:
    // Without a backend every call fails with "unsupported_platform".
    explicit LumoraMediaBridge(MediaBridgeBackend* backend) : m_backend(backend) {}

    QCoro::Task<JsonValue> invoke(QString method, JsonValue arguments = JsonValue(JsonObject{}));

    QCoro::Task<ExternalLaunchResult> launchExternal(QString url, QString title, QString backend,
                                                     HeaderList headers, qint64 positionMs);
    QCoro::Task<std::optional<RecordingFolder>> chooseRecordingFolder(std::optional<QString> initialUri);
    QCoro::Task<RecordingDraft> prepareRecording(QString folderUri, QString title);
    QCoro::Task<std::vector<RecordingFile>> listRecordings();
    QCoro::Task<> markWriterStopped(QString id);
    QCoro::Task<RecordingHealth> inspectRecording(QString id);
    QCoro::Task<RecordingFile> finalizeRecording(QString id, std::optional<QString> folderUri = std::nullopt);
    QCoro::Task<bool> discardEmptyRecording(QString id);
    QCoro::Task<> discardPendingRecording(QString id);
    QCoro::Task<RecordingPlayback> resolveRecordingPlayback(QString id);
    QCoro::Task<> saveRecordingProgress(QString id, qint64 positionMs, qint64 durationMs,
                                        bool clearPreviousIfShort);

private:
    MediaBridgeBackend* m_backend;
};

} // namespace lumora
