#pragma once

// Recording from the engine's own stream cache ("dump-cache") while the user keeps watching:
// the writer drives the engine and watches its log; the session runs one recording through its
// phases with the media bridge, checks free space every second and has the bridge copy and
// verify the file on stop.

#include "playback/media_bridge.h"
#include "playback/playback_clock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace lumora {

class MpvEngine;
struct MpvLogMessage;

// True when the file exists, is longer than 3 bytes and starts with the EBML header.
bool hasRecordingHeader(const QString& path);

class NativeRecordingWriter : public QObject
{
    Q_OBJECT

public:
    // A null engine stands for an engine without dump support.
    explicit NativeRecordingWriter(MpvEngine* engine, QObject* parent = nullptr);
    ~NativeRecordingWriter() override;

    // Failures are MediaBridgeException with the recording codes.
    QCoro::Task<> configure();
    // fallbackSeconds: the player's position when the engine cannot say.
    QCoro::Task<> start(QString path, double fallbackSeconds = 0);
    QCoro::Task<> stop();
    void dispose();

    bool isActive() const { return m_active; }

    static constexpr int confirmAttempts = 100;
    static constexpr int confirmIntervalMs = 100;
    static constexpr int stopTimeoutMs = 10'000;

Q_SIGNALS:
    void error(const QString& code);
    void dumpEnded();

private:
    void onLog(const MpvLogMessage& message);
    QCoro::Task<> runDump(QString position, QString path);

    QPointer<MpvEngine> m_engine;
    QMetaObject::Connection m_logConnection;
    bool m_active = false;
    bool m_failed = false;
    bool m_headerSignal = false;
    bool m_dumpRunning = false;
};

enum class RecordingPhase { idle, starting, recording, saving, saved, failed };

class RecordingSession : public QObject
{
    Q_OBJECT

public:
    using StartWriter = std::function<QCoro::Task<>(QString path)>;
    using StopWriter = std::function<QCoro::Task<>()>;

    static constexpr qint64 minimumFreeBytes = 8'388'608;

    RecordingSession(LumoraMediaBridge& bridge, StartWriter startWriter, StopWriter stopWriter,
                     PlaybackClock& clock = PlaybackClock::system(), QObject* parent = nullptr);
    ~RecordingSession() override;

    QCoro::Task<> start(QString folderUri, QString title);
    QCoro::Task<std::optional<RecordingFile>> stop();
    QCoro::Task<> stopForError(QString code);
    void dispose();

    RecordingPhase phase() const { return m_phase; }
    const std::optional<QString>& errorCode() const { return m_errorCode; }
    const std::optional<RecordingFile>& lastFile() const { return m_lastFile; }
    const std::optional<RecordingDraft>& draft() const { return m_draft; }
    bool writerActive() const { return m_writerActive; }
    bool startRunning() const { return m_startRunning; }
    qint64 elapsedMs() const;
    // Starting, recording or saving, or a writer that may still be dumping.
    bool isActive() const;

    void setTickInterval(int ms) { m_tick.setInterval(ms); }

Q_SIGNALS:
    void changed();
    void startFinished();
    void stopFinished();

private:
    void notify();
    QCoro::Task<> startProcedure(QString folderUri, QString title);
    QCoro::Task<std::optional<RecordingFile>> stopProcedure();
    QCoro::Task<> healthCheck();

    LumoraMediaBridge& m_bridge;
    StartWriter m_startWriter;
    StopWriter m_stopWriter;
    PlaybackClock& m_clock;
    QTimer m_tick;

    RecordingPhase m_phase = RecordingPhase::idle;
    std::optional<QString> m_errorCode;
    std::optional<RecordingFile> m_lastFile;
    std::optional<RecordingDraft> m_draft;
    std::optional<qint64> m_startedAt;
    qint64 m_frozenElapsed = 0;
    bool m_startRunning = false;
    bool m_stopRunning = false;
    std::optional<RecordingFile> m_stopResult;
    bool m_stopRequested = false;
    bool m_writerActive = false;
    bool m_checkingHealth = false;
    bool m_disposed = false;
};

} // namespace lumora
