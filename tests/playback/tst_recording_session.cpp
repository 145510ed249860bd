/*
 * Takes a recording session from start to a saved or still pending file, using temporary folders.
 * Two coroutines act as the writer: start puts bytes at the path it is given, stop only logs the
 * call, and member variables make either of them throw. The bridge stages the recording under one
 * folder and delivers the finished file to another, so the tests look at phase, error code and
 * both folders. Elapsed time follows the manual clock, but health checks run in real time, so
 * tests that depend on them keep the event loop turning.
 */
#include "task_wait.h"
#include "manual_clock.h"
#include "playback/desktop_media_bridge.h"
#include "playback/recording_session.h"

#include <QDir>
#include <QSemaphore>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace lumora;

namespace {

// 4 + 100 + 4 + 50,000 = 50,108 bytes. The length must be the same on each call, since the saved
// size is compared with a fresh copy.
QByteArray matroskaBytes()
{
    QByteArray bytes("\x1A\x45\xDF\xA3", 4);
    bytes += QByteArray(100, '\0');
    bytes += QByteArray("\x1F\x43\xB6\x75", 4);
    bytes += QByteArray(50'000, 'v');
    return bytes;
}

} // namespace

// The session against the real desktop bridge, with a writer that stands in for the engine.
class TestRecordingSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Staged recordings lie under m_root. m_folderUri is the destination, kept as an encoded file
    // URL because that is what start() receives.
    QString m_root, m_folderUri;
    // The free space reported to the bridge, 1 TiB unless a test lowers it.
    qint64 m_available = qint64(1) << 40;
    // Holds the bridge's one worker inside a free-space check, so later calls queue behind it.
    std::atomic<bool> m_holdWorker{false}, m_workerHeld{false};
    // Starts without permits, so the held worker blocks until the test releases it once.
    QSemaphore m_releaseWorker;
    // m_bridge works through a raw pointer to m_desktop. Being declared after it, m_bridge is
    // destroyed first.
    std::unique_ptr<DesktopMediaBridge> m_desktop;
    std::unique_ptr<LumoraMediaBridge> m_bridge;
    test::ManualClock m_clock;
    QStringList m_writerCalls;
    // Empty means success. The start text becomes the code of the exception, while the stop text
    // is only a switch and is never passed on.
    QString m_startFailure, m_stopFailure;
    bool m_writeData = true;

    // The writer lambdas capture this fixture and the session is built on its bridge and clock, so
    // a session must not outlive them.
    std::unique_ptr<RecordingSession> makeSession()
    {
        auto start = [this](QString path) -> QCoro::Task<> {
            // Logged before the failure check, so a start that throws still shows up in the call
            // list.
            m_writerCalls << "start";
            if (!m_startFailure.isEmpty())
                throw MediaBridgeException(m_startFailure);
            if (m_writeData) {
                // The file closes at the end of this block, so its bytes are written out before
                // start reports success.
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                file.write(matroskaBytes());
            }
            co_return;
        };
        auto stop = [this]() -> QCoro::Task<> {
            m_writerCalls << "stop";
            // This exception carries no code of its own, unlike the one from start; the session
            // has to supply "recording_stop_failed" itself.
            if (!m_stopFailure.isEmpty())
                throw std::runtime_error("writer did not stop");
            co_return;
        };
        auto session = std::make_unique<RecordingSession>(*m_bridge, start, stop, m_clock);
        // A short interval makes health checks come round quickly enough to be awaited in real
        // time.
        session->setTickInterval(50);
        return session;
    }

    QStringList files() { return QDir(QUrl(m_folderUri).toLocalFile()).entryList(QDir::Files); }
    // Counts only *.mkv, so anything else kept in the root does not matter to the tests.
    QStringList staged() { return QDir(m_root).entryList({"*.mkv"}, QDir::Files); }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so every run gets new
    // bridges and cleared switches.
    void init()
    {
        const QString base = m_tmp.path() + u'/' + QString::number(QDateTime::currentMSecsSinceEpoch());
        m_root = base + "/recordings";
        QVERIFY(QDir().mkpath(base + "/out"));
        // canonicalFilePath returns an empty string for a path that does not exist, so the folder
        // must be created first.
        m_folderUri = QUrl::fromLocalFile(QFileInfo(base + "/out").canonicalFilePath() + u'/').toString(QUrl::FullyEncoded);
        m_available = qint64(1) << 40;
        DesktopMediaBridge::Options options;
        options.rootProvider = [this] { return m_root; };
        options.availableBytes = [this](const QString&) {
            // The exchange reads and clears the flag in one step, so a single check is held and
            // later ones pass. m_workerHeld is set before blocking, which tells the test that the
            // worker is really inside.
            if (m_holdWorker.exchange(false)) {
                m_workerHeld = true;
                m_releaseWorker.acquire();
            }
            return m_available;
        };
        m_desktop = std::make_unique<DesktopMediaBridge>(std::move(options));
        m_bridge = std::make_unique<LumoraMediaBridge>(m_desktop.get());
        m_writerCalls.clear();
        m_startFailure.clear();
        m_stopFailure.clear();
        m_writeData = true;
    }

    void recordAndSave()
    {
        auto session = makeSession();
        int notifications = 0;
        connect(session.get(), &RecordingSession::changed, this, [&] { ++notifications; });
        test::await(session->start(m_folderUri, "Match: Final"));
        QCOMPARE(session->phase(), RecordingPhase::recording);
        QVERIFY(session->isActive());
        m_clock.advance(4000);
        QCOMPARE(session->elapsedMs(), 4000);

        // Two stops share one procedure and one result.
        auto first = session->stop();
        auto second = session->stop();
        const auto a = test::await(std::move(first));
        const auto b = test::await(std::move(second));
        QVERIFY(a && b);
        QCOMPARE(a->id, b->id);
        QVERIFY(!a->pending);
        QCOMPARE(a->bytes, qint64(matroskaBytes().size()));
        QCOMPARE(session->phase(), RecordingPhase::saved);
        // A single "stop" shows that the second call joined the first instead of stopping the
        // writer again.
        QCOMPARE(m_writerCalls, (QStringList{"start", "stop"}));
        QCOMPARE(files(), QStringList{a->fileName});
        // The colon of the title becomes an underscore, while the space is kept.
        QVERIFY(a->fileName.startsWith("Lumora_Match_ Final_"));
        m_clock.advance(5000);
        QCOMPARE(session->elapsedMs(), 4000); // frozen after the stop
        QVERIFY(notifications >= 4);
        QVERIFY(!session->draft());
        // Nothing left to save: a later stop returns the last file.
        QCOMPARE(test::await(session->stop())->id, a->id);
    }

    // A stop that arrives before the writer was started cancels the recording: no file, no error,
    // back to idle instead of failed.
    void stopDuringPrepare()
    {
        auto session = makeSession();
        auto start = session->start(m_folderUri, "x");
        QCOMPARE(session->phase(), RecordingPhase::starting); // prepare is running on the worker
        const auto result = test::await(session->stop());
        // The start task is awaited as well, so that its coroutine has ended before the checks
        // that the writer was never called.
        test::await(std::move(start));
        QVERIFY(!result);
        QCOMPARE(session->phase(), RecordingPhase::idle);
        QVERIFY(!session->errorCode());
        QVERIFY(m_writerCalls.isEmpty());
        QCOMPARE(staged(), QStringList());
        QVERIFY(test::await(m_bridge->listRecordings()).empty());
        // The bridge is free for the next recording.
        test::await(session->start(m_folderUri, "y"));
        QCOMPARE(session->phase(), RecordingPhase::recording);
        test::await(session->stop());
    }

    void destroyedWhileItsBridgeCallsWait_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("start") << "start";
        QTest::newRow("stop") << "stop";
        QTest::newRow("health check") << "health check";
    }
    void destroyedWhileItsBridgeCallsWait()
    {
        // The session goes while its bridge call waits on the worker; the call's answer must not
        // reach the destroyed session, and what was recorded stays listed for a later save.
        QFETCH(QString, operation);
        // The third row sets neither flag and relies on the periodic check.
        const bool starting = operation == QLatin1String("start");
        const bool stopping = operation == QLatin1String("stop");
        auto session = makeSession();
        if (!starting)
            test::await(session->start(m_folderUri, "x"));
        // Armed only after the start above has finished. Otherwise the free-space check of that
        // start would be the one held, and its await would have nobody to release it.
        m_holdWorker = true;
        m_workerHeld = false;
        // Declared outside the branches so that the task handles last beyond the destruction of
        // the session.
        std::optional<QCoro::Task<>> started, blocker;
        std::optional<QCoro::Task<std::optional<RecordingFile>>> stopped;
        if (starting)
            started = session->start(m_folderUri, "x"); // its prepare is the call held
        else if (stopping)
            blocker = m_bridge->inspectRecording(session->draft()->id).then([](RecordingHealth) {});
        // Otherwise the next health check's inspection (every 50 ms here) is the call held.
        QTRY_VERIFY(m_workerHeld);
        if (stopping)
            stopped = session->stop(); // queued behind the held call
        // The session must go before the worker is released; the other way round, the answers
        // could still find it alive.
        session.reset();
        m_releaseWorker.release();
        if (blocker)
            test::await(std::move(*blocker));
        QTest::qWait(300); // the queued answers arrive
        const auto listed = test::await(m_bridge->listRecordings());
        // One entry is expected in all three rows, even when a stop was already queued, and it is
        // pending because nobody was left to complete the save.
        QCOMPARE(listed.size(), std::size_t(1));
        QVERIFY(listed[0].pending);
    }

    // A negative free space leaves the default in place, and a null folder is replaced by
    // m_folderUri, so each row spoils just one condition.
    void startFailures_data()
    {
        QTest::addColumn<QString>("writerCode");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("code");
        QTest::newRow("engine without dump support") << "recording_not_supported" << qint64(-1) << QString() << "recording_not_supported";
        QTest::newRow("not confirmed") << "recording_start_failed" << qint64(-1) << QString() << "recording_start_failed";
        QTest::newRow("little space") << QString() << qint64(1000) << QString() << "storage_full";
        QTest::newRow("no folder") << QString() << qint64(-1) << "" << "folder_required";
    }
    void startFailures()
    {
        QFETCH(QString, writerCode);
        QFETCH(qint64, available);
        QFETCH(QString, folder);
        QFETCH(QString, code);
        m_startFailure = writerCode;
        m_writeData = false;
        if (available >= 0)
            m_available = available;
        auto session = makeSession();
        test::await(session->start(folder.isNull() ? m_folderUri : folder, "x"));
        QCOMPARE(session->phase(), RecordingPhase::failed);
        QCOMPARE(session->errorCode().value_or(QString()), code);
        QVERIFY(!session->writerActive());
        QVERIFY(!session->draft()); // the empty staged file was discarded
        QCOMPARE(staged(), QStringList());
        // A writer whose start threw is still told to stop. Rows without a writer code check
        // nothing about the calls.
        if (!writerCode.isEmpty())
            QCOMPARE(m_writerCalls, (QStringList{"start", "stop"}));
        QVERIFY(test::await(m_bridge->listRecordings()).empty());
    }

    // 8 MiB is 8 x 1,048,576 = 8,388,608 bytes. The first row would not count as low if the limit
    // were taken as 8 million; the second sits right at the edge.
    void lowSpaceStopsAndSaves_data()
    {
        QTest::addColumn<qint64>("available");
        QTest::newRow("8,000,000 bytes") << qint64(8'000'000);
        QTest::newRow("one byte under 8 MiB") << qint64(8'388'607);
    }
    void lowSpaceStopsAndSaves()
    {
        QFETCH(qint64, available);
        auto session = makeSession();
        test::await(session->start(m_folderUri, "x"));
        // Lowered only after the start, because a start with too little space fails at once, as in
        // startFailures.
        m_available = available;
        // No stop is requested here; a health check has to notice the low space and end the
        // recording itself.
        QTRY_COMPARE_WITH_TIMEOUT(session->phase(), RecordingPhase::saved, 20000);
        // The code stays set although the phase is saved, so the reason for the early end is not
        // lost.
        QCOMPARE(session->errorCode().value_or(QString()), "storage_full");
        QVERIFY(session->lastFile());
        QCOMPARE(files().size(), 1);
    }

    void exactlyEightMebibytesKeepsRecording()
    {
        auto session = makeSession();
        test::await(session->start(m_folderUri, "x"));
        // Exactly the limit, one byte more than the row that stops: only values below it count as
        // low.
        m_available = 8'388'608;
        // Several health checks run (one every 50 ms here); none may stop the recording.
        QTest::qWait(600);
        QCOMPARE(session->phase(), RecordingPhase::recording);
        QVERIFY(!session->errorCode());
        QVERIFY(test::await(session->stop()));
    }

    // A failed save keeps the draft and its staged file, and stop may be called again from the
    // failed phase to retry.
    void failedFinalizeKeepsDraftForRetry()
    {
        auto session = makeSession();
        m_writeData = false; // nothing playable arrives
        test::await(session->start(m_folderUri, "x"));
        QVERIFY(!test::await(session->stop()));
        QCOMPARE(session->phase(), RecordingPhase::failed);
        QCOMPARE(session->errorCode().value_or(QString()), "empty_recording");
        QVERIFY(session->draft());
        const auto listed = test::await(m_bridge->listRecordings());
        QCOMPARE(listed.size(), std::size_t(1));
        QVERIFY(listed[0].pending);
        // The reason is also stored with the listed recording, not just in the session.
        QCOMPARE(listed[0].errorCode.value_or(QString()), "empty_recording");

        // Data turns up (the engine flushed late): the next stop saves it.
        QFile file(session->draft()->path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(matroskaBytes());
        // Closing flushes the buffered bytes, so the retry finds the complete file.
        file.close();
        const auto saved = test::await(session->stop());
        QVERIFY(saved);
        QCOMPARE(session->phase(), RecordingPhase::saved);
    }

    // Without a confirmed stop the writer still counts as active and the draft is kept, unlike a
    // failed start, which leaves neither.
    void writerStopFailureStaysPending()
    {
        auto session = makeSession();
        test::await(session->start(m_folderUri, "x"));
        m_stopFailure = "x";
        QVERIFY(!test::await(session->stop()));
        QCOMPARE(session->errorCode().value_or(QString()), "recording_stop_failed");
        QVERIFY(session->writerActive());
        QVERIFY(session->draft());
        // A second start is ignored while the writer may still be dumping.
        test::await(session->start(m_folderUri, "y"));
        // Had the second start been accepted, the phase would have left failed.
        QCOMPARE(session->phase(), RecordingPhase::failed);
    }
};

// The awaits, the timed waits and the health checks all need the event loop of the application
// object created here.
QTEST_GUILESS_MAIN(TestRecordingSession)
#include "tst_recording_session.moc"
