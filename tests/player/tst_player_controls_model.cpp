// The controls overlay's state on a hand-driven clock: auto-hide, Back, quiet seeks with their
// chip, the timeline preview, the key table and the layout by width.

#include "manual_clock.h"

#include "ui/player/player_controls_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// The snapshot the tests start from: a playing film of an hour at 10 s, which the overlay may hide
// over and seek in. A test changes one field of it to see what that field alone does.
PlayerControlsState playingMovie(double position = 10, double duration = 3600)
{
    PlayerControlsState state;
    state.playing = true;
    state.position = position;
    state.duration = duration;
    state.volume = 80;
    return state;
}

// Members are built from top to bottom and destroyed in reverse: the clock outlives the model that
// was given its address, and the spy connects to a model that already exists. Reordering them
// would break both.
struct Overlay
{
    ManualClock clock;
    PlayerControlsModel model;
    QSignalSpy seeks{&model, &PlayerControlsModel::seekRequested};

    explicit Overlay(const PlayerControlsState& state = playingMovie(), int delayMs = 3000)
    {
        model.setClock(&clock);
        model.setLanguage(QStringLiteral("en"));
        model.setAutoHideDelayMs(delayMs);
        model.setState(state);
    }

    // Lets the auto-hide delay run out instead of calling back(), since a dismissal by Back also
    // stops later snapshots from showing the controls. It needs a state that may hide and a delay
    // above 0. A failed QVERIFY here leaves only this helper, not the test that called it.
    void hide()
    {
        clock.advance(model.autoHideDelayMs());
        QVERIFY(!model.shown());
    }
    // Reads the first argument of each recorded signal, oldest first. The tests do not clear the
    // spy, so the list grows through a test and later checks look at its tail.
    QList<double> seekTargets() const
    {
        QList<double> targets;
        for (const auto& call : seeks)
            targets << call.at(0).toDouble();
        return targets;
    }
};

} // namespace

class TestPlayerControlsModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hidesOnlyWhilePlayingAfterTheDelay_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("3 s") << 3000;
        QTest::newRow("8 s") << 8000;
        QTest::newRow("never (0)") << 0;
    }
    // A minute on pause must not count towards the delay: with 3000 ms the controls are still up
    // 2999 ms after the snapshot that starts playback and gone at 3000.
    void hidesOnlyWhilePlayingAfterTheDelay()
    {
        QFETCH(int, delayMs);
        PlayerControlsState paused = playingMovie();
        paused.playing = false;
        Overlay o(paused, delayMs);
        QSignalSpy shown(&o.model, &PlayerControlsModel::shownChanged);
        o.clock.advance(60'000);
        QVERIFY(o.model.shown()); // paused: stays
        o.model.setState(playingMovie());
        // 0 switches hiding off; it must not be taken as a delay that has already run out.
        if (delayMs == 0) {
            o.clock.advance(60'000);
            QVERIFY(o.model.shown());
            return;
        }
        o.clock.advance(delayMs - 1);
        QVERIFY(o.model.shown());
        o.clock.advance(1);
        QVERIFY(!o.model.shown());
        QCOMPARE(shown.count(), 1);
        // Pausing brings it back.
        o.model.setState(paused);
        QVERIFY(o.model.shown());
    }

    void somethingToReadOrDoKeepsItShown_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("failed") << "failed";
        QTest::newRow("status line") << "status";
        QTest::newRow("recording busy") << "busy";
        QTest::newRow("loading") << "loading";
        QTest::newRow("sheet") << "sheet";
        QTest::newRow("pointer pressed") << "pointer";
        QTest::newRow("timeline preview") << "preview";
    }
    // Each row gives one reason alone, so a reason dropped from the rule fails its own row. Four
    // travel in the snapshot, three are calls on the model.
    void somethingToReadOrDoKeepsItShown()
    {
        QFETCH(QString, what);
        Overlay o;
        PlayerControlsState state = playingMovie();
        if (what == "failed")
            state.failed = true;
        if (what == "status")
            state.status = QStringLiteral("Reconnecting (1/2)…");
        if (what == "busy")
            state.recordingBusy = true;
        if (what == "loading")
            state.loading = true;
        o.model.setState(state);
        if (what == "sheet")
            o.model.setSheetOpen(true);
        if (what == "pointer")
            o.model.pointerPressed();
        if (what == "preview")
            o.model.stepTimeline(1);
        o.clock.advance(60'000);
        QVERIFY(o.model.shown());
        QVERIFY(!o.model.mayHide());
    }

    void backHidesFirstThenLeaves()
    {
        Overlay o;
        QSignalSpy back(&o.model, &PlayerControlsModel::backRequested);
        // Back keys are the program's Back router's: the key table lets them pass to it.
        QVERIFY(!o.model.handleKey(Qt::Key_Escape, true));
        QVERIFY(o.model.shown());
        o.model.back();
        QVERIFY(!o.model.shown());
        QCOMPARE(back.count(), 0);
        // A later snapshot that would show it does not, until the viewer asks.
        PlayerControlsState paused = playingMovie();
        paused.playing = false;
        // The same change shows controls that timed out, as hidesOnlyWhilePlayingAfterTheDelay
        // checks; after a dismissal by Back the snapshot alone is not enough.
        o.model.setState(paused);
        QVERIFY(!o.model.shown());
        o.model.back();
        QCOMPARE(back.count(), 1);
        // Shown again by the viewer: Back hides first again.
        o.model.handleKey(Qt::Key_Down, true);
        QVERIFY(o.model.shown());
        o.model.back();
        QCOMPARE(back.count(), 1);
        // An open sheet is not hidden by the overlay.
        o.model.showControls();
        o.model.setSheetOpen(true);
        QVERIFY(!o.model.dismissControls());
    }

    void quietSeeksAddUpAndShowTheirChip()
    {
        Overlay o(playingMovie(10, 7200));
        o.hide();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(o.model.handleKey(Qt::Key_AudioForward, true));
            // Half a second is shorter than the chip's life, so the three presses count as one
            // run. The snapshot stays at 10 s: 10 + 10, 20 + 10 and 30 + 10, shown as their sum of
            // 30 s and the final target.
            o.clock.advance(500);
        }
        // Each step builds on the last target, not on the position the engine has not reached.
        QCOMPARE(o.seekTargets(), QList<double>({20, 30, 40}));
        QCOMPARE(o.model.feedbackText(), QString::fromUtf8("+30 s · 00:40"));
        QVERIFY(!o.model.shown());
        o.clock.advance(PlayerControlsModel::feedbackMs);
        QVERIFY(o.model.feedbackText().isEmpty());
        // Backwards, from the position again, clamped at the start; Turkish unit.
        o.model.setLanguage(QStringLiteral("tr"));
        o.model.handleKey(Qt::Key_AudioRewind, true);
        o.model.handleKey(Qt::Key_AudioRewind, true);
        // Once the chip has gone the run is over, so the count starts from the snapshot's 10 s and
        // not from 40. The first press gives 0, the second is clamped there, and the chip reads 10
        // and not 20 because only 10 s were really moved.
        QCOMPARE(o.seekTargets().mid(3), QList<double>({0, 0}));
        QCOMPARE(o.model.feedbackText(), QString::fromUtf8("-10 sn · 00:00"));
        QVERIFY(o.model.feedbackBackward());
    }

    void aQuietSeekStillBufferingShowsTheControls()
    {
        Overlay o;
        o.hide();
        o.model.handleKey(Qt::Key_AudioForward, true);
        PlayerControlsState buffering = playingMovie(20);
        buffering.loading = true;
        // Loading normally keeps the controls up; after a quiet seek that reaction is put off for
        // quietSeekWatchMs, so a short refill of the buffer does not flash them.
        o.model.setState(buffering);
        QVERIFY(!o.model.shown()); // a quiet seek may buffer a moment
        o.clock.advance(PlayerControlsModel::quietSeekWatchMs - 1);
        QVERIFY(!o.model.shown());
        o.clock.advance(1);
        QVERIFY(o.model.shown());
    }

    void theTimelinePreviewsAndSeeksOnSelect()
    {
        Overlay o(playingMovie(100, 200));
        o.model.stepTimeline(1);
        // One step is worth 60 s here: 100 becomes 160, and the next would be 220.
        QCOMPARE(o.model.timelineValue(), 160.0);
        o.model.stepTimeline(1);
        QCOMPARE(o.model.timelineValue(), 200.0); // clamped to the duration
        QVERIFY(o.seeks.isEmpty());
        QVERIFY(o.model.commitTimeline());
        QCOMPARE(o.seekTargets(), QList<double>({200}));
        QVERIFY(!o.model.hasPreview());
        // Dragging previews; releasing seeks; losing focus forgets.
        o.model.dragTimeline(50.0004);
        // The dragged value is rounded; QCOMPARE allows doubles only a tiny relative difference
        // and would not accept 50.0004 as 50.
        QCOMPARE(o.model.timelineValue(), 50.0);
        o.model.releaseTimeline(55.5);
        QCOMPARE(o.seekTargets().last(), 55.5);
        o.model.stepTimeline(-1);
        o.model.timelineFocusLost();
        QVERIFY(!o.model.hasPreview());
        QCOMPARE(o.seeks.count(), 2);
    }

    void nothingSeeksWhereSeekingIsImpossible_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("live") << "live";
        QTest::newRow("recording") << "recording";
        QTest::newRow("no duration") << "duration";
    }
    void nothingSeeksWhereSeekingIsImpossible()
    {
        QFETCH(QString, why);
        PlayerControlsState state = playingMovie();
        state.isLive = why == "live";
        state.recordingActive = why == "recording";
        if (why == "duration")
            state.duration = 0;
        Overlay o(state);
        o.model.stepTimeline(1);
        o.model.dragTimeline(30);
        o.model.releaseTimeline(30);
        o.model.seekRelative(10, false);
        // The quiet seek belongs to hidden controls, so they must go first. That they do hide also
        // shows no preview was left pending, as one would hold them up.
        o.hide();
        o.model.handleKey(Qt::Key_AudioForward, true);
        QVERIFY(o.seeks.isEmpty());
        QVERIFY(!o.model.hasPreview());
    }

    // Recording starts while a target is only previewed: the preview must go, or a later select
    // would seek in a stream being recorded.
    void aPreviewEndsWhenSeekingBecomesImpossible()
    {
        Overlay o;
        o.model.stepTimeline(1);
        PlayerControlsState recording = playingMovie();
        recording.recordingActive = true;
        o.model.setState(recording);
        QVERIFY(!o.model.hasPreview());
    }

    // The second argument of handleKey says whether the overlay itself has the focus; with false,
    // a focused control gets its own keys. The model only asks through signals and takes the
    // result from the next snapshot, which is why the test sends the muted state itself.
    void keysWhileThePictureIsAlone()
    {
        Overlay o;
        QSignalSpy playPause(&o.model, &PlayerControlsModel::playPauseRequested);
        QSignalSpy fullscreen(&o.model, &PlayerControlsModel::fullscreenToggleRequested);
        QSignalSpy volume(&o.model, &PlayerControlsModel::volumeRequested);
        QSignalSpy focusTransport(&o.model, &PlayerControlsModel::focusTransportRequested);
        o.hide();
        QVERIFY(o.model.handleKey(Qt::Key_Space, true));
        QVERIFY(o.model.handleKey(Qt::Key_F, true));
        QVERIFY(o.model.handleKey(Qt::Key_M, true));
        QVERIFY(!o.model.handleKey(Qt::Key_X, true));
        QCOMPARE(playPause.count(), 1);
        QCOMPARE(fullscreen.count(), 1);
        QCOMPARE(volume.at(0).at(0).toDouble(), 0.0);
        QVERIFY(!o.model.shown());
        // Muted: M brings back the last audible volume.
        PlayerControlsState muted = playingMovie();
        muted.volume = 0;
        o.model.setState(muted);
        o.model.handleKey(Qt::Key_M, true);
        // 80 was remembered from the snapshot before the mute; the 0 must not replace it.
        QCOMPARE(volume.at(1).at(0).toDouble(), 80.0);
        // Arrows and OK show the controls with the play button focused.
        QVERIFY(o.model.handleKey(Qt::Key_Left, true));
        QVERIFY(o.model.shown());
        QCOMPARE(focusTransport.count(), 1);
        // Shown: keys go to the focused control; OK on the overlay itself focuses the transport.
        QVERIFY(!o.model.handleKey(Qt::Key_Space, false));
        QVERIFY(o.model.handleKey(Qt::Key_Return, true));
        QCOMPARE(focusTransport.count(), 2);
        // The media play key works either way.
        QVERIFY(o.model.handleKey(Qt::Key_MediaTogglePlayPause, false));
        QCOMPARE(playPause.count(), 2);
    }

    void layoutFollowsTheWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("canRecord");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<bool>("volume");
        QTest::addColumn<bool>("record");
        QTest::newRow("450") << 450.0 << true << false << false << false << false;
        QTest::newRow("480") << 480.0 << true << false << true << false << false;
        QTest::newRow("560") << 560.0 << true << true << true << false << false;
        QTest::newRow("700, recording possible") << 700.0 << true << true << true << false << true;
        QTest::newRow("700, not possible") << 700.0 << false << true << true << false << false;
        QTest::newRow("760") << 760.0 << true << true << true << true << true;
    }
    // The rows bracket the widths where a control moves into the panel: the volume is absent at
    // 700 and present at 760, and the record button needs both the room and canRecord.
    void layoutFollowsTheWidth()
    {
        QFETCH(double, width);
        QFETCH(bool, canRecord);
        QFETCH(bool, wide);
        QFETCH(bool, fullscreen);
        QFETCH(bool, volume);
        QFETCH(bool, record);
        PlayerControlsState state = playingMovie();
        state.canRecord = canRecord;
        Overlay o(state);
        o.model.setPanelWidth(width);
        QCOMPARE(o.model.wideTransport(), wide);
        QCOMPARE(o.model.fullscreenInPanel(), fullscreen);
        QCOMPARE(o.model.volumeInPanel(), volume);
        QCOMPARE(o.model.recordInPanel(), record);
    }
};

QTEST_GUILESS_MAIN(TestPlayerControlsModel)
#include "tst_player_controls_model.moc"
