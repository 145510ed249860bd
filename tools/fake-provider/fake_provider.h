#pragma once

// FakeProvider: the loopback HTTP/1.1 (+TLS) server every network test and local demo talks to.
//
// Use in a test (same thread as the client, no extra event loop needed):
//     lumora::fake::FakeProvider provider;
//     QVERIFY(provider.listen());                        // 127.0.0.1, port 0
//     fetchText(nam, provider.url("/bytes/10"));
//
// Routes. A route is (method, path prefix, handler). The longest matching prefix wins; among
// equal prefixes the one added last wins, so a test can override any default route. An empty
// method matches every method. The prefix matches the decoded path (no query), e.g. "/status/".
//
//     provider.addRoute("GET", "/hello", [](const HttpRequest& request, HttpResponse* response) {
//         response->send(200, "hi\n");
//     });
//
// Route files. Another file in this folder adds a whole route set to every provider (and to the
// `fake-provider` program) without touching this one:
//     // routes_xtream.cpp
//     static void installXtream(lumora::fake::FakeProvider& provider) { provider.addRoute(...); }
//     LUMORA_FAKE_PROVIDER_ROUTES(installXtream);
// Set-specific configuration (accounts, sizes) belongs in that file's own header, e.g. a
// function the test calls after construction to re-add routes with other settings.
//
// Handlers. `response` stays valid until the answer ends or the client disconnects; it is the
// right context object for timers, so pending work dies with the connection:
//     QTimer::singleShot(500ms, response, [response] { response->send(200, "late"); });
// A handler may answer at once, later, or bit by bit:
//   - send(status, body, ...)            complete answer with Content-Length.
//   - writeHead(status, headers, framing[, length]) then write(...)* then end():
//       Framing::length   Content-Length = the given length (may differ from what is written,
//                         on purpose: write fewer and end() → truncated body, connection closed);
//       Framing::chunked  Transfer-Encoding: chunked;
//       Framing::close    no length; the body ends when the connection closes.
//   - An endless stream: writeHead(..., Framing::close or chunked), then write the next piece
//     whenever `drained()` fires (or on a timer while pendingBytes() is small); stop on
//     `disconnected()` (the response object is deleted right after).
//   - writeSlowly(body, chunkSize, interval) paces a body and ends it.
//   - sendFile(request, path) streams a file (with single-range "Range: bytes=" support).
//   - resetConnection() sends a TCP reset now; closeConnection() closes after flushing.
//
// Built-in routes (fake_provider_builtin.cpp):
//   /ok                         200 "ok\n"
//   /echo                       200, the request line and headers as text
//   /status/<code>              that status; ?location=<url> adds Location, ?header=Name:Value
//                               (repeatable) adds headers, ?body=<text> sets the body
//   /redirect/<n>               a chain of n hops (302 or ?code=) through /redirect/<n-1> to
//                               ?to=<url> (default /ok); ?absolute=1 sends absolute Locations
//   /bytes/<n>                  n bytes of a fixed pattern; ?framing=length|chunked|close,
//                               ?announce=<m> (Content-Length m regardless of n), ?delay=<ms>
//                               before the headers, ?chunk=<bytes>&interval=<ms> for a slow body,
//                               ?reset=<k> resets the connection after k body bytes,
//                               ?type=<content type>
//   /raw?hex=<hex>              exactly those bytes (e.g. malformed UTF-8)
//   /files/<path>               a file under rootDir()   (the program's --root)
//   /corpus/<path>              a file under corpusDir() (default: the shared corpus folder)

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace lumora::fake {

using RawHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method;
    QByteArray target;     // as sent: path and query, still encoded
    QString path;          // percent-decoded path
    QByteArray rawQuery;   // after '?', still encoded
    RawHeaders headers;    // in order, names as sent
    QByteArray body;
    bool tls = false;
    quint64 connectionId = 0; // the same for requests on one kept-alive connection

    // The first header of that name (case-insensitive), or empty.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // Query values decoded as form data ("+" is a space, as PHP providers read it).
    std::optional<QString> queryValue(QStringView name) const;
    QStringList queryValues(QStringView name) const;
    QList<std::pair<QString, QString>> queryItems() const;
};

class Connection;

class HttpResponse : public QObject
{
    Q_OBJECT

public:
    enum class Framing { length, chunked, close };

    void send(int status, const QByteArray& body,
              const QByteArray& contentType = QByteArrayLiteral("text/plain; charset=utf-8"),
              const RawHeaders& headers = {});
    void writeHead(int status, const RawHeaders& headers, Framing framing, qint64 contentLength = -1);
    void write(QByteArrayView data);
    void end();
    void writeSlowly(QByteArray body, qint64 chunkSize, std::chrono::milliseconds interval);
    void sendFile(const HttpRequest& request, const QString& path, QByteArray contentType = {});

    void resetConnection();
    void closeConnection();

    bool headSent() const { return m_headSent; }
    bool isConnected() const;
    qint64 pendingBytes() const;
    qint64 bodyBytesWritten() const { return m_bodyWritten; }

Q_SIGNALS:
    void drained();
    void disconnected();

private:
    friend class Connection;
    HttpResponse(Connection* connection, bool headOnly);

    Connection* m_connection;
    bool m_headOnly;
    bool m_headSent = false;
    bool m_ended = false;
    Framing m_framing = Framing::length;
    qint64 m_announced = -1;
    qint64 m_bodyWritten = 0;
};

using Handler = std::function<void(const HttpRequest& request, HttpResponse* response)>;

// A certificate with its key, for the TLS listener.
struct TlsIdentity
{
    QSslCertificate certificate;
    QSslKey key;
};

// Test keys made at run time with the openssl command into `dir` (nothing is committed):
// a CA, a server identity it signed for 127.0.0.1/localhost, one it signed for another host
// name, and a self-signed one. Trust `ca` on the client (e.g. addCaCertificates on the default
// QSslConfiguration) to make `good` pass.
struct TestPki
{
    QSslCertificate ca;
    TlsIdentity good;
    TlsIdentity wrongHost;
    TlsIdentity selfSigned;
};
std::optional<TestPki> makeTestPki(const QString& dir, QString* error = nullptr);

class FakeProvider : public QObject
{
    Q_OBJECT

public:
    explicit FakeProvider(QObject* parent = nullptr);
    ~FakeProvider() override;

    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    bool listenTls(const TlsIdentity& identity, const QHostAddress& address = QHostAddress::LocalHost,
                   quint16 port = 0);
    // Swaps the certificate served to new TLS connections (e.g. a bad one for one test).
    void setTlsIdentity(const TlsIdentity& identity);
    void close();

    quint16 port() const;
    quint16 tlsPort() const;
    QString baseUrl() const;    // "http://127.0.0.1:<port>"
    QString tlsBaseUrl() const; // "https://127.0.0.1:<tlsPort>"
    QString url(const QString& pathAndQuery) const { return baseUrl() + pathAndQuery; }
    QString tlsUrl(const QString& pathAndQuery) const { return tlsBaseUrl() + pathAndQuery; }

    void addRoute(const QByteArray& method, const QString& pathPrefix, Handler handler);

    QString rootDir() const { return m_rootDir; }
    void setRootDir(const QString& dir) { m_rootDir = dir; }
    QString corpusDir() const { return m_corpusDir; }
    void setCorpusDir(const QString& dir) { m_corpusDir = dir; }

    // Every request received, in order (for asserting what the client sent).
    const QList<HttpRequest>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    int openConnections() const { return int(m_connections.size()); }

Q_SIGNALS:
    void requestReceived(const lumora::fake::HttpRequest& request);

private:
    friend class Connection;
    void dispatch(const HttpRequest& request, HttpResponse* response);
    void adopt(QTcpSocket* socket, bool tls);

    struct Route
    {
        QByteArray method;
        QString prefix;
        Handler handler;
    };
    QList<Route> m_routes;
    QTcpServer* m_server = nullptr;
    QTcpServer* m_tlsServer = nullptr;
    std::shared_ptr<TlsIdentity> m_identity;
    QString m_rootDir;
    QString m_corpusDir;
    QList<HttpRequest> m_requests;
    QSet<Connection*> m_connections;
    quint64 m_nextConnectionId = 1;
};

// Route sets added by other files in this folder; see the comment at the top.
using RouteInstaller = void (*)(FakeProvider& provider);
struct RouteSetRegistration
{
    explicit RouteSetRegistration(RouteInstaller installer);
};
const QList<RouteInstaller>& registeredRouteSets();

// Installs the built-in routes listed above (called by the constructor).
void installBuiltinRoutes(FakeProvider& provider);

} // namespace lumora::fake

#define LUMORA_FAKE_PROVIDER_CONCAT2(a, b) a##b
#define LUMORA_FAKE_PROVIDER_CONCAT(a, b) LUMORA_FAKE_PROVIDER_CONCAT2(a, b)
#define LUMORA_FAKE_PROVIDER_ROUTES(installer)                                                     \
    static ::lumora::fake::RouteSetRegistration LUMORA_FAKE_PROVIDER_CONCAT(lumoraFakeRoutes_,     \
                                                                            __LINE__)(installer)
