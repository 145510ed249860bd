// record / recordings: a stream played headless and recorded through the engine's cache, the
// same session and bridge the player uses.

#include "cli_command.h"

#include "core/json.h"
#include "playback/desktop_media_bridge.h"
#include "playback/mpv_engine.h"
#include "playback/recording_session.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>

namespace {

using namespace lumora;

// Runs a task to its end on a local event loop; failures come back as an error code.
QString runToEnd(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    // Stays empty on success, which is what both callers test.
    QString code;
    // The coroutine reaches its captures through the lambda object, so runner and the locals it
    // refers to must live until done is set. This function does not return before that.
    auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await task;
        } catch (const MediaBridgeException& error) {
            code = error.errorCode();
        } catch (const std::exception& error) {
            // Exceptions of other kinds have no error code, so they share this one, and their own
            // text is printed here before it is lost.
            code = QStringLiteral("storage_error");
            cli::printErr(QString::fromUtf8(error.what()));
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<> running = runner();
    // QCoro tasks start at once, so a task that does not suspend has already finished here. Its
    // quit() had no effect on a loop that was not running, and exec() would then wait forever.
    if (!done)
        loop.exec();
    return code;
}

// Prints the code with its English text and returns 1, so a command can return the result
// directly.
int fail(const QString& code)
{
    cli::printErr(code + QStringLiteral(": ") + mediaErrorText(code, QStringLiteral("en")));
    return 1;
}

// Polls every 100 ms until the engine plays and its position has passed 0.5. The limit counts
// sleeps and not clock time: 30000 allows 300 of them before the exception.
QCoro::Task<> waitForPlayback(MpvEngine& engine, int timeoutMs)
{
    for (int waited = 0; !(engine.playing() && engine.position() > 0.5); waited += 100) {
        if (waited >= timeoutMs)
            throw MediaBridgeException(QStringLiteral("recording_start_failed"));
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
}

// Plays and records one stream from start to finish, reporting failures as exceptions for runToEnd
// to turn into codes. The bridge is held by reference, so the caller must keep it alive until the
// task ends.
QCoro::Task<> record(DesktopMediaBridge& desktop, QString url, QString folderUri, QString title, int seconds)
{
    LumoraMediaBridge bridge(&desktop);
    MpvEngine::Options options;
    options.title = title;
    // The null outputs of mpv need neither a window nor a sound device, while the video track
    // stays selected.
    options.overrides = {{"vo", "null"}, {"ao", "null"}, {"vid", "auto"}};
    MpvEngine engine(std::move(options));
    NativeRecordingWriter writer(&engine);
    // The session drives the writer through these two callbacks. They refer to writer and engine,
    // which are declared earlier and so are destroyed later.
    RecordingSession session(
        bridge, [&](QString path) { return writer.start(path, engine.position()); }, [&] { return writer.stop(); });
    // Connected before playback begins, so that a writer error during the recording ends the
    // session. Errors outside an active session are ignored here.
    QObject::connect(&writer, &NativeRecordingWriter::error, &session, [&](const QString& code) {
        if (session.isActive())
            session.stopForError(code);
    });

    co_await writer.configure();
    co_await engine.loadFile(url, {}, std::nullopt);
    co_await engine.setPaused(false);
    // The writer is started with the engine's position, so playback must be moving first.
    co_await waitForPlayback(engine, 30'000);
    co_await session.start(folderUri, title);
    // A failed start can show in the phase without an exception, so it is turned into one here.
    if (session.phase() == RecordingPhase::failed)
        throw MediaBridgeException(session.errorCode().value_or(QStringLiteral("recording_start_failed")));
    // Ten steps of 100 ms make a second: 5 seconds are 50 steps. The loop ends early when the
    // session leaves the recording phase.
    for (int i = 0; i < seconds * 10 && session.phase() == RecordingPhase::recording; ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    const std::optional<RecordingFile> file = co_await session.stop();
    // A stop forced by an error reports that error even when the file was saved.
    if (session.errorCode())
        throw MediaBridgeException(*session.errorCode());
    if (!file)
        throw MediaBridgeException(QStringLiteral("recording_save_failed"));
    // Taken down in reverse order of creation, since the session calls the writer and the writer
    // uses the engine.
    session.dispose();
    writer.dispose();
    engine.dispose();

    // The saved recording is looked up in the listing by its id, so the output has the same form
    // as an entry of the recordings command.
    const JsonValue listed = co_await bridge.invoke(QStringLiteral("listRecordings"));
    for (const JsonValue& entry : listed.array()) {
        if (entry[u"id"].toString() == file->id)
            cli::printOut(toJsonText(entry));
    }
}

int recordCommand(const QStringList& arguments)
{
    QStringList args = arguments;
    const auto seconds = cli::takeOption(args, QStringLiteral("--seconds"));
    const auto folder = cli::takeOption(args, QStringLiteral("--folder"));
    const auto title = cli::takeOption(args, QStringLiteral("--title"));
    // Starts as false, so a missing --seconds fails the same test as one that is not a number.
    bool secondsOk = false;
    const int duration = seconds ? seconds->toInt(&secondsOk) : 0;
    if (args.size() != 1 || !folder || !secondsOk || duration < 1) {
        cli::printErr(QStringLiteral("usage: lumora-cli record URL --seconds N --folder DIR [--title T]"));
        return 2;
    }
    const QUrl url(args.first(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty()) {
        cli::printErr(QStringLiteral("This stream address is not supported."));
        return 1;
    }
    const QString folderPath = QFileInfo(*folder).absoluteFilePath();
    const QString folderUri = QUrl::fromLocalFile(folderPath.endsWith(u'/') ? folderPath : folderPath + u'/')
                                  .toString(QUrl::FullyEncoded);
    DesktopMediaBridge desktop;
    const QString code = runToEnd(record(desktop, url.toString(QUrl::FullyEncoded), folderUri,
                                         title.value_or(QStringLiteral("Lumora")), duration));
    return code.isEmpty() ? 0 : fail(code);
}

int recordingsCommand(const QStringList& args)
{
    if (!args.isEmpty()) {
        cli::printErr(QStringLiteral("usage: lumora-cli recordings"));
        return 2;
    }
    DesktopMediaBridge desktop;
    JsonValue listed;
    // The lambda has a name because its coroutine uses the captures while runToEnd waits; a
    // temporary lambda would be gone if the task resumed later.
    auto list = [&]() -> QCoro::Task<> { listed = co_await desktop.invoke(QStringLiteral("listRecordings"), JsonValue()); };
    const QString code = runToEnd(list());
    if (!code.isEmpty())
        return fail(code);
    cli::printOut(toJsonText(listed));
    return 0;
}

} // namespace

LUMORA_CLI_COMMAND("record", "URL --seconds N --folder DIR [--title T]", recordCommand);
LUMORA_CLI_COMMAND("recordings", "", recordingsCommand);
