// SourceService against the fake provider: dispatch per kind and the guide cache with an
// injected clock.

#include "network/source_service.h"

#include "fake_provider.h"
#include "routes_xtream.h"
#include "task_wait.h"
#include "../parsers/guide_test_docs.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTimer>
#include <QtTest/QTest>

#include <memory>

using namespace lumora;
using namespace lumora::fake;

namespace {

// Checks how SourceService loads catalogs and keeps guides by comparing its answers with the
// number of requests that reach a local provider. init() gives each test a new provider and
// service, the latter with a clock that reads m_now, so a test ages the cache by assigning to that
// field. The guide() helper waits for the result; an unchanged m_guideHits afterwards means the
// cache answered, a higher one a download. Failures surface as SourceException and are compared by
// message or code.
const Millis kStart = 1'750'000'000'000;

// The programmes of a.tr stand on both sides of the one of b.tr, so a reader has to pick by
// channel across the whole document and keep the order.
QByteArray xmltv()
{
    return "<?xml version=\"1.0\"?><tv>"
           "<programme channel=\"a.tr\" start=\"20250615120000 +0000\" stop=\"20250615130000 +0000\"><title>A1</title></programme>"
           "<programme channel=\"b.tr\" start=\"20250615120000 +0000\" stop=\"20250615130000 +0000\"><title>B1</title></programme>"
           "<programme channel=\"a.tr\" start=\"20250615130000 +0000\" stop=\"20250615140000 +0000\"><title>A2</title></programme>"
           "</tv>";
}

} // namespace

class TestSourceService : public QObject
{
    Q_OBJECT

private:
    FakeProvider* m_provider = nullptr;
    std::unique_ptr<SourceService> m_service;
    // Read by the service through the clock given in init(), so an assignment takes effect at its
    // next look at the time.
    Millis m_now = kStart;
    // Counts requests to the "/guide" route; tests that add a route under another path do not move
    // it.
    int m_guideHits = 0;
    // Looked up when a request arrives, so it has to be set before the guide is asked for.
    int m_guideDelayMs = 0;

    // The playlist text sits in the config, so loading it needs no request, while its guide comes
    // from the provider. A second id gives a second source with the same guide address.
    SourceConfig m3uSource(const QString& id = QStringLiteral("m1"))
    {
        SourceConfig c;
        c.id = id;
        c.name = QStringLiteral("Playlist");
        c.kind = SourceKind::m3uFile;
        c.fileContent = QStringLiteral("#EXTM3U\n#EXTINF:-1 tvg-id=\"a.tr\",A\nhttp://x.example/a.ts\n");
        c.epgUrl = m_provider->url(QStringLiteral("/guide.xml"));
        return c;
    }

    SourceConfig xtreamSource()
    {
        SourceConfig c;
        c.id = QStringLiteral("x1");
        c.name = QStringLiteral("Xtream");
        c.kind = SourceKind::xtream;
        c.url = m_provider->baseUrl();
        c.username = c.password = QStringLiteral("demo");
        c.epgUrl = m_provider->url(QStringLiteral("/guide.xml"));
        return c;
    }

    // Builds a live channel without loading a catalog. epgId is what ties it to the programmes in
    // the guide.
    static MediaItemPtr channel(const QString& sourceId, const QString& epgId)
    {
        MediaItem item;
        item.id = sourceId + QStringLiteral(":") + epgId;
        item.sourceId = sourceId;
        item.name = epgId;
        item.kind = MediaKind::live;
        item.epgId = epgId;
        return makeItem(item);
    }

    QStringList titles(const QList<EpgProgram>& programs)
    {
        QStringList out;
        for (const EpgProgram& p : programs)
            out << p.title;
        return out;
    }

    // Without an address the source's own epgUrl is used. This drops everything but the
    // programmes, so a test that needs cutAt calls the service itself.
    QList<EpgProgram> guide(const SourceConfig& source, const MediaItemPtr& item,
                            std::optional<QString> address = std::nullopt)
    {
        return test::await(m_service->guide(source, item, address)).programs;
    }

private Q_SLOTS:
    void init()
    {
        m_now = kStart;
        m_guideHits = 0;
        m_guideDelayMs = 0;
        m_provider = new FakeProvider(this);
        QVERIFY(m_provider->listen());
        // Matches by the start of the path: "/guide.xml", "/guide2.xml" and "/guide?n=1" are all
        // answered and counted here.
        m_provider->addRoute("GET", QStringLiteral("/guide"), [this](const HttpRequest&, HttpResponse* response) {
            ++m_guideHits;
            // The response is the timer's context object, so nothing is sent if it is destroyed
            // before the delay ends.
            QTimer::singleShot(m_guideDelayMs, response, [response] { response->send(200, xmltv(), "text/xml"); });
        });
        m_service = std::make_unique<SourceService>(nullptr, [this] { return m_now; });
    }

    // The service goes before the provider it talks to, and both go before the next init() makes
    // new ones.
    void cleanup()
    {
        m_service.reset();
        delete m_provider;
    }

    void loadDispatch()
    {
        const CatalogPtr xtream = test::await(m_service->load(xtreamSource()));
        QCOMPARE(xtream->items.size(), 9);
        // The guide address of the config is carried into the catalog.
        QCOMPARE(xtream->epgUrl, xtreamSource().epgUrl);

        const CatalogPtr file = test::await(m_service->load(m3uSource()));
        QCOMPARE(file->items.size(), 1);
        QCOMPARE(file->items.first()->epgId.value_or(QString()), QStringLiteral("a.tr"));

        m_provider->addRoute("GET", QStringLiteral("/list.m3u"), [](const HttpRequest&, HttpResponse* response) {
            response->send(200, "#EXTM3U\n#EXTINF:-1,Rel\nstreams/rel.ts\n");
        });
        // The copy still holds file content, so the kind alone has to decide: reading that content
        // would give x.example/a.ts instead of the fetched entry.
        SourceConfig byUrl = m3uSource();
        byUrl.kind = SourceKind::m3uUrl;
        byUrl.url = m_provider->url(QStringLiteral("/list.m3u"));
        const CatalogPtr fetched = test::await(m_service->load(byUrl));
        // The relative "streams/rel.ts" is resolved against the address of the list, "/list.m3u",
        // and becomes "/streams/rel.ts".
        QCOMPARE(fetched->items.first()->streamUrl.value_or(QString()), m_provider->url(QStringLiteral("/streams/rel.ts")));
    }

    void loadFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("message");
        // A null QString stands for absent content; loadFailures() turns it into nullopt.
        QTest::newRow("file without content") << int(SourceKind::m3uFile) << QString() << QString()
                                              << source_messages::noFileContent();
        // Content that is present but only white space counts as no content, also for the demo
        // kind.
        QTest::newRow("demo with blank content") << int(SourceKind::demo) << QString() << QStringLiteral(" \n ")
                                                 << source_messages::noFileContent();
        // For a file the url acts as the base address, and an unusable one fails the load although
        // the content is a valid playlist.
        QTest::newRow("file with a bad base") << int(SourceKind::m3uFile) << QStringLiteral("ftp://x") << QStringLiteral("#EXTM3U")
                                              << fetch_messages::invalidAddress();
        QTest::newRow("address with credentials") << int(SourceKind::m3uUrl) << QStringLiteral("http://u:p@x.example/")
                                                  << QString() << fetch_messages::invalidAddress();
    }

    void loadFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, url);
        QFETCH(QString, content);
        QFETCH(QString, message);
        SourceConfig c = m3uSource();
        c.kind = SourceKind(kind);
        c.url = url;
        c.fileContent = content.isNull() ? std::nullopt : std::optional(content);
        try {
            test::await(m_service->load(c));
            // QFAIL returns from the test instead of throwing, so the catch below cannot swallow
            // it. The other failure tests rely on this too.
            QFAIL("loaded");
        } catch (const SourceException& e) {
            QCOMPARE(e.message(), message);
        }
    }

    // Pins the exact input of the key: a compact JSON array of id, url, user name, password and
    // guide part, hashed with SHA-256. Quotes and backslashes are escaped, so p\w enters as p\\w.
    // The config's epgUrl is not among the parts; an XMLTV address comes in through the last one.
    void guideKeyDigest()
    {
        SourceConfig c = xtreamSource();
        c.url = QStringLiteral("http://h/\"q\"");
        c.password = QStringLiteral("p\\w");
        const QByteArray json = "[\"x1\",\"http://h/\\\"q\\\"\",\"demo\",\"p\\\\w\",\"short:7\"]";
        QCOMPARE(SourceService::guideKey(c, QStringLiteral("short:7")),
                 QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex()));
        // A hex digest has no letter beyond f, so the user name cannot be read from a key.
        QVERIFY(!SourceService::guideKey(c, QStringLiteral("short:7")).contains(QStringLiteral("demo")));
    }

    // One download serves every channel of the guide for 15 minutes.
    void xmltvCacheLifetime()
    {
        const SourceConfig source = m3uSource();
        QCOMPARE(titles(guide(source, channel(source.id, QStringLiteral("a.tr")))), QStringList({"A1", "A2"}));
        QCOMPARE(titles(guide(source, channel(source.id, QStringLiteral("b.tr")))), QStringList({"B1"}));
        // The second channel came from the same download, so the channel cannot be part of the
        // XMLTV key.
        QCOMPARE(m_guideHits, 1);
        QCOMPARE(m_service->epgUpdatedAt(source.id).value_or(0), kStart);

        // 15 minutes are 900,000 ms. At an age of 899,999 the guide is still served; at exactly
        // 900,000 it has expired and is downloaded again.
        m_now = kStart + 899'999;
        guide(source, channel(source.id, QStringLiteral("a.tr")));
        QCOMPARE(m_guideHits, 1);
        m_now = kStart + 900'000;
        guide(source, channel(source.id, QStringLiteral("a.tr")));
        QCOMPARE(m_guideHits, 2);
        QCOMPARE(m_service->epgUpdatedAt(source.id).value_or(0), kStart + 900'000);

        // The clock moved back: an entry from the "future" is not trusted.
        m_now = kStart;
        // The entry was stored at kStart + 900,000, so its age is now negative. A check for "age
        // below the limit" alone would keep serving it.
        guide(source, channel(source.id, QStringLiteral("a.tr")));
        QCOMPARE(m_guideHits, 3);
    }

    void noGuideWithoutChannelOrAddress()
    {
        SourceConfig source = m3uSource();
        MediaItem noEpg = *channel(source.id, QStringLiteral("a.tr"));
        noEpg.epgId.reset();
        // A channel without an epgId cannot match a programme, so the answer is empty rather than
        // an error.
        QVERIFY(guide(source, makeItem(noEpg)).isEmpty());
        // White space counts as no address. The request count below covers this case and the one
        // above.
        source.epgUrl = QStringLiteral("  ");
        QVERIFY(guide(source, channel(source.id, QStringLiteral("a.tr"))).isEmpty());
        QCOMPARE(m_provider->requests().size(), 0);
        // A given address wins over the source's own.
        QCOMPARE(guide(source, channel(source.id, QStringLiteral("b.tr")), m_provider->url(QStringLiteral("/guide2.xml"))).size(), 1);
        QCOMPARE(m_provider->requests().last().path, QStringLiteral("/guide2.xml"));
    }

    void ninthGuideEvictsFirst()
    {
        const SourceConfig source = m3uSource();
        QStringList keys;
        for (int i = 1; i <= 9; ++i) {
            // The query makes nine addresses, and so nine keys, out of one route.
            const QString address = m_provider->url(QStringLiteral("/guide?n=%1").arg(i));
            guide(source, channel(source.id, QStringLiteral("a.tr")), address);
            // Rebuilds the key the service uses for an XMLTV guide: the address behind "xml:".
            keys << SourceService::guideKey(source, QStringLiteral("xml:") + address);
        }
        QCOMPARE(m_guideHits, 9);
        // Eight remain, in the order they were stored, and the first is gone. The clock has not
        // moved, so this is eviction, not expiry.
        QCOMPARE(m_service->guideCacheKeys(), keys.mid(1));
        guide(source, channel(source.id, QStringLiteral("a.tr")), m_provider->url(QStringLiteral("/guide?n=2")));
        QCOMPARE(m_guideHits, 9);
        // n=1 was evicted and needs a tenth download, while n=2 just above was still served from
        // the cache.
        guide(source, channel(source.id, QStringLiteral("a.tr")), m_provider->url(QStringLiteral("/guide?n=1")));
        QCOMPARE(m_guideHits, 10);
    }

    // Storing a guide again whose key is cached (it had expired) replaces it in place: a full
    // cache loses none of its other fresh guides. Clearing forgets the download time too.
    void storedAgainReplacesInPlace()
    {
        const SourceConfig source = m3uSource();
        QStringList keys;
        for (int i = 1; i <= SourceService::kGuideCacheSize; ++i) {
            // Only n=5 is stored at the earlier time. At kStart + 900,000 it is 900,000 ms old and
            // expired, while the others are 400,000 ms old and fresh.
            m_now = i == 5 ? kStart : kStart + 500'000;
            const QString address = m_provider->url(QStringLiteral("/guide?n=%1").arg(i));
            guide(source, channel(source.id, QStringLiteral("a.tr")), address);
            keys << SourceService::guideKey(source, QStringLiteral("xml:") + address);
        }
        m_now = kStart + 900'000; // only n=5 has expired
        guide(source, channel(source.id, QStringLiteral("a.tr")), m_provider->url(QStringLiteral("/guide?n=5")));
        QCOMPARE(m_guideHits, SourceService::kGuideCacheSize + 1);
        // Equal lists mean that n=5 also kept its fifth place instead of moving to the end.
        QCOMPARE(m_service->guideCacheKeys(), keys);
        // n=1 is the oldest in order and would have been lost had the new n=5 counted as a ninth
        // guide.
        guide(source, channel(source.id, QStringLiteral("a.tr")), m_provider->url(QStringLiteral("/guide?n=1")));
        QCOMPARE(m_guideHits, SourceService::kGuideCacheSize + 1);

        // The time kept for a source is that of its latest download, here the renewed n=5.
        QCOMPARE(m_service->epgUpdatedAt(source.id).value_or(0), kStart + 900'000);
        m_service->clearEpgCache(source.id);
        QVERIFY(m_service->guideCacheKeys().isEmpty());
        QVERIFY(!m_service->epgUpdatedAt(source.id));
    }

    // Removing the source while its guide downloads: the caller gets the guide, the cache does not.
    void clearedWhileDownloading()
    {
        const SourceConfig source = m3uSource();
        m_guideDelayMs = 200;
        // Fires while guide() is still waiting in its event loop: the clear comes after 50 ms, the
        // answer after 200 ms, so the download is under way when its source is cleared.
        QTimer::singleShot(50, this, [&] { m_service->clearEpgCache(source.id); });
        QCOMPARE(titles(guide(source, channel(source.id, QStringLiteral("a.tr")))), QStringList({"A1", "A2"}));
        QVERIFY(m_service->guideCacheKeys().isEmpty());
        QVERIFY(!m_service->epgUpdatedAt(source.id));
        m_guideDelayMs = 0;
        // Clearing affects the running download, not the source for good: the next read downloads
        // again and is stored.
        guide(source, channel(source.id, QStringLiteral("a.tr")));
        QCOMPARE(m_guideHits, 2);
        QCOMPARE(m_service->guideCacheKeys().size(), 1);
    }

    // A guide larger than 20 MiB once inflated, with more than 100,000 programmes: refused as
    // described at the default limit; read whole (streaming, no programme limit) under a raised one.
    void largeGuideUnderARaisedLimit()
    {
        // a.tr gets its first programme at the start of the document and its second at the very
        // end, so finding A2 proves that the reader got through everything between.
        QByteArray doc = "<tv>" + testdocs::programme("a.tr", "20250615120000 +0000", "20250615130000 +0000", "A1") +
                         testdocs::programme("b.tr", "20250615120000 +0000", "20250615130000 +0000", "B1");
        const QDateTime base(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
        // Grows past 21 MiB so that the same document breaks both the default limit and the 21 MiB
        // one set at the end.
        for (int i = 0; doc.size() <= 21 * 1024 * 1024; ++i) {
            const QByteArray start = base.addSecs(i * 60LL).toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1();
            const QByteArray stop = base.addSecs(i * 60LL + 60).toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1();
            doc += testdocs::programme("filler", start.constData(), stop.constData(), "A programme that fills the guide");
        }
        doc += testdocs::programme("a.tr", "20250615130000 +0000", "20250615140000 +0000", "A2") + "</tv>";
        // The limit is measured on the inflated guide, so the test sends it compressed.
        const QByteArray compressed = testdocs::gzip(doc);
        m_provider->addRoute("GET", QStringLiteral("/large.xml.gz"), [compressed](const HttpRequest&, HttpResponse* response) {
            response->send(200, compressed, "application/gzip");
        });
        SourceConfig source = m3uSource();
        source.epgUrl = m_provider->url(QStringLiteral("/large.xml.gz"));
        try {
            guide(source, channel(source.id, QStringLiteral("a.tr")));
            QFAIL("read");
        } catch (const SourceException& e) {
            QCOMPARE(e.message(), QStringLiteral("The guide exceeds the 20 MiB limit."));
        }
        // The refused read left nothing behind, so the same channel can be asked again at once
        // under the new limit.
        m_service->setGuideLimit(50 * 1024 * 1024);
        QCOMPARE(titles(guide(source, channel(source.id, QStringLiteral("a.tr")))), QStringList({"A1", "A2"}));
        QCOMPARE(titles(guide(source, channel(source.id, QStringLiteral("b.tr")))), QStringList({"B1"})); // from the cache
        // A channel the guide does not know gives an empty list, not a failure.
        QVERIFY(guide(source, channel(source.id, QStringLiteral("nowhere"))).isEmpty());
        QVERIFY(guide(source, channel(source.id, QStringLiteral("filler"))).size() > 100'000);
        m_service->setGuideLimit(21 * 1024 * 1024);
        // The guide read under the 50 MiB limit is still fresh in the cache; clearing it forces
        // the download that has to meet the lower limit.
        m_service->clearEpgCache(source.id);
        try {
            guide(source, channel(source.id, QStringLiteral("a.tr")));
            QFAIL("read");
        } catch (const SourceException& e) {
            // The number in the message follows the limit in force.
            QCOMPARE(e.message(), QStringLiteral("The guide exceeds the 21 MiB limit."));
        }
    }

    void refreshAlwaysDownloads()
    {
        const SourceConfig source = m3uSource();
        guide(source, channel(source.id, QStringLiteral("a.tr")));
        // Same guide address but another id. The id is part of the key, so this is a second
        // download and a second entry.
        SourceConfig other = m3uSource(QStringLiteral("m2"));
        guide(other, channel(other.id, QStringLiteral("a.tr")));
        // The clock stands still and the guide is fresh, yet the refresh makes the third request.
        test::await(m_service->refreshEpg(source, nullptr));
        QCOMPARE(m_guideHits, 3);
        QCOMPARE(m_service->guideCacheKeys().size(), 2); // the other source's guide stays
        // Served from the refreshed entry, so a refresh stores its result as an ordinary read
        // does.
        guide(source, channel(source.id, QStringLiteral("b.tr")));
        QCOMPARE(m_guideHits, 3);

        // Without its own address the catalog's is used; without either it fails.
        SourceConfig bare = m3uSource(QStringLiteral("m3"));
        bare.epgUrl.reset();
        Catalog catalog;
        // Its path also starts with "/guide", so the refresh shows up as hit number four.
        catalog.epgUrl = m_provider->url(QStringLiteral("/guide3.xml"));
        test::await(m_service->refreshEpg(bare, makeCatalog(catalog)));
        QCOMPARE(m_guideHits, 4);
        try {
            // No address of its own and no catalog to take one from.
            test::await(m_service->refreshEpg(bare, nullptr));
            QFAIL("refreshed");
        } catch (const SourceException& e) {
            QCOMPARE(e.message(), source_messages::noGuideAddress());
        }
    }

    void xtreamShortGuide()
    {
        const SourceConfig source = xtreamSource(); // has its own epgUrl, still uses the short guide
        const CatalogPtr catalog = test::await(m_service->load(source));
        const MediaItemPtr first = catalog->items.first();
        QCOMPARE(guide(source, first).size(), 4);
        // A second read of the same channel; the single request counted below shows that short
        // guides are cached too.
        guide(source, first);
        // Counts on the provider's side by the action parameter, because short guides do not pass
        // through the "/guide" route and leave m_guideHits alone.
        auto shortGuideRequests = [&] {
            int n = 0;
            for (const HttpRequest& r : m_provider->requests())
                n += r.queryValue(u"action") == QStringLiteral("get_short_epg");
            return n;
        };
        QCOMPARE(shortGuideRequests(), 1);
        QCOMPARE(m_guideHits, 0);

        test::await(m_service->refreshEpg(source, catalog));
        // One more request although the catalog has nine items: the refresh asks for a single
        // channel, and the stream id below shows that it is the first.
        QCOMPARE(shortGuideRequests(), 2);
        QCOMPARE(m_provider->requests().last().queryValue(u"stream_id"), first->providerId);
        try {
            // A catalog without items is enough to leave the refresh with no channel to ask for.
            Catalog moviesOnly;
            test::await(m_service->refreshEpg(source, makeCatalog(moviesOnly)));
            QFAIL("refreshed");
        } catch (const SourceException& e) {
            QCOMPARE(e.message(), source_messages::noLiveChannel());
        }
    }

    // Failures leave the cache as it was.
    void guideFailure()
    {
        const SourceConfig source = m3uSource();
        try {
            guide(source, channel(source.id, QStringLiteral("a.tr")), m_provider->url(QStringLiteral("/status/500")));
            QFAIL("no failure");
        } catch (const SourceException& e) {
            // The provider's status 500 arrives as the http code.
            QCOMPARE(e.code(), SourceErrorCode::http);
        }
        // A failure stored as an empty guide would hide the programmes for 15 minutes, so neither
        // an entry nor a download time may remain.
        QVERIFY(m_service->guideCacheKeys().isEmpty());
        QVERIFY(!m_service->epgUpdatedAt(source.id));
    }

    // A guide above the direct-parse size goes through the worker and gives the same programmes.
    void largeGuideOnWorker()
    {
        QByteArray big = "<?xml version=\"1.0\"?><tv>";
        // One programme takes 158 bytes, so about 7,600 are needed, well over the 1,000 asked for
        // below. They are identical and still must not be merged.
        while (big.size() < 1'200'000)
            big += "<programme channel=\"a.tr\" start=\"20250615120000 +0000\" stop=\"20250615130000 +0000\">"
                   "<title>Same</title><desc>padding padding padding padding</desc></programme>";
        big += "</tv>";
        m_provider->addRoute("GET", QStringLiteral("/big.xml"), [big](const HttpRequest&, HttpResponse* response) {
            response->send(200, big, "text/xml");
        });
        const SourceConfig source = m3uSource();
        const auto programs = guide(source, channel(source.id, QStringLiteral("a.tr")), m_provider->url(QStringLiteral("/big.xml")));
        QVERIFY(programs.size() > 1000);
        QCOMPARE(programs.first().title, QStringLiteral("Same"));
    }

    // A guide cut by the programme limit says so, also when served again from the cache.
    void cutGuideIsTold()
    {
        QByteArray doc = "<tv>";
        const QByteArray one = "<programme channel=\"b.tr\" start=\"20250615120000\" stop=\"20250615130000\"><title>B</title></programme>";
        // Room for the repeated programmes and the tail in one allocation, rather than regrowing
        // the buffer on the way.
        doc.reserve(one.size() * (EpgParser::kMaxPrograms + 1) + 200);
        // b.tr alone uses up the limit, so the single a.tr programme is the first one past it. The
        // limit counts the programmes of the whole guide, not those of a channel.
        for (qsizetype i = 0; i < EpgParser::kMaxPrograms; ++i)
            doc += one;
        doc += "<programme channel=\"a.tr\" start=\"20250615120000\" stop=\"20250615130000\"><title>A</title></programme></tv>";
        // A counter of its own, since "/cut.xml" lies outside the counted route. The shared
        // pointer lets the handler and the test see the same number.
        auto hits = std::make_shared<int>(0);
        m_provider->addRoute("GET", QStringLiteral("/cut.xml"), [doc, hits](const HttpRequest&, HttpResponse* response) {
            ++*hits;
            response->send(200, doc, "text/xml");
        });
        const SourceConfig source = m3uSource();
        const QString address = m_provider->url(QStringLiteral("/cut.xml"));
        // The first round downloads, the second reads the cache, so the cut mark has to be stored
        // with the guide.
        for (int read = 0; read < 2; ++read) {
            const EpgGuide a = test::await(m_service->guide(source, channel(source.id, QStringLiteral("a.tr")), address));
            QVERIFY(a.programs.isEmpty()); // its only programme came after the limit
            QCOMPARE(a.cutAt, EpgParser::kMaxPrograms);
        }
        const EpgGuide b = test::await(m_service->guide(source, channel(source.id, QStringLiteral("b.tr")), address));
        QCOMPARE(b.programs.size(), EpgParser::kMaxPrograms);
        // The mark belongs to the guide: b.tr carries it as well, although none of its own
        // programmes was lost.
        QCOMPARE(b.cutAt, EpgParser::kMaxPrograms);
        QCOMPARE(*hits, 1); // the later reads came from the cache
    }

    // Playlists above the direct-parse size go through the worker: the final address still
    // resolves relative entries, file content parses the same, and failures arrive as failures.
    void largePlaylistsOnWorker()
    {
        QByteArray big = "#EXTM3U\n";
        // Entries grow from 53 to 61 bytes with the digits of the number, which gives 20,037 of
        // them. That is barely over the 20,000 expected below, so a longer entry or a smaller
        // total would break the check.
        for (int i = 0; big.size() < 1'200'000; ++i)
            big += "#EXTINF:-1 group-title=\"News\",Channel " + QByteArray::number(i) + "\nstreams/" + QByteArray::number(i) + ".ts\n";
        m_provider->addRoute("GET", QStringLiteral("/big.m3u"), [big](const HttpRequest&, HttpResponse* response) {
            response->send(200, big);
        });
        // Large enough for the worker as well, so the refusal starts there and has to reach the
        // caller as a SourceException.
        m_provider->addRoute("GET", QStringLiteral("/big.html"), [](const HttpRequest&, HttpResponse* response) {
            response->send(200, "<html>" + QByteArray(1'200'000, ' ') + "</html>");
        });
        SourceConfig byUrl = m3uSource();
        byUrl.kind = SourceKind::m3uUrl;
        byUrl.url = m_provider->url(QStringLiteral("/big.m3u"));
        const CatalogPtr fetched = test::await(m_service->load(byUrl));
        QVERIFY(fetched->items.size() > 20'000);
        QCOMPARE(fetched->items.first()->streamUrl.value_or(QString()), m_provider->url(QStringLiteral("/streams/0.ts")));
        QCOMPARE(fetched->items.first()->category, QStringLiteral("News"));

        SourceConfig file = m3uSource();
        // A playlist from a file has no address of its own here, so the relative entries are made
        // absolute first.
        file.fileContent = QString::fromUtf8(big).replace(QStringLiteral("streams/"), QStringLiteral("http://s.com/"));
        const CatalogPtr parsed = test::await(m_service->load(file));
        QCOMPARE(parsed->items.size(), fetched->items.size());
        // Equal count and equal last name show that both routes read to the end in the same order.
        QCOMPARE(parsed->items.last()->name, fetched->items.last()->name);

        byUrl.url = m_provider->url(QStringLiteral("/big.html"));
        try {
            test::await(m_service->load(byUrl));
            QFAIL("no failure");
        } catch (const SourceException& e) {
            QCOMPARE(e.message(), QStringLiteral("This response is not an M3U playlist."));
        }
    }

    // The item looks like a series with a provider id, so it is the kind of the source that makes
    // the service answer with an empty list and send no request.
    void episodesOnlyForXtream()
    {
        const SourceConfig source = m3uSource();
        MediaItem series = *channel(source.id, QStringLiteral("s"));
        series.kind = MediaKind::series;
        series.providerId = QStringLiteral("1");
        QVERIFY(test::await(m_service->episodes(source, makeItem(series))).isEmpty());
        QCOMPARE(m_provider->requests().size(), 0);
    }
};

// A core application is enough: sockets and timers need its event loop, but nothing here opens a
// window.
QTEST_GUILESS_MAIN(TestSourceService)
#include "tst_source_service.moc"
