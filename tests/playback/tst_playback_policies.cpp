/*
 * Puts the playback policies through their public calls without a player behind them. Plain
 * decisions, such as where to resume or whether a launch is permitted, are checked against data
 * tables. The asynchronous policies are handed lambdas that append to a log or bump counters, and
 * the test compares those once the returned tasks have finished. Error recovery gets a manual
 * clock that the test advances by hand, and overlapping calls are produced by holding one action
 * open at a gate while another is made.
 */
#include "manual_clock.h"
#include "playback/playback_policies.h"
#include "task_wait.h"

#include <QObject>
#include <QStringList>
#include <QTest>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

using namespace lumora;
using namespace std::chrono_literals;

namespace {

// An asynchronous action that can be held open until the test releases it.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Read once, when a gated action begins. Setting it later does not hold back an action that is
    // already past the check.
    bool closed = false;
    // The flag is cleared before the signal goes out, so an action that begins during the emission
    // runs straight through instead of waiting for a signal it has missed.
    void release()
    {
        closed = false;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

// The actions keep a pointer to this log, so it must outlive the object that holds them. The tests
// declare it first because locals are destroyed in reverse order.
struct ActionLog
{
    QStringList calls;
    Gate gate;

    // An action logs "name:begin" on entry and the bare name at its end, so the order of entries
    // shows overlap: "play:begin", "pause:begin", "pause", "play" means the pause ran while play
    // was still open.
    ForegroundPlayback::Action action(const QString& name, bool gated = false)
    {
        // The captures live in the closure and not in the coroutine frame. As name is read again
        // after the wait, the action itself must stay alive until its task has finished.
        return [this, name, gated]() -> QCoro::Task<> {
            calls << name + QStringLiteral(":begin");
            if (gated && gate.closed)
                co_await qCoro(&gate, &Gate::opened);
            calls << name;
        };
    }
};

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data"; QFETCH reads
// the current row.
class TestPlaybackPolicies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The limit is inclusive: 5,000,000 us starts without asking, 5,000,001 asks. While the
    // question is open the start position is already the saved one.
    void resumeConstruction_data()
    {
        QTest::addColumn<qint64>("savedUs");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<qint64>("startUs");
        QTest::newRow("exactly 5 s starts there") << qint64(5'000'000) << false << false << qint64(5'000'000);
        QTest::newRow("one microsecond more asks") << qint64(5'000'001) << false << true << qint64(5'000'001);
        QTest::newRow("zero") << qint64(0) << false << false << qint64(0);
        QTest::newRow("live never asks, starts at 0") << qint64(90'000'000) << true << false << qint64(0);
    }
    // With no checkpoint recorded yet, the open position equals the start position.
    void resumeConstruction()
    {
        QFETCH(qint64, savedUs);
        QFETCH(bool, live);
        QFETCH(bool, asks);
        QFETCH(qint64, startUs);
        PlaybackResume resume{Micros(savedUs), live};
        QCOMPARE(resume.askPending(), asks);
        QCOMPARE(resume.startPosition().count(), startUs);
        QCOMPARE(resume.openPosition().count(), startUs);
    }

    // A choice can be changed, and the latest one counts. Restart moves the start to 0 but must
    // not lose the saved 60 s, because a later resume brings it back and also drops the clear
    // flag.
    void resumeChoicesAndCheckpoints()
    {
        PlaybackResume live{60s, true};
        live.choose(PlaybackResumeChoice::resume);
        QCOMPARE(live.startPosition(), Micros{0});
        live.record(30s, 0s);
        QCOMPARE(live.openPosition(), Micros{0}); // live always opens at the edge
        QVERIFY(!live.clearPreviousIfShort());

        PlaybackResume movie{60s};
        QVERIFY(movie.askPending());
        movie.choose(PlaybackResumeChoice::restart);
        QVERIFY(!movie.askPending());
        QCOMPARE(movie.startPosition(), Micros{0});
        QVERIFY(movie.clearPreviousIfShort());
        movie.choose(PlaybackResumeChoice::resume);
        QCOMPARE(movie.startPosition(), Micros(60s));
        QVERIFY(!movie.clearPreviousIfShort());

        // Once a checkpoint exists, the open position follows it (12 s) and no longer the 60 s
        // start.
        movie.record(12s, 100s);
        QCOMPARE(movie.openPosition(), Micros(12s));
        movie.record(-1s, 10s); // ignored
        movie.record(3s, Micros(-1));
        // Both halves still come from the 12 s report. A negative position or a negative duration
        // drops the whole call, so the valid 3 s is not taken on its own.
        QVERIFY(movie.checkpoint().has_value());
        QCOMPARE(*movie.checkpoint(), (PlaybackCheckpoint{12s, 100s}));
    }

    // The 95 percent rule wins over the lower limit: 950 of 1000 is exactly 95 percent and clears,
    // although 950 is below 5000. 94,999 of 100,000 falls just short and stores.
    void resumeStoreThresholds_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("clearIfShort");
        QTest::addColumn<int>("action");
        // The enum is carried and compared as int, so a mismatch is reported as a number.
        const int clear = int(ResumeStoreAction::clear), store = int(ResumeStoreAction::store),
                  keep = int(ResumeStoreAction::keep);
        QTest::newRow("4999 keeps") << qint64(4999) << qint64(0) << false << keep;
        QTest::newRow("5000 stores") << qint64(5000) << qint64(0) << false << store;
        QTest::newRow("95 percent clears") << qint64(95'000) << qint64(100'000) << false << clear;
        QTest::newRow("just under 95 percent stores") << qint64(94'999) << qint64(100'000) << false << store;
        // The flag matters below the limit, where it turns keep into clear. The next row sets it
        // too, yet stores, because 7,200,000 is over the limit and a duration of 0 gives no
        // percentage.
        QTest::newRow("short with clear flag") << qint64(4999) << qint64(100'000) << true << clear;
        QTest::newRow("unknown duration, long position") << qint64(7'200'000) << qint64(0) << true << store;
        QTest::newRow("short media at its end") << qint64(950) << qint64(1000) << false << clear;
    }
    void resumeStoreThresholds()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(bool, clearIfShort);
        QFETCH(int, action);
        QCOMPARE(int(resumeStoreAction(position, duration, 5000, clearIfShort)), action);
    }

    // One object serves the whole test, so the last position and both counters carry over from
    // step to step. The two flags of position() are buffering, then playing.
    void errorRecovery()
    {
        test::ManualClock clock;
        int failures = 0, progress = 0;
        PlaybackErrorRecovery recovery([&] { ++failures; }, [&] { ++progress; }, clock);

        // The first report has nothing to be compared with and counts as progress.
        recovery.position(10s, false, true);
        QCOMPARE(progress, 1);

        // An error followed only by a position that does not advance becomes a failure after 3 s.
        recovery.error();
        clock.advance(1000);
        recovery.position(10s, false, true);
        recovery.error(); // does not extend the window
        // 1000 + 1999 = 2999 ms after the first error, one short of the window. Had the second
        // error restarted it, the failure would come at 4000 and not at 3000.
        clock.advance(1999);
        QCOMPARE(failures, 0);
        clock.advance(1);
        QCOMPARE(failures, 1);
        QVERIFY(!recovery.failurePending());

        // Advancing playback within the window cancels the failure.
        recovery.error();
        clock.advance(2000);
        recovery.position(11s, false, true);
        clock.advance(5000);
        QCOMPARE(failures, 1);
        QCOMPARE(progress, 2);

        // Buffering or paused reports never count as progress.
        recovery.error();
        recovery.position(12s, true, true);
        recovery.position(13s, false, false);
        clock.advance(3000);
        QCOMPARE(failures, 2);
        QCOMPARE(progress, 2);

        // reset forgets the last position and the pending failure.
        recovery.error();
        recovery.reset();
        clock.advance(4000);
        QCOMPARE(failures, 2);
        // 1 s lies behind the earlier 11 s, so it can count as progress only because reset dropped
        // that position.
        recovery.position(1s, false, true);
        QCOMPARE(progress, 3);

        // Disposal is final: later errors start no timer and later positions report nothing, which
        // leaves the clock with no pending entry.
        recovery.dispose();
        recovery.error();
        recovery.position(20s, false, true);
        clock.advance(4000);
        QCOMPARE(failures, 2);
        QCOMPARE(progress, 3);
        QCOMPARE(clock.pending(), std::size_t(0));
    }

    void launchGuard_data()
    {
        QTest::addColumn<int>("broken"); // which probe is wrong; -1 none
        QTest::addColumn<bool>("permitted");
        QTest::newRow("all fine") << -1 << true;
        QTest::newRow("unmounted") << 0 << false;
        QTest::newRow("closed") << 1 << false;
        QTest::newRow("closing") << 2 << false;
        QTest::newRow("background") << 3 << false;
        QTest::newRow("inaccessible") << 4 << false;
        QTest::newRow("newer generation") << 5 << false;
    }
    void launchGuard()
    {
        QFETCH(int, broken);
        QFETCH(bool, permitted);
        // The probes stand in the order of the row numbers, and each spoils only its own answer.
        // Probes 1 and 2 refuse when true, probes 0, 3 and 4 when false, and the last when its
        // generation is not the 7 asked for.
        PlaybackLaunchGuard guard([&] { return broken != 0; }, [&] { return broken == 1; },
                                  [&] { return broken == 2; }, [&] { return broken != 3; },
                                  [&] { return broken != 4; }, [&] { return broken == 5 ? 8 : 7; });
        QCOMPARE(guard.permits(7), permitted);
        int runs = 0;
        // The returned optional tells a refusal from a result: 10 when permitted, empty otherwise.
        // The counter catches a body that runs in spite of a refusal or runs twice.
        const auto result = guard.run(7, [&] { return ++runs * 10; });
        QCOMPARE(result.has_value(), permitted);
        QCOMPARE(runs, permitted ? 1 : 0);
        if (permitted)
            QCOMPARE(*result, 10);
        // A body without a return value must still let the caller see whether it ran.
        const auto voidResult = guard.run(7, [&] { ++runs; });
        QCOMPARE(voidResult.has_value(), permitted);
    }

    // Engine messages as ffmpeg and the resolver word them: only a machine without a way out
    // counts as unreachable; a refusal or an HTTP error is still the provider's failure.
    void networkUnreachableMessages_data()
    {
        // The reason at the end of the message decides, not its opening: "tcp: Connection to"
        // appears in both true and false rows. Letter case is ignored.
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("no route") << "tcp: Connection to tcp://10.0.0.1:80 failed: Network is unreachable" << true;
        QTest::newRow("no host route") << "tcp: Connection to tcp://10.0.0.1:80 failed: No route to host" << true;
        QTest::newRow("offline resolver")
            << "tcp: Failed to resolve hostname media.example: Temporary failure in name resolution" << true;
        QTest::newRow("unknown name") << "tcp: Failed to resolve hostname x.invalid: Name or service not known" << true;
        QTest::newRow("case") << "NETWORK IS UNREACHABLE" << true;
        QTest::newRow("refused") << "tcp: Connection to tcp://127.0.0.1:9 failed: Connection refused" << false;
        QTest::newRow("http 404") << "HTTP error 404 Not Found" << false;
        QTest::newRow("open failed") << "Failed to open http://media.example/a.ts." << false;
        QTest::newRow("empty") << "" << false;
    }
    void networkUnreachableMessages()
    {
        QFETCH(QString, message);
        QFETCH(bool, unreachable);
        QCOMPARE(isNetworkUnreachable(message), unreachable);
    }

    // Switching software decoding on writes "no"; switching it off writes back the value read on
    // the first call. The ready step runs for each of the three calls.
    void decoder()
    {
        QString hwdec = QStringLiteral("auto-safe");
        int reads = 0, readies = 0;
        QStringList writes;
        PlaybackDecoder decoder(
            [&]() -> QCoro::Task<> {
                ++readies;
                co_return;
            },
            [&]() -> QCoro::Task<QString> {
                ++reads;
                co_return hwdec;
            },
            [&](QString value) -> QCoro::Task<> {
                writes << value;
                // A read now returns what was last written. A decoder that read again on the third
                // call would get "no" and could not restore "auto-safe".
                hwdec = value;
                co_return;
            });
        lumora::test::await(decoder.selectSoftware(false));
        lumora::test::await(decoder.selectSoftware(true));
        lumora::test::await(decoder.selectSoftware(false));
        QCOMPARE(writes, (QStringList{"auto-safe", "no", "auto-safe"}));
        QCOMPARE(reads, 1); // the surface's own value is read once and kept
        QCOMPARE(readies, 3);
    }

    // Built in the background, the object remembers the wish to play without running an action.
    // Leaving the foreground runs pause even though play never ran.
    void foregroundBackgroundDoesNothing()
    {
        ActionLog log;
        ForegroundPlayback fg(log.action("pause"), log.action("play"), false);
        lumora::test::await(fg.setPlaying(true));
        QVERIFY(log.calls.isEmpty());
        QVERIFY(fg.wantPlaying());
        lumora::test::await(fg.setForeground(true)); // returning never resumes by itself
        QVERIFY(log.calls.isEmpty());
        lumora::test::await(fg.setForeground(false));
        QCOMPARE(log.calls, (QStringList{"pause:begin", "pause"}));
    }

    // The pause does not wait for the play that is still open, so that play ends after it and
    // would leave the player running. The overtaken call therefore has to pause once more, which
    // is the last pair in the log.
    void foregroundOvertakenPlayEndsPaused()
    {
        ActionLog log;
        ForegroundPlayback fg(log.action("pause"), log.action("play", true), true);
        log.gate.closed = true;
        // The task runs up to the closed gate before the call returns, so "play:begin" is already
        // logged. Awaiting it here would wait for a gate that is released only further down.
        auto first = fg.setPlaying(true);
        QCOMPARE(log.calls, QStringList{"play:begin"});
        lumora::test::await(fg.setPlaying(false));
        log.gate.release();
        lumora::test::await(first);
        QCOMPARE(log.calls, (QStringList{"play:begin", "pause:begin", "pause", "play", "pause:begin", "pause"}));
    }

    // The second argument says whether play follows the load. It is honoured only if the object is
    // still in the foreground when the load ends.
    void foregroundOpenPaused()
    {
        ActionLog log;
        ForegroundPlayback fg(log.action("pause"), log.action("play"), true);
        lumora::test::await(fg.openPaused(log.action("load"), true));
        QCOMPARE(log.calls, (QStringList{"load:begin", "load", "play:begin", "play"}));

        log.calls.clear();
        lumora::test::await(fg.openPaused(log.action("load"), false));
        QCOMPARE(log.calls, (QStringList{"load:begin", "load"}));

        // Leaving the foreground while loading: the load finishes paused.
        log.calls.clear();
        log.gate.closed = true;
        auto open = fg.openPaused(log.action("load", true), true);
        lumora::test::await(fg.setForeground(false));
        log.gate.release();
        lumora::test::await(open);
        QCOMPARE(log.calls, (QStringList{"load:begin", "pause:begin", "pause", "load"}));

        log.calls.clear();
        lumora::test::await(fg.openPaused(log.action("load"), true)); // inactive: nothing
        // After disposal even a return to the foreground does not make the object active again.
        fg.dispose();
        lumora::test::await(fg.setForeground(true));
        lumora::test::await(fg.setPlaying(true));
        QVERIFY(log.calls.isEmpty());
        QVERIFY(!fg.isActive());
    }
};

// Gives the tests an event loop without a GUI. The moc include below is needed because Q_OBJECT
// classes are defined in this source file.
QTEST_GUILESS_MAIN(TestPlaybackPolicies)
#include "tst_playback_policies.moc"
