// The player page held when the window leaves the foreground: a real engine (null outputs) on
// the fake provider, a hand-driven clock for the page's timers.

#include "manual_clock.h"
#include "player_fixture.h"

#include "playback/mpv_engine.h"

#include <QSignalSpy>
#include <QTest>

#include <clocale>

using namespace lumora;
using namespace lumora::test;

class TstPlayerPause : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void holdsThePictureSavesThePlaceAndContinuesOnResume()
    {
        PlayerFixture f;
        const MediaItemPtr item = f.item(PlayerFixture::plain);
        ManualClock clock;
        auto page = f.model(item->id, &clock);
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->started() && page->position() >= 6, 20000);
        QCOMPARE(f.controller->resumeFor(*item), 0);

        page->pause();
        QVERIFY(page->paused());
        QTRY_VERIFY(!page->playing());
        QVERIFY(!page->loading());
        // The place is saved at once, not on the next 15-second tick.
        QTRY_VERIFY(f.controller->resumeFor(*item) >= 6);
        const double held = page->position();
        QTest::qWait(800);
        QVERIFY2(page->position() - held < 0.3, qPrintable(QStringLiteral("%1 → %2").arg(held).arg(page->position())));

        // Held for long: no time-out, no reconnect, and it does not continue by itself.
        const int generation = page->generation();
        clock.advance(PlayerPageModel::startTimeoutMs * 3);
        QCOMPARE(page->generation(), generation);
        QVERIFY(!page->failed());
        QVERIFY(page->statusText().isEmpty());
        QVERIFY(!page->playing());

        page->pause(); // a second hold changes nothing
        QVERIFY(page->paused());
        page->resume();
        QVERIFY(!page->paused());
        QCOMPARE(page->generation(), generation); // the same stream, not a new open
        QTRY_VERIFY(page->playing());
        QTRY_VERIFY_WITH_TIMEOUT(page->position() >= held + 1, 10000);
    }

    void heldBeforeItStartsAsksToTryAgain_data()
    {
        QTest::addColumn<bool>("reconnecting");
        // Still opening (the provider never answers), or waiting between reconnects.
        QTest::newRow("opening") << false;
        QTest::newRow("reconnecting") << true;
    }
    void heldBeforeItStartsAsksToTryAgain()
    {
        QFETCH(bool, reconnecting);
        PlayerFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        MediaItemPtr item;
        if (reconnecting) {
            item = f.item(PlayerFixture::broken);
        } else {
            f.provider.addRoute("GET", QStringLiteral("/silent"), [](const fake::HttpRequest&, fake::HttpResponse*) {});
            f.playlists.insert(f.path(QStringLiteral("s")),
                               "#EXTM3U\n#EXTINF:-1,Silent\n" + f.provider.url("/silent").toUtf8() + "\n");
            lumora::test::await(f.controller->addSource(f.source(QStringLiteral("s"))));
            item = f.controller->catalog()->items.first();
        }
        ManualClock clock;
        auto page = f.model(item->id, &clock);
        page->start();
        if (reconnecting) {
            QSignalSpy errors(page->engine(), &MpvEngine::engineError);
            QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 15000);
            clock.advance(3000);
            QCOMPARE(page->statusText(), QStringLiteral("Reconnecting (1/2)…"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!f.provider.requests().isEmpty() && f.provider.requests().constLast().path == "/silent",
                                     10000);
        }

        page->pause();
        const int generation = page->generation();
        // Left before the picture moved: "Try again" is the way on, nothing runs meanwhile.
        QVERIFY(page->failed());
        QCOMPARE(page->statusText(), QStringLiteral("Connection paused. Try again to continue."));
        clock.advance(PlayerPageModel::startTimeoutMs * 3);
        QCOMPARE(page->generation(), generation);
        QCOMPARE(page->statusText(), QStringLiteral("Connection paused. Try again to continue."));
        QVERIFY(!page->started());
        // An engine still opening a stream takes property changes only once the open ends.
        if (reconnecting)
            QTRY_VERIFY(!page->playing());

        // Coming back does not open by itself; "Try again" opens afresh, with its time-out.
        page->resume();
        QVERIFY(!page->paused());
        QCOMPARE(page->generation(), generation);
        QVERIFY(page->failed());
        page->retry();
        QCOMPARE(page->generation(), generation + 1);
        QVERIFY(!page->failed());
        if (!reconnecting) {
            clock.advance(PlayerPageModel::startTimeoutMs);
            QCOMPARE(page->statusText(), QStringLiteral("Reconnecting (1/2)…"));
        }
    }

    void closedOrClosingPagesIgnoreTheHold()
    {
        PlayerFixture f;
        ManualClock clock;
        auto page = f.model(f.item(PlayerFixture::plain)->id, &clock);
        page->pause(); // before start: no engine, nothing to hold
        QVERIFY(!page->paused());
        page->start();
        QSignalSpy closed(page.get(), &PlayerPageModel::closed);
        page->close();
        page->pause();
        page->resume();
        QVERIFY(!page->paused());
        QTRY_COMPARE(closed.count(), 1);
        page->resume();
        QVERIFY(!page->paused());
        QVERIFY(page->engine() == nullptr);
    }
};

QTEST_GUILESS_MAIN(TstPlayerPause)
#include "tst_player_pause.moc"
