// The player page's model on a real libmpv (null outputs) against the loopback fake provider:
// the item's headers on the wire, the resume position applied, progress saved on the 15-second
// timer and on close, engine errors turned into reconnects and then the failure text.

#include "manual_clock.h"
#include "player_fixture.h"

#include "task_wait.h"
#include "playback/mpv_engine.h"
#include "playback/recording_session.h"
#include "security/security_controller.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <clocale>

using namespace lumora;
using namespace lumora::test;

namespace {

// Both texts are the English ones, so a test that compares with them sets the controller's
// language first. Without that the page answers in Turkish here, as aStreamThatNeverStartsTimesOut
// shows.
const QString kFailure = QStringLiteral("The stream could not be opened. Check the provider, account expiry and device limit.");
const QString kUnsupported = QStringLiteral("This stream address is not supported.");

// The request the engine made for a clip (the last one for that address).
std::optional<fake::HttpRequest> clipRequest(const fake::FakeProvider& provider, const QByteArray& variant)
{
    // Each match overwrites the one before, so a reconnect's request wins over the first. The
    // variant is looked for as a part of the raw query; the fixture's clips differ in their v
    // number, which tells them apart on the same path.
    std::optional<fake::HttpRequest> found;
    for (const auto& request : provider.requests())
        if (request.path == QLatin1String("/media/clip.ts") && request.rawQuery.contains(variant))
            found = request;
    return found;
}

} // namespace

// Two times run side by side. The engine, the provider and the bridge work in real time, so their
// results are awaited with the QTRY macros. The page's own timers sit on the ManualClock and move
// only with advance(), which allows checks one millisecond before and at a deadline. Each test
// builds its own fixture, so sources, settings and saved places do not carry over.
class TestPlayerPageModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // libmpv parses and prints numbers with a point and refuses to create a handle under another
    // LC_NUMERIC, while Qt's application object takes the locale from the environment on Unix. So
    // it is set back after that object exists and before the first engine does.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void sendsTheItemsHeaders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("variant");
        QTest::addColumn<QByteArray>("userAgent");
        QTest::addColumn<QByteArray>("referer");
        QTest::addColumn<QByteArray>("token");
        // A comma inside a value must survive; without headers the application's agent goes out.
        QTest::newRow("item headers") << PlayerFixture::withHeaders << QByteArray("v=1")
                                      << QByteArray("Mozilla/5.0 (X11, Linux)") << QByteArray("http://ref.example/page")
                                      << QByteArray("a,b=c");
        QTest::newRow("no headers") << PlayerFixture::plain << QByteArray("v=2") << QByteArray("Ovaro/0.1")
                                    << QByteArray() << QByteArray();
    }
    // Checks the request as the provider received it, which covers the playlist's header lines,
    // the item, the page and the engine's own option handling in one go.
    void sendsTheItemsHeaders()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, variant);
        QFETCH(QByteArray, userAgent);
        QFETCH(QByteArray, referer);
        QFETCH(QByteArray, token);
        PlayerFixture f;
        ManualClock clock;
        auto page = f.model(f.item(name.toUtf8().constData())->id, &clock);
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        QVERIFY(page->opened());
        QVERIFY(!page->failed());
        const auto request = clipRequest(f.provider, variant);
        QVERIFY(request);
        QCOMPARE(request->header("User-Agent"), userAgent);
        // The clip without headers expects empty values here: the other entry's referrer and token
        // must not reach it.
        QCOMPARE(request->header("Referer"), referer);
        QCOMPARE(request->header("X-Token"), token);
    }

    void opensAtTheSavedPositionAndSavesEveryFifteenSeconds_data()
    {
        QTest::addColumn<ResumeBehavior>("behavior");
        QTest::addColumn<bool>("resumes");
        QTest::newRow("always") << ResumeBehavior::always << true;
        QTest::newRow("never") << ResumeBehavior::never << false;
    }
    // A place of 20 s is stored before the page opens. With always, playback begins there, with
    // never at the start, and in both cases the stored 20 has to stay until the page's first timed
    // save.
    void opensAtTheSavedPositionAndSavesEveryFifteenSeconds()
    {
        QFETCH(ResumeBehavior, behavior);
        QFETCH(bool, resumes);
        PlayerFixture f;
        f.setResumeBehavior(behavior);
        const MediaItemPtr item = f.item(PlayerFixture::plain);
        lumora::test::await(f.controller->saveResume(item, 20, 40));
        QCOMPARE(f.controller->resumeFor(*item), 20);

        ManualClock clock;
        auto page = f.model(item->id, &clock);
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        const double first = page->position();
        // The engine may land slightly before the asked position and goes on playing while the
        // test polls, so the range is wider upwards.
        if (resumes)
            QVERIFY2(first >= 19.5 && first < 30, qPrintable(QString::number(first)));
        else
            QVERIFY2(first < 10, qPrintable(QString::number(first)));

        // Let playback pass the saved point (or the 5-second floor) so a save is visible.
        const double target = resumes ? 23 : 6;
        // The position at the save must differ from the seeded 20 once cut to whole seconds, or
        // the wait for a new value below would never succeed; 23 and 6 both do.
        QTRY_VERIFY_WITH_TIMEOUT(page->position() >= target, 20000);
        QCOMPARE(f.controller->resumeFor(*item), 20); // nothing saved before the timer fires
        clock.advance(PlayerPageModel::progressIntervalMs - 1);
        QCOMPARE(f.controller->resumeFor(*item), 20);
        // Read before the last millisecond, because the engine plays on while the save is under
        // way. The stored place is in whole seconds, and the tolerance of 1 s covers the lost
        // fraction.
        const double atSave = page->position();
        clock.advance(1);
        QTRY_VERIFY(f.controller->resumeFor(*item) != 20);
        QVERIFY2(std::abs(double(f.controller->resumeFor(*item)) - atSave) <= 1.0,
                 qPrintable(QStringLiteral("%1 vs %2").arg(f.controller->resumeFor(*item)).arg(atSave)));
        // The timer keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(page->position() >= atSave + 2, 10000);
        clock.advance(PlayerPageModel::progressIntervalMs);
        // At least two seconds further than the first save, so it can only come from a second one.
        QTRY_VERIFY(f.controller->resumeFor(*item) >= qint64(atSave) + 2);
    }

    // close() stores the place, gives up the engine and reports closed. The signal comes when that
    // work is done, which is why it is awaited and the saved place is read after it.
    void backSavesAndReleasesTheEngine()
    {
        PlayerFixture f;
        f.setResumeBehavior(ResumeBehavior::always);
        const MediaItemPtr item = f.item(PlayerFixture::plain);
        lumora::test::await(f.controller->saveResume(item, 20, 40));
        ManualClock clock;
        auto page = f.model(item->id, &clock);
        page->start();
        QSignalSpy closed(page.get(), &PlayerPageModel::closed);
        // Two seconds past the seeded 20, so a saved value from 22 upwards can only have been
        // written by close(). The clock never moves here, which rules out the timer.
        QTRY_VERIFY_WITH_TIMEOUT(page->started() && page->position() >= 22, 20000);
        QVERIFY(page->engine());
        page->close();
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(page->isClosed());
        QVERIFY(page->engine() == nullptr);
        const qint64 saved = f.controller->resumeFor(*item);
        QVERIFY2(saved >= 22 && saved <= 30, qPrintable(QString::number(saved)));
        // After closing nothing runs any more: no timer, no second close.
        QCOMPARE(clock.pending(), std::size_t(0));
        page->close();
        page->retry();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(f.controller->resumeFor(*item), saved);
    }

    void closingBeforeAnyProgressSavesNothing()
    {
        // No checkpoint yet: neither a resume position nor a history entry is written.
        PlayerFixture f;
        const MediaItemPtr item = f.item(PlayerFixture::broken);
        ManualClock clock;
        auto page = f.model(item->id, &clock);
        page->start();
        QVERIFY(page->isLive());
        QSignalSpy closed(page.get(), &PlayerPageModel::closed);
        page->close();
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(f.controller->resumeFor(*item), 0);
        QVERIFY(!f.controller->recent().contains(item->id));
    }

    // The schedule for three opens in all: an error, 3 s of grace, then a wait of 2 s before the
    // second open; an error, 3 s, then 4 s before the third; an error, 3 s, and the page gives up.
    // The generation number goes up by one with each new open, which shows when the engine is
    // really asked again.
    void aFailingStreamReconnectsTwiceThenShowsTheFailure()
    {
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        ManualClock clock;
        auto page = f.model(f.item(PlayerFixture::broken)->id, &clock);
        page->start();
        const QStringList expected = {QStringLiteral("Reconnecting (1/2)…"), QStringLiteral("Reconnecting (2/2)…")};
        for (int attempt = 0; attempt <= PlayerPageModel::maxReconnects; ++attempt) {
            const int generation = page->generation();
            // A fresh spy for each round, so an error of an earlier open cannot pass for one of
            // this open.
            QSignalSpy errors(page->engine(), &MpvEngine::engineError);
            QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 15000);
            // An engine error becomes a failure only after 3 s without progress.
            clock.advance(2999);
            QVERIFY(!page->failed());
            QCOMPARE(page->generation(), generation);
            clock.advance(1);
            // The last round has no wait behind it: there is no further open to wait for.
            if (attempt == PlayerPageModel::maxReconnects)
                break;
            QCOMPARE(page->statusText(), expected[attempt]);
            QVERIFY(!page->failed());
            // 2 s, then 4 s, before the next open.
            clock.advance(2000 * (attempt + 1) - 1);
            QCOMPARE(page->generation(), generation);
            clock.advance(1);
            QCOMPARE(page->generation(), generation + 1);
            QVERIFY(page->statusText().isEmpty());
        }
        QVERIFY(page->failed());
        QCOMPARE(page->statusText(), kFailure);

        // "Try again" starts over with a fresh count.
        page->retry();
        QVERIFY(!page->failed());
        QSignalSpy errors(page->engine(), &MpvEngine::engineError);
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 15000);
        clock.advance(3000);
        // The first status again, 1/2, shows the count went back to zero with retry().
        QCOMPARE(page->statusText(), expected[0]);
    }

    // An address whose host cannot be found (as with the demo on a machine that is offline): after
    // the same reconnects the failure names the network, not the provider's account.
    void anUnreachableNetworkIsNamedInTheFailure()
    {
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        // The top-level domain invalid is reserved for names that must not resolve, so the lookup
        // fails on a machine with a connection too.
        f.playlists.insert(f.path(QStringLiteral("off")),
                           "#EXTM3U\n#EXTINF:-1 group-title=\"News\",Offline\nhttp://lumora-offline.invalid/live.ts\n");
        lumora::test::await(f.controller->addSource(f.source(QStringLiteral("off"))));
        ManualClock clock;
        auto page = f.model(f.controller->catalog()->items.front()->id, &clock);
        page->start();
        for (int attempt = 0; attempt <= PlayerPageModel::maxReconnects; ++attempt) {
            QSignalSpy errors(page->engine(), &MpvEngine::engineError);
            QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 15000);
            // Same rhythm as for a stream that answers 404, moved in whole steps: 3 s of grace,
            // then 2 s and 4 s. Only the text at the end differs.
            clock.advance(3000);
            if (attempt < PlayerPageModel::maxReconnects)
                clock.advance(2000 * (attempt + 1));
        }
        QVERIFY(page->failed());
        QCOMPARE(page->statusText(),
                 QStringLiteral("The network is unreachable. Check your internet connection and try again."));
    }

    void aMovieWatchedToItsEndIsSavedAsWatchedAndLeaves()
    {
        // It must not stand on its last frame: the end clears the resume position and closes the
        // page.
        PlayerFixture f;
        // With never the clip starts at 0 although 6 s are stored, so it really runs to its end.
        // The stored 6 has another use: the 0 at the end then proves the place was cleared and not
        // merely absent.
        f.setResumeBehavior(ResumeBehavior::never);
        f.playlists.insert(f.path(QStringLiteral("short")),
                           "#EXTM3U\n#EXTINF:-1 group-title=\"Movies\",Short\n" + f.provider.url("/media/clip.ts?seconds=8").toUtf8() + "\n");
        lumora::test::await(f.controller->addSource(f.source(QStringLiteral("short"))));
        MediaItemPtr item;
        for (const MediaItemPtr& entry : f.controller->catalog()->items)
            if (entry->name == QLatin1String("Short"))
                item = entry;
        QVERIFY(item);
        lumora::test::await(f.controller->saveResume(item, 6, 8)); // started over: "never"
        QCOMPARE(f.controller->resumeFor(*item), 6);
        ManualClock clock;
        auto page = f.model(item->id, &clock);
        QSignalSpy closed(page.get(), &PlayerPageModel::closed);
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 20000);
        QVERIFY(page->engine() == nullptr);
        QCOMPARE(f.controller->resumeFor(*item), 0);
    }

    void aStreamThatNeverStartsTimesOut()
    {
        // The provider accepts the connection and never answers: after 20 s the page reconnects.
        PlayerFixture f;
        // The handler leaves the response untouched, so the engine gets neither data nor an error,
        // and only the page's own start timer can end the wait.
        f.provider.addRoute("GET", QStringLiteral("/silent"), [](const fake::HttpRequest&, fake::HttpResponse*) {});
        f.playlists.insert(f.path(QStringLiteral("s")), "#EXTM3U\n#EXTINF:-1,Silent\n" + f.provider.url("/silent").toUtf8() + "\n");
        lumora::test::await(f.controller->addSource(f.source(QStringLiteral("s"))));
        const MediaItemPtr item = f.controller->catalog()->items.first();
        ManualClock clock;
        auto page = f.model(item->id, &clock);
        page->start();
        // Waiting for the request takes real time only; the start timer stands on the manual clock
        // and has not moved.
        QTRY_VERIFY_WITH_TIMEOUT(!f.provider.requests().isEmpty() && f.provider.requests().constLast().path == "/silent", 10000);
        const int generation = page->generation();
        clock.advance(PlayerPageModel::startTimeoutMs - 1);
        QVERIFY(page->statusText().isEmpty());
        clock.advance(1);
        // No language was set, so the text is the Turkish one. It appears at exactly
        // startTimeoutMs after start(), and the next open follows after the first reconnect wait
        // of 2 s.
        QCOMPARE(page->statusText(), QStringLiteral("Yeniden bağlanılıyor (1/2)…"));
        clock.advance(2000);
        QCOMPARE(page->generation(), generation + 1);
    }

    void aStreamAddressOpenedWithTheProgramPlaysWithoutBeingKept()
    {
        // "Open with" an address: played as given, never a library item, no resume or history.
        PlayerFixture f;
        const MediaItemPtr item = f.item(PlayerFixture::plain);
        const int recentBefore = f.controller->recent().size();
        ManualClock clock;
        auto page = f.model(QString(), &clock);
        page->setUrl(*item->streamUrl);
        page->setTitle(QStringLiteral("Opened"));
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        QVERIFY(!page->failed());
        QVERIFY(clipRequest(f.provider, "v=2"));
        const MediaItemPtr opened = page->item();
        // The page makes an item of its own for the address. Its id must differ from the library's
        // entry with the same address, or progress would be stored under that entry.
        QVERIFY(opened && opened->id != item->id);
        QTRY_VERIFY_WITH_TIMEOUT(page->position() >= 6, 20000);
        // Past the 5-second floor both the timer and close() would store a place for a library
        // item, so the zeros below mean that saving is off for this one.
        clock.advance(PlayerPageModel::progressIntervalMs);
        QSignalSpy closed(page.get(), &PlayerPageModel::closed);
        page->close();
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(f.controller->resumeFor(*opened), 0);
        QCOMPARE(f.controller->resumeFor(*item), 0);
        QCOMPARE(f.controller->recent().size(), recentBefore);
    }

    void asksWhereToStart_data()
    {
        QTest::addColumn<qint64>("saved");
        QTest::addColumn<QString>("answer"); // "" when no question is expected, "cancel" closes
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        // Up to 5 s the saved place is taken without asking.
        QTest::newRow("5 s: no question") << qint64(5) << "" << 4.5 << 9.0;
        QTest::newRow("6 s: continue") << qint64(6) << "resume" << 5.5 << 10.0;
        QTest::newRow("6 s: start over") << qint64(6) << "restart" << 0.0 << 4.0;
        QTest::newRow("6 s: cancel") << qint64(6) << "cancel" << -1.0 << -1.0;
    }
    // The saved place decides first: at 5 s the film simply continues, at 6 s the page asks. With
    // a question open, nothing may reach the provider until answerResume().
    void asksWhereToStart()
    {
        QFETCH(qint64, saved);
        QFETCH(QString, answer);
        QFETCH(double, from);
        QFETCH(double, to);
        PlayerFixture f;
        f.setResumeBehavior(ResumeBehavior::ask);
        const MediaItemPtr item = f.item(PlayerFixture::plain);
        lumora::test::await(f.controller->saveResume(item, double(saved), 40));
        ManualClock clock;
        auto page = f.model(item->id, &clock);
        QSignalSpy closed(page.get(), &PlayerPageModel::closed);
        // The checks below ask for the absence of a request, so only those made after this point
        // may count.
        f.provider.clearRequests();
        page->start();
        // For a library item the question is open as soon as start() returns, since the place is
        // already known to the controller.
        QCOMPARE(page->resumeQuestionOpen(), !answer.isEmpty());
        if (!answer.isEmpty()) {
            QCOMPARE(page->resumePosition(), double(saved));
            // Nothing loads, nothing times out and the controls do not spin while asked.
            QVERIFY(!page->loading());
            QVERIFY(!page->controls().loading);
            clock.advance(PlayerPageModel::startTimeoutMs);
            QTest::qWait(200);
            QVERIFY(!clipRequest(f.provider, "v=2"));
            // Neither command may slip past the question and start the stream.
            page->retry();
            page->togglePlaying();
            QVERIFY(!clipRequest(f.provider, "v=2"));
            page->answerResume(answer);
            QVERIFY(!page->resumeQuestionOpen());
        }
        if (answer == QLatin1String("cancel")) {
            QTRY_COMPARE(closed.count(), 1);
            QVERIFY(!clipRequest(f.provider, "v=2"));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        const double first = page->position();
        // The ranges of continue and start over do not overlap, so the position alone tells which
        // answer was followed.
        QVERIFY2(first >= from && first < to, qPrintable(QString::number(first)));
    }

    void aLiveChannelNeverAsksAndPlaysAtNormalSpeed()
    {
        PlayerFixture f;
        f.setResumeBehavior(ResumeBehavior::ask);
        // The stored speed would make a film play at 1.5; a live channel must ignore it, since
        // playing faster would run into the end of what has arrived.
        f.changeSettings([](AppSettings::Changes& c) { c.playbackSpeed = 1.5; });
        const MediaItemPtr item = f.item(PlayerFixture::live);
        ManualClock clock;
        auto page = f.model(item->id, &clock);
        page->start();
        QVERIFY(!page->resumeQuestionOpen());
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        QCOMPARE(page->engine()->speed(), 1.0);
        QVERIFY(page->controls().isLive);
        QVERIFY(!page->controls().canSeek());
        // No speed change and no seek on live.
        page->setRate(2.0);
        const double before = page->position();
        page->seek(before + 30);
        // A refused command leaves no trace to wait for, so the test gives the engine time to act
        // on it before checking that nothing changed.
        QTest::qWait(300);
        QCOMPARE(page->engine()->speed(), 1.0);
        // Playback itself moves on a little meanwhile; 10 s leaves room for that and is still far
        // from the 30 s jump.
        QVERIFY(page->position() < before + 10);
    }

    // Sends one command after another to a single page and reads the result from controls() or the
    // engine, waiting where the engine or the controller has to act first. The clock is never
    // advanced, so nothing here is owed to the timers.
    void commandsReachTheEngine()
    {
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        f.changeSettings([](AppSettings::Changes& c) {
            c.autoFullscreen = false;
            c.playbackSpeed = 1.0;
        });
        const MediaItemPtr item = f.item(PlayerFixture::plain);
        ManualClock clock;
        auto page = f.model(item->id, &clock);
        QSignalSpy notices(page.get(), &PlayerPageModel::notice);
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->started() && page->playing(), 20000);
        QVERIFY(page->controls().canSeek());
        QCOMPARE(page->controls().title, QString::fromLatin1(PlayerFixture::plain));
        QCOMPARE(page->controls().categoryLabel, QStringLiteral("Movies"));

        // Seek: absolute, clamped to the clip.
        page->seek(30);
        QTRY_VERIFY_WITH_TIMEOUT(page->position() >= 29.5, 10000);
        QVERIFY(page->controls().position >= 29.5);

        // Volume: clamped to 0..100.
        page->setVolume(150);
        QTRY_COMPARE(page->controls().volume, 100.0);
        page->setVolume(35);
        QTRY_COMPARE(page->controls().volume, 35.0);

        // Speed: only the offered values (and the current one).
        page->setRate(0.75);
        QTest::qWait(200);
        QCOMPARE(page->engine()->speed(), 1.0);
        page->setRate(1.5);
        QTRY_COMPARE(page->controls().rate, 1.5);

        // Picture size is kept and shown.
        page->selectFit(QStringLiteral("ratio4x3"));
        QCOMPARE(page->controls().fit, QStringLiteral("ratio4x3"));
        page->selectFit(QStringLiteral("zoom"));
        QCOMPARE(page->controls().fit, QStringLiteral("ratio4x3"));

        // Pausing holds and saves the place; playing continues.
        page->togglePlaying();
        QTRY_VERIFY(!page->controls().playing);
        QVERIFY(page->paused());
        // With the clock standing still, this save can only come from the pause.
        QTRY_VERIFY(f.controller->resumeFor(*item) >= 29);
        const double held = page->position();
        QTest::qWait(400);
        QVERIFY(std::abs(page->position() - held) < 0.1);
        page->togglePlaying();
        QTRY_VERIFY(page->controls().playing);

        // Favourite, both ways.
        QVERIFY(!page->controls().favorite);
        page->toggleFavorite();
        QTRY_VERIFY(page->controls().favorite);
        page->toggleFavorite();
        QTRY_VERIFY(!page->controls().favorite);

        // Full screen: requested from the window, progress saved on the way out.
        QSignalSpy requests(page.get(), &PlayerPageModel::fullscreenRequested);
        page->toggleFullscreen();
        page->toggleFullscreen();
        // The page only asks, with true and then false; changing the window is left to the
        // receiver of the signal.
        QCOMPARE(requests.count(), 2);
        QCOMPARE(requests.at(0).at(0).toBool(), true);
        QCOMPARE(requests.at(1).at(0).toBool(), false);
        QVERIFY(!page->controls().fullscreen);

        // Tracks: the clip's audio is offered; an unknown id changes nothing.
        QCOMPARE(page->controls().audioTracks.size(), std::size_t(1));
        QVERIFY(page->controls().subtitleTracks.empty());
        page->selectSubtitle(QStringLiteral("7"));
        page->selectAudio(QStringLiteral("no"));
        page->selectAudio(QStringLiteral("auto"));
        QTest::qWait(200);
        QCOMPARE(page->controls().audioTracks.size(), std::size_t(1));
        QVERIFY(notices.isEmpty());
    }

    void switchesAudioAndSubtitleTracks()
    {
        // A clip with two audio and two subtitle tracks, neither subtitle marked to show.
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        f.withDesktopBridge();
        const QString folder = f.recordingFolderUri();
        f.changeSettings([&](AppSettings::Changes& c) {
            c.recordingFolderUri = folder;
            c.autoFullscreen = false;
        });
        const MediaItemPtr item = f.addMovie(QStringLiteral("Tracks Clip"), f.provider.url("/media/tracks.mkv?seconds=30").toUtf8());
        QVERIFY(item);
        ManualClock clock;
        auto page = f.model(item->id, &clock);
        QSignalSpy notices(page.get(), &PlayerPageModel::notice);
        page->start();
        // The track list may arrive after playback has started, so its size is part of the wait.
        QTRY_VERIFY_WITH_TIMEOUT(page->started() && page->playing() && page->controls().audioTracks.size() == 2, 20000);
        // Puts number, label and language in one string. Tracks without a title show their
        // language as the label, as in 1:tur:tur; the second audio track has a title, Commentary.
        const auto labels = [](const std::vector<PlayerTrackChoice>& tracks) {
            QStringList out;
            for (const PlayerTrackChoice& track : tracks)
                out << QStringLiteral("%1:%2:%3").arg(track.id).arg(track.label, track.language);
            return out;
        };
        QCOMPARE(labels(page->controls().audioTracks), QStringList({"1:tur:tur", "2:Commentary:eng"}));
        QCOMPARE(labels(page->controls().subtitleTracks), QStringList({"1:tur:tur", "2:eng:eng"}));
        QCOMPARE(page->controls().audioTrackId, QStringLiteral("1"));
        // Asks mpv itself for its current audio track, so a refused choice is checked in the
        // engine and not only in the page's own snapshot.
        const auto engineAudio = [&] { return lumora::test::await(page->engine()->getProperty(QStringLiteral("aid"))).toDouble(); };

        // Subtitles: each chosen track's text reaches the page; off clears it.
        page->selectSubtitle(QStringLiteral("2"));
        QTRY_COMPARE_WITH_TIMEOUT(page->subtitleText(), QStringLiteral("Hello world"), 10000);
        QCOMPARE(page->controls().subtitleTrackId, QStringLiteral("2"));
        page->selectSubtitle(QStringLiteral("1"));
        QTRY_COMPARE_WITH_TIMEOUT(page->subtitleText(), QStringLiteral("Merhaba dünya"), 10000);
        page->selectSubtitle(QStringLiteral("no"));
        QTRY_VERIFY(page->subtitleText().isEmpty());
        QTRY_VERIFY(page->controls().subtitleTrackId.isEmpty());

        // Audio: the second track plays; "no" never silences it, an unknown track changes nothing.
        page->selectAudio(QStringLiteral("2"));
        QTRY_COMPARE(page->controls().audioTrackId, QStringLiteral("2"));
        QCOMPARE(engineAudio(), 2.0);
        page->selectAudio(QStringLiteral("no"));
        page->selectAudio(QStringLiteral("3"));
        QTest::qWait(300);
        QCOMPARE(engineAudio(), 2.0);
        QVERIFY(notices.isEmpty());

        // A recording running ends and is saved before the track changes.
        QTRY_VERIFY_WITH_TIMEOUT(page->controls().canRecord, 10000);
        page->toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(page->controls().recordingActive, 10000);
        const QString staged = page->recordingSession()->draft()->path;
        // Waiting for data on disk makes sure there is something to save when the track change
        // ends the recording.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(staged).size() > 64 * 1024, 20000);
        page->selectAudio(QStringLiteral("1"));
        const auto files = [&] { return lumora::test::await(f.bridge->listRecordings()); };
        // The entry alone is not enough: pending and active must both be off before the file
        // counts as saved.
        QTRY_VERIFY_WITH_TIMEOUT(files().size() == 1 && !files().front().pending && !files().front().active, 30000);
        QTRY_COMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Recording saved: ") + files().front().fileName);
        QTRY_COMPARE(page->controls().audioTrackId, QStringLiteral("1"));
        QVERIFY(!page->controls().recordingActive);
    }

    void settingsTakeEffect_data()
    {
        QTest::addColumn<VideoFitPreference>("fit");
        QTest::addColumn<bool>("software");
        QTest::addColumn<bool>("autoFullscreen");
        QTest::addColumn<int>("hideSeconds");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("panscan");
        QTest::newRow("defaults") << VideoFitPreference::contain << true << true << 3 << 1.0 << 0.0;
        // panscan is mpv's share of cropping: 1.0 fills the window and cuts off what stands over,
        // which is cover, and 0.0 shows the whole picture, which is contain.
        QTest::newRow("changed") << VideoFitPreference::cover << false << false << 8 << 1.25 << 1.0;
    }
    void settingsTakeEffect()
    {
        QFETCH(VideoFitPreference, fit);
        QFETCH(bool, software);
        QFETCH(bool, autoFullscreen);
        QFETCH(int, hideSeconds);
        QFETCH(double, speed);
        QFETCH(double, panscan);
        PlayerFixture f;
        f.changeSettings([&](AppSettings::Changes& c) {
            c.videoFit = fit;
            c.softwareDecoding = software;
            c.autoFullscreen = autoFullscreen;
            c.controlsAutoHideSeconds = hideSeconds;
            c.playbackSpeed = speed;
        });
        ManualClock clock;
        auto page = f.model(f.item(PlayerFixture::plain)->id, &clock);
        QSignalSpy requests(page.get(), &PlayerPageModel::fullscreenRequested);
        page->start();
        QCOMPARE(page->controls().fit, enumName(fit));
        QCOMPARE(page->controls().playbackMode, software ? QStringLiteral("software") : QStringLiteral("automatic"));
        // Stored in seconds, handed to the overlay in milliseconds: 3 becomes 3000 and 8 becomes
        // 8000.
        QCOMPARE(page->wiring().autoHideDelayMs, hideSeconds * 1000);
        QVERIFY(requests.isEmpty()); // full screen waits for the picture to move
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        QCOMPARE(requests.count(), autoFullscreen ? 1 : 0);
        QCOMPARE(page->fullscreen(), autoFullscreen);
        if (software)
            QCOMPARE(lumora::test::await(page->engine()->getProperty(QStringLiteral("hwdec"))).toString(), QStringLiteral("no"));
        // The picture size reaches the engine, and a film plays at the chosen speed.
        QCOMPARE(lumora::test::await(page->engine()->getProperty(QStringLiteral("panscan"))).toDouble(), panscan);
        QTRY_COMPARE(page->engine()->speed(), speed);
        // Only once per page: a later reconnect does not go full screen again.
        page->windowFullscreenChanged(false);
        page->retry();
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        // The viewer has left full screen by then, and a second request would pull the window
        // back.
        QCOMPARE(requests.count(), autoFullscreen ? 1 : 0);
    }

    void switchingToSoftwareDecodingKeepsPlayingAndIsStored()
    {
        PlayerFixture f;
        f.changeSettings([](AppSettings::Changes& c) { c.softwareDecoding = false; });
        ManualClock clock;
        auto page = f.model(f.item(PlayerFixture::plain)->id, &clock);
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->started() && page->playing(), 20000);
        const int generation = page->generation();
        const double before = page->position();
        // The choice does two things: it changes the decoder of the running engine and stores the
        // setting. Storing goes through the controller and may finish later, so it is awaited;
        // choosing automatic stores the opposite.
        page->selectPlayer(QStringLiteral("software"));
        QTRY_COMPARE(page->controls().playbackMode, QStringLiteral("software"));
        QTRY_VERIFY(f.controller->settings().softwareDecoding);
        QCOMPARE(page->generation(), generation); // not reopened
        // Playback must go beyond the old position, so a page that shows the new mode over a
        // stopped picture fails.
        QTRY_VERIFY_WITH_TIMEOUT(page->position() > before + 1, 10000);
        page->selectPlayer(QStringLiteral("automatic"));
        QTRY_VERIFY(!f.controller->settings().softwareDecoding);
        QCOMPARE(page->controls().playbackMode, QStringLiteral("automatic"));
    }

    void leavingWhileConnectingAsksToTryAgain()
    {
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        ManualClock clock;
        auto page = f.model(f.item(PlayerFixture::plain)->id, &clock);
        // Without a surface the stream is not loaded, which holds the page in this state for as
        // long as the test needs.
        page->setSurfaceReady(false); // still connecting
        page->start();
        // There is no picture to hold yet, so pausing ends the attempt and reports it through the
        // failure state, with a text of its own.
        page->pause();
        QVERIFY(page->failed());
        QCOMPARE(page->statusText(), QStringLiteral("Connection paused. Try again to continue."));
        QCOMPARE(page->controls().status, page->statusText());
        // Coming back does not continue by itself; "Try again" does.
        page->resume();
        QVERIFY(page->failed());
        page->setSurfaceReady(true);
        page->retry();
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        QVERIFY(!page->failed());

        // Leaving while it plays only holds the picture.
        page->pause();
        QVERIFY(!page->failed());
        QVERIFY(page->statusText().isEmpty());
        QTRY_VERIFY(!page->playing());
    }

    void lockingPausesAndSavesTheProgress()
    {
        PlayerFixture f;
        const MediaItemPtr item = f.item(PlayerFixture::plain);
        // The session stays open after the PIN is set up; it is lockSession() that takes the
        // access away.
        QVERIFY(lumora::test::await(f.security->setupAppPin(QStringLiteral("1234"), QStringLiteral("1234"))).ok());
        ManualClock clock;
        auto page = f.model(item->id, &clock);
        page->start();
        // Past the shortest place worth keeping.
        QTRY_VERIFY_WITH_TIMEOUT(page->started() && page->position() >= 8, 20000);
        QVERIFY(page->contentAccessible());
        f.security->lockSession();
        QVERIFY(!page->contentAccessible());
        QVERIFY(page->paused());
        QTRY_VERIFY(!page->playing());
        // The clock has not moved, so the place was saved by the lock and not by the timer.
        QTRY_VERIFY(f.controller->resumeFor(*item) >= 8);
        // Commands are refused while locked.
        page->togglePlaying();
        QTest::qWait(300);
        QVERIFY(!page->playing());
    }

    void recordingNeedsAFolder()
    {
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        f.withDesktopBridge();
        ManualClock clock;
        auto page = f.model(f.item(PlayerFixture::plain)->id, &clock);
        QSignalSpy notices(page.get(), &PlayerPageModel::notice);
        page->start();
        // Before playback runs nothing happens at all.
        page->toggleRecording();
        QVERIFY(notices.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(page->started() && page->controls().canRecord, 20000);
        // recordAvailable and canRecord are both true without a folder; the folder is looked at
        // only when recording is asked for, so the viewer gets a reason instead of a button that
        // is gone.
        QVERIFY(page->wiring().recordAvailable);
        page->toggleRecording();
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Choose a recording folder in Settings first."));
        QVERIFY(!page->controls().recordingActive);
    }

    void recordsTheLiveStreamAndSavesIt_data()
    {
        QTest::addColumn<bool>("windowClosed");
        // Stopped with the record button, or the window closed while it records.
        QTest::newRow("stopped") << false;
        QTest::newRow("window closed") << true;
    }
    // Both rows go the same way up to the end of the recording: start it, let data arrive, stop,
    // and find one finished file in the chosen folder. They differ in what comes after: a notice
    // and continued playback, or exitPrepared and silence.
    void recordsTheLiveStreamAndSavesIt()
    {
        QFETCH(bool, windowClosed);
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        f.withDesktopBridge();
        const QString folder = f.recordingFolderUri();
        f.changeSettings([&](AppSettings::Changes& c) { c.recordingFolderUri = folder; });
        ManualClock clock;
        auto page = f.model(f.item(PlayerFixture::live)->id, &clock);
        QSignalSpy notices(page.get(), &PlayerPageModel::notice);
        QSignalSpy exitPrepared(page.get(), &PlayerPageModel::exitPrepared);
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->started() && page->controls().canRecord, 20000);
        page->toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(page->controls().recordingActive, 10000);
        QVERIFY(page->recordingSession()->draft());
        // A few seconds of the stream reach the file (2 Mbit/s of picture).
        const QString staged = page->recordingSession()->draft()->path;
        // At 2 Mbit/s, or 250000 bytes a second, 512 KiB take about 2 s of stream, so a file of
        // this size holds more than a header.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(staged).size() > 512 * 1024, 20000);

        if (windowClosed)
            page->prepareForExit();
        else
            page->toggleRecording();
        const auto files = [&] { return lumora::test::await(f.bridge->listRecordings()); };
        QTRY_VERIFY_WITH_TIMEOUT(files().size() == 1 && !files().front().pending && !files().front().active, 30000);
        const RecordingFile file = files().front();
        const QString path = QUrl(folder).toLocalFile() + file.fileName;
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        QCOMPARE(QFileInfo(path).size(), file.bytes);
        QVERIFY2(file.bytes > 512 * 1024, qPrintable(QString::number(file.bytes)));
        QVERIFY(hasMatroskaPackets(path));
        QVERIFY2(file.fileName.startsWith(QStringLiteral("Lumora_Live Pattern_")), qPrintable(file.fileName));
        QTRY_VERIFY(!page->controls().recordingActive);
        if (windowClosed) {
            // The program may end now; nothing is announced on the way out.
            QTRY_COMPARE(exitPrepared.count(), 1);
            QVERIFY(notices.isEmpty());
        } else {
            QTRY_COMPARE(notices.count(), 1);
            QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Recording saved: ") + file.fileName);
            // Playback went on.
            QVERIFY(page->playing());
            QCOMPARE(exitPrepared.count(), 0);
        }
    }

    void externalPlayersThatCannotTakeTheStreamReopenTheInternalOne_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::newRow("VLC missing") << PlayerFixture::plain << "vlc"
                                     << "The selected player is not installed. Opening the internal player.";
        // This clip comes with a user agent, a referrer and a token. The fixture's opener refuses
        // as well, but a failed launch gives the not-installed text, so the message tells that the
        // headers were checked first.
        QTest::newRow("headers") << PlayerFixture::withHeaders << "system"
                                 << "This stream needs request headers the selected player cannot receive. Opening the internal player.";
    }
    void externalPlayersThatCannotTakeTheStreamReopenTheInternalOne()
    {
        QFETCH(QString, name);
        QFETCH(QString, mode);
        QFETCH(QString, message);
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        f.withDesktopBridge();
        ManualClock clock;
        auto page = f.model(f.item(name.toUtf8().constData())->id, &clock);
        QSignalSpy notices(page.get(), &PlayerPageModel::notice);
        QSignalSpy closed(page.get(), &PlayerPageModel::closed);
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->started() && page->playing(), 20000);
        QVERIFY(page->wiring().playerModes.contains(mode));
        // Taken while the internal player runs. The number has to rise by two at least, so a
        // single step during the hand-over is not taken for the reopened player.
        const int generation = page->generation();
        page->selectPlayer(mode);
        QTRY_COMPARE_WITH_TIMEOUT(notices.count(), 1, 10000);
        QCOMPARE(notices.at(0).at(0).toString(), message);
        // The internal player opens again and plays: not held, not closed.
        QTRY_VERIFY_WITH_TIMEOUT(page->generation() > generation + 1 && page->started() && page->playing(), 20000);
        QVERIFY(!page->paused());
        QCOMPARE(closed.count(), 0);
    }

    void theConfiguredExternalPlayerIsTriedOnceAtStart()
    {
        // The hand-off fails here (no VLC): the internal player takes over, and the page does not
        // try again on its own.
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        f.withDesktopBridge();
        f.changeSettings([](AppSettings::Changes& c) { c.playerBackend = PlayerBackend::vlc; });
        ManualClock clock;
        auto page = f.model(f.item(PlayerFixture::plain)->id, &clock);
        QSignalSpy notices(page.get(), &PlayerPageModel::notice);
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        // The one notice is from the failed hand-off at start. The retry opens the internal player
        // directly, so the count stays the same.
        QCOMPARE(notices.count(), 1);
        page->retry();
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        QCOMPARE(notices.count(), 1);
    }

    void handsTheStreamToAnExternalPlayerWithoutAShell_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<PlayerBackend>("backend");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("VLC") << "vlc" << PlayerBackend::vlc << 0;
        QTest::newRow("system player") << "xdg-open" << PlayerBackend::system << 0;
        QTest::newRow("system player fails") << "xdg-open" << PlayerBackend::system << 3;
    }
    // The stub takes the place of the real program and logs what it received, so the test sees the
    // exact arguments, the playlist file behind them and whether any part of the address ran. Exit
    // code 0 counts as handed over, 3 as a player that could not take the stream.
    void handsTheStreamToAnExternalPlayerWithoutAShell()
    {
        QFETCH(QString, program);
        QFETCH(PlayerBackend, backend);
        QFETCH(int, exitCode);
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        // A stub player on PATH writes the arguments it was given, one per line. The address
        // holds what a shell would act on; it must arrive untouched and nothing may run.
        const QString bin = f.dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString log = f.dir.filePath(QStringLiteral("arguments.log"));
        const QString ran = f.dir.filePath(QStringLiteral("ran"));
        QFile stub(bin + u'/' + program);
        QVERIFY(stub.open(QIODevice::WriteOnly));
        // The log is written under another name and then moved into place, so it never exists half
        // written when the test sees it.
        stub.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.part'\n"
                                  "mv '%1.part' '%1'\nexit %2\n")
                       .arg(log)
                       .arg(exitCode)
                       .toUtf8());
        stub.close();
        QVERIFY(stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        // The stub's folder goes first and thus wins over an installed player of the same name.
        // The rest of PATH stays, because the stub calls mv.
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        // Runs on each way out of the test, a failed check included, so the next test does not
        // find the stub.
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

        // Holds a second command after the semicolon and one inside quotes and $(). There is no
        // space in either, since a shell would split at $IFS. Both would create the file ran, and
        // its absence is checked near the end.
        const QByteArray address = f.provider.url("/media/clip.ts?seconds=40&v=4;touch$IFS").toUtf8() + QFile::encodeName(ran)
                                   + "&x='$(touch$IFS" + QFile::encodeName(ran) + ")'";
        const MediaItemPtr item = f.addMovie(QStringLiteral("Shell Words"), address);
        QVERIFY(item);
        f.setResumeBehavior(ResumeBehavior::always);
        lumora::test::await(f.controller->saveResume(item, 20, 40));
        f.withDesktopBridge(true);
        f.changeSettings([&](AppSettings::Changes& c) { c.playerBackend = backend; });

        ManualClock clock;
        auto page = f.model(item->id, &clock);
        QSignalSpy notices(page.get(), &PlayerPageModel::notice);
        QSignalSpy closed(page.get(), &PlayerPageModel::closed);
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(log), 10000);
        QFile written(log);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QStringList arguments = QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // The address travels in a user-only playlist, the playlist as one argument.
        const QString playlist = arguments.isEmpty() ? QString() : arguments.constLast();
        // VLC is told the stored place of 20 s as a start time, and the -- ends its options, so
        // the playlist path cannot be read as one. The system opener gets the playlist alone and
        // with it no place.
        if (backend == PlayerBackend::vlc)
            QCOMPARE(arguments, QStringList({"--no-one-instance", "--start-time=20.0", "--", playlist}));
        else
            QCOMPARE(arguments, QStringList({playlist}));
        // On common systems other users of the machine can read the arguments of a process, so the
        // address stays out of them and is put in a file closed to group and others.
        QVERIFY(!arguments.join(u' ').contains(QStringLiteral("clip.ts")));
        if (exitCode == 0) {
            QFile list(playlist);
            QVERIFY(list.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
            // A header, an information line and the address. The address is compared in its fully
            // encoded form, and the characters a shell would act on must still be there.
            QCOMPARE(lines.size(), 3);
            QCOMPARE(lines.at(0), QStringLiteral("#EXTM3U"));
            QCOMPARE(lines.at(2), QUrl(*item->streamUrl).toString(QUrl::FullyEncoded));
            QVERIFY(lines.at(2).contains(u';') && lines.at(2).contains(u'&') && lines.at(2).contains(QStringLiteral("$(")));
            QCOMPARE(int(list.permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
        } else {
            QTRY_VERIFY(!QFileInfo::exists(playlist)); // not left behind
        }
        // Time for a command from the address to have run, if one had been started at all.
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(ran));

        if (exitCode == 0) {
            // Handed over: the page leaves, the internal player never opened.
            QTRY_COMPARE(closed.count(), 1);
            QVERIFY(notices.isEmpty());
            QVERIFY(!clipRequest(f.provider, "v=4"));
        } else {
            QTRY_COMPARE(notices.count(), 1);
            QCOMPARE(notices.at(0).at(0).toString(),
                     QStringLiteral("The selected player is not installed. Opening the internal player."));
            // Exit code 3 leads back to the internal player with the same text as a missing
            // program, and the page stays open.
            QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
            QCOMPARE(closed.count(), 0);
        }
    }

    void aRecordingOffersNeitherFavouriteNorRecordNorExternalPlayers()
    {
        PlayerFixture f;
        ManualClock clock;
        auto page = f.model(QString(), &clock);
        // The wiring and the controls are read right after start(), so the file does not have to
        // exist.
        page->setUrl(QStringLiteral("/nonexistent/saved.mkv"));
        page->setTitle(QStringLiteral("Saved"));
        page->start();
        // What the page offers depends on the kind of source: a local file has no library entry to
        // mark and is no stream to record or hand over.
        const PlayerControlsWiring wiring = page->wiring();
        QVERIFY(!wiring.favoriteAvailable);
        QVERIFY(!wiring.recordAvailable);
        QCOMPARE(wiring.playerModes, QStringList({"automatic", "software"}));
        QVERIFY(!page->controls().isNetwork);
        QVERIFY(!page->controls().canRecord);
        page->toggleFavorite();
        QVERIFY(!page->controls().favorite);
    }

    // Follows one recording through its whole life on the page: open at the stored place, save by
    // the timer, try again, and refuse a swapped file. The file is looked up through the bridge at
    // each open instead of being remembered, and that is what makes the swap show.
    void aSavedRecordingIsResolvedOnEveryOpenAndKeepsItsPlace()
    {
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        f.setResumeBehavior(ResumeBehavior::always);
        f.withDesktopBridge();
        const auto file = f.savedRecording(40);
        QVERIFY(file);
        // Place and length go in as milliseconds, while the page works in seconds.
        lumora::test::await(f.bridge->saveRecordingProgress(file->id, 20000, 40000, false));
        QCOMPARE(f.recordingResumeMs(file->id), 20000);
        // recordingResumeMs() asks the bridge by the same resolve call, so the check above is
        // counted too. The list is emptied to leave only what the page asks.
        f.counting.calls.clear();

        ManualClock clock;
        auto page = f.recordingModel(*file, &clock);
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        QVERIFY2(page->position() >= 19.5 && page->position() < 30, qPrintable(QString::number(page->position())));
        // Once to learn where it was left, once more by the open itself.
        QCOMPARE(f.counting.count("resolveRecordingPlayback"), 2);
        QCOMPARE(page->controls().title, file->fileName);
        QVERIFY(!page->controls().isNetwork);

        // The place goes back to the recording on the 15-second timer, never to the library.
        QTRY_VERIFY_WITH_TIMEOUT(page->position() >= 23, 20000);
        const double atSave = page->position();
        clock.advance(PlayerPageModel::progressIntervalMs);
        QTRY_VERIFY(f.recordingResumeMs(file->id) != 20000);
        QVERIFY2(std::abs(double(f.recordingResumeMs(file->id)) / 1000.0 - atSave) <= 1.0,
                 qPrintable(QStringLiteral("%1 vs %2").arg(f.recordingResumeMs(file->id)).arg(atSave)));
        QVERIFY(f.controller->recent().isEmpty());
        QCOMPARE(f.controller->resumeFor(*page->item()), 0);

        // "Try again" asks where the file is again; a file swapped meanwhile for a link to
        // another is refused and not played.
        const int before = f.counting.count("resolveRecordingPlayback");
        page->retry();
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        // One resolve and not two: the place was learned on the first open, so only the open
        // itself asks.
        QCOMPARE(f.counting.count("resolveRecordingPlayback"), before + 1);
        const QString saved = QUrl(lumora::test::await(f.bridge->resolveRecordingPlayback(file->id)).uri).toLocalFile();
        const auto other = f.savedRecording(5, QStringLiteral("Other"));
        QVERIFY(other);
        const QString otherPath = lumora::test::await(f.bridge->resolveRecordingPlayback(other->id)).uri.toLocalFile();
        // The swap keeps the name and leaves a playable file behind the link, so a refusal can
        // only come from the bridge's look at the path.
        QVERIFY(QFile::remove(saved));
        QVERIFY(QFile::link(otherPath, saved));
        page->retry();
        QTRY_VERIFY_WITH_TIMEOUT(page->failed(), 10000);
        QCOMPARE(page->statusText(), QStringLiteral("This recording is missing or cannot be opened safely."));
        // Nothing goes on playing behind the failure (the previous file included).
        QTest::qWait(1000);
        QVERIFY(page->failed());
        // idle-active is mpv's own word that no file is loaded; the page's flags alone would not
        // show that the earlier film had stopped.
        QVERIFY(lumora::test::await(page->engine()->getProperty(QStringLiteral("idle-active"))).toBool());
        QVERIFY(!page->started());
        QVERIFY(!page->opened());
    }

    void aSavedRecordingAsksWhereToStartOnceItsPlaceIsKnown_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("start over") << "restart";
        QTest::newRow("cancel") << "";
    }
    // The place is kept by the bridge, so unlike for a library item the question comes only after
    // an answer from it, and the test has to wait for it.
    void aSavedRecordingAsksWhereToStartOnceItsPlaceIsKnown()
    {
        QFETCH(QString, answer);
        PlayerFixture f;
        f.setResumeBehavior(ResumeBehavior::ask);
        f.withDesktopBridge();
        const auto file = f.savedRecording(40);
        QVERIFY(file);
        lumora::test::await(f.bridge->saveRecordingProgress(file->id, 20000, 40000, false));
        ManualClock clock;
        auto page = f.recordingModel(*file, &clock);
        QSignalSpy closed(page.get(), &PlayerPageModel::closed);
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->resumeQuestionOpen(), 10000);
        QCOMPARE(page->resumePosition(), 20.0);
        QVERIFY(!page->loading());
        page->answerResume(answer);
        // An empty answer counts as cancel: the page closes and the stored 20 s stay.
        if (answer.isEmpty()) {
            QTRY_COMPARE(closed.count(), 1);
            QCOMPARE(f.recordingResumeMs(file->id), 20000);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        QVERIFY2(page->position() < 10, qPrintable(QString::number(page->position())));
        // Started over and left early: the earlier place is cleared rather than kept.
        page->close();
        QTRY_COMPARE(closed.count(), 1);
        QTRY_COMPARE(f.recordingResumeMs(file->id), 0);
    }

    void aRecordingThatCannotBeFoundSaysSoAndTriesAgainOnRequest()
    {
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        f.withDesktopBridge();
        const auto file = f.savedRecording(10);
        QVERIFY(file);
        const QString saved = lumora::test::await(f.bridge->resolveRecordingPlayback(file->id)).uri.toLocalFile();
        const QString aside = saved + QStringLiteral(".aside");
        // Renamed and not deleted, so that the same file can come back for the second attempt.
        QVERIFY(QFile::rename(saved, aside));
        f.counting.calls.clear();
        ManualClock clock;
        auto page = f.recordingModel(*file, &clock);
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->failed(), 10000);
        QCOMPARE(page->statusText(), QStringLiteral("This recording is missing or cannot be opened safely."));
        QVERIFY(!page->loading());
        // The first question already fails, so the open that would ask a second time never
        // happens.
        QCOMPARE(f.counting.count("resolveRecordingPlayback"), 1);
        // Back in place: "Try again" starts from the beginning, asking for the place first.
        QVERIFY(QFile::rename(aside, saved));
        page->retry();
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        // One from the failed attempt and two from the good one: the place first, then the open.
        QCOMPARE(f.counting.count("resolveRecordingPlayback"), 3);
    }

    void aRecordingIsShownOnlyWhileRestrictedContentIsUnlocked()
    {
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        f.withDesktopBridge();
        const QString pin = QStringLiteral("2468");
        // The recording needs the parental unlock, which is separate from the app PIN in
        // lockingPausesAndSavesTheProgress. lockSession() takes this unlock away as well.
        QVERIFY(lumora::test::await(f.security->setupParentalPin(pin, pin)).ok());
        // Made while the session is open; the list of calls is emptied afterwards, so the checks
        // for an empty list speak of the page alone.
        const auto file = f.savedRecording(40);
        QVERIFY(file);
        f.security->lockSession();
        QVERIFY(!f.security->parentUnlocked());
        f.counting.calls.clear();

        ManualClock clock;
        auto page = f.recordingModel(*file, &clock);
        page->start();
        // Nothing is asked of the bridge, nothing loads: the parental PIN comes first.
        QVERIFY(!page->contentAccessible());
        QVERIFY(page->failed());
        QCOMPARE(page->statusText(), QStringLiteral("Connection paused. Try again to continue."));
        QTest::qWait(200);
        QVERIFY(f.counting.calls.isEmpty());
        page->retry();
        QVERIFY(page->failed());
        QVERIFY(f.counting.calls.isEmpty());

        QVERIFY(lumora::test::await(f.security->unlockParent(pin)).ok());
        QVERIFY(page->contentAccessible());
        page->retry();
        QTRY_VERIFY_WITH_TIMEOUT(page->started() && page->position() >= 8, 20000);

        // The session locks again: held, its place saved with the recording, commands refused.
        f.security->lockSession();
        QVERIFY(!page->contentAccessible());
        QVERIFY(page->paused());
        QTRY_VERIFY(!page->playing());
        // Saved by the lock itself, as the clock has not moved.
        QTRY_VERIFY(f.recordingResumeMs(file->id) >= 8000);
        page->togglePlaying();
        QTest::qWait(300);
        QVERIFY(!page->playing());
    }

    void refusesWhatItCannotOpen_data()
    {
        QTest::addColumn<QString>("itemId");
        QTest::addColumn<QString>("url");
        QTest::newRow("unknown item") << "p:nothing" << "";
        QTest::newRow("recording given as a relative path") << "" << "recordings/a.mkv";
        QTest::newRow("address of another scheme") << "" << "ftp://127.0.0.1:1/a.mkv";
        QTest::newRow("recording with a relative file address") << "" << "file:a.mkv";
    }
    // Each row has to fail inside start() itself, before anything is sent: the item id is unknown,
    // the path or file address is relative, or the scheme is one the page does not open. A
    // relative path would depend on the folder the program was started in.
    void refusesWhatItCannotOpen()
    {
        QFETCH(QString, itemId);
        QFETCH(QString, url);
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        ManualClock clock;
        auto page = f.model(itemId, &clock);
        page->setUrl(url);
        page->setTitle(QStringLiteral("Saved"));
        // Setting up may have left requests behind; the check for an empty list is about this page
        // only.
        f.provider.clearRequests();
        page->start();
        QVERIFY(page->failed());
        QCOMPARE(page->statusText(), kUnsupported);
        QVERIFY(!page->loading());
        QTest::qWait(100);
        QVERIFY(f.provider.requests().isEmpty());
    }

    void waitsForTheSurfaceBeforeLoading()
    {
        // libmpv must not load a file before the render context exists.
        PlayerFixture f;
        ManualClock clock;
        auto page = f.model(f.item(PlayerFixture::plain)->id, &clock);
        page->setSurfaceReady(false);
        f.provider.clearRequests();
        page->start();
        // start() makes the engine and shows the page as loading at once; only the load itself is
        // held back until the surface reports ready.
        QVERIFY(page->engine());
        QVERIFY(page->loading());
        QTest::qWait(300);
        QVERIFY(!clipRequest(f.provider, "v=2"));
        page->setSurfaceReady(true);
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        QVERIFY(clipRequest(f.provider, "v=2"));
    }
};

// The page's tasks, network calls and engine events need a running event loop but no window, so a
// core application is enough.
QTEST_GUILESS_MAIN(TestPlayerPageModel)
#include "tst_player_page_model.moc"
