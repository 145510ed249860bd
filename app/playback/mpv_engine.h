#pragma once

// One libmpv instance. The handle's events are drained on a thread of their own (the wakeup
// callback only posts a queued call there); typed observations reach the owner's thread as
// signals, `time-pos` coalesced. Commands, property writes and reads are asynchronous and
// correlated by request id; nothing blocks the owner's thread after creation except dispose().

#include "core/async.h"
#include "core/json.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

struct mpv_handle;

namespace lumora {

class MpvError : public std::runtime_error
{
public:
    MpvError(int code, const std::string& what) : std::runtime_error(what), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

struct MpvLogMessage
{
    QString prefix;
    QString level;
    QString text; // without the trailing line feed
};

struct MpvTrack
{
    qint64 id = 0;
    QString type; // "video", "audio", "sub"
    QString title;
    QString language;
    bool selected = false;
};

// The engine-error rule: level "error" from the file, decoder, player or stream layers, or a
// TCP failure reported by ffmpeg.
bool isEngineError(const MpvLogMessage& message);

class MpvEventPump;

class MpvEngine : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString title;
        bool localMedia = false; // a saved recording: file protocols only
        // Applied after the defaults (e.g. "vo"="null", "ao"="null" in headless runs).
        std::vector<std::pair<QString, QString>> overrides;
    };

    // Creates and initialises the engine; throws MpvError when libmpv cannot start.
    explicit MpvEngine(Options options, QObject* parent = nullptr);
    ~MpvEngine() override;

    // Stops event delivery and destroys the handle; pending requests fail (MpvError with
    // MPV_ERROR_UNINITIALIZED) on a later turn of the loop, even when the engine object is
    // destroyed by then, so a caller re-checks its engine after every wait. Runs once.
    void dispose();
    bool isDisposed() const { return m_handle == nullptr; }

    // Options that the engine refused at creation (this engine version does not know them).
    const QStringList& rejectedOptions() const { return m_rejectedOptions; }

    // The handle for the render API, or null once disposed. Holding the reference keeps the core
    // alive: dispose() then stops playback at once, and the core is destroyed when the last
    // reference goes, so a video surface frees its render context first, on its own thread.
    std::shared_ptr<mpv_handle> renderHandle() const { return m_core; }

    QCoro::Task<JsonValue> command(JsonArray arguments);
    QCoro::Task<JsonValue> commandNamed(JsonObject arguments);
    QCoro::Task<> setProperty(QString name, JsonValue value);
    QCoro::Task<JsonValue> getProperty(QString name);

    // Loads a media replacing the current one. Headers travel as a node array (never a joined
    // text), the start position as a per-file option; a header with NUL, CR or LF is refused
    // with std::invalid_argument before anything reaches the engine.
    QCoro::Task<> loadFile(QString url, std::vector<std::pair<QString, QString>> headers,
                           std::optional<double> startSeconds);
    QCoro::Task<> stop();
    QCoro::Task<> setPaused(bool paused);

    bool playing() const { return m_playing; }
    bool completed() const { return m_completed; }
    bool buffering() const { return m_buffering; }
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    double volume() const { return m_volume; }
    double speed() const { return m_speed; }
    const std::vector<MpvTrack>& tracks() const { return m_tracks; }
    const QString& subText() const { return m_subText; }

Q_SIGNALS:
    void playingChanged(bool playing);
    void completedChanged(bool completed);
    void bufferingChanged(bool buffering);
    void positionChanged(double seconds);
    void durationChanged(double seconds);
    void volumeChanged(double volume);
    void speedChanged(double speed);
    void tracksChanged();
    void subTextChanged(const QString& text);
    void logMessage(const lumora::MpvLogMessage& message);
    void engineError(const QString& text);
    void fileStarted();
    void fileEnded(int reason, int error);
    // dispose() ran: nothing plays any more and renderHandle() is null.
    void disposed();

private:
    friend class MpvEventPump;
    // One request's answer; `engineGone` when the engine was disposed or destroyed first.
    struct Reply
    {
        int error = 0;
        JsonValue value;
        bool engineGone = false;
    };

    quint64 nextRequest();
    // Positional (array) or named (map) command, sent as one engine node.
    QCoro::Task<JsonValue> commandNode(JsonValue arguments);
    QCoro::Task<JsonValue> awaitReply(quint64 id, int submitResult);
    void handleReply(quint64 id, int error, JsonValue value);
    void handleProperty(quint64 id, JsonValue value);
    void handleLog(MpvLogMessage message);
    void handleFileEvent(bool start, int reason, int error);
    void failPending();

    mpv_handle* m_handle = nullptr;
    std::shared_ptr<mpv_handle> m_core; // owns m_handle
    QThread m_thread;
    MpvEventPump* m_pump = nullptr;
    QStringList m_rejectedOptions;
    quint64 m_nextRequest = 1000;
    std::unordered_map<quint64, SharedResult<Reply>> m_pending;

    bool m_playing = false;
    bool m_completed = false;
    bool m_buffering = false;
    bool m_pausedForCache = false;
    double m_position = 0;
    double m_duration = 0;
    double m_volume = 100;
    double m_speed = 1;
    std::vector<MpvTrack> m_tracks;
    QString m_subText;
};

} // namespace lumora
