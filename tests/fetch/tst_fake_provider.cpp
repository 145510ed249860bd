// The fake provider's own contract, which every network test builds on: route choice, route
// files, streaming and its clean-up, file serving, and the stand-alone program.

#include "network/http_fetch.h"
#include "fake_provider.h"
#include "task_wait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <csignal>

using namespace lumora;
using namespace lumora::fake;

namespace {

// Drives the fake provider over real loopback HTTP and checks the answers a client sees. Simple
// fetches go through get(), which reduces them to their text or nothing; tests that need the
// status or headers use rawGet(). One provider and one client serve most of the run, so added
// routes, the root folder and the request log carry over from slot to slot, and the test that
// counts requests clears the log first. The route installed here is added by no test, which lets a
// second provider show that registration reaches new instances.
void installTestRoutes(FakeProvider& provider)
{
    provider.addRoute("GET", QStringLiteral("/from-a-route-file"), [](const HttpRequest&, HttpResponse* response) {
        response->send(200, "registered\n");
    });
}
LUMORA_FAKE_PROVIDER_ROUTES(installTestRoutes);

// The address is taken by value because the coroutine can suspend after a caller's temporary is
// gone; the client is a reference and must outlive the task. Only SourceException becomes an empty
// result; any other exception reaches the awaiting test.
QCoro::Task<std::optional<QString>> textOrNone(QNetworkAccessManager& client, QString address)
{
    try {
        co_return co_await fetchText(client, std::move(address));
    } catch (const SourceException&) {
        co_return std::nullopt;
    }
}

struct RawAnswer
{
    int status = 0;
    QByteArray body;
    QByteArray contentRange;
};

RawAnswer rawGet(QNetworkAccessManager& client, const QString& address, const QByteArray& range = {})
{
    QNetworkRequest request{QUrl(address)};
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    QNetworkReply* reply = client.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Runs an event loop for up to five seconds, which is what lets the transfer proceed. The
    // result is ignored: after a timeout the answer holds whatever has arrived, and the caller's
    // comparisons have to notice.
    finished.wait(5000);
    RawAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                     reply->rawHeader("content-range")};
    reply->deleteLater();
    return answer;
}

} // namespace

class TestFakeProvider : public QObject
{
    Q_OBJECT

    std::optional<QString> get(const QString& path)
    {
        return lumora::test::await(textOrNone(m_client, m_provider.url(path)));
    }

    FakeProvider m_provider;
    QNetworkAccessManager m_client;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_provider.listen()); }

    void routeChoice()
    {
        FakeProvider& p = m_provider;
        p.addRoute("GET", QStringLiteral("/choice/"), [](const HttpRequest&, HttpResponse* r) { r->send(200, "short"); });
        p.addRoute("GET", QStringLiteral("/choice/long/"), [](const HttpRequest&, HttpResponse* r) { r->send(200, "long"); });
        p.addRoute("POST", QStringLiteral("/choice/long/post"), [](const HttpRequest&, HttpResponse* r) { r->send(200, "post"); });
        QCOMPARE(get(QStringLiteral("/choice/x")), std::optional<QString>(QStringLiteral("short")));
        QCOMPARE(get(QStringLiteral("/choice/long/x")), std::optional<QString>(QStringLiteral("long")));
        // Both a longer POST route and a shorter GET route match this path. The method must match
        // first, so length decides only among the GET routes.
        QCOMPARE(get(QStringLiteral("/choice/long/post")), std::optional<QString>(QStringLiteral("long")));
        // The same prefix again: the route added last wins, so tests can override defaults.
        p.addRoute("GET", QStringLiteral("/choice/"), [](const HttpRequest&, HttpResponse* r) { r->send(200, "override"); });
        QCOMPARE(get(QStringLiteral("/choice/x")), std::optional<QString>(QStringLiteral("override")));
        QCOMPARE(get(QStringLiteral("/nothing-here")), std::nullopt);
        QCOMPARE(m_provider.requests().last().path, QStringLiteral("/nothing-here"));
    }

    void routeFilesAreInstalledInEveryProvider()
    {
        FakeProvider other;
        QVERIFY(other.listen());
        QCOMPARE(lumora::test::await(textOrNone(m_client, other.url(QStringLiteral("/from-a-route-file")))),
                 std::optional<QString>(QStringLiteral("registered\n")));
    }

    void queryValuesAreFormDecoded()
    {
        m_provider.clearRequests();
        // %2B must end as a plus and a bare plus as a space, so pluses have to be replaced before
        // percent-decoding: the other order turns a%2Bb into "a b". A name without an equals sign
        // still counts as present.
        QVERIFY(get(QStringLiteral("/echo?password=a%2Bb&name=a+b&empty=&flag")));
        const HttpRequest& request = m_provider.requests().last();
        QCOMPARE(request.queryValue(u"password"), std::optional<QString>(QStringLiteral("a+b")));
        QCOMPARE(request.queryValue(u"name"), std::optional<QString>(QStringLiteral("a b")));
        QCOMPARE(request.queryValue(u"empty"), std::optional<QString>(QString()));
        QVERIFY(request.queryValue(u"flag"));
        QCOMPARE(request.queryValue(u"missing"), std::nullopt);
        QCOMPARE(request.rawQuery, QByteArray("password=a%2Bb&name=a+b&empty=&flag"));
    }

    void keptAliveConnectionServesSeveralAnswers()
    {
        m_provider.clearRequests();
        // Each get() finishes before the next starts, so one connection is enough if both framings
        // end their bodies exactly. Three rounds of two requests give the six logged below.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(get(QStringLiteral("/bytes/5")), std::optional<QString>(QStringLiteral("01234")));
            QCOMPARE(get(QStringLiteral("/bytes/5?framing=chunked")), std::optional<QString>(QStringLiteral("01234")));
        }
        QCOMPARE(m_provider.requests().size(), 6);
        for (const HttpRequest& request : m_provider.requests())
            QCOMPARE(request.connectionId, m_provider.requests().first().connectionId);
    }

    void filesAndRanges()
    {
        QTemporaryDir root;
        QFile file(root.filePath(QStringLiteral("list.m3u")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#EXTM3U\n#EXTINF:-1,One\nhttp://example.com/1\n");
        file.close();
        m_provider.setRootDir(root.path());

        const RawAnswer whole = rawGet(m_client, m_provider.url(QStringLiteral("/files/list.m3u")));
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.body, QByteArray("#EXTM3U\n#EXTINF:-1,One\nhttp://example.com/1\n"));
        // Range ends are inclusive: bytes 1 to 6 skip the '#' and give six characters. The total
        // of 44 is 8 + 15 + 21, the three lines with their newlines.
        const RawAnswer part = rawGet(m_client, m_provider.url(QStringLiteral("/files/list.m3u")), "bytes=1-6");
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, QByteArray("EXTM3U"));
        QCOMPARE(part.contentRange, QByteArray("bytes 1-6/44"));
        QCOMPARE(rawGet(m_client, m_provider.url(QStringLiteral("/files/list.m3u")), "bytes=99-").status, 416);
        QCOMPARE(rawGet(m_client, m_provider.url(QStringLiteral("/files/%2E%2E/etc/passwd"))).status, 404);
        QCOMPARE(rawGet(m_client, m_provider.url(QStringLiteral("/files/missing.m3u"))).status, 404);

        const RawAnswer corpus = rawGet(m_client, m_provider.url(QStringLiteral("/corpus/m3u/iptv-playlist-parser_test_base.m3u")));
        QCOMPARE(corpus.status, 200);
        QVERIFY(corpus.body.startsWith("#EXTM3U"));
    }

    // An endless answer paced by `drained` stops and is cleaned up when the client goes away.
    void endlessStreamEndsWithTheClient()
    {
        // QPointer turns null when the response is destroyed, which is how the test sees the
        // clean-up.
        QPointer<HttpResponse> streaming;
        m_provider.addRoute("GET", QStringLiteral("/endless"), [&streaming](const HttpRequest&, HttpResponse* response) {
            streaming = response;
            response->writeHead(200, {{"Content-Type", "video/mp2t"}}, HttpResponse::Framing::close);
            const QByteArray packet(188 * 100, '\x47');
            auto more = [response, packet] { response->write(packet); };
            // Each drained signal writes the next 18800 bytes, so the stream runs no faster than
            // it is emptied; the direct call below starts the cycle. With the response as context,
            // the connection ends with it.
            QObject::connect(response, &HttpResponse::drained, response, more);
            more();
        });
        QNetworkReply* reply = m_client.get(QNetworkRequest(QUrl(m_provider.url(QStringLiteral("/endless")))));
        qint64 received = 0;
        connect(reply, &QNetworkReply::readyRead, reply, [&received, reply] { received += reply->readAll().size(); });
        // 4 MiB takes at least 224 writes of 18800 bytes, so it cannot be reached unless drained
        // keeps coming.
        QTRY_VERIFY_WITH_TIMEOUT(received > 4 * 1024 * 1024, 10000);
        // The response must still be alive before the abort; otherwise the null check at the end
        // would prove nothing.
        QVERIFY(streaming);
        reply->abort();
        reply->deleteLater();
        // Generous: under the sanitizers on a busy machine the writes buffered so far take seconds.
        QTRY_VERIFY_WITH_TIMEOUT(streaming.isNull(), 30000);
    }

    void programPrintsItsPortAndStopsOnSigterm()
    {
        QProcess program;
        program.start(QStringLiteral(LUMORA_BUILD_DIR "/bin/fake-provider"), {});
        QVERIFY(program.waitForStarted());
        QVERIFY(program.waitForReadyRead(10000));
        bool ok = false;
        const quint16 port = program.readLine().trimmed().toUShort(&ok);
        QVERIFY(ok && port > 0);
        QCOMPARE(lumora::test::await(textOrNone(m_client, QStringLiteral("http://127.0.0.1:%1/ok").arg(port))),
                 std::optional<QString>(QStringLiteral("ok\n")));
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(10000));
        // An unhandled SIGTERM would show as CrashExit, so NormalExit with code 0 means the
        // program caught the signal and ended by itself.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFakeProvider)
#include "tst_fake_provider.moc"
