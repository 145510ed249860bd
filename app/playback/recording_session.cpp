/*
 * Records the playing stream to a file by having mpv dump its cache, and guides the draft from
 * preparation to a verified recording. NativeRecordingWriter runs the long-lived dump command and
 * judges its start by log lines and the file's first bytes. RecordingSession asks the media bridge
 * for a draft, starts and stops a writer through callbacks, then has the bridge finalize the file.
 * A one-second tick reports progress and checks storage health. Either object may be destroyed
 * during a wait, so the coroutines hold a QPointer to themselves and test it before touching
 * members again.
 */
#include "playback/recording_session.h"

#include "playback/mpv_engine.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>
#include <utility>

namespace lumora {

namespace {

MediaBridgeException recordingError(const char* code)
{
    return MediaBridgeException(QString::fromLatin1(code));
}

// Completes when the signal fires or the time is up; true when it fired.
template <typename T, typename Signal> QCoro::Task<bool> signalWithin(T* object, Signal signal, int ms)
{
    const auto fired = co_await qCoro(object, signal, std::chrono::milliseconds(ms));
    co_return fired.has_value();
}

// Parameters live in the coroutine frame, so this may outlive its caller.
QCoro::Task<> sendDumpStop(QPointer<MpvEngine> engine, std::shared_ptr<bool> ended)
{
    try {
        if (engine)
            co_await engine->command(JsonArray{QStringLiteral("dump-cache"), QStringLiteral("0"), QStringLiteral("0"), QString()});
    } catch (const std::exception&) {
    }
    *ended = true;
}

} // namespace

// False for a file that is missing, can't be opened or is shorter than four bytes, so it can be
// polled while the dump is still creating its output.
bool hasRecordingHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return file.size() > 3 && head == QByteArray("\x1A\x45\xDF\xA3", 4);
}

// --- NativeRecordingWriter ----------------------------------------------------------------------

NativeRecordingWriter::NativeRecordingWriter(MpvEngine* engine, QObject* parent)
    : QObject(parent), m_engine(engine)
{
    if (engine)
        m_logConnection = connect(engine, &MpvEngine::logMessage, this, &NativeRecordingWriter::onLog);
}

NativeRecordingWriter::~NativeRecordingWriter()
{
    dispose();
}

void NativeRecordingWriter::dispose()
{
    disconnect(m_logConnection);
}

QCoro::Task<> NativeRecordingWriter::configure()
{
    if (!m_engine || m_engine->isDisposed())
        throw recordingError("recording_not_supported");
    // The engine may be destroyed while a step waits: checked again before each next step.
    QPointer<MpvEngine> engine = m_engine;
    const std::pair<const char*, const char*> steps[] = {
        {"cache", "yes"}, {"cache-secs", "30"}, {"demuxer-readahead-secs", "30"}};
    for (const auto& [name, value] : steps) {
        if (!engine)
            throw recordingError("recording_not_supported");
        co_await engine->setProperty(QString::fromLatin1(name), QString::fromLatin1(value));
    }
}

void NativeRecordingWriter::onLog(const MpvLogMessage& message)
{
    // Lines logged outside a recording must not set the flags that start() reads.
    if (!m_active)
        return;
    if (message.prefix == QLatin1String("recorder") && message.level == QLatin1String("warn")
        && message.text.startsWith(QLatin1String("This is an experimental feature. Output files might be"))) {
        // One of two signs of a working start; the other is the header found in the file itself.
        m_headerSignal = true;
        return;
    }
    if (message.level == QLatin1String("error")
        && (message.prefix == QLatin1String("recorder")
            || (message.prefix == QLatin1String("cplayer") && message.text.startsWith(QLatin1String("Cache dumping"))))) {
        // Ends the confirmation loop in start() if that is still running; later on, the signal is
        // what reports the failure.
        m_failed = true;
        Q_EMIT error(QStringLiteral("recording_write_failed"));
    }
}

QCoro::Task<> NativeRecordingWriter::runDump(QString position, QString path)
{
    QPointer<NativeRecordingWriter> self = this;
    QPointer<MpvEngine> engine = m_engine;
    // start() calls this without awaiting it. A QCoro task runs at once up to its first
    // suspension, so the flag is already set when start() begins to poll.
    m_dumpRunning = true;
    try {
        // Completes only when the dump ends; its failure counts as the end.
        if (engine)
            co_await engine->command(JsonArray{QStringLiteral("dump-cache"), position, QStringLiteral("no"), path});
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    m_dumpRunning = false;
    Q_EMIT dumpEnded();
}

QCoro::Task<> NativeRecordingWriter::start(QString path, double fallbackSeconds)
{
    QPointer<NativeRecordingWriter> self = this;
    if (m_active)
        throw recordingError("busy");
    if (!m_engine || m_engine->isDisposed())
        throw recordingError("recording_not_supported");
    JsonValue commands;
    try {
        commands = co_await m_engine->getProperty(QStringLiteral("command-list"));
    } catch (const std::exception&) {
        throw recordingError("recording_not_supported");
    }
    bool canDump = false;
    for (const JsonValue& command : commands.array())
        canDump = canDump || command[u"name"].toString() == QLatin1String("dump-cache");
    if (!canDump || !self || !m_engine)
        throw recordingError("recording_not_supported");
    // A missing or empty file has size 0 and passes. Existing content is refused, as an old header
    // would make hasRecordingHeader() confirm a dump that never wrote anything.
    if (QFileInfo(path).size() > 0)
        throw recordingError("recording_start_failed");

    // The engine's own position is preferred; the caller's value is used when the property can't
    // be read or isn't a number.
    double position = fallbackSeconds;
    try {
        const JsonValue t = co_await m_engine->getProperty(QStringLiteral("time-pos"));
        if (t.isNumber())
            position = t.toDouble();
    } catch (const std::exception&) {
    }
    if (!self || !m_engine)
        throw recordingError("recording_start_failed");
    // Old flags are cleared and the writer marked active before the dump is sent, so that onLog()
    // accepts even its earliest messages.
    m_failed = false;
    m_headerSignal = false;
    m_active = true;
    // Seconds with three decimals: 12.3456 is sent as "12.346", and a negative position as
    // "0.000".
    runDump(QString::number(std::max(0.0, position), 'f', 3), path);

    for (int attempt = 0; attempt < confirmAttempts && !m_failed; ++attempt) {
        if (m_headerSignal || hasRecordingHeader(path)) {
            // A header alone isn't enough: a dump that has already ended or logged an error leaves
            // a file that no longer grows.
            if (!m_failed && m_dumpRunning)
                co_return;
        }
        // Once the dump has ended, more polling can't confirm the start.
        if (!m_dumpRunning)
            break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(confirmIntervalMs));
        if (!self)
            throw recordingError("recording_start_failed");
    }
    // Still marked active: the session's failure path stops the writer.
    throw recordingError("recording_start_failed");
}

QCoro::Task<> NativeRecordingWriter::stop()
{
    if (!m_active)
        co_return;
    QPointer<NativeRecordingWriter> self = this;
    if (!m_engine)
        throw recordingError("recording_not_supported");
    if (m_dumpRunning) {
        // An empty file name ends the running dump. Errors such as "No demuxer open." after the
        // engine stopped are not stop failures: what counts is that the dump ends.
        auto ended = std::make_shared<bool>(false);
        sendDumpStop(m_engine, ended);
        // The stop command's answer and the end of the dump arrive separately. This wait is
        // skipped when the command has already finished; the second one below gives a dump that is
        // still running another full timeout.
        if (!*ended && m_dumpRunning)
            co_await signalWithin(this, &NativeRecordingWriter::dumpEnded, stopTimeoutMs);
        if (!self)
            co_return;
        if (m_dumpRunning)
            co_await signalWithin(this, &NativeRecordingWriter::dumpEnded, stopTimeoutMs);
        if (!self)
            co_return;
        if (m_dumpRunning)
            throw recordingError("recording_stop_failed");
    }
    // Reached only when no dump is running. The throws above leave the writer active, so a later
    // stop() tries again and start() answers "busy" until then.
    m_active = false;
}

// --- RecordingSession ---------------------------------------------------------------------------

RecordingSession::RecordingSession(LumoraMediaBridge& bridge, StartWriter startWriter, StopWriter stopWriter,
                                   PlaybackClock& clock, QObject* parent)
    : QObject(parent)
    , m_bridge(bridge)
    , m_startWriter(std::move(startWriter))
    , m_stopWriter(std::move(stopWriter))
    , m_clock(clock)
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        notify();
        healthCheck();
    });
}

RecordingSession::~RecordingSession()
{
    dispose();
}

void RecordingSession::dispose()
{
    // Silences changed() and the tick but leaves the writer and the draft alone; a recording has
    // to be ended through stop().
    m_disposed = true;
    m_tick.stop();
}

void RecordingSession::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

qint64 RecordingSession::elapsedMs() const
{
    // Counts live while a start time is set, and afterwards returns the value that stopProcedure()
    // froze.
    return m_startedAt ? m_clock.nowMs() - *m_startedAt : m_frozenElapsed;
}

bool RecordingSession::isActive() const
{
    // The writer flag matters in the failed phase: a writer that couldn't be stopped still counts
    // as an active recording.
    return m_phase == RecordingPhase::starting || m_phase == RecordingPhase::recording
           || m_phase == RecordingPhase::saving || m_writerActive;
}

QCoro::Task<> RecordingSession::start(QString folderUri, QString title)
{
    // m_startRunning also covers the cleanup after a failed start, when the phase already reads
    // failed but the draft is still being handled.
    if (m_phase == RecordingPhase::starting || m_phase == RecordingPhase::recording
        || m_phase == RecordingPhase::saving || m_writerActive || m_startRunning || m_disposed)
        co_return;
    m_stopRequested = false;
    m_frozenElapsed = 0;
    m_errorCode.reset();
    m_lastFile.reset();
    m_phase = RecordingPhase::starting;
    notify();
    m_startRunning = true;
    QPointer<RecordingSession> self = this;
    co_await startProcedure(std::move(folderUri), std::move(title));
    if (!self)
        co_return;
    // Lowered before the signal, which resumes a stop() that was waiting for the start to settle.
    m_startRunning = false;
    Q_EMIT startFinished();
}

QCoro::Task<> RecordingSession::startProcedure(QString folderUri, QString title)
{
    // The session may be destroyed while a step waits; its steps stop there, leaving the draft
    // listed as pending.
    QPointer<RecordingSession> self = this;
    std::optional<QString> failure;
    try {
        RecordingDraft draft = co_await m_bridge.prepareRecording(folderUri, title);
        if (!self)
            co_return;
        m_draft = std::move(draft);
        // stop() was called while the draft was being prepared. Nothing has been written, so the
        // draft is discarded and the phase returns to idle, not failed; the waiting stop() then
        // finds no draft and returns no file.
        if (m_stopRequested || m_disposed) {
            const QString id = m_draft->id;
            m_draft.reset();
            try {
                co_await m_bridge.discardEmptyRecording(id);
            } catch (const std::exception&) {
            }
            if (!self)
                co_return;
            m_phase = RecordingPhase::idle;
            notify();
            co_return;
        }
        // Set before the call because a writer can fail to start and still be running; the failure
        // path below then knows to stop it.
        m_writerActive = true;
        co_await m_startWriter(m_draft->path);
        if (!self)
            co_return;
        // Time counts from the confirmed start, so preparation and polling aren't part of the
        // elapsed value.
        m_startedAt = m_clock.nowMs();
        m_phase = RecordingPhase::recording;
        m_tick.start();
    } catch (const MediaBridgeException& error) {
        failure = error.errorCode();
    } catch (const std::exception&) {
        failure = QStringLiteral("recording_start_failed");
    }
    if (!self)
        co_return;
    if (failure) {
        m_errorCode = failure;
        m_phase = RecordingPhase::failed;
        if (m_writerActive) {
            try {
                co_await m_stopWriter();
                if (!self)
                    co_return;
                m_writerActive = false;
            } catch (const std::exception&) {
            }
            if (!self)
                co_return;
        }
        // The draft is touched only once the writer has stopped. If the bridge doesn't discard it,
        // the draft is kept and a later stop() can still finalize it.
        if (!m_writerActive && m_draft) {
            try {
                const bool discarded = co_await m_bridge.discardEmptyRecording(m_draft->id);
                if (!self)
                    co_return;
                if (discarded)
                    m_draft.reset();
            } catch (const std::exception&) {
            }
            if (!self)
                co_return;
        }
    }
    notify();
}

QCoro::Task<std::optional<RecordingFile>> RecordingSession::stop()
{
    // Set before any wait, so a start that is still preparing its draft sees it.
    m_stopRequested = true;
    // Concurrent calls share one run: later callers wait for the first and return its stored
    // result, so the file isn't finalized twice.
    if (m_stopRunning) {
        co_await qCoro(this, &RecordingSession::stopFinished);
        // A copy: QCoro 0.8 moves from whatever `co_return` names, members included.
        std::optional<RecordingFile> shared = m_stopResult;
        co_return shared;
    }
    m_stopRunning = true;
    QPointer<RecordingSession> self = this;
    std::optional<RecordingFile> outcome = co_await stopProcedure();
    if (!self)
        co_return outcome;
    // Result and flag are both settled before the signal, because waiters read the result as soon
    // as they resume.
    m_stopResult = std::move(outcome);
    m_stopRunning = false;
    Q_EMIT stopFinished();
    std::optional<RecordingFile> result = m_stopResult;
    co_return result;
}

QCoro::Task<std::optional<RecordingFile>> RecordingSession::stopProcedure()
{
    // Until the start settles, the draft and the writer flag can still change.
    if (m_startRunning)
        co_await qCoro(this, &RecordingSession::startFinished);
    // With nothing open, a repeated stop() returns the file saved last, or none after a start that
    // left no draft.
    if (!m_draft) {
        std::optional<RecordingFile> last = m_lastFile;
        co_return last;
    }
    m_tick.stop();
    // Must come before the start time is cleared: started at 10000 and stopped at 73000 freezes
    // 63000 ms. When stop() is retried after a failure, no start time is set and the frozen value
    // carries over.
    m_frozenElapsed = elapsedMs();
    m_startedAt.reset();
    m_phase = RecordingPhase::saving;
    notify();

    QPointer<RecordingSession> self = this;
    QString failure;
    try {
        if (m_writerActive) {
            bool stopped = true;
            try {
                co_await m_stopWriter();
            } catch (const std::exception&) {
                stopped = false;
            }
            if (!self)
                co_return std::nullopt;
            // Finalizing waits for a stopped writer, as the file could still be growing. The
            // writer flag stays set, so the next stop() begins with the writer again.
            if (!stopped)
                throw recordingError("recording_stop_failed");
            m_writerActive = false;
        }
        const QString id = m_draft->id;
        co_await m_bridge.markWriterStopped(id);
        if (!self)
            co_return std::nullopt;
        RecordingFile file = co_await m_bridge.finalizeRecording(id);
        if (!self)
            co_return file;
        // A file that is still pending counts as a failure under its own error code, or
        // "verification_failed" if it has none.
        if (file.pending)
            throw MediaBridgeException(file.errorCode.value_or(QStringLiteral("verification_failed")));
        m_lastFile = file;
        m_draft.reset();
        m_phase = RecordingPhase::saved;
        notify();
        co_return file;
    } catch (const MediaBridgeException& error) {
        failure = error.errorCode();
    } catch (const std::exception&) {
        failure = QStringLiteral("recording_save_failed");
    }
    if (!self)
        co_return std::nullopt;
    // The draft stays: the recording is pending on disk and can be saved later.
    m_errorCode = failure;
    m_phase = RecordingPhase::failed;
    notify();
    co_return std::nullopt;
}

QCoro::Task<> RecordingSession::stopForError(QString code)
{
    QPointer<RecordingSession> self = this;
    co_await stop();
    if (!self)
        co_return;
    // Set after stop(), so the original cause replaces any code the stop itself left. The phase
    // can still be saved, with this code telling why the recording ended early.
    m_errorCode = code;
    notify();
}

QCoro::Task<> RecordingSession::healthCheck()
{
    // The tick comes every second and an inspection may take longer, so a check that is still
    // running blocks the next one.
    if (m_phase != RecordingPhase::recording || m_checkingHealth || !m_draft)
        co_return;
    m_checkingHealth = true;
    QPointer<RecordingSession> self = this;
    std::optional<QString> failure;
    try {
        const RecordingHealth health = co_await m_bridge.inspectRecording(m_draft ? m_draft->id : QString());
        if (!self)
            co_return;
        // stop() may have begun during the inspection; its result no longer matters and must not
        // trigger a second stop.
        if (m_phase != RecordingPhase::recording) {
            m_checkingHealth = false;
            co_return;
        }
        // Exactly the minimum is still enough; one byte less ends the recording, which
        // stopForError() then tries to save.
        if (health.availableBytes < minimumFreeBytes)
            failure = QStringLiteral("storage_full");
    } catch (const MediaBridgeException& error) {
        if (self && m_phase == RecordingPhase::recording)
            failure = error.errorCode();
    } catch (const std::exception&) {
        if (self && m_phase == RecordingPhase::recording)
            failure = QStringLiteral("recording_write_failed");
    }
    if (!self)
        co_return;
    m_checkingHealth = false;
    if (failure)
        co_await stopForError(*failure);
}

} // namespace lumora
