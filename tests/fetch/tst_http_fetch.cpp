// The fetch layer against the real fake provider on loopback: addresses, redirects, limits,
// deadlines, TLS and the mapping of every failure to its SourceErrorCode.

#include "network/http_fetch.h"
#include "fake_provider.h"
#include "task_wait.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace lumora;
using namespace lumora::fake;
using namespace std::chrono_literals;

namespace {

constexpr qint64 MiB = 1024 * 1024;

struct Outcome
{
    std::optional<FetchedText> result;
    std::optional<SourceException> error;
    qint64 elapsedMs = 0;
};

QCoro::Task<Outcome> capture(QCoro::Task<FetchedText> task)
{
    Outcome outcome;
    try {
        outcome.result = co_await task;
    } catch (const SourceException& e) {
        outcome.error = e;
    }
    co_return outcome;
}

std::optional<SourceErrorCode> noCode()
{
    return std::nullopt;
}

} // namespace

class TestHttpFetch : public QObject
{
    Q_OBJECT

private:
    Outcome run(const QString& address, FetchLimits limits = {})
    {
        QElapsedTimer timer;
        timer.start();
        Outcome outcome = lumora::test::await(capture(fetchTextResponse(*m_client, address, limits)));
        outcome.elapsedMs = timer.elapsed();
        return outcome;
    }

    // Expects a failure with exactly this message and code.
    static void expectFailure(const Outcome& outcome, const QString& message, std::optional<SourceErrorCode> code)
    {
        QVERIFY2(outcome.error, outcome.result ? qPrintable(outcome.result->text.left(80)) : "no outcome");
        QCOMPARE(outcome.error->message(), message);
        QCOMPARE(outcome.error->code(), code);
    }

    FakeProvider m_provider;
    std::unique_ptr<QNetworkAccessManager> m_client;
    QTemporaryDir m_keys;
    std::optional<TestPki> m_pki;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_provider.listen());
        QString error;
        m_pki = makeTestPki(m_keys.path(), &error);
        QVERIFY2(m_pki, qPrintable(error));
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificate(m_pki->ca);
        QSslConfiguration::setDefaultConfiguration(config);
        QVERIFY(m_provider.listenTls(m_pki->good));
    }

    // A fresh client per case: no kept-alive connection or TLS session leaks between cases.
    void init()
    {
        m_client = std::make_unique<QNetworkAccessManager>();
        m_provider.clearRequests();
    }

    void cleanup() { m_client.reset(); }

    void checkedHttpUri_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: refused

        QTest::newRow("plain http") << "http://example.com" << "http://example.com";
        QTest::newRow("https with path and query") << "https://example.com/a/b?x=1&y=a%2Bb"
                                                   << "https://example.com/a/b?x=1&y=a%2Bb";
        QTest::newRow("upper-case scheme and host") << "HTTP://Example.COM/Path" << "http://example.com/Path";
        QTest::newRow("trimmed") << " \t https://example.com/x \n" << "https://example.com/x";
        QTest::newRow("BOM trimmed") << QStringLiteral("\uFEFFhttp://example.com") << "http://example.com";
        QTest::newRow("own port kept") << "http://example.com:8080/p" << "http://example.com:8080/p";
        QTest::newRow("IPv4") << "http://127.0.0.1:1/" << "http://127.0.0.1:1/";
        QTest::newRow("IPv6") << "http://[::1]:8000/x" << "http://[::1]:8000/x";
        QTest::newRow("space encoded") << "http://example.com/a b" << "http://example.com/a%20b";

        QTest::newRow("user and password") << "http://user:pass@example.com/" << "";
        QTest::newRow("user only") << "https://user@example.com/" << "";
        QTest::newRow("empty password") << "http://user:@example.com/" << "";
        QTest::newRow("ftp") << "ftp://example.com/file" << "";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("rtmp") << "rtmp://example.com/live" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("no scheme") << "example.com/list.m3u" << "";
        QTest::newRow("scheme-relative") << "//example.com/list.m3u" << "";
        QTest::newRow("missing host") << "http:///list.m3u" << "";
        QTest::newRow("no authority") << "http:example.com" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blank") << "   " << "";
        QTest::newRow("space in host") << "http://exa mple.com/" << "";
        QTest::newRow("bad port") << "http://example.com:http/" << "";
        QTest::newRow("port out of range") << "http://example.com:70000/" << "";
        QTest::newRow("unclosed IPv6") << "http://[::1/" << "";
    }

    void checkedHttpUri()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        if (expected.isEmpty()) {
            try {
                const QUrl url = lumora::checkedHttpUri(text);
                QFAIL(qPrintable(QStringLiteral("accepted as ") + url.toString()));
            } catch (const SourceException& e) {
                QCOMPARE(e.code(), SourceErrorCode::invalidAddress);
                QCOMPARE(e.message(), QStringLiteral("Enter a valid HTTP or HTTPS address without embedded credentials."));
            }
        } else {
            QCOMPARE(uriText(lumora::checkedHttpUri(text)), expected);
        }
    }

    void uriTextDropsDefaultPorts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("http 80") << "http://example.com:80/a" << "http://example.com/a";
        QTest::newRow("https 443") << "https://example.com:443/a?b=c" << "https://example.com/a?b=c";
        QTest::newRow("https on 80 kept") << "https://example.com:80/" << "https://example.com:80/";
        QTest::newRow("http on 443 kept") << "http://example.com:443/" << "http://example.com:443/";
        QTest::newRow("unicode path encoded") << QStringLiteral("http://example.com/kanal/ç") << "http://example.com/kanal/%C3%A7";
    }

    void uriTextDropsDefaultPorts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(uriText(lumora::checkedHttpUri(text)), expected);
    }

    void invalidAddressSendsNothing()
    {
        const Outcome outcome = run(QStringLiteral("http://user:secret@127.0.0.1:%1/ok").arg(m_provider.port()));
        expectFailure(outcome, fetch_messages::invalidAddress(), SourceErrorCode::invalidAddress);
        QVERIFY(m_provider.requests().isEmpty());
    }

    void successReturnsTextAndSendsOurHeaders()
    {
        const Outcome outcome = run(m_provider.url(QStringLiteral("/echo")));
        QVERIFY(outcome.result);
        QCOMPARE(uriText(outcome.result->uri), m_provider.url(QStringLiteral("/echo")));
        QCOMPARE(m_provider.requests().size(), 1);
        const HttpRequest& request = m_provider.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.header("user-agent"), QByteArray("Ovaro/0.1"));
        QVERIFY(request.body.isEmpty());
        QVERIFY(outcome.result->text.startsWith(QStringLiteral("GET /echo\n")));
    }

    void cookiesAreNeitherKeptNorSent()
    {
        QVERIFY(run(m_provider.url(QStringLiteral("/status/200?header=Set-Cookie:session%3Dabc"))).result);
        QVERIFY(run(m_provider.url(QStringLiteral("/echo"))).result);
        QVERIFY(!m_provider.requests().last().hasHeader("cookie"));
    }

    void decodesUtf8WithReplacement_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "c3a7616b" << QStringLiteral("çak");
        QTest::newRow("BOM kept") << "efbbbf41" << QStringLiteral("\uFEFFA");
        QTest::newRow("invalid byte") << "41ff42" << QStringLiteral("A\uFFFDB");
        QTest::newRow("cut sequence at end") << "41e282" << QStringLiteral("A\uFFFD");
        QTest::newRow("cut sequence inside") << "41e28241" << QStringLiteral("A\uFFFDA");
        QTest::newRow("overlong") << "c0af41" << QStringLiteral("\uFFFD\uFFFDA");
        QTest::newRow("surrogate encoded") << "eda08041" << QStringLiteral("\uFFFD\uFFFD\uFFFDA");
        QTest::newRow("bad byte after BOM") << "efbbbf80" << QStringLiteral("\uFEFF\uFFFD");
        QTest::newRow("four bytes") << "f09f93ba80" << QStringLiteral("\U0001F4FA\uFFFD");
        QTest::newRow("empty") << "" << QString();
    }

    void decodesUtf8WithReplacement()
    {
        QFETCH(QString, hex);
        QFETCH(QString, expected);
        const Outcome outcome = run(m_provider.url(QStringLiteral("/raw?hex=") + hex));
        QVERIFY(outcome.result);
        QCOMPARE(outcome.result->text, expected);
    }

    void redirects_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("finalPath");    // empty: failure expected
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::optional<SourceErrorCode>>("code");

        const QString bad = fetch_messages::badRedirect();
        QTest::newRow("one hop") << "/redirect/1" << "/ok" << 2 << "" << noCode();
        QTest::newRow("five hops") << "/redirect/5" << "/ok" << 6 << "" << noCode();
        QTest::newRow("six hops") << "/redirect/6" << "" << 6 << bad << noCode();
        QTest::newRow("five absolute 301") << "/redirect/5?absolute=1&code=301" << "/ok" << 6 << "" << noCode();
        QTest::newRow("303") << "/redirect/2?code=303" << "/ok" << 3 << "" << noCode();
        QTest::newRow("307") << "/redirect/2?code=307" << "/ok" << 3 << "" << noCode();
        QTest::newRow("308") << "/redirect/2?code=308" << "/ok" << 3 << "" << noCode();
        QTest::newRow("relative to current") << "/status/302?location=../ok" << "/ok" << 2 << "" << noCode();
        QTest::newRow("relative with query") << "/status/302?location=..%2Fok%3Fq%3D1" << "/ok?q=1" << 2 << "" << noCode();
        QTest::newRow("missing location") << "/status/302" << "" << 1 << bad << noCode();
        QTest::newRow("300 is not followed") << "/status/300?location=/ok" << "" << 1
                                             << fetch_messages::httpStatus(300) << std::optional(SourceErrorCode::http);
        QTest::newRow("to ftp") << "/status/301?location=ftp://127.0.0.1/x" << "" << 1
                                << fetch_messages::invalidAddress() << std::optional(SourceErrorCode::invalidAddress);
        QTest::newRow("to user info") << "/status/302?location=http://u:p@127.0.0.1/x" << "" << 1
                                      << fetch_messages::invalidAddress() << std::optional(SourceErrorCode::invalidAddress);
        QTest::newRow("to empty host") << "/status/302?location=http:///x" << "" << 1
                                       << fetch_messages::invalidAddress() << std::optional(SourceErrorCode::invalidAddress);
    }

    void redirects()
    {
        QFETCH(QString, path);
        QFETCH(QString, finalPath);
        QFETCH(int, requests);
        QFETCH(QString, message);
        QFETCH(std::optional<SourceErrorCode>, code);
        const Outcome outcome = run(m_provider.url(path));
        if (finalPath.isEmpty()) {
            expectFailure(outcome, message, code);
        } else {
            QVERIFY2(outcome.result, outcome.error ? qPrintable(outcome.error->message()) : "");
            QCOMPARE(uriText(outcome.result->uri), m_provider.url(finalPath));
        }
        QCOMPARE(m_provider.requests().size(), requests);
        for (const HttpRequest& request : m_provider.requests())
            QCOMPARE(request.method, QByteArray("GET"));
    }

    void httpsToHttpIsRefused()
    {
        const QString target = m_provider.url(QStringLiteral("/ok"));
        const Outcome outcome = run(m_provider.tlsUrl(QStringLiteral("/status/302?location=") +
                                                      QString::fromLatin1(QUrl::toPercentEncoding(target))));
        expectFailure(outcome, fetch_messages::httpsDowngrade(), SourceErrorCode::httpsDowngrade);
        QCOMPARE(m_provider.requests().size(), 1); // the http address was never asked
        QVERIFY(m_provider.requests().first().tls);
    }

    void httpToHttpsIsFollowed()
    {
        const QString target = m_provider.tlsUrl(QStringLiteral("/ok"));
        const Outcome outcome = run(m_provider.url(QStringLiteral("/status/301?location=") +
                                                   QString::fromLatin1(QUrl::toPercentEncoding(target))));
        QVERIFY2(outcome.result, outcome.error ? qPrintable(outcome.error->message()) : "");
        QCOMPARE(outcome.result->text, QStringLiteral("ok\n"));
        QCOMPARE(uriText(outcome.result->uri), target);
    }

    void statusFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
        QTest::newRow("304") << 304;
        QTest::newRow("199 informational end") << 199;
    }

    void statusFailures()
    {
        QFETCH(int, status);
        const Outcome outcome = run(m_provider.url(QStringLiteral("/status/%1").arg(status)));
        expectFailure(outcome, QStringLiteral("The provider returned HTTP %1. Check access and try again.").arg(status),
                      SourceErrorCode::http);
        QCOMPARE(outcome.error->statusCode(), std::optional<int>(status));
    }

    void notFoundReadsAsHttpErrorForTheUser()
    {
        const Outcome outcome = run(m_provider.url(QStringLiteral("/status/404")));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->messageFor(QStringLiteral("en")),
                 QStringLiteral("The provider returned an HTTP 404 error. Check access and try again."));
    }

    void successStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("200") << 200 << "status 200\n";
        QTest::newRow("203") << 203 << "status 203\n";
        QTest::newRow("299") << 299 << "status 299\n";
    }

    void successStatuses()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        const Outcome outcome = run(m_provider.url(QStringLiteral("/status/%1").arg(status)));
        QVERIFY2(outcome.result, outcome.error ? qPrintable(outcome.error->message()) : "");
        QCOMPARE(outcome.result->text, text);
    }

    void byteLimits_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<qint64>("expectedSize"); // -1: too large

        const qint64 limit = MiB;
        const QString n = QString::number(limit);
        const QString over = QString::number(limit + 1);
        QTest::newRow("exactly the limit, announced") << "/bytes/" + n << limit << limit;
        QTest::newRow("exactly the limit, chunked") << "/bytes/" + n + "?framing=chunked" << limit << limit;
        QTest::newRow("exactly the limit, unannounced") << "/bytes/" + n + "?framing=close" << limit << limit;
        QTest::newRow("one over, announced") << "/bytes/" + over << limit << qint64(-1);
        QTest::newRow("one over, chunked") << "/bytes/" + over + "?framing=chunked" << limit << qint64(-1);
        QTest::newRow("one over, unannounced") << "/bytes/" + over + "?framing=close" << limit << qint64(-1);
        QTest::newRow("one over in small chunks") << "/bytes/" + over + "?framing=close&chunk=1000" << limit << qint64(-1);
        QTest::newRow("empty body") << "/bytes/0" << limit << qint64(0);
        QTest::newRow("default limit, 20 MiB + 1 unannounced") << "/bytes/" + QString::number(20 * MiB + 1) + "?framing=close"
                                                            << kDefaultFetchMaxBytes << qint64(-1);
        QTest::newRow("default limit, exactly 20 MiB") << "/bytes/" + QString::number(20 * MiB)
                                                    << kDefaultFetchMaxBytes << 20 * MiB;
    }

    void byteLimits()
    {
        QFETCH(QString, path);
        QFETCH(qint64, maxBytes);
        QFETCH(qint64, expectedSize);
        const Outcome outcome = run(m_provider.url(path), FetchLimits{maxBytes, kDefaultFetchTimeout});
        if (expectedSize < 0) {
            expectFailure(outcome, fetch_messages::tooLarge(maxBytes), SourceErrorCode::responseTooLarge);
        } else {
            QVERIFY2(outcome.result, outcome.error ? qPrintable(outcome.error->message()) : "");
            QCOMPARE(outcome.result->text.size(), expectedSize);
        }
    }

    // An announced length above the limit fails at the headers: the slow body is never waited for.
    void announcedOversizeFailsBeforeTheBody_data()
    {
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<QString>("message");
        QTest::newRow("21 MiB under 20") << kDefaultFetchMaxBytes << 21 * MiB
                                         << "The provider response exceeds the 20 MiB limit.";
        QTest::newRow("64 MiB + 1 under 64") << kLargeFetchMaxBytes << 64 * MiB + 1
                                             << "The provider response exceeds the 64 MiB limit.";
        QTest::newRow("limit rounds down") << qint64(1.5 * MiB) << 2 * MiB
                                           << "The provider response exceeds the 1 MiB limit.";
    }

    void announcedOversizeFailsBeforeTheBody()
    {
        QFETCH(qint64, maxBytes);
        QFETCH(qint64, announced);
        QFETCH(QString, message);
        const Outcome outcome = run(
            m_provider.url(QStringLiteral("/bytes/10?chunk=1&interval=1000&announce=%1").arg(announced)),
            FetchLimits{maxBytes, 5s});
        expectFailure(outcome, message, SourceErrorCode::responseTooLarge);
        QVERIFY2(outcome.elapsedMs < 900, qPrintable(QString::number(outcome.elapsedMs)));
    }

    void bodyLongerThanAnnouncedIsCut()
    {
        const Outcome outcome = run(m_provider.url(QStringLiteral("/bytes/100?announce=10")));
        QVERIFY2(outcome.result, outcome.error ? qPrintable(outcome.error->message()) : "");
        QCOMPARE(outcome.result->text, QStringLiteral("0123456789"));
    }

    void transportFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("truncated body") << "/bytes/500?announce=1000";
        QTest::newRow("reset with length") << "/bytes/100000?reset=3000";
        QTest::newRow("reset with length, slow") << "/bytes/100000?reset=3000&chunk=1000&interval=20";
        // Not listed: a reset inside a chunked or close-delimited body. QtNetwork sometimes ends
        // such a reply without an error, and the layer above it cannot tell.
    }

    void transportFailures()
    {
        QFETCH(QString, path);
        expectFailure(run(m_provider.url(path)), fetch_messages::connection(), SourceErrorCode::connection);
    }

    void connectionRefused()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        expectFailure(run(QStringLiteral("http://127.0.0.1:%1/ok").arg(port)), fetch_messages::connection(),
                      SourceErrorCode::connection);
    }

    void unknownHost()
    {
        expectFailure(run(QStringLiteral("http://no-such-host.invalid/list.m3u")), fetch_messages::connection(),
                      SourceErrorCode::connection);
    }

    void deadlines_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("timeoutMs");
        // 12 chunks 100 ms apart: every gap is far below the deadline, the whole is above it.
        QTest::newRow("slow body") << "/bytes/12?chunk=1&interval=100" << 600;
        QTest::newRow("slow unannounced body") << "/bytes/12?chunk=1&interval=100&framing=close" << 600;
        QTest::newRow("slow headers") << "/bytes/10?delay=3000" << 400;
        QTest::newRow("redirects share the deadline") << "/redirect/3?to=%2Fbytes%2F8%3Fchunk%3D1%26interval%3D100" << 500;
    }

    void deadlines()
    {
        QFETCH(QString, path);
        QFETCH(int, timeoutMs);
        const Outcome outcome = run(m_provider.url(path), FetchLimits{kDefaultFetchMaxBytes, std::chrono::milliseconds(timeoutMs)});
        expectFailure(outcome, fetch_messages::timeout(), SourceErrorCode::timeout);
        QVERIFY2(outcome.elapsedMs >= timeoutMs - 20 && outcome.elapsedMs < timeoutMs + 1000,
                 qPrintable(QString::number(outcome.elapsedMs)));
    }

    void slowButInTimeSucceeds()
    {
        const Outcome outcome = run(m_provider.url(QStringLiteral("/bytes/5?chunk=1&interval=50")),
                                    FetchLimits{kDefaultFetchMaxBytes, 3s});
        QVERIFY2(outcome.result, outcome.error ? qPrintable(outcome.error->message()) : "");
        QCOMPARE(outcome.result->text, QStringLiteral("01234"));
    }

    void tls_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("signed by the trusted CA") << "good" << true;
        QTest::newRow("self-signed") << "selfSigned" << false;
        QTest::newRow("other host name") << "wrongHost" << false;
    }

    void tls()
    {
        QFETCH(QString, identity);
        QFETCH(bool, succeeds);
        FakeProvider provider;
        const TlsIdentity& chosen = identity == QLatin1String("good")         ? m_pki->good
                                    : identity == QLatin1String("selfSigned") ? m_pki->selfSigned
                                                                              : m_pki->wrongHost;
        QVERIFY(provider.listenTls(chosen));
        const Outcome outcome = run(provider.tlsUrl(QStringLiteral("/ok")));
        if (succeeds) {
            QVERIFY2(outcome.result, outcome.error ? qPrintable(outcome.error->message()) : "");
            QCOMPARE(outcome.result->text, QStringLiteral("ok\n"));
        } else {
            expectFailure(outcome, fetch_messages::tls(), SourceErrorCode::tls);
            QVERIFY(provider.requests().isEmpty());
        }
    }

    void httpsToAPlainServerIsATlsFailure()
    {
        expectFailure(run(QStringLiteral("https://127.0.0.1:%1/ok").arg(m_provider.port())), fetch_messages::tls(),
                      SourceErrorCode::tls);
    }

    void clientGoneMidFetchFailsWithConnection()
    {
        auto client = std::make_unique<QNetworkAccessManager>();
        auto task = capture(fetchTextResponse(*client, m_provider.url(QStringLiteral("/bytes/10?delay=2000"))));
        QTimer::singleShot(100, [&client] { client.reset(); });
        const Outcome outcome = lumora::test::await(std::move(task));
        expectFailure(outcome, fetch_messages::connection(), SourceErrorCode::connection);
    }

    void bytesAndTextWrappersAgree()
    {
        const QString address = m_provider.url(QStringLiteral("/raw?hex=efbbbf41ff"));
        const FetchedBytes bytes = lumora::test::await(fetchBytes(*m_client, address));
        QCOMPARE(bytes.body, QByteArray::fromHex("efbbbf41ff"));
        QCOMPARE(lumora::test::await(fetchText(*m_client, QUrl(address))), decodeUtf8Lossy(bytes.body));
    }
};

QTEST_GUILESS_MAIN(TestHttpFetch)
#include "tst_http_fetch.moc"
