// The player page's model on a real libmpv (null outputs) against the loopback fake provider:
// the item's headers on the wire, the resume position applied, progress saved on the 15-second
// timer and on close, engine errors turned into reconnects and then the failure text.

#include "manual_clock.h"
#include "player_fixture.h"

#include "playback/mpv_engine.h"

#include <QSignalSpy>
#include <QTest>

#include <clocale>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString kFailure = QStringLiteral("The stream could not be opened. Check the provider, account expiry and device limit.");
const QString kUnsupported = QStringLiteral("This stream address is not supported.");

// The request the engine made for a clip (the last one for that address).
std::optional<fake::HttpRequest> clipRequest(const fake::FakeProvider& provider, const QByteArray& variant)
{
    std::optional<fake::HttpRequest> found;
    for (const auto& request : provider.requests())
        if (request.path == QLatin1String("/media/clip.ts") && request.rawQuery.contains(variant))
            found = request;
    return found;
}

} // namespace

class TestPlayerPageModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        QCOMPARE(request->header("Referer"), referer);
        QCOMPARE(request->header("X-Token"), token);
    }

    void opensAtTheSavedPositionAndSavesEveryFifteenSeconds_data()
    {
        QTest::addColumn<ResumeBehavior>("behavior");
        QTest::addColumn<bool>("resumes");
        // The page has no resume question yet: "ask" continues like "always".
        QTest::newRow("ask") << ResumeBehavior::ask << true;
        QTest::newRow("always") << ResumeBehavior::always << true;
        QTest::newRow("never") << ResumeBehavior::never << false;
    }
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
        if (resumes)
            QVERIFY2(first >= 19.5 && first < 30, qPrintable(QString::number(first)));
        else
            QVERIFY2(first < 10, qPrintable(QString::number(first)));

        // Let playback pass the saved point (or the 5-second floor) so a save is visible.
        const double target = resumes ? 23 : 6;
        QTRY_VERIFY_WITH_TIMEOUT(page->position() >= target, 20000);
        QCOMPARE(f.controller->resumeFor(*item), 20); // nothing saved before the timer fires
        clock.advance(PlayerPageModel::progressIntervalMs - 1);
        QCOMPARE(f.controller->resumeFor(*item), 20);
        const double atSave = page->position();
        clock.advance(1);
        QTRY_VERIFY(f.controller->resumeFor(*item) != 20);
        QVERIFY2(std::abs(double(f.controller->resumeFor(*item)) - atSave) <= 1.0,
                 qPrintable(QStringLiteral("%1 vs %2").arg(f.controller->resumeFor(*item)).arg(atSave)));
        // The timer keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(page->position() >= atSave + 2, 10000);
        clock.advance(PlayerPageModel::progressIntervalMs);
        QTRY_VERIFY(f.controller->resumeFor(*item) >= qint64(atSave) + 2);
    }

    void backSavesAndReleasesTheEngine()
    {
        PlayerFixture f;
        const MediaItemPtr item = f.item(PlayerFixture::plain);
        lumora::test::await(f.controller->saveResume(item, 20, 40));
        ManualClock clock;
        auto page = f.model(item->id, &clock);
        page->start();
        QSignalSpy closed(page.get(), &PlayerPageModel::closed);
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
            QSignalSpy errors(page->engine(), &MpvEngine::engineError);
            QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 15000);
            // An engine error becomes a failure only after 3 s without progress.
            clock.advance(2999);
            QVERIFY(!page->failed());
            QCOMPARE(page->generation(), generation);
            clock.advance(1);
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
        QCOMPARE(page->statusText(), expected[0]);
    }

    void aStreamThatNeverStartsTimesOut()
    {
        // The provider accepts the connection and never answers: after 20 s the page reconnects.
        PlayerFixture f;
        f.provider.addRoute("GET", QStringLiteral("/silent"), [](const fake::HttpRequest&, fake::HttpResponse*) {});
        f.playlists.insert(f.path(QStringLiteral("s")), "#EXTM3U\n#EXTINF:-1,Silent\n" + f.provider.url("/silent").toUtf8() + "\n");
        lumora::test::await(f.controller->addSource(f.source(QStringLiteral("s"))));
        const MediaItemPtr item = f.controller->catalog()->items.first();
        ManualClock clock;
        auto page = f.model(item->id, &clock);
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(!f.provider.requests().isEmpty() && f.provider.requests().constLast().path == "/silent", 10000);
        const int generation = page->generation();
        clock.advance(PlayerPageModel::startTimeoutMs - 1);
        QVERIFY(page->statusText().isEmpty());
        clock.advance(1);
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
        QVERIFY(opened && opened->id != item->id);
        QTRY_VERIFY_WITH_TIMEOUT(page->position() >= 6, 20000);
        clock.advance(PlayerPageModel::progressIntervalMs);
        QSignalSpy closed(page.get(), &PlayerPageModel::closed);
        page->close();
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(f.controller->resumeFor(*opened), 0);
        QCOMPARE(f.controller->resumeFor(*item), 0);
        QCOMPARE(f.controller->recent().size(), recentBefore);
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
        QVERIFY(page->engine());
        QVERIFY(page->loading());
        QTest::qWait(300);
        QVERIFY(!clipRequest(f.provider, "v=2"));
        page->setSurfaceReady(true);
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 20000);
        QVERIFY(clipRequest(f.provider, "v=2"));
    }
};

QTEST_GUILESS_MAIN(TestPlayerPageModel)
#include "tst_player_page_model.moc"
