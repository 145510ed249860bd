/*
 * Exercises the mpv wrapper and the recording writer against a real libmpv, with media from a fake
 * provider that the tests share. Tests that need a player build their own engine, load a URL,
 * unpause it and then poll its state, because position, duration and completion arrive through the
 * event loop. Other tests end an engine while requests are still open and check how the callers
 * are released. The recording test joins engine, writer, session and bridge, then plays the saved
 * file in a second engine. The provider must be listening, and the numeric locale set, before the
 * first engine is created.
 */
#include "task_wait.h"
#include "bridge_error_of.h"
#include "fake_provider.h"
#include "playback/desktop_media_bridge.h"
#include "playback/mpv_engine.h"
#include "playback/recording_session.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <memory>
#include <optional>

#include <mpv/client.h>

using namespace lumora;
using lumora::test::errorOf;

namespace {

std::unique_ptr<MpvEngine> headlessEngine()
{
    MpvEngine::Options options;
    options.title = QStringLiteral("test");
    // The video track stays selected (a recording needs it); nothing is drawn or heard.
    options.overrides = {{"vo", "null"}, {"ao", "null"}, {"vid", "auto"}};
    return std::make_unique<MpvEngine>(std::move(options));
}

// Held through a shared_ptr by both the test and the waiting coroutine, so the result can still be
// written after the engine has been destroyed.
struct RequestOutcome
{
    bool finished = false;
    int code = 0; // 0: the request succeeded
};

// A caller that outlives the engine: records how the request ended.
template <typename T> QCoro::Task<> awaitRequest(QCoro::Task<T> request, std::shared_ptr<RequestOutcome> outcome)
{
    try {
        co_await std::move(request);
    } catch (const MpvError& error) {
        outcome->code = error.code();
    } catch (const std::exception&) {
        // mpv error codes are negative, so 1 marks a failure of another type and cannot match an
        // expected mpv code.
        outcome->code = 1;
    }
    // Set last and on each path, so a test that sees finished can rely on code being final.
    outcome->finished = true;
}

} // namespace

// A real libmpv (null outputs) playing media served by the fake provider on loopback.
class TestMpvEngine : public QObject
{
    Q_OBJECT

    lumora::fake::FakeProvider m_provider;

private Q_SLOTS:
    void initTestCase()
    {
        // libmpv refuses to create a player unless LC_NUMERIC is "C". QCoreApplication may adopt
        // the user's locale on Unix, so this has to run after the application object exists and
        // before the first engine.
        std::setlocale(LC_NUMERIC, "C");
        QVERIFY(m_provider.listen());
    }

    void playsAFiniteClipWithHeaders()
    {
        auto engine = headlessEngine();
        // An mpv build that knows every option passed gives an empty list. If anything is
        // rejected, subs-fallback must be among it, since some builds lack that option.
        QVERIFY(engine->rejectedOptions().contains("subs-fallback") || engine->rejectedOptions().isEmpty());
        QSignalSpy completed(engine.get(), &MpvEngine::completedChanged);
        // The provider is shared between tests; clearing its log makes the last entry below belong
        // to this load.
        m_provider.clearRequests();
        // A comma inside a value must not split the header list.
        test::await(engine->loadFile(m_provider.url("/media/clip.ts?seconds=3"),
                                         {{"User-Agent", "Mozilla/5.0 (X11, Linux)"}, {"X-Token", "a,b=c"}}, 1.0));
        test::await(engine->setPaused(false));
        QTRY_VERIFY_WITH_TIMEOUT(engine->playing() && engine->position() > 1.5, 20000);
        // Duration is polled like the position, because it becomes known only while the media is
        // being read.
        QTRY_COMPARE_WITH_TIMEOUT(engine->duration() > 2.5, true, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(engine->completed(), 20000);
        QVERIFY(!completed.isEmpty());
        const auto& request = m_provider.requests().constLast();
        QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/5.0 (X11, Linux)"));
        QCOMPARE(request.header("X-Token"), QByteArray("a,b=c"));
        // At least one video track has to be both present and selected; a listed but unselected
        // track does not count.
        bool video = false;
        for (const MpvTrack& track : engine->tracks())
            video = video || (track.type == "video" && track.selected);
        QVERIFY(video);
    }

    // Each row holds one character that would break the header framing. With the line feed,
    // "a\nCookie: b" would turn one header into two lines. The NUL is appended as a QChar because
    // a plain C string would end there.
    void refusesInjectedHeaders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("line feed") << "X" << "a\nCookie: b";
        QTest::newRow("carriage return") << "X" << "a\rb";
        QTest::newRow("NUL") << "X" << QStringLiteral("a") + QChar(0);
        QTest::newRow("colon in name") << "X: y" << "a";
    }
    void refusesInjectedHeaders()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        auto engine = headlessEngine();
        m_provider.clearRequests();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 test::await(engine->loadFile(m_provider.url("/media/clip.ts"), {{name, value}}, {})));
        // The exception alone does not show that nothing was sent. Running the event loop for a
        // moment gives a stray request time to reach the provider's log.
        QTest::qWait(200);
        QVERIFY(m_provider.requests().isEmpty());
    }

    void playsHls()
    {
        auto engine = headlessEngine();
        test::await(engine->loadFile(m_provider.url("/media/hls/index.m3u8"), {}, {}));
        test::await(engine->setPaused(false));
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() > 2.0, 30000);
        QVERIFY(!engine->buffering());
    }

    void reportsEngineErrors()
    {
        auto engine = headlessEngine();
        QSignalSpy errors(engine.get(), &MpvEngine::engineError);
        QSignalSpy logs(engine.get(), &MpvEngine::logMessage);
        // The load request itself completes without throwing here; the failed open is reported
        // afterwards through the signal, which is why the test polls for it.
        test::await(engine->loadFile(m_provider.url("/status/404"), {}, {}));
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 15000);
        const auto message = logs.constLast().first().value<MpvLogMessage>();
        QVERIFY(!message.level.isEmpty());
    }

    void droppedStreamEnds()
    {
        // A live stream cut off by the server shows as the end of the file (or an engine error),
        // which the player treats as a drop and reconnects.
        auto engine = headlessEngine();
        QSignalSpy errors(engine.get(), &MpvEngine::engineError);
        test::await(engine->loadFile(m_provider.url("/media/drop.ts?after=2"), {}, {}));
        test::await(engine->setPaused(false));
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() > 0.5, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(engine->completed() || !errors.isEmpty(), 30000);
        QVERIFY(engine->position() < 10.0);
    }

    // The verdict depends on prefix, level and text together. "stream" counts at level error but
    // not at warn, and "ffmpeg" at level error counts for "tcp: Connection refused" but not for
    // "http: 404". An error from "recorder" does not count as an engine error.
    void engineErrorRule_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("error");
        QTest::newRow("stream error") << "stream" << "error" << "Failed to open" << true;
        QTest::newRow("decoder error") << "vd" << "error" << "x" << true;
        QTest::newRow("warn is not") << "stream" << "warn" << "x" << false;
        QTest::newRow("ffmpeg tcp") << "ffmpeg" << "error" << "tcp: Connection refused" << true;
        QTest::newRow("ffmpeg other") << "ffmpeg" << "error" << "http: 404" << false;
        QTest::newRow("recorder") << "recorder" << "error" << "x" << false;
    }
    void engineErrorRule()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, level);
        QFETCH(QString, text);
        QFETCH(bool, error);
        QCOMPARE(isEngineError({prefix, level, text}), error);
    }

    void disposeFailsPendingRequests()
    {
        auto engine = headlessEngine();
        test::await(engine->loadFile(m_provider.url("/media/live.ts"), {}, {}));
        // The dump of a live stream stays unanswered, so this request is still open when the
        // engine is disposed. The process id keeps parallel test runs from sharing a file.
        auto pending = engine->command(JsonArray{QStringLiteral("dump-cache"), QStringLiteral("0"), QStringLiteral("no"),
                                                 QDir::tempPath() + "/lumora-never-" + QString::number(getpid()) + ".mkv"});
        engine->dispose();
        engine->dispose(); // once only
        QVERIFY_THROWS_EXCEPTION(MpvError, test::await(std::move(pending)));
        // A request made after dispose must fail with the same exception type as one that was
        // already waiting, rather than hang.
        QVERIFY_THROWS_EXCEPTION(MpvError, test::await(engine->getProperty("pause")));
        QFile::remove(QDir::tempPath() + "/lumora-never-" + QString::number(getpid()) + ".mkv");
    }

    void destroyedWhileRequestsWait_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("disposeFirst");
        // Each request kind gives two rows, with and without an explicit dispose before
        // destruction. "dump-cache" has no branch of its own in the test and falls into the final
        // else.
        for (const char* request : {"command", "getProperty", "setProperty", "loadFile", "dump-cache"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, destroyed").arg(request))) << QString::fromLatin1(request) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, disposed then destroyed").arg(request)))
                << QString::fromLatin1(request) << true;
        }
    }
    void destroyedWhileRequestsWait()
    {
        // The engine goes before the replies reach its thread; each waiting caller still ends,
        // with the disposed error, and nothing reads the destroyed engine.
        QFETCH(QString, request);
        QFETCH(bool, disposeFirst);
        auto engine = headlessEngine();
        const QString dumpPath = QDir::tempPath() + "/lumora-never-" + QString::number(getpid()) + ".mkv";
        auto outcome = std::make_shared<RequestOutcome>();
        // Optional because the task is created in one of several branches. It stays in scope until
        // the end, past the destruction of the engine.
        std::optional<QCoro::Task<>> caller;
        if (request == QLatin1String("command")) {
            caller = awaitRequest(engine->command(JsonArray{QStringLiteral("show-text"), QStringLiteral("x")}), outcome);
        } else if (request == QLatin1String("getProperty")) {
            caller = awaitRequest(engine->getProperty(QStringLiteral("pause")), outcome);
        } else if (request == QLatin1String("setProperty")) {
            caller = awaitRequest(engine->setProperty(QStringLiteral("pause"), true), outcome);
        } else if (request == QLatin1String("loadFile")) {
            caller = awaitRequest(engine->loadFile(m_provider.url("/media/clip.ts?seconds=3"), {{"X-A", "1"}}, 1.0),
                                  outcome);
        } else {
            // A dump answers only when it ends: the reply is still owed long after the call.
            test::await(engine->loadFile(m_provider.url("/media/live.ts"), {}, {}));
            test::await(engine->setPaused(false));
            QTRY_VERIFY_WITH_TIMEOUT(engine->position() > 0.5, 20000);
            caller = awaitRequest(engine->command(JsonArray{QStringLiteral("dump-cache"), QStringLiteral("0"),
                                                            QStringLiteral("no"), dumpPath}),
                                  outcome);
            // Lets the event loop run so that the dump is under way before the engine goes.
            QTest::qWait(200);
        }
        // Guards the scenario: had the reply already been delivered, destroying the engine would
        // prove nothing. The simple requests above do not wait in between, so their replies have
        // had no chance to arrive.
        QVERIFY(!outcome->finished);
        if (disposeFirst)
            engine->dispose();
        engine.reset();
        QTRY_VERIFY_WITH_TIMEOUT(outcome->finished, 20000);
        // The exact code matters: 0 would mean the request succeeded, and 1 that something other
        // than an MpvError was thrown.
        QCOMPARE(outcome->code, int(MPV_ERROR_UNINITIALIZED));
        QFile::remove(dumpPath);
    }

    void recordsALiveStream()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.path() + "/Recordings";
        QVERIFY(QDir().mkpath(folder));
        DesktopMediaBridge::Options options;
        // The bridge keeps its own data under a different directory from the folder the recording
        // is saved to. The lambda refers to tmp, which is declared first and therefore outlives
        // the bridge.
        options.rootProvider = [&] { return tmp.path() + "/data/recordings"; };
        DesktopMediaBridge desktop(std::move(options));
        LumoraMediaBridge bridge(&desktop);

        auto engine = headlessEngine();
        // Declaration order carries the lifetimes: the session calls the writer through references
        // and the writer uses the engine, so destruction in reverse order removes the session
        // first, then the writer, then the engine.
        NativeRecordingWriter writer(engine.get());
        RecordingSession session(
            bridge, [&](QString path) { return writer.start(path); }, [&] { return writer.stop(); });
        QSignalSpy writeErrors(&writer, &NativeRecordingWriter::error);

        test::await(writer.configure());
        test::await(engine->loadFile(m_provider.url("/media/live.ts"), {}, {}));
        test::await(engine->setPaused(false));
        QTRY_VERIFY_WITH_TIMEOUT(engine->playing() && engine->position() > 1.0, 30000);

        // The canonical path resolves symbolic links, which a temporary directory may contain. The
        // expected path below is built the same way, so the later comparisons are between
        // identical spellings.
        const QString uri = QUrl::fromLocalFile(QFileInfo(folder).canonicalFilePath() + u'/').toString(QUrl::FullyEncoded);
        test::await(session.start(uri, "Live: test"));
        QCOMPARE(session.phase(), RecordingPhase::recording);
        QVERIFY(writer.isActive());
        // A second writer start while one runs is refused.
        QCOMPARE(errorOf([&] { test::await(writer.start(tmp.path() + "/other.mkv")); }), "busy");
        // Records for about five seconds, enough for the size check below, which asks for more
        // than 262144 bytes.
        QTest::qWait(5000);
        const auto file = test::await(session.stop());
        // An empty result means the stop failed; the session's error code is then printed as the
        // reason.
        QVERIFY2(file, qPrintable(session.errorCode().value_or("?")));
        QVERIFY(!writer.isActive());
        QCOMPARE(session.phase(), RecordingPhase::saved);
        const QString saved = QFileInfo(folder).canonicalFilePath() + u'/' + file->fileName;
        // Size alone would not show a usable recording, so the content is checked as well, and the
        // reported byte count is compared with the file on disk.
        QVERIFY(hasMatroskaPackets(saved));
        QCOMPARE(QFileInfo(saved).size(), file->bytes);
        QVERIFY2(file->bytes > 256 * 1024, qPrintable(QString::number(file->bytes)));
        QVERIFY(writeErrors.isEmpty());
        // Playback went on while recording.
        QVERIFY(engine->playing());
        // Looks the recording up again by its id, and the URI that comes back must lead to the
        // very file just checked.
        const JsonValue playback = test::await(bridge.invoke("resolveRecordingPlayback", JsonObject{{"id", file->id}}));
        QCOMPARE(QUrl(playback[u"uri"].toString()).toLocalFile(), saved);

        // The saved recording plays in an engine limited to local protocols.
        MpvEngine::Options local;
        local.localMedia = true;
        // Set again here because headlessEngine() takes no options and so cannot switch on
        // localMedia.
        local.overrides = {{"vo", "null"}, {"ao", "null"}, {"vid", "auto"}};
        MpvEngine player(std::move(local));
        test::await(player.loadFile(saved, {}, {}));
        test::await(player.setPaused(false));
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 0.5, 20000);
    }

    // With a null engine, configure and start end with an error code the caller can handle, while
    // stop completes normally, so cleanup code may call it unconditionally.
    void writerWithoutEngine()
    {
        NativeRecordingWriter writer(nullptr);
        QCOMPARE(errorOf([&] { test::await(writer.configure()); }), "recording_not_supported");
        QCOMPARE(errorOf([&] { test::await(writer.start("/tmp/x.mkv")); }), "recording_not_supported");
        test::await(writer.stop()); // nothing running: nothing to do
    }
};

// Creates a QCoreApplication, which supplies the event loop the waits depend on without needing a
// display.
QTEST_GUILESS_MAIN(TestMpvEngine)
#include "tst_mpv_engine.moc"
