// The shown source's whole guide: fetched with the catalog, sealed on disk, read back after a
// restart, replaced by a refresh, and kept when a later guide is broken or unreachable.

#include "controller_fixture.h"
#include "task_wait.h"

#include "core/iso_time.h"
#include "core/json.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest/QTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// The fixture's served bodies and its request counts are both keyed by path, so this one constant
// plants the guide and also tells how often it was fetched.
const QString kGuidePath = QStringLiteral("/list/guide.xml");

// Writes a time as fourteen UTC digits and a zero offset: 1700000000000 becomes "20231114221320
// +0000". Milliseconds are lost, so the exact comparison of a start time further down holds only
// while the fixture's now falls on a whole second.
QByteArray stamp(Millis at)
{
    return QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")).toUtf8() +
           " +0000";
}

// The title goes into the XML unescaped, so a test title must not contain "&" or "<".
QByteArray programme(const QByteArray& channel, Millis start, Millis stop, const QString& title)
{
    return "<programme start=\"" + stamp(start) + "\" stop=\"" + stamp(stop) + "\" channel=\"" + channel +
           "\"><title>" + title.toUtf8() + "</title></programme>";
}

// 1,800,000 ms is 30 minutes. Programme times are whole multiples of it, counted from now.
constexpr Millis kHalfHour = 1'800'000;

// "one.tr" is found by the entry's tvg-id; "trt1.tr" only by its display name, which the
// playlist writes as "TR | TRT 1 HD".
QByteArray guideAround(Millis now, const QString& onOne, const QString& nextOnOne, const QString& onTrt)
{
    // The first channel has a programme from 30 minutes before now to 30 after, then a second one
    // up to 90 minutes after. The other channel has just the running one. A time two hours ahead
    // is therefore past the whole guide.
    return "<?xml version=\"1.0\"?><tv><channel id=\"one.tr\"><display-name>Kanal Bir</display-name></channel>"
           "<channel id=\"trt1.tr\"><display-name>TRT 1</display-name></channel>" +
           programme("one.tr", now - kHalfHour, now + kHalfHour, onOne) +
           programme("one.tr", now + kHalfHour, now + 3 * kHalfHour, nextOnOne) +
           programme("trt1.tr", now - kHalfHour, now + kHalfHour, onTrt) + "</tv>";
}

// One source whose playlist names the guide in its header, with entries for the three cases: found
// by id, found by name, and not found. Saved files and request counts belong to the fixture, not
// to a controller, so they outlast each controller made from it.
struct GuideFixture : ControllerFixture
{
    // A reference rather than a copy of the pointer: it is bound before the constructor body runs,
    // and so still shows what the base member holds after keepGuides().
    std::shared_ptr<GuideCacheFiles>& files = guides;

    GuideFixture()
    {
        keepGuides();
        storeSources({source(QStringLiteral("a"))});
        // Daily: a catalog downloaded today is not downloaded again at the next start.
        AppSettings settings;
        AppSettings::Changes changes;
        changes.refreshPolicy = CatalogRefreshPolicy::daily;
        settings = settings.copyWith(changes);
        JsonWriter writer;
        settings.writeJson(writer);
        storePreferences("{\"settings\":" + writer.take() + ",\"dailyCatalogReuseMigration\":true}");
        // The guide address is built from the test provider's own address, so the fetch arrives at
        // the fixture and is counted there. The third entry has neither an id nor a name that the
        // guide knows.
        playlists.insert(path(QStringLiteral("a")),
                         "#EXTM3U url-tvg=\"" + provider.url(kGuidePath).toUtf8() +
                             "\"\n#EXTINF:-1 tvg-id=\"one.tr\" group-title=\"News\",Bir\nhttp://media.example/1.ts\n"
                             "#EXTINF:-1 group-title=\"News\",TR | TRT 1 HD\nhttp://media.example/2.ts\n"
                             "#EXTINF:-1 group-title=\"News\",Nowhere\nhttp://media.example/3.ts\n");
    }

    // Calling this again after the earlier controller is reset plays a restart over the same
    // stored state. It waits for initialize() alone, so tests still wait for idle() before they
    // look at the guide.
    std::unique_ptr<AppController> start()
    {
        auto c = make();
        await(c->initialize());
        return c;
    }
};

// Gives the first item with that name, or null. Callers dereference the result unchecked, so the
// name has to be one from the fixture's playlist.
MediaItemPtr itemNamed(const AppController& c, const QString& name)
{
    for (const MediaItemPtr& item : c.catalog()->items) {
        if (item->name == name)
            return item;
    }
    return nullptr;
}

// An empty string means that nothing is on at that time, so a missing programme shows up as a
// failed comparison instead of a read through an empty value.
QString nowTitle(const AppController& c, const QString& name, Millis at)
{
    const auto found = c.guideStore()->nowNext(*itemNamed(c, name), at);
    return found.now ? found.now->title : QString();
}

} // namespace

// Each test builds its own fixture, so request counts start afresh and no guide is left over from
// another test.
class TestGuideStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchedByIdThenByNameAndKeptAcrossRestart()
    {
        GuideFixture f;
        f.playlists.insert(kGuidePath, guideAround(f.now, QStringLiteral("Sabah Haberleri"),
                                                   QStringLiteral("Öğle Filmi"), QStringLiteral("Gece Kuşağı")));
        auto c = f.start();
        QTRY_VERIFY(c->idle());
        QCOMPARE(f.hits.value(kGuidePath), 1);

        // Now lies in the middle of the running programme, 30 minutes from either end, so the
        // result does not hang on how a boundary is treated.
        const auto one = c->guideStore()->nowNext(*itemNamed(*c, QStringLiteral("Bir")), f.now);
        QVERIFY(one.now && one.next);
        QCOMPARE(one.now->title, QStringLiteral("Sabah Haberleri"));
        QCOMPARE(one.now->start, f.now - kHalfHour);
        QCOMPARE(one.next->title, QStringLiteral("Öğle Filmi"));
        // This entry has no tvg-id. Its name must still meet the guide's "TRT 1", although the
        // playlist puts "TR | " before it and " HD" after it.
        QCOMPARE(nowTitle(*c, QStringLiteral("TR | TRT 1 HD"), f.now), QStringLiteral("Gece Kuşağı"));
        const auto nowhere = c->guideStore()->nowNext(*itemNamed(*c, QStringLiteral("Nowhere")), f.now);
        QVERIFY(!nowhere.now && !nowhere.next);
        // After the last programme nothing is on, and nothing comes.
        QVERIFY(!c->guideStore()->nowNext(*itemNamed(*c, QStringLiteral("Bir")), f.now + 4 * kHalfHour).now);

        // On disk the guide is sealed: no title in the clear.
        QFile file(f.files->filePath(QStringLiteral("a")));
        // The raw bytes are read here, past the reading code, so that titles and channel ids can
        // be searched for as they lie on disk.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.contains("Sabah Haberleri"));
        QVERIFY(!bytes.contains(QStringLiteral("Gece Kuşağı").toUtf8()));
        QVERIFY(!bytes.contains("one.tr"));
        // The mask keeps just the read bits of group and others; 0 means that neither is set.
        QCOMPARE(int(file.permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);

        // A restart with the provider down shows the saved guide.
        c.reset();
        // The first controller is already destroyed, so the titles below cannot come from its
        // memory, and with the network down they cannot come from a new fetch.
        f.networkDown = true;
        auto again = f.start();
        QTRY_VERIFY(again->idle());
        QCOMPARE(nowTitle(*again, QStringLiteral("Bir"), f.now), QStringLiteral("Sabah Haberleri"));
        QCOMPARE(nowTitle(*again, QStringLiteral("TR | TRT 1 HD"), f.now), QStringLiteral("Gece Kuşağı"));
    }

    void savedGuideReadWithoutFetchingWhileTheCatalogIsNotDue()
    {
        GuideFixture f;
        f.playlists.insert(kGuidePath, guideAround(f.now, QStringLiteral("Bir"), QStringLiteral("İki"), QStringLiteral("Üç")));
        auto c = f.start();
        QTRY_VERIFY(c->idle());
        // Taken after idle, so it includes the requests of the first start; an equal count later
        // means that the second start asked for no list.
        const int listHits = f.hitsOf(QStringLiteral("a"));
        c.reset();
        auto again = f.start();
        QTRY_VERIFY(again->idle());
        QCOMPARE(f.hitsOf(QStringLiteral("a")), listHits);
        QCOMPARE(f.hits.value(kGuidePath), 1);
        // The title happens to equal the channel's name, but it is read from the guide: without a
        // loaded guide nowTitle() would give an empty string.
        QCOMPARE(nowTitle(*again, QStringLiteral("Bir"), f.now), QStringLiteral("Bir"));
    }

    void refreshReplacesAndABrokenGuideKeepsTheLastGoodOne()
    {
        GuideFixture f;
        f.playlists.insert(kGuidePath, guideAround(f.now, QStringLiteral("Eski"), QStringLiteral("Sonra"), QStringLiteral("Üç")));
        auto c = f.start();
        QTRY_VERIFY(c->idle());
        // The store belongs to the controller, so c has to stay alive for the whole test.
        GuideStore& store = *c->guideStore();
        const SourceConfig source = *c->activeSource();
        QCOMPARE(nowTitle(*c, QStringLiteral("Bir"), f.now), QStringLiteral("Eski"));

        f.playlists.insert(kGuidePath, guideAround(f.now, QStringLiteral("Yeni"), QStringLiteral("Sonra"), QStringLiteral("Üç")));
        // The revision is noted before the refresh, since it must rise when a new guide takes
        // over.
        const int revision = store.revision();
        QVERIFY(await(store.refresh(source, c->catalog())));
        QVERIFY(store.revision() > revision);
        QCOMPARE(nowTitle(*c, QStringLiteral("Bir"), f.now), QStringLiteral("Yeni"));
        // The saved file is read directly next, not through the store, so the store has to finish
        // its work first.
        QTRY_VERIFY(store.idle());
        auto saved = await(f.files->read(QStringLiteral("a")));
        QVERIFY(saved && saved->index);
        const auto channel = saved->channelOf(*itemNamed(*c, QStringLiteral("Bir")));
        QVERIFY(channel);
        // The file holds the matching of items to channels as well as the programmes: the item
        // gives a channel, the channel gives the running programme, and the index turns that into
        // a title.
        QCOMPARE(saved->index->title(*saved->index->nowNext(*channel, f.now).now), QStringLiteral("Yeni"));

        // A page instead of a guide, then a failing provider: the last good guide stays, in
        // memory and on disk, and the reason is logged.
        const struct
        {
            const char* name;
            QByteArray body;
            bool down;
            // Text that must follow the common start of the warning. It is escaped, so "." asks
            // for a literal dot. The "cut" body's 120 bytes end inside the second channel's
            // opening display-name tag, which leaves the XML unfinished.
            const char* reason;
        } broken[] = {
            {"html", "<html><body>Service unavailable</body></html>", false, "not valid XMLTV"},
            {"cut", guideAround(f.now, QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")).left(120), false, "."},
            {"down", {}, true, "503"},
        };
        for (const auto& b : broken) {
            f.playlists.insert(kGuidePath, b.body);
            f.networkDown = b.down;
            // The expectation has to stand before the refresh that logs the warning. Qt Test also
            // fails the test if the message does not come, so this checks the logging too.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("guide not fetched, the last good one stays: .*") +
                                                    QRegularExpression::escape(QString::fromLatin1(b.reason))));
            // A failed refresh is reported as false, not thrown; the row's name tells which case
            // broke.
            QVERIFY2(!await(store.refresh(source, c->catalog())), b.name);
            QCOMPARE(nowTitle(*c, QStringLiteral("Bir"), f.now), QStringLiteral("Yeni"));
        }
        QTRY_VERIFY(store.idle());
        // The file is read again after all three failures, because a good guide in memory would
        // not show that the saved one had been overwritten.
        saved = await(f.files->read(QStringLiteral("a")));
        QVERIFY(saved && saved->index);
        QCOMPARE(saved->index->title(*saved->index->nowNext(*saved->channelOf(*itemNamed(*c, QStringLiteral("Bir"))), f.now).now),
                 QStringLiteral("Yeni"));
    }

    void removedSourceTakesItsGuideAlong()
    {
        GuideFixture f;
        f.playlists.insert(kGuidePath, guideAround(f.now, QStringLiteral("Bir"), QStringLiteral("İki"), QStringLiteral("Üç")));
        auto c = f.start();
        QTRY_VERIFY(c->idle());
        const QString path = f.files->filePath(QStringLiteral("a"));
        QVERIFY(QFile::exists(path));
        // The path was taken while the source still existed. After the removal both the file and
        // the index in memory must be gone.
        await(c->removeSource(QStringLiteral("a")));
        QTRY_VERIFY(c->idle());
        QVERIFY(!QFile::exists(path));
        QVERIFY(!c->guideStore()->guide().index);
    }

    void damagedOrForeignFilesAreNotRead()
    {
        GuideFixture f;
        f.playlists.insert(kGuidePath, guideAround(f.now, QStringLiteral("Bir"), QStringLiteral("İki"), QStringLiteral("Üç")));
        auto c = f.start();
        QTRY_VERIFY(c->idle());
        // No controller is left that could rewrite the file while the test changes it; the
        // fixture's file object stays usable without one.
        c.reset();
        const QString path = f.files->filePath(QStringLiteral("a"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray good = file.readAll();
        file.close();

        // Another source's name: the sealed source id does not match.
        QVERIFY(QFile::copy(path, f.files->filePath(QStringLiteral("b"))));
        // The two warnings tell the stages apart: a copy under another name opens but is refused
        // for its contents, while a changed byte already stops the opening.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("saved guide not read: its contents")));
        QVERIFY(!await(f.files->read(QStringLiteral("b"))));

        // A flipped byte fails the seal.
        QByteArray flipped = good;
        // Exclusive or with 0x10 turns over one bit, so the byte is sure to differ while the file
        // keeps its length.
        flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x10);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(flipped);
        file.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("saved guide not read: it does not open")));
        QVERIFY(!await(f.files->read(QStringLiteral("a"))));
    }
};

QTEST_GUILESS_MAIN(TestGuideStore)
#include "tst_guide_store.moc"
