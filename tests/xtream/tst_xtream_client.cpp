// XtreamClient against the fake provider's player API on loopback.

#include "network/xtream_client.h"
#include "network/xtream_json.h"

#include "fake_provider.h"
#include "routes_xtream.h"
#include "task_wait.h"

#include <QNetworkAccessManager>
#include <QTimer>
#include <QtTest/QTest>

#include <qcoro/qcorotask.h>

using namespace lumora;
using namespace lumora::fake;

namespace {

// Fixed clock for the client, in milliseconds, so that expiry results don't depend on the day the
// tests run. It equals 1750000000 s exactly, which the "expires this second" row of account_data()
// relies on.
const Millis kNow = 1'750'000'000'000; // 2025-06-15

// The directory macro is a string literal, so the compiler joins it with "/xtream/"; only the file
// name is added at run time. The existence of the file isn't checked here.
QString corpus(const QString& name)
{
    return QStringLiteral(LUMORA_CORPUS_DIR "/xtream/") + name;
}

// Result of one load as a value instead of an exception. load() fills exactly one of the two
// members, so a test checks one before it dereferences it.
struct Outcome
{
    std::optional<Catalog> catalog;
    std::optional<SourceException> error;
};

} // namespace

// Runs the real client over HTTP against a provider on loopback. A typical test sets up an
// XtreamFakeConfig, passes it to install(), runs load() or awaits episodes() or guide(), then
// checks the returned items and the provider's request log. Some tests call static functions such
// as base(), guideTime() and readSection() directly and need no request. Slots ending in _data
// supply rows for the slot of the same name. init() and cleanup() replace the provider and the
// network manager around each run, so nothing logged or configured carries over.
class TestXtreamClient : public QObject
{
    Q_OBJECT

private:
    // Both pointers are valid only between init() and cleanup(). The helpers below dereference
    // them, so none of them can be used while a static object or a member is being initialised.
    FakeProvider* m_provider = nullptr;
    QNetworkAccessManager* m_nam = nullptr;
    // The clock that client() hands out reads this member at each call, through the captured this,
    // so a change would also reach a client that already exists. init() sets it back.
    Millis m_now = kNow;

    // The id is the prefix of the item ids expected later, such as "1700000000000000:live:10000",
    // and the owner that episodes() and guide() compare items with. Changing it means changing
    // those expectations too. Tests that only build addresses overwrite the url afterwards.
    SourceConfig source(const QString& user = QStringLiteral("demo"), const QString& password = QStringLiteral("demo"))
    {
        SourceConfig c;
        c.id = QStringLiteral("1700000000000000");
        c.name = QStringLiteral("Fake");
        c.kind = SourceKind::xtream;
        c.url = m_provider->baseUrl();
        c.username = user;
        c.password = password;
        return c;
    }

    // The client gets a reference to the manager and a callback into this object, so it must not
    // outlive the current test function.
    XtreamClient client() { return XtreamClient(*m_nam, [this] { return m_now; }); }

    // Waits for the load to finish, so the local client is alive for the whole of it. Only
    // SourceException is turned into an Outcome; another exception type leaves the method and ends
    // the test as unexpected.
    Outcome load(const SourceConfig& config)
    {
        XtreamClient c = client();
        try {
            return {test::await(c.load(config)), std::nullopt};
        } catch (const SourceException& e) {
            return {std::nullopt, e};
        }
    }

    // Returns the configuration that the provider answers from. A test can keep it and change the
    // answers between two loads, as emptyAccount() does. It has to be called before the first
    // request of a test.
    std::shared_ptr<XtreamFakeConfig> install(XtreamFakeConfig config = {})
    {
        return installXtream(*m_provider, std::move(config));
    }

    // Builds an item by hand for tests of episodes() and guide() that need no catalog. It belongs
    // to source(), otherwise those calls would turn it down. With no epgId given, the guide is
    // expected to name the channel by its provider id.
    MediaItemPtr item(MediaKind kind, const QString& providerId, std::optional<QString> epgId = std::nullopt)
    {
        MediaItem it;
        it.id = QStringLiteral("s:x:") + providerId;
        it.sourceId = source().id;
        it.kind = kind;
        it.providerId = providerId;
        it.epgId = epgId;
        return makeItem(it);
    }

    // The provider's log as actions ("-" for the account request).
    QStringList requestedActions() const
    {
        QStringList actions;
        for (const HttpRequest& r : m_provider->requests())
            actions << r.queryValue(u"action").value_or(QStringLiteral("-"));
        return actions;
    }

    static XtreamFakeAnswer fileAnswer(const QString& path) { return XtreamFakeAnswer::fromFile(path); }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row. The new
    // provider starts with an empty request log, which the tests comparing request counts depend
    // on. A failed listen() keeps the test itself from running.
    void init()
    {
        m_now = kNow;
        m_provider = new FakeProvider(this);
        QVERIFY(m_provider->listen());
        m_nam = new QNetworkAccessManager(this);
    }

    // The manager goes first, while the server its connections lead to still exists. Both objects
    // are children of this one; deleting them by hand removes them from the parent, so they aren't
    // deleted a second time at the end.
    void cleanup()
    {
        delete m_nam;
        delete m_provider;
    }

    void base_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("api script") << "http://h.example:8080/player_api.php" << "http://h.example:8080/";
        QTest::newRow("api script slash") << "http://h.example/panel/player_api.php/" << "http://h.example/panel/";
        QTest::newRow("m3u export") << "http://h.example/get.php?username=a&password=b&type=m3u_plus"
                                    << "http://h.example/";
        QTest::newRow("xmltv script, any case") << "https://h.example/x/XMLTV.PHP" << "https://h.example/x/";
        QTest::newRow("directory") << "http://h.example/panel" << "http://h.example/panel/";
        QTest::newRow("bare host") << "http://h.example:25461" << "http://h.example:25461/";
        QTest::newRow("fragment dropped") << "http://h.example/p/#x" << "http://h.example/p/";
        // Script names match a whole segment only. "myget.php" ends in "get.php" but is a
        // different name, so it is treated as a directory and merely gets its slash.
        QTest::newRow("script inside a name") << "http://h.example/myget.php" << "http://h.example/myget.php/";
    }

    void base()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        SourceConfig c = source();
        c.url = url;
        QCOMPARE(uriText(XtreamClient::base(c)), expected);
    }

    // User information in the address is an error of its own, not something to strip in silence.
    // The QFAIL after the call is needed because a call that returns normally would otherwise let
    // the test pass.
    void baseRefusesCredentials()
    {
        SourceConfig c = source();
        c.url = QStringLiteral("http://user:pw@h.example/");
        try {
            XtreamClient::base(c);
            QFAIL("accepted an address with user information");
        } catch (const SourceException& e) {
            QCOMPARE(e.code(), SourceErrorCode::invalidAddress);
        }
    }

    // The same credentials are written in two ways, by path rules in stream addresses and by form
    // rules in the query of the API script. Mixing them up would change the password on arrival.
    void addressesEncodeCredentials()
    {
        // Each character is chosen for a difference between the two encodings: space, slash, plus,
        // percent and ampersand. The space in the directory "my panel" checks that the base path
        // is encoded too.
        SourceConfig c = source(QStringLiteral("us er/1"), QStringLiteral("a+b c%&"));
        c.url = QStringLiteral("http://h.example:8080/my panel/player_api.php");
        // In a path a space becomes %20, and the slash in the user name must become %2F or it
        // would start a new segment. Plus and ampersand have no special meaning there and stay:
        // "a+b c%&" becomes "a+b%20c%25&".
        QCOMPARE(XtreamClient::streamPrefix(c, u"live"),
                 QStringLiteral("http://h.example:8080/my%20panel/live/us%20er%2F1/a+b%20c%25&/"));
        // In a form query a plus sign stands for a space, so a real plus has to be %2B, and an
        // ampersand has to be %26 or it would end the password. "a+b c%&" becomes "a%2Bb+c%25%26".
        // The extra parameters follow the action in the order given.
        QCOMPARE(XtreamClient::requestUrl(c, QStringLiteral("get_short_epg"),
                                          {{QStringLiteral("stream_id"), QStringLiteral("7")},
                                           {QStringLiteral("limit"), QStringLiteral("30")}}),
                 QStringLiteral("http://h.example:8080/my%20panel/player_api.php?username=us+er%2F1&password=a%2Bb+c%25%26"
                                "&action=get_short_epg&stream_id=7&limit=30"));
    }

    // The provider reads back exactly the credentials typed, "+" and spaces included.
    void credentialsArriveIntact()
    {
        // The fake account holds the credentials unencoded. A login can therefore succeed only if
        // encoding by the client and decoding by the provider cancel out.
        XtreamFakeConfig config;
        config.accounts = {XtreamFakeAccount{QStringLiteral("us er"), QStringLiteral("a+b c/&=?")}};
        install(config);
        const Outcome out = load(source(QStringLiteral("us er"), QStringLiteral("a+b c/&=?")));
        // On failure the message shows the error of the load, which tells a refused login apart
        // from a broken answer.
        QVERIFY2(out.catalog, out.error ? qPrintable(out.error->message()) : "");
        const HttpRequest& first = m_provider->requests().first();
        QVERIFY(first.target.startsWith("/player_api.php?username="));
        QCOMPARE(first.queryItems().at(1).first, QStringLiteral("password"));
        // The account request is the one without an action parameter. The fake configuration and
        // requestedActions() both tell it apart by that.
        QVERIFY(!first.rawQuery.contains("action"));
        // The login only proves the query form. The stream address is built separately by path
        // rules, where the slash becomes %2F and the question mark %3F, while "&" and "=" stay.
        const QString live = out.catalog->items.first()->streamUrl.value();
        QVERIFY2(live.contains(QStringLiteral("/live/us%20er/a+b%20c%2F&=%3F/")), qPrintable(live));
    }

    // The first three columns are raw JSON pasted into the account answer, so the inner quotes
    // matter: 1 is a number and "1" in quotes a text. An empty error means the login is accepted;
    // expires is then the expected ISO time, or empty for none.
    void account_data()
    {
        QTest::addColumn<QByteArray>("auth");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("expDate");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("expires");
        const QString ok;
        QTest::newRow("auth true") << QByteArray("true") << QByteArray("\"Active\"") << QByteArray("null") << ok << QString();
        // Null, the text "null", 0 and "0" all count as an account without an expiry date. Reading
        // 0 as a time would put the expiry in 1970 and lock the account out. The status is
        // compared without regard to case.
        QTest::newRow("auth 1") << QByteArray("1") << QByteArray("\"active\"") << QByteArray("\"null\"") << ok << QString();
        QTest::newRow("auth \"1\"") << QByteArray("\"1\"") << QByteArray("\"ACTIVE\"") << QByteArray("0") << ok << QString();
        QTest::newRow("auth 1.0") << QByteArray("1.0") << QByteArray("\"Active\"") << QByteArray("\"0\"") << ok << QString();
        // The provider counts in seconds and the catalog holds ISO text with milliseconds:
        // 1896048000 becomes 2030-01-31T00:00:00.000Z. The next row expects the same from a bare
        // number.
        QTest::newRow("expires later") << QByteArray("1") << QByteArray("\"Active\"") << QByteArray("\"1896048000\"") << ok
                                       << QStringLiteral("2030-01-31T00:00:00.000Z");
        QTest::newRow("expiry as number") << QByteArray("1") << QByteArray("\"Active\"") << QByteArray("1896048000") << ok
                                          << QStringLiteral("2030-01-31T00:00:00.000Z");
        QTest::newRow("auth 0") << QByteArray("0") << QByteArray("\"Active\"") << QByteArray("null")
                                << xtream_messages::authFailed() << QString();
        QTest::newRow("auth \"0\"") << QByteArray("\"0\"") << QByteArray("\"Active\"") << QByteArray("null")
                                    << xtream_messages::authFailed() << QString();
        QTest::newRow("auth false") << QByteArray("false") << QByteArray("\"Active\"") << QByteArray("null")
                                    << xtream_messages::authFailed() << QString();
        QTest::newRow("disabled") << QByteArray("1") << QByteArray("\"Disabled\"") << QByteArray("null")
                                  << xtream_messages::notActive() << QString();
        // A missing status isn't taken as active, even when auth is 1.
        QTest::newRow("no status") << QByteArray("1") << QByteArray("null") << QByteArray("null")
                                   << xtream_messages::notActive() << QString();
        QTest::newRow("expired") << QByteArray("1") << QByteArray("\"Active\"") << QByteArray("\"1700000000\"")
                                 << xtream_messages::expired() << QString();
        // The limit itself is already too late: 1750000000 s times 1000 equals kNow, and the
        // account counts as expired. It would have to end after the current time to be accepted.
        QTest::newRow("expires this second") << QByteArray("1") << QByteArray("\"Active\"") << QByteArray("1750000000")
                                             << xtream_messages::expired() << QString();
    }

    // Sends the row's fragments through a complete load, so the checks cover the fake's answer,
    // the reading of it and the message shown.
    void account()
    {
        QFETCH(QByteArray, auth);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, expDate);
        QFETCH(QString, error);
        QFETCH(QString, expires);
        XtreamFakeConfig config;
        config.accounts = {XtreamFakeAccount{QStringLiteral("demo"), QStringLiteral("demo"), auth, status, expDate}};
        install(config);
        const Outcome out = load(source());
        if (!error.isEmpty()) {
            QVERIFY(out.error);
            QCOMPARE(out.error->message(), error);
            // Refusals of an account carry a message but no error code; codes belong to failures
            // such as HTTP errors or an invalid address.
            QVERIFY(!out.error->code());
            // No catalog exists on this path, so the checks below would dereference an empty
            // optional.
            return;
        }
        QVERIFY2(out.catalog, out.error ? qPrintable(out.error->message()) : "");
        QCOMPARE(out.catalog->accountExpires.value_or(QString()), expires);
        // The rows spell the status in different ways, so only its presence is checked.
        // fullCatalog() compares the exact text.
        QVERIFY(!out.catalog->accountStatus.value_or(QString()).isEmpty());
    }

    // The default configuration accepts demo/demo, so only the password is wrong here. The message
    // has to be the same as for an account answered with auth 0.
    void wrongPassword()
    {
        install();
        const Outcome out = load(source(QStringLiteral("demo"), QStringLiteral("nope")));
        QVERIFY(out.error);
        QCOMPARE(out.error->message(), xtream_messages::authFailed());
        QCOMPARE(m_provider->requests().size(), 1); // nothing is listed after a refused login
    }

    // An empty message means the text isn't checked, and code -1 stands for an error without a
    // code. Text that isn't JSON gives one message, and valid JSON of the wrong shape gives
    // another: "[]" parses, yet it can't hold an account.
    void badAccountAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code");
        QTest::newRow("html") << 200 << QByteArray("<html><body>Welcome</body></html>") << xtream::invalidJsonMessage() << -1;
        QTest::newRow("truncated") << 200 << QByteArray("{\"user_info\": ") << xtream::invalidJsonMessage() << -1;
        QTest::newRow("array") << 200 << QByteArray("[]") << xtream_messages::invalidAccount() << -1;
        QTest::newRow("user_info a list") << 200 << QByteArray("{\"user_info\":[]}") << xtream_messages::invalidAccount() << -1;
        QTest::newRow("empty body") << 200 << QByteArray() << xtream::invalidJsonMessage() << -1;
        // The HTTP status is judged before the body. "{}" is valid JSON, but with status 884,
        // which lies outside the usual range, the result is still an HTTP error.
        QTest::newRow("status 884") << 884 << QByteArray("{}") << QString() << int(SourceErrorCode::http);
        QTest::newRow("status 500") << 500 << QByteArray("oops") << QString() << int(SourceErrorCode::http);
    }

    void badAccountAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(int, code);
        XtreamFakeConfig config;
        // Canned answers are keyed by action. The account request has none, so a
        // default-constructed key replaces its answer.
        config.answers.insert(QString(), XtreamFakeAnswer{status, body});
        install(config);
        const Outcome out = load(source());
        QVERIFY(out.error);
        if (!message.isEmpty())
            QCOMPARE(out.error->message(), message);
        // The code is optional, so both sides are brought to an int, with -1 for none, to fit one
        // data column.
        QCOMPARE(out.error->code() ? int(*out.error->code()) : -1, code);
        // An HTTP error also has to report the status that was sent, such as 884, and not a
        // general one.
        if (code == int(SourceErrorCode::http))
            QCOMPARE(out.error->statusCode().value_or(0), status);
    }

    // Answers stored as files, checked for the same messages as the handwritten ones. The row for
    // an expired status expects notActive(); expired() is the message when the status is active
    // and only the date has passed, as in account_data().
    void corpusAccounts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("auth 0, exp null") << "ovela_fixture_user_info_invalid_auth0_exp_null.json" << xtream_messages::authFailed();
        QTest::newRow("expired status") << "ovela_fixture_user_info_expired_no_server_info.json" << xtream_messages::notActive();
        QTest::newRow("truncated") << "ovela_fixture_malformed_truncated.json" << xtream::invalidJsonMessage();
    }

    void corpusAccounts()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        XtreamFakeConfig config;
        config.answers.insert(QString(), fileAnswer(corpus(file)));
        install(config);
        const Outcome out = load(source());
        QVERIFY(out.error);
        QCOMPARE(out.error->message(), message);
    }

    // Follows one default load from the requests to the finished items. The list holds 4 channels,
    // 3 movies and 2 series in this order, so channels are at 0 to 3, movies at 4 to 6 and series
    // at 7 and 8; the indexes below and in other tests depend on it.
    void fullCatalog()
    {
        install();
        const Outcome out = load(source());
        QVERIFY2(out.catalog, out.error ? qPrintable(out.error->message()) : "");
        const Catalog& c = *out.catalog;
        QCOMPARE(c.items.size(), 4 + 3 + 2);
        QCOMPARE(c.accountStatus.value_or(QString()), QStringLiteral("Active"));
        QVERIFY(!c.accountExpires);
        QCOMPARE(c.serverTimezone, QStringLiteral("UTC"));
        QVERIFY(c.optionalFailures.empty());

        const MediaItem& live = *c.items.at(0);
        QCOMPARE(live.kind, MediaKind::live);
        // An item id consists of source id, section and provider id. The section keeps ids apart
        // when a channel and a movie share a number; movies use "vod" here, not the name of their
        // kind.
        QCOMPARE(live.id, QStringLiteral("1700000000000000:live:10000"));
        QCOMPARE(live.providerId.value_or(QString()), QStringLiteral("10000"));
        QCOMPARE(live.extension.value_or(QString()), QStringLiteral("ts"));
        QCOMPARE(live.streamUrl.value_or(QString()), m_provider->url(QStringLiteral("/live/demo/demo/10000.ts")));
        QVERIFY(live.category.startsWith(QStringLiteral("live ")));
        QVERIFY(live.addedAt);

        const MediaItem& movie = *c.items.at(4);
        QCOMPARE(movie.kind, MediaKind::movie);
        QCOMPARE(movie.id, QStringLiteral("1700000000000000:vod:500000"));
        QVERIFY(movie.streamUrl->startsWith(m_provider->url(QStringLiteral("/movie/demo/demo/500000."))));
        QVERIFY(movie.logoUrl->startsWith(QStringLiteral("https://img.example.org/t/p/w600/")));
        QVERIFY(movie.category.startsWith(QStringLiteral("vod ")));

        const MediaItem& series = *c.items.at(7);
        QCOMPARE(series.kind, MediaKind::series);
        QCOMPARE(series.id, QStringLiteral("1700000000000000:series:900000"));
        // A series can't be played itself. Its episodes are requested later through episodes(),
        // and they carry the stream addresses.
        QVERIFY(!series.streamUrl);
        QCOMPARE(series.logoUrl.value_or(QString()), QStringLiteral("https://img.example.org/c/0.jpg"));
        QVERIFY(series.extras->description);
        QVERIFY(series.extras->modifiedAt);

        // One request per step, in order: account, then categories and list per section.
        QStringList actions;
        for (const HttpRequest& r : m_provider->requests())
            actions << r.queryValue(u"action").value_or(QStringLiteral("-"));
        // Comparing the whole list catches missing, repeated and reordered requests alike: one for
        // the account plus two for each of three sections, seven in all.
        QCOMPARE(actions, QStringList({"-", "get_live_categories", "get_live_streams", "get_vod_categories",
                                       "get_vod_streams", "get_series_categories", "get_series"}));
    }

    // Numbers as strings, nulls, odd extensions and invalid ids: what real panels send.
    void elementShapes()
    {
        XtreamFakeConfig config;
        // The first category id is a number here and a text in the stream below; both have to meet
        // as "1". The second has no usable name and the third no id, so neither can give a stream
        // its category name.
        config.answers.insert(QStringLiteral("get_live_categories"),
                              {200, R"([{"category_id":1,"category_name":"News"},{"category_id":"2","category_name":null},{"category_name":"x"}])"});
        // Of these eight elements four become items: 11, 12, 16 and "a_b-C". The id with a space,
        // the empty name, the null name and the bare string are skipped without failing the list.
        config.answers.insert(QStringLiteral("get_live_streams"), {200, R"([
            {"stream_id":"11","name":"One","category_id":"1","container_extension":"M3U8","stream_icon":"\/logo.png","epg_channel_id":" null "},
            {"stream_id":12,"name":"Two","category_id":2,"stream_icon":"http:\/\/x\/a\u0007.png","cover":"https:\/\/c.example\/c.png","epg_channel_id":"two.tr"},
            {"stream_id":"1 3","name":"bad id"},
            {"stream_id":14,"name":""},
            {"stream_id":15,"name":null},
            "not an object",
            {"stream_id":16,"name":17,"category_id":null,"added":"2024-03-01 20:15","plot":"  "},
            {"stream_id":"a_b-C","name":"Dup","name":"Last name wins"}
        ])"});
        config.answers.insert(QStringLiteral("get_vod_streams"), {200, R"([{"stream_id":1,"name":"M","container_extension":"toolongext"}])"});
        config.answers.insert(QStringLiteral("get_series"), {200, "[]"});
        install(config);
        const Outcome out = load(source());
        QVERIFY2(out.catalog, out.error ? qPrintable(out.error->message()) : "");
        const auto& items = out.catalog->items;
        // Four channels and one movie; the series list is empty on purpose, so that the indexes
        // below stay easy to follow.
        QCOMPARE(items.size(), 5);
        QCOMPARE(items[0]->category, QStringLiteral("News"));
        QCOMPARE(items[0]->categoryId.value_or(QString()), QStringLiteral("1"));
        // The extension is sent as "M3U8" and is expected in lower case, since it becomes part of
        // the item.
        QCOMPARE(items[0]->extension.value_or(QString()), QStringLiteral("m3u8"));
        // An icon given as a path is completed with the address of the provider.
        QCOMPARE(items[0]->logoUrl.value_or(QString()), m_provider->url(QStringLiteral("/logo.png")));
        // The text " null " counts as no guide id once the spaces are trimmed. Kept as text, it
        // would be used as the id of a guide channel.
        QVERIFY(!items[0]->epgId);
        // Category 2 exists but its name is null, so the item falls back to the general name.
        QCOMPARE(items[1]->category, QStringLiteral("Other"));
        // The icon address contains a control character and is refused; the cover is then the next
        // choice.
        QCOMPARE(items[1]->logoUrl.value_or(QString()), QStringLiteral("https://c.example/c.png"));
        QCOMPARE(items[1]->epgId.value_or(QString()), QStringLiteral("two.tr"));
        QCOMPARE(items[2]->name, QStringLiteral("17"));
        // A null category gets a fixed id of its own, so that such items can still be grouped.
        // Item 1 shows the other case, where the id is known and only the name is missing.
        QCOMPARE(items[2]->categoryId.value_or(QString()), QStringLiteral("uncategorized"));
        QCOMPARE(items[2]->category, QStringLiteral("Other"));
        // A date without seconds or zone is accepted for this field and read as UTC. guideTime()
        // is stricter and refuses a time without seconds.
        QCOMPARE(items[2]->addedAt.value_or(0), parseIsoDateTime(u"2024-03-01T20:15:00Z").value());
        QVERIFY(!items[2]->extras->description);
        // JSON allows a repeated key, and the last one counts. The client has to hold to that in
        // each reader, as the rows for seasons and time zones also check.
        QCOMPARE(items[3]->name, QStringLiteral("Last name wins"));
        // An extension that is too long is dropped, and a movie then gets "mp4".
        QCOMPARE(items[4]->extension.value_or(QString()), QStringLiteral("mp4"));
    }

    // The fatal column holds the main rule: without channels there is no catalog, while a failure
    // of movies or series is stored beside what did load. An empty message isn't checked, and code
    // -1 means an error without a code.
    void sectionFailures_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fatal");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code");
        const QString any;
        QTest::newRow("vod 500") << "get_vod_streams" << 500 << QByteArray("x") << false << any << int(SourceErrorCode::http);
        QTest::newRow("series 884") << "get_series" << 884 << QByteArray("x") << false << any << int(SourceErrorCode::http);
        QTest::newRow("vod html") << "get_vod_streams" << 200 << QByteArray("<html>Maintenance</html>") << false
                                  << xtream::invalidJsonMessage() << -1;
        // This is valid JSON and looks like a refused login, but where a list is expected it is
        // only a wrong shape.
        QTest::newRow("series object") << "get_series" << 200 << QByteArray("{\"user_info\":{\"auth\":0}}") << false
                                       << xtream_messages::invalidCatalog() << -1;
        QTest::newRow("vod truncated") << "get_vod_streams" << 200 << QByteArray("[{\"stream_id\":1,\"na") << false
                                       << xtream::invalidJsonMessage() << -1;
        QTest::newRow("live 500") << "get_live_streams" << 500 << QByteArray("x") << true << any << int(SourceErrorCode::http);
        QTest::newRow("live object") << "get_live_streams" << 200 << QByteArray("{}") << true
                                     << xtream_messages::invalidCatalog() << -1;
    }

    void sectionFailures()
    {
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, fatal);
        QFETCH(QString, message);
        QFETCH(int, code);
        XtreamFakeConfig config;
        // The content type is text/html in each row, even where the body is JSON. The object rows
        // still expect the message for a wrong shape, so the type alone must not decide the
        // result.
        config.answers.insert(action, XtreamFakeAnswer{status, body, "text/html"});
        install(config);
        const Outcome out = load(source());
        // Brings both ways of reporting to one value. For an optional section there must be
        // exactly one stored failure; none or two leave this empty, and the next check fails.
        const std::optional<SourceException> failure =
            fatal ? out.error
                  : (out.catalog && out.catalog->optionalFailures.size() == 1
                         ? std::optional(out.catalog->optionalFailures.begin()->second)
                         : std::nullopt);
        QVERIFY(failure);
        if (!message.isEmpty())
            QCOMPARE(failure->message(), message);
        QCOMPARE(failure->code() ? int(*failure->code()) : -1, code);
        // A fatal failure leaves no catalog to look into.
        if (fatal)
            return;
        // Just two actions occur in the rows that get this far, get_vod_streams and get_series, so
        // everything but the first means series.
        const MediaKind failed = action == QLatin1String("get_vod_streams") ? MediaKind::movie : MediaKind::series;
        QVERIFY(out.catalog->optionalFailures.count(failed));
        for (const MediaItemPtr& item : out.catalog->items)
            QVERIFY(item->kind != failed);
        // The failed section has to be missing as a whole and the others complete: 4 channels plus
        // 2 series, or 4 channels plus 3 movies.
        QCOMPARE(out.catalog->items.size(), failed == MediaKind::movie ? 4 + 2 : 4 + 3);
    }

    // A section's items are built while the next section downloads: a later section failing, the
    // limit counted across sections in order, and failed sections not counting toward it.
    void sectionsOverlap_data()
    {
        QTest::addColumn<int>("live");
        QTest::addColumn<int>("vod");
        QTest::addColumn<int>("series");
        QTest::addColumn<int>("vodStatus");     // 0: the generated list
        QTest::addColumn<bool>("vodTruncated"); // the generated list cut short
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("movieFailure");
        QTest::addColumn<QString>("seriesFailure");
        const QString none;
        const QString tooMany = xtream_messages::tooManyItems();
        const QString http = fetch_messages::httpStatus(503);
        // The channels are long enough to be still under construction when the movie request
        // fails. 60,000 channels and 2 series must remain, with no item lost to the failure next
        // to them.
        QTest::newRow("movies fail while channels are built")
            << 60'000 << 10 << 2 << 503 << false << 60'002 << http << none;
        QTest::newRow("large movie list cut short, decoded on a worker")
            << 60'000 << 80'000 << 2 << 0 << true << 60'002 << xtream::invalidJsonMessage() << none;
        // 150,000 + 99,999 is 249,999, still allowed. Two series would make 250,001, so the whole
        // section is dropped; it isn't filled up with the one that would fit.
        QTest::newRow("series cross the limit after movies")
            << 150'000 << 99'999 << 2 << 0 << false << 249'999 << none << tooMany;
        // 200,000 channels and 50,000 series come to exactly 250,000, which is still allowed. Had
        // the 60,000 failed movies been counted, the series would be refused too.
        QTest::newRow("failed movies do not count toward the limit")
            << 200'000 << 60'000 << 50'000 << 503 << false << 250'000 << http << none;
    }

    void sectionsOverlap()
    {
        QFETCH(int, live);
        QFETCH(int, vod);
        QFETCH(int, series);
        QFETCH(int, vodStatus);
        QFETCH(bool, vodTruncated);
        QFETCH(int, items);
        QFETCH(QString, movieFailure);
        QFETCH(QString, seriesFailure);
        XtreamFakeConfig config;
        config.minimal = true;
        config.live = live;
        config.vod = vod;
        config.series = series;
        if (vodStatus)
            config.answers.insert(QStringLiteral("get_vod_streams"), {vodStatus, "x"});
        if (vodTruncated) {
            // Takes the body from the fake's own generator, so that up to the cut it looks like a
            // normal list.
            QByteArray body = xtreamListAnswer(QStringLiteral("vod"), vod, true);
            // Keeps the row meaningful. After a third is cut off, at least twice
            // kWorkerDecodeUnits is left, so the broken text still takes the path through a
            // worker. If the generator wrote shorter elements, this would fail instead of quietly
            // testing the other path.
            QVERIFY(body.size() >= 3 * XtreamClient::kWorkerDecodeUnits);
            body.chop(body.size() / 3);
            config.answers.insert(QStringLiteral("get_vod_streams"), {200, body});
        }
        install(config);
        const Outcome out = load(source());
        QVERIFY2(out.catalog, out.error ? qPrintable(out.error->message()) : "");
        const Catalog& catalog = *out.catalog;
        QCOMPARE(catalog.items.size(), items);

        // A section without a failure gives a null string, which compares equal to the empty
        // column of the row.
        auto failure = [&](MediaKind kind) {
            const auto it = catalog.optionalFailures.find(kind);
            return it == catalog.optionalFailures.end() ? QString() : it->second.message();
        };
        QCOMPARE(failure(MediaKind::movie), movieFailure);
        QCOMPARE(failure(MediaKind::series), seriesFailure);

        // Sections keep their order, each in the order of its list (long lists are built in two
        // halves on two threads); generated elements are numbered from 1 in each list.
        const int movies = movieFailure.isEmpty() ? vod : 0;
        const int shows = seriesFailure.isEmpty() ? series : 0;
        // Checks the row against itself: the expected total has to be the sum of the sections that
        // weren't dropped. A mistake in the table shows up here and not as a confusing item
        // further down.
        QCOMPARE(live + movies + shows, items);
        const std::pair<MediaKind, int> runs[] = {{MediaKind::live, live}, {MediaKind::movie, movies}, {MediaKind::series, shows}};
        // Runs on through all sections, while i starts at 1 again for each of them. This is what
        // ties a section's position in the catalog to the order inside its own list.
        qsizetype at = 0;
        for (const auto& [kind, count] : runs) {
            for (int i = 1; i <= count; ++i, ++at) {
                const MediaItem& item = *catalog.items.at(at);
                // A plain comparison for up to 250,000 items; the message with position and id is
                // only put together for the first item that is wrong. An item without a provider
                // id is unequal to any number and fails too.
                if (item.kind != kind || item.providerId != QString::number(i))
                    QFAIL(qPrintable(QStringLiteral("item %1: %2").arg(at).arg(item.id)));
            }
        }
    }

    // A failing channel list ends the load before anything else is asked, also when its answer is
    // large enough to be decoded on a worker.
    void liveFailureStopsRequests_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // Four times the threshold in one text value, so the answer is large without needing many
        // elements.
        const QByteArray filler(4 * XtreamClient::kWorkerDecodeUnits, 'a');
        // This body is complete, valid JSON. The worker reads it without an error, and only the
        // check for a list refuses it, so that check has to take place before the next request as
        // well.
        QTest::newRow("large object") << "{\"x\":\"" + filler + "\"}" << xtream_messages::invalidCatalog();
        QTest::newRow("large list cut short") << "[{\"stream_id\":1,\"name\":\"" + filler
                                               << xtream::invalidJsonMessage();
        QTest::newRow("small object") << QByteArray("{}") << xtream_messages::invalidCatalog();
    }

    void liveFailureStopsRequests()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        XtreamFakeConfig config;
        config.answers.insert(QStringLiteral("get_live_streams"), {200, body});
        install(config);
        const Outcome out = load(source());
        QVERIFY(out.error);
        QCOMPARE(out.error->message(), message);
        // The log has to end with the channel list. Had the client asked for the movie categories
        // while the large answer was still being decoded, a fourth entry would appear here.
        QCOMPARE(requestedActions(), QStringList({"-", "get_live_categories", "get_live_streams"}));
    }

    // Category lists only supply names, so none of their failures may cost an item or fail a
    // section. The three answers fail in different ways: by HTTP status, by text that isn't JSON,
    // and by JSON that isn't a list.
    void categoryFailuresOnlyLoseNames()
    {
        XtreamFakeConfig config;
        config.answers.insert(QStringLiteral("get_live_categories"), {500, "x"});
        config.answers.insert(QStringLiteral("get_vod_categories"), {200, "<html>"});
        config.answers.insert(QStringLiteral("get_series_categories"), {200, "{\"a\":1}"});
        install(config);
        const Outcome out = load(source());
        QVERIFY(out.catalog);
        QCOMPARE(out.catalog->items.size(), 9);
        for (const MediaItemPtr& item : out.catalog->items) {
            QCOMPARE(item->category, QStringLiteral("Other"));
            // The id comes from the stream itself and survives the loss of the names.
            // "uncategorized" is reserved for streams that have no category id.
            QVERIFY(item->categoryId != QStringLiteral("uncategorized"));
        }
    }

    // A login that works but lists nothing is an error with its own message, not an empty catalog.
    void emptyAccount()
    {
        XtreamFakeConfig config;
        config.live = config.vod = config.series = 0;
        // The configuration is kept, so the second load below meets changed answers on the same
        // provider.
        auto fake = install(config);
        Outcome out = load(source());
        QVERIFY(out.error);
        QCOMPARE(out.error->message(), xtream_messages::noItems());

        // With nothing loaded, the first section failure is the answer (movies before series).
        fake->answers.insert(QStringLiteral("get_series"), {500, "x"});
        // Set after the series answer, but its 503 is expected rather than the 500 of the series.
        // The order of the sections decides, not the order in which the failures were configured.
        fake->answers.insert(QStringLiteral("get_vod_streams"), {503, "x"});
        out = load(source());
        QVERIFY(out.error);
        QCOMPARE(out.error->statusCode().value_or(0), 503);
    }

    // Loads stored lists for channels and series. With the movies switched off, the 2 channels are
    // at 0 and 1 and the first of the 4 series is at index 2.
    void corpusLists()
    {
        XtreamFakeConfig config;
        config.answers.insert(QStringLiteral("get_live_streams"), fileAnswer(corpus("ovela_fixture_streams_live_num_string.json")));
        config.answers.insert(QStringLiteral("get_series"), fileAnswer(corpus("ovela_root_get_series_EXCERPT.json")));
        config.vod = 0;
        install(config);
        const Outcome out = load(source());
        QVERIFY2(out.catalog, out.error ? qPrintable(out.error->message()) : "");
        const auto& items = out.catalog->items;
        QCOMPARE(items.size(), 2 + 4);
        QCOMPARE(items[0]->name, QStringLiteral("Fixture News One"));
        QCOMPARE(items[0]->logoUrl.value_or(QString()), QStringLiteral("http://127.0.0.1:18080/assets/news.png"));
        QVERIFY(!items[1]->logoUrl); // empty icon
        QCOMPARE(items[0]->channelNumber, 1); // "num": "1"
        QCOMPARE(items[0]->extras->catchupDays, std::nullopt); // tv_archive 0
        QCOMPARE(items[1]->channelNumber, 2);
        QCOMPARE(items[1]->extras->catchupDays, 2); // tv_archive 1, tv_archive_duration 2
        QCOMPARE(items[2]->channelNumber, std::nullopt); // a series keeps no number
        QCOMPARE(items[2]->name, QStringLiteral("Dark Hearts (2023) (FR)"));
        QCOMPARE(items[2]->providerId.value_or(QString()), QStringLiteral("49926"));
        QCOMPARE(items[2]->logoUrl.value_or(QString()),
                 QStringLiteral("https://image.tmdb.org/t/p/w600_and_h900_bestv2/hXU7KUsE5OUbSRBzZKaQYZ7icFW.jpg"));
        QCOMPARE(items[2]->categoryId.value_or(QString()), QStringLiteral("2237"));
    }

    // A byte order mark anywhere before the value (first one only) is removed.
    void byteOrderMark()
    {
        XtreamFakeConfig config;
        config.answers.insert(QStringLiteral("get_live_streams"),
                              {200, "\xEF\xBB\xBF[{\"stream_id\":1,\"name\":\"A\xEF\xBB\xBF\"}]"});
        install(config);
        const Outcome out = load(source());
        QVERIFY(out.catalog);
        // The mark in front of the list is gone, but the one inside the name is ordinary text and
        // has to stay behind the "A".
        QCOMPARE(out.catalog->items.first()->name, QStringLiteral("A") + QChar(0xFEFF));
    }

    // One list may hold 250,000 elements. The channels and series still load, and the movies are
    // reported as too many.
    void limitPerList()
    {
        XtreamFakeConfig config;
        QByteArray body = "[";
        // Counts from 0 up to and including 250,000, which makes 250,001 elements, one too many.
        // They are empty objects that could never become items, so the limit has to apply to the
        // elements of the list and not to the usable ones.
        for (int i = 0; i <= 250'000; ++i)
            body += i ? ",{}" : "{}";
        body += ']';
        config.answers.insert(QStringLiteral("get_vod_streams"), {200, body});
        install(config);
        const Outcome out = load(source());
        QVERIFY(out.catalog);
        const SourceException& e = out.catalog->optionalFailures.at(MediaKind::movie);
        QCOMPARE(e.message(), xtream_messages::tooManyItems());
        QCOMPARE(e.code(), SourceErrorCode::responseTooLarge);
    }

    // 200,000 channels and 50,001 movies: the movies cross the limit across sections and fail alone.
    void limitAcrossSections()
    {
        XtreamFakeConfig config;
        config.minimal = true;
        config.live = 200'000;
        config.vod = 50'001;
        config.series = 0;
        install(config);

        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++turns; });
        // A timer with interval 0 fires on each pass of the event loop, so turns counts how often
        // the loop got control during the load. If the items were built in one go, the count would
        // stay low and the interface would freeze for that time.
        ticker.start(0);
        const Outcome out = load(source());
        ticker.stop();
        QVERIFY2(out.catalog, out.error ? qPrintable(out.error->message()) : "");
        QCOMPARE(out.catalog->items.size(), 200'000);
        QCOMPARE(out.catalog->optionalFailures.at(MediaKind::movie).code(), SourceErrorCode::responseTooLarge);
        // The event loop ran between chunks of 500 elements while the items were built.
        QVERIFY2(turns >= 250'000 / 500 - 1, qPrintable(QString::number(turns)));
    }

    // Panels send episodes either as an object with season numbers as keys or as one flat list.
    // Both forms have to give the same result, so the two rows share all expectations.
    void episodes_data()
    {
        QTest::addColumn<bool>("asList");
        QTest::newRow("keyed by season") << false;
        QTest::newRow("one list") << true;
    }

    void episodes()
    {
        QFETCH(bool, asList);
        XtreamFakeConfig config;
        config.episodesAsList = asList;
        install(config);
        const Outcome out = load(source());
        QVERIFY(out.catalog);
        // The first series, after 4 channels and 3 movies. It comes from a real load, so its
        // category is filled in and can be compared with that of the episodes.
        const MediaItemPtr series = out.catalog->items.at(7);
        XtreamClient c = client();
        const QList<MediaItemPtr> list = test::await(c.episodes(source(), series));
        QCOMPARE(list.size(), 6);
        QStringList order;
        // Missing numbers are written as -1, so an episode that lost its season or number shows up
        // in the comparison below.
        for (const MediaItemPtr& e : list)
            order << QStringLiteral("%1x%2").arg(e->extras->season.value_or(-1)).arg(e->extras->episode.value_or(-1));
        QCOMPARE(order, QStringList({"1x1", "1x2", "1x3", "2x1", "2x2", "2x3"}));
        const MediaItem& e = *list.at(1);
        QCOMPARE(e.kind, MediaKind::episode);
        QCOMPARE(e.name, QStringLiteral("Episode 2"));
        QCOMPARE(e.id, QStringLiteral("1700000000000000:episode:900000102"));
        QCOMPARE(e.streamUrl.value_or(QString()), m_provider->url(QStringLiteral("/series/demo/demo/900000102.mkv")));
        // The episodes take their category from the series passed in, not from an answer of their
        // own.
        QCOMPARE(e.category, series->category);
        QCOMPARE(e.categoryId, series->categoryId);
        QCOMPARE(e.extras->description.value_or(QString()), QStringLiteral("Episode plot"));
        QCOMPARE(e.logoUrl.value_or(QString()), QStringLiteral("https://img.example.org/e/900000102.jpg"));
        QCOMPARE(list.at(0)->name, QStringLiteral("S1E1"));
        QCOMPARE(m_provider->requests().last().queryValue(u"series_id").value_or(QString()), QStringLiteral("900000"));
    }

    // Each episode is written as season, "x", number and name, with "-" for a missing number.
    // Episodes are ordered by season and then number, and one without a number comes ahead of
    // those that have one. Rows that fail hold the message instead.
    void episodeShapes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // "season x episode name" per episode, or an error message
        // Untitled episodes are named by their own number or else by a running count in the order
        // received. b, c and a are 1, 2 and 3, but c has the number 1 and is called "Episode 1";
        // a, with a blank title, becomes "Episode 3". Sorting by season comes after naming and
        // puts a first. The key "x" holds no list and is ignored.
        QTest::newRow("season from key, counted names, sorted stably")
            << QByteArray(R"({"episodes":{"2":[{"id":"b"},{"id":"c","episode_num":"1"}],"1":[{"id":"a","title":" "}],"x":5}})")
            << "1x- Episode 3|2x- Episode 1|2x1 Episode 1";
        QTest::newRow("list without seasons")
            << QByteArray(R"({"episodes":[{"id":1,"episode_num":3},{"id":2,"season":"2","episode_num":1,"info":[]}]})")
            << "-x3 Episode 3|2x1 Episode 1";
        // The second "1" replaces the list of the first but stays in its place ahead of "2". So z
        // is counted first and b second. z also names its own season 3, which wins over the key,
        // and it ends up last.
        QTest::newRow("repeated season key keeps its place, last value")
            << QByteArray(R"({"episodes":{"1":[{"id":"a"}],"2":[{"id":"b"}],"1":[{"id":"z","season":3}]}})")
            << "2x- Episode 2|3x- Episode 1";
        // A season that is present but null isn't the same as a missing one. a gets no season at
        // all, while b, without the member, takes 4 from the key.
        QTest::newRow("null season takes none, not the key")
            << QByteArray(R"({"episodes":{"4":[{"id":"a","season":null,"episode_num":2},{"id":"b","episode_num":1}]}})")
            << "-x2 Episode 2|4x1 Episode 1";
        // Skipped entries don't take part in the count, so the one good entry is "Episode 1" and
        // not "Episode 4".
        QTest::newRow("bad ids skipped") << QByteArray(R"({"episodes":[{"id":"a b"},{"id":null},7,{"id":"ok"}]})")
                                         << "-x- Episode 1";
        // An empty list is a valid answer and gives no episodes without an error. Null, a number
        // or an answer of another shape, as in the rows below, is reported as an error.
        QTest::newRow("empty list") << QByteArray(R"({"episodes":[]})") << "";
        QTest::newRow("null") << QByteArray(R"({"episodes":null})") << xtream_messages::noEpisodes();
        QTest::newRow("number") << QByteArray(R"({"episodes":3})") << xtream_messages::noEpisodes();
        QTest::newRow("array answer") << QByteArray(R"([{"episodes":[]}])") << xtream_messages::noEpisodes();
        QTest::newRow("html") << QByteArray("<html>") << xtream::invalidJsonMessage();
    }

    void episodeShapes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        XtreamFakeConfig config;
        config.answers.insert(QStringLiteral("get_series_info"), {200, body});
        install(config);
        const MediaItemPtr series = item(MediaKind::series, QStringLiteral("9"));
        XtreamClient c = client();
        QString got;
        // The result or the error message ends up in the same string, so one column covers both
        // outcomes.
        try {
            QStringList parts;
            // All three parts are filled in with a single arg() call. Chained calls would replace
            // again inside text already inserted if a name contained something like %1.
            for (const MediaItemPtr& e : test::await(c.episodes(source(), series)))
                parts << QStringLiteral("%1x%2 %3")
                             .arg(e->extras->season ? QString::number(*e->extras->season) : QStringLiteral("-"),
                                  e->extras->episode ? QString::number(*e->extras->episode) : QStringLiteral("-"), e->name);
            got = parts.join(QLatin1Char('|'));
        } catch (const SourceException& e) {
            got = e.message();
        }
        QCOMPARE(got, expected);
    }

    // An empty first name means the name isn't compared; season and stream address are checked for
    // both files.
    void corpusSeriesInfo_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("firstName");
        QTest::newRow("fixture, ids as text") << "ovela_fixture_series_info_episode_id_string.json" << "Fixture Episode";
        QTest::newRow("real answer excerpt") << "ovela_root_series_get_series_info_EXCERPT.json" << QString();
    }

    void corpusSeriesInfo()
    {
        QFETCH(QString, file);
        QFETCH(QString, firstName);
        XtreamFakeConfig config;
        config.answers.insert(QStringLiteral("get_series_info"), fileAnswer(corpus(file)));
        install(config);
        const MediaItemPtr series = item(MediaKind::series, QStringLiteral("9"));
        XtreamClient c = client();
        const QList<MediaItemPtr> list = test::await(c.episodes(source(), series));
        QVERIFY(!list.isEmpty());
        QCOMPARE(list.first()->extras->season.value_or(0), 1);
        if (!firstName.isEmpty())
            QCOMPARE(list.first()->name, firstName);
        QVERIFY(list.first()->streamUrl->contains(QStringLiteral("/series/demo/demo/")));
    }

    // Three items that each break one condition: wrong kind, wrong source, no provider id. All
    // have to be refused with the same message before a request is made, which the empty log at
    // the end confirms.
    void episodesRefuseOtherItems()
    {
        install();
        MediaItem item;
        item.id = QStringLiteral("x");
        item.sourceId = source().id;
        item.kind = MediaKind::movie;
        item.providerId = QStringLiteral("1");
        MediaItem foreign = item;
        foreign.kind = MediaKind::series;
        foreign.sourceId = QStringLiteral("other");
        // Copied from the series of another source and given the right source again, so the
        // missing provider id is the only reason left to refuse it.
        MediaItem noId = foreign;
        noId.sourceId = source().id;
        noId.providerId.reset();
        XtreamClient c = client();
        for (const MediaItem& it : {item, foreign, noId}) {
            try {
                test::await(c.episodes(source(), makeItem(it)));
                QFAIL("accepted");
            } catch (const SourceException& e) {
                QCOMPARE(e.message(), xtream_messages::notASeries());
            }
        }
        QCOMPARE(m_provider->requests().size(), 0);
    }

    // The first column is the timestamp in seconds, the second the text to fall back on, both as
    // raw JSON. The result is in milliseconds: 1700000000 becomes 1700000000000, the same moment
    // as 2023-11-14 22:13:20 UTC.
    void guideTimes_data()
    {
        QTest::addColumn<QByteArray>("timestamp");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("expected"); // -1: none
        QTest::newRow("seconds as text") << QByteArray("\"1700000000\"") << QByteArray("null") << qint64(1700000000000);
        // A readable timestamp wins, and the text isn't even looked at for errors.
        QTest::newRow("seconds as number") << QByteArray("1700000000") << QByteArray("\"junk\"") << qint64(1700000000000);
        // The offset has to be subtracted: 22:13:20 at +0100 is 21:13:20 UTC, 3,600,000 ms before
        // the other rows.
        QTest::newRow("xmltv text") << QByteArray("\"\"") << QByteArray("\"20231114221320 +0100\"") << qint64(1699996400000);
        QTest::newRow("plain date-time as UTC") << QByteArray("null") << QByteArray("\"2023-11-14 22:13:20\"") << qint64(1700000000000);
        QTest::newRow("T separator") << QByteArray("null") << QByteArray("\"2023-11-14T22:13:20\"") << qint64(1700000000000);
        QTest::newRow("without seconds") << QByteArray("null") << QByteArray("\"2023-11-14 22:13\"") << qint64(-1);
        QTest::newRow("real seconds") << QByteArray("1700000000.5") << QByteArray("null") << qint64(-1);
        // 9000000000000000 s would be 9 * 10^18 ms, which still fits into 64 bits. The value
        // therefore has to be refused by a range check; waiting for an overflow isn't enough.
        QTest::newRow("out of range") << QByteArray("\"9000000000000000\"") << QByteArray("null") << qint64(-1);
    }

    void guideTimes()
    {
        QFETCH(QByteArray, timestamp);
        QFETCH(QByteArray, text);
        QFETCH(qint64, expected);
        const auto at = XtreamClient::guideTime(*parseJson(QByteArrayView(timestamp)), *parseJson(QByteArrayView(text)));
        QCOMPARE(at.value_or(-1), expected);
    }

    // Providers send guide texts as Base64 or plain, without saying which. Whatever can't be
    // decoded to valid UTF-8 has to come back unchanged, so a plain title survives.
    void decodeText_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("standard") << QByteArray("\"SGFiZXJsZXIgw5xu\"") << QStringLiteral("Haberler Ün");
        QTest::newRow("url-safe, no padding") << QByteArray("\"Pz8_\"") << QStringLiteral("???");
        QTest::newRow("standard alphabet") << QByteArray("\"Pz8/\"") << QStringLiteral("???");
        // Padding may be left out completely, but a wrong amount, as in "YQ=" below, makes the
        // text count as plain.
        QTest::newRow("padding tolerated") << QByteArray("\"YQ\"") << QStringLiteral("a");
        QTest::newRow("padded") << QByteArray("\"YQ==\"") << QStringLiteral("a");
        QTest::newRow("plain words") << QByteArray("\"Evening News\"") << QStringLiteral("Evening News");
        QTest::newRow("invalid utf-8 after decoding") << QByteArray("\"/w==\"") << QStringLiteral("/w==");
        // A plain word that is Base64 alone; the listing rule keeps it as sent (guideListings).
        QTest::newRow("plain word alone") << QByteArray("\"Film\"") << QStringLiteral("\x16)f");
        QTest::newRow("bad padding") << QByteArray("\"YQ=\"") << QStringLiteral("YQ=");
        // Five characters leave a single one after the full group. It carries only 6 bits, too few
        // for a byte, so this can't be Base64.
        QTest::newRow("one char group") << QByteArray("\"YWJjZ\"") << QStringLiteral("YWJjZ");
        QTest::newRow("null") << QByteArray("null") << QString();
        QTest::newRow("number") << QByteArray("12") << QStringLiteral("12");
    }

    void decodeText()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        QCOMPARE(XtreamClient::decodeText(*parseJson(QByteArrayView(value))), expected);
    }

    // Requests the guide of a loaded channel and checks texts, times and the request itself.
    // Unlike episodes(), which throws for an unsuitable item, guide() answers with an empty list.
    void shortGuide()
    {
        install();
        const Outcome out = load(source());
        QVERIFY(out.catalog);
        const MediaItemPtr channel = out.catalog->items.at(0);
        XtreamClient c = client();
        const QList<EpgProgram> programs = test::await(c.guide(source(), channel));
        QCOMPARE(programs.size(), 4);
        QCOMPARE(programs.first().title, QStringLiteral("Programme 1 Ü"));
        QCOMPARE(programs.first().description, QStringLiteral("About programme 1"));
        QCOMPARE(programs.first().start, 1'700'000'000'000);
        // One hour after the start, in milliseconds; the provider sends both times in seconds.
        QCOMPARE(programs.first().stop, 1'700'003'600'000);
        // Programmes are filed under the guide id of the channel, or under its provider id if it
        // has none.
        QCOMPARE(programs.first().channelId, channel->epgId.value_or(*channel->providerId));
        const HttpRequest& r = m_provider->requests().last();
        QCOMPARE(r.queryValue(u"action").value_or(QString()), QStringLiteral("get_short_epg"));
        QCOMPARE(r.queryValue(u"stream_id").value_or(QString()), *channel->providerId);
        QCOMPARE(r.queryValue(u"limit").value_or(QString()), QStringLiteral("30"));

        // Not a live item of this source: no request at all.
        const int before = m_provider->requests().size();
        QVERIFY(test::await(c.guide(source(), out.catalog->items.at(4))).isEmpty());
        MediaItem foreign = *channel;
        foreign.sourceId = QStringLiteral("other");
        QVERIFY(test::await(c.guide(source(), makeItem(foreign))).isEmpty());
        QCOMPARE(m_provider->requests().size(), before);
    }

    // Base64 is decided for the whole listing: one plain text keeps every text as sent.
    void guideListings_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("titles");
        // An empty description doesn't speak against Base64, and missing padding is accepted. The
        // end may be called stop_timestamp or end_timestamp. The result is sorted by start, so the
        // programme at 50 comes before the one at 100.
        QTest::newRow("all base64") << QByteArray(R"({"epg_listings":[
                {"title":"S2lkcw==","description":"","start_timestamp":"100","stop_timestamp":"200"},
                {"title":"TmV3cw","description":"VG9kYXk=","start_timestamp":"50","end_timestamp":"60"}]})")
                                    << QStringList({"News", "Kids"});
        // The description contains spaces and can't be Base64, so the whole listing is plain. The
        // second title stays "TmV3cw==", although the row above shows that such a title could be
        // decoded.
        QTest::newRow("one plain text") << QByteArray(R"({"epg_listings":[
                {"title":"Kids","description":"Cartoons all day","start_timestamp":"100","stop_timestamp":"200"},
                {"title":"TmV3cw==","start_timestamp":"300","stop_timestamp":"400"}]})")
                                        << QStringList({"Kids", "TmV3cw=="});
        QTest::newRow("control characters are not text") << QByteArray(R"({"epg_listings":[
                {"title":"AAEC","start_timestamp":"100","stop_timestamp":"200"}]})")
                                                         << QStringList({"AAEC"});
        // An entry needs a title, a start and an end after the start; equal times, as in 200 to
        // 200, are skipped. The last entry has no timestamps and is kept through its two texts,
        // which are an hour apart.
        QTest::newRow("skipped entries") << QByteArray(R"({"epg_listings":[
                {"title":"A b","start_timestamp":"200","stop_timestamp":"200"},
                {"title":"","start_timestamp":"1","stop_timestamp":"2"},
                {"title":"No stop","start_timestamp":"1"},
                "x",
                {"title":"Kept one","start":"2023-11-14 22:13:20","end":"20231114231320 +0000"}]})")
                                         << QStringList({"Kept one"});
        // An answer of another shape means no programmes and isn't an error, since a channel can
        // be played without a guide.
        QTest::newRow("bare array") << QByteArray(R"([{"title":"x","start_timestamp":"1","stop_timestamp":"2"}])")
                                    << QStringList();
        QTest::newRow("listings not a list") << QByteArray(R"({"epg_listings":{}})") << QStringList();
    }

    void guideListings()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, titles);
        XtreamFakeConfig config;
        config.answers.insert(QStringLiteral("get_short_epg"), {200, body});
        install(config);
        const MediaItemPtr channel = item(MediaKind::live, QStringLiteral("5"));
        XtreamClient c = client();
        QStringList got;
        for (const EpgProgram& p : test::await(c.guide(source(), channel))) {
            got << p.title;
            // The channel was made without a guide id, so its provider id has to stand in.
            QCOMPARE(p.channelId, QStringLiteral("5"));
        }
        QCOMPARE(got, titles);
    }

    // The counterpart to guideListings(): here the channel has a guide id, and the programmes must
    // carry "fixture-news" instead of the provider id 1001.
    void corpusGuide()
    {
        XtreamFakeConfig config;
        config.answers.insert(QStringLiteral("get_short_epg"), fileAnswer(corpus("ovela_fixture_short_epg_plain_title.json")));
        install(config);
        const MediaItemPtr channel = item(MediaKind::live, QStringLiteral("1001"), QStringLiteral("fixture-news"));
        XtreamClient c = client();
        const QList<EpgProgram> programs = test::await(c.guide(source(), channel));
        QCOMPARE(programs.size(), 1);
        QCOMPARE(programs.first().title, QStringLiteral("Fixture News Hour"));
        QCOMPARE(programs.first().description, QStringLiteral("Synthetic EPG entry for local tests."));
        QCOMPARE(programs.first().channelId, QStringLiteral("fixture-news"));
    }

    // The server's time zone (for archive addresses) as the account answer gives it.
    void accountTimezone_data()
    {
        // A fragment of the answer that starts with a comma, because accountTimezone() puts it
        // directly behind the user_info object. An empty fragment leaves an answer without
        // server_info.
        QTest::addColumn<QByteArray>("serverInfo");
        QTest::addColumn<QString>("expected"); // null: none
        const QString none;
        QTest::newRow("name") << QByteArray(R"(,"server_info":{"timezone":"Europe\/Istanbul"})") << "Europe/Istanbul";
        QTest::newRow("trimmed") << QByteArray(R"(,"server_info":{"timezone":" Asia/Kolkata "})") << "Asia/Kolkata";
        QTest::newRow("last of two") << QByteArray(R"(,"server_info":{"timezone":"UTC","timezone":"Asia/Tokyo"})") << "Asia/Tokyo";
        QTest::newRow("empty") << QByteArray(R"(,"server_info":{"timezone":""})") << none;
        QTest::newRow("null") << QByteArray(R"(,"server_info":{"timezone":null})") << none;
        QTest::newRow("no timezone") << QByteArray(R"(,"server_info":{"url":"x"})") << none;
        // The wrong type here must not fail the login; only the time zone is lost. A user_info of
        // the wrong type does fail it, as badAccountAnswers_data() shows.
        QTest::newRow("server_info a list") << QByteArray(R"(,"server_info":[])") << none;
        QTest::newRow("no server_info") << QByteArray() << none;
    }

    void accountTimezone()
    {
        QFETCH(QByteArray, serverInfo);
        QFETCH(QString, expected);
        const auto answer = xtream::Document::decode(R"({"user_info":{"auth":1,"status":"Active","exp_date":null})"
                                                     + serverInfo + "}");
        // Reads the decoded answer directly, without provider or request. The time is passed in
        // because the same function also judges the expiry.
        const XtreamClient::Account account = XtreamClient::readAccount(*answer, kNow);
        QCOMPARE(account.timezone, expected.isNull() ? std::nullopt : std::optional<QString>(expected));
    }

    // Channel number and archive days of live streams: "number|days", "-" where absent.
    void liveChannelFields_data()
    {
        // Members to be placed in an otherwise valid stream element. Numbers may come as text,
        // integer or real number without a fraction; anything else counts as absent and doesn't
        // cost the channel.
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QString>("expected");
        QTest::newRow("texts") << QByteArray(R"("num":"12","tv_archive":1,"tv_archive_duration":"3")") << "12|3";
        QTest::newRow("numbers") << QByteArray(R"("num":7,"tv_archive":"1","tv_archive_duration":5)") << "7|5";
        QTest::newRow("real numbers") << QByteArray(R"("num":7.0,"tv_archive":1.0,"tv_archive_duration":2.0)") << "7|2";
        QTest::newRow("flag true") << QByteArray(R"("tv_archive":true,"tv_archive_duration":"1")") << "-|1";
        // The days only count if the archive flag is set. Some panels send a duration for channels
        // without an archive, and it has to be ignored.
        QTest::newRow("no archive keeps no days") << QByteArray(R"("num":3,"tv_archive":0,"tv_archive_duration":7)") << "3|-";
        QTest::newRow("archive without days") << QByteArray(R"("tv_archive":1)") << "-|-";
        // Zero days is a value that was sent and stays 0, unlike a missing duration, which gives
        // none.
        QTest::newRow("archive of zero days") << QByteArray(R"("tv_archive":1,"tv_archive_duration":"0")") << "-|0";
        QTest::newRow("unreadable") << QByteArray(R"("num":"","tv_archive":1,"tv_archive_duration":"7 days")") << "-|-";
        QTest::newRow("negative and fractions") << QByteArray(R"("num":-1,"tv_archive":1,"tv_archive_duration":1.5)") << "-|-";
        // 4294967296 is 2^32 and would turn into 0 if it were simply cut down to a 32-bit int, so
        // it has to be refused instead. The flag 2 doesn't count as set, and the 3 days are
        // dropped.
        QTest::newRow("beyond an int") << QByteArray(R"("num":"4294967296","tv_archive":2,"tv_archive_duration":3)") << "-|-";
        QTest::newRow("nulls") << QByteArray(R"("num":null,"tv_archive":null,"tv_archive_duration":null)") << "-|-";
    }

    void liveChannelFields()
    {
        QFETCH(QByteArray, members);
        QFETCH(QString, expected);
        const QByteArray element = R"({"stream_id":5,"name":"Kanal",)" + members + "}";
        const auto answer = xtream::Document::decode("[" + element + "]");
        // Reads the element with an empty set of category names, which is enough because only
        // number and days are compared. The same decoded answer is read again as a movie below, so
        // any difference comes from the kind alone.
        const QList<MediaItemPtr> live = XtreamClient::readSection(*answer, source(), MediaKind::live, {});
        QCOMPARE(live.size(), 1);
        const auto number = [](OptionalInt v) { return v ? QString::number(*v) : QStringLiteral("-"); };
        QCOMPARE(number(live[0]->channelNumber) + '|' + number(live[0]->extras->catchupDays), expected);
        // Films carry "num" and sometimes archive members too; they keep neither.
        const QList<MediaItemPtr> films = XtreamClient::readSection(*answer, source(), MediaKind::movie, {});
        QCOMPARE(films[0]->channelNumber, std::nullopt);
        QCOMPARE(films[0]->extras->catchupDays, std::nullopt);
    }

    // The fast reader and the reference reader accept the same texts.
    void decoderAgreesWithReference_data()
    {
        // The rows don't say whether a text is valid, only that both readers must agree. They
        // cover places where parsers tend to differ: numbers beyond 64 bits, broken UTF-8, lone
        // surrogates and deep nesting.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("big integer") << QByteArray("[{\"stream_id\":123456789012345678901234,\"name\":\"n\"}]");
        QTest::newRow("malformed utf-8") << QByteArray("[{\"stream_id\":1,\"name\":\"a\xFF\"}]");
        QTest::newRow("trailing comma") << QByteArray("[1,]");
        QTest::newRow("leading zero") << QByteArray("[01]");
        QTest::newRow("nan") << QByteArray("[NaN]");
        QTest::newRow("two values") << QByteArray("{} {}");
        QTest::newRow("lone surrogate escape") << QByteArray("[\"\\ud800\"]");
        QTest::newRow("deep") << QByteArray(600, '[') + QByteArray(600, ']');
    }

    void decoderAgreesWithReference()
    {
        QFETCH(QByteArray, json);
        const bool reference = parseJson(QByteArrayView(json)).has_value();
        bool fast = true;
        try {
            xtream::Document::decode(json);
        } catch (const SourceException& e) {
            // A refusal must also carry the usual message. An exception of another type isn't
            // caught and fails the test.
            QCOMPARE(e.message(), xtream::invalidJsonMessage());
            fast = false;
        }
        QCOMPARE(fast, reference);
    }
};

// Runs with a QCoreApplication, which gives network and timers their event loop without needing a
// display. The moc file has to be included below because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestXtreamClient)
#include "tst_xtream_client.moc"
