#pragma once

// The in-process media bridge of the desktop build. Each recording is a staged Matroska file plus
// a small JSON manifest in a private folder; a finished recording is copied into the user's folder
// and proven identical before it counts as saved. Calls run one after another, in arrival order,
// on one worker thread, so copying and hashing never block the UI thread.

#include "playback/media_bridge.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace lumora {

// True when the file is at least 128 bytes, starts with the EBML header and holds a cluster.
bool hasMatroskaPackets(const QString& path);

// The recording-file title part: letters, digits, space, "_", "." and "-" kept, the rest "_",
// trimmed, at most 60 UTF-16 code units, "recording" when nothing is left.
QString sanitizeRecordingTitle(const QString& title);

class DesktopMediaBridge final : public QObject, public MediaBridgeBackend
{
    Q_OBJECT

public:
    struct Options
    {
        // The private recordings folder; default: the app data folder + "/recordings".
        std::function<QString()> rootProvider;
        // Opens a file with the system's default application; true when one opened it.
        // Runs on the bridge's worker thread. Default: `xdg-open` as a process, exit status 0.
        std::function<bool(const QString& path)> opener;
        // Free bytes on the volume holding the path; throws MediaBridgeException on failure.
        std::function<qint64(const QString& path)> availableBytes;
        // The VLC executable, or empty. Default: `vlc` found on PATH.
        std::function<QString()> findVlc;
        // The folder picker (UI thread): the chosen directory's path, or none when cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QString initialPath)> pickFolder;
    };

    static constexpr qint64 minimumPrepareBytes = 33'554'432;
    static constexpr qint64 playlistLifetimeMs = 300'000;

    explicit DesktopMediaBridge(Options options = {}, QObject* parent = nullptr);
    ~DesktopMediaBridge() override;

    QCoro::Task<JsonValue> invoke(QString method, JsonValue arguments) override;

    // The same dispatch, run on the calling thread; not to be mixed with concurrent `invoke`s.
    JsonValue invokeNow(const QString& method, const JsonValue& arguments);

    QString rootPath() const;
    // Deletes temporary external playlists; only those older than 5 minutes unless `all`.
    void cleanExternalPlaylists(bool all);

private:
    JsonValue dispatch(const QString& method, const JsonValue& arguments);
    void ensureRoot();
    JsonValue launchExternal(const JsonValue& arguments);
    JsonValue prepare(const JsonValue& arguments);
    JsonValue list();
    JsonValue finalize(const QString& id, JsonObject manifest, const JsonValue& arguments);
    JsonValue finalizeSteps(const QString& id, JsonObject& manifest, const JsonValue& arguments);
    JsonValue fileMap(const JsonObject& manifest) const;
    QString savedFile(const JsonObject& manifest) const;
    void discard(const QString& id, const JsonObject& manifest);
    QString writePlaylist(const QString& url);
    void schedulePlaylistDeletion(const QString& path);

    QString manifestPath(const QString& id) const;
    QString stagedPath(const QString& id) const;
    JsonObject readManifest(const QString& id) const;
    void writeManifest(const QString& id, const JsonObject& manifest) const;

    Options m_options;
    QThreadPool m_worker;
    QString m_root;
    bool m_rootReady = false;
    QSet<QString> m_activeWriters; // touched only by the running call
};

} // namespace lumora
