/*
 * Runs a small HTTP/1.1 server on the Qt event loop, over a plain and a TLS port, and answers
 * requests through handlers chosen by method and path prefix. Each accepted socket is wrapped in a
 * Connection, which buffers bytes until one whole request is present and passes it to the provider
 * with a new HttpResponse. The handler, or a timer or drain callback it set up, writes through
 * that response; ending it hands control back to the Connection, which closes or parses the next
 * buffered request. Only one response is active per connection, so pipelined requests are answered
 * in order.
 */
#include "fake_provider.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>

namespace lumora::fake {

namespace {
// Applies while the blank line that ends the headers is still missing. Added to the body limit it
// also caps the receive buffer, at 16,842,752 bytes.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxRequestBody = 16 * 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QString formDecode(QByteArrayView part)
{
    // Plus signs are replaced before percent-decoding so that an encoded plus survives: "a+b%2Bc"
    // becomes "a b+c". In the other order both would turn into spaces.
    QByteArray bytes = part.toByteArray();
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}
} // namespace

// --- request -------------------------------------------------------------------------------------

QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    // An absent header and a header with an empty value look the same here; hasHeader() tells them
    // apart.
    return {};
}

bool HttpRequest::hasHeader(QByteArrayView name) const
{
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Order and duplicates are kept, and decoding happens after splitting so that encoded separators
// stay inside their value. "a=1&&b&c=x=y" gives a with "1", b with no value, and c with "x=y".
QList<std::pair<QString, QString>> HttpRequest::queryItems() const
{
    QList<std::pair<QString, QString>> items;
    for (const QByteArray& part : rawQuery.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            items.append({formDecode(part), QString()});
        else
            items.append({formDecode(QByteArrayView(part).first(eq)), formDecode(QByteArrayView(part).sliced(eq + 1))});
    }
    return items;
}

// The first of several equal names wins. A name that is present without a value gives an empty
// string, while nullopt means the name is missing.
std::optional<QString> HttpRequest::queryValue(QStringView name) const
{
    for (const auto& [key, value] : queryItems()) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

QStringList HttpRequest::queryValues(QStringView name) const
{
    QStringList values;
    for (const auto& [key, value] : queryItems()) {
        if (key == name)
            values.append(value);
    }
    return values;
}

// --- connection ----------------------------------------------------------------------------------

class Connection : public QObject
{
public:
    // Reparenting moves the socket from its server to this object, so both are deleted together.
    // The provider's set holds the connection until the destructor removes it.
    Connection(FakeProvider* provider, QTcpSocket* socket, bool tls)
        : QObject(provider), m_provider(provider), m_socket(socket), m_tls(tls),
          m_id(provider->m_nextConnectionId++)
    {
        socket->setParent(this);
        m_provider->m_connections.insert(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        // Emitted only when the socket has nothing left to write, which is the cue for sendFile()
        // to read more of its file.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_response && m_socket->bytesToWrite() == 0)
                Q_EMIT m_response->drained();
        });
        connect(socket, &QTcpSocket::disconnected, this, &Connection::teardown);
        // A remote close reported while the socket is still connected is passed over, because the
        // disconnected signal follows and runs teardown() then.
        connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError || m_socket->state() != QAbstractSocket::ConnectedState)
                teardown();
        });
        if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
            // A client that rejects our certificate simply goes away.
            connect(ssl, &QSslSocket::sslErrors, this, [this] { teardown(); });
        }
    }

    ~Connection() override { m_provider->m_connections.remove(this); }

    QTcpSocket* socket() const { return m_socket; }

    // Data is dropped once the connection is closed, so a handler that is still producing output
    // needs no check of its own.
    void write(QByteArrayView data)
    {
        if (!m_closed)
            m_socket->write(data.data(), data.size());
    }

    // The response is detached first, so a later teardown() does not emit disconnected() for a
    // response that has already finished. It is released with deleteLater() because this call
    // comes from inside one of its own methods. The deferred processBuffer() keeps a run of
    // pipelined requests with immediate answers from nesting one call deeper per request.
    void responseEnded(bool keepAlive)
    {
        HttpResponse* response = std::exchange(m_response, nullptr);
        if (response)
            response->deleteLater();
        if (!keepAlive || m_closeAfterResponse) {
            closeGracefully();
            return;
        }
        // Next request of a kept-alive connection, from a fresh event-loop turn.
        QTimer::singleShot(0, this, [this] { processBuffer(); });
    }

    void closeGracefully()
    {
        if (m_closed)
            return;
        m_socket->flush();
        m_socket->disconnectFromHost(); // writes what is buffered, then FIN
        // The socket may disconnect at once when nothing is queued. If its signal has already run
        // teardown(), the second call returns early.
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            teardown();
    }

    void reset()
    {
        if (m_closed)
            return;
        // Hands the kernel what it will accept of the data already written, since abort() discards
        // whatever is still queued in the socket object.
        m_socket->flush();
        // The linger option has to be set before abort(), which closes the descriptor.
        const qintptr fd = m_socket->socketDescriptor();
        if (fd >= 0) {
            linger option{1, 0}; // close() then sends RST instead of FIN
            ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &option, sizeof option);
        }
        m_socket->abort();
        teardown();
    }

    bool isOpen() const { return !m_closed && m_socket->state() == QAbstractSocket::ConnectedState; }

private:
    void onReadyRead()
    {
        // Bytes are collected even while a response is in progress; processBuffer() then returns
        // at once and responseEnded() schedules the next attempt. The size check therefore counts
        // pipelined requests too.
        m_buffer.append(m_socket->readAll());
        if (m_buffer.size() > kMaxHeaderBytes + kMaxRequestBody) {
            reset();
            return;
        }
        processBuffer();
    }

    // Takes at most one request out of the buffer and leaves the rest for the next call. Nothing
    // is removed until headers and body are complete, so an early return simply means parsing
    // starts again when more bytes arrive.
    void processBuffer()
    {
        if (m_closed || m_response)
            return;
        // A TLS handshake on the plain port gets what a plain web server answers: 400 and close.
        if (!m_tls && m_buffer.startsWith('\x16')) {
            // With m_closed set, write() drops data and teardown() returns early. That is why the
            // answer goes straight to the socket and deletion gets its own connection to the
            // disconnected signal.
            m_closed = true;
            m_socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            m_socket->disconnectFromHost();
            connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
            return;
        }
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_buffer.size() > kMaxHeaderBytes)
                reset();
            return;
        }
        HttpRequest request;
        request.tls = m_tls;
        request.connectionId = m_id;
        // Splitting on the line feed leaves a carriage return on each line, which trimmed()
        // removes. The request line must have exactly three parts, as in "GET /a HTTP/1.1".
        const QList<QByteArray> lines = m_buffer.first(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3) {
            reset();
            return;
        }
        request.method = requestLine[0];
        request.target = requestLine[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            // Only the first colon separates, so "Host: local:80" gives "Host" and "local:80".
            // Lines with no colon or with nothing before it are skipped.
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.first(colon).trimmed(), line.sliced(colon + 1).trimmed()});
        }
        bool ok = true;
        // Without a Content-Length header the body is taken as empty. A value that is not a number
        // clears ok and resets the connection.
        const qint64 bodyLength = request.hasHeader("content-length")
                                      ? request.header("content-length").toLongLong(&ok)
                                      : 0;
        if (!ok || bodyLength < 0 || bodyLength > kMaxRequestBody) {
            reset();
            return;
        }
        // The 4 is the length of the blank-line separator. With end at 100 and a body of 20 bytes,
        // 124 bytes must be present; exactly those are removed, and byte 124 starts the next
        // request.
        if (m_buffer.size() < end + 4 + bodyLength)
            return; // the rest of the body is still on its way
        request.body = m_buffer.mid(end + 4, bodyLength);
        m_buffer.remove(0, end + 4 + bodyLength);

        // The target is split before decoding, so an encoded question mark stays part of the path.
        // The query remains encoded for queryItems() to split.
        const qsizetype question = request.target.indexOf('?');
        const QByteArray rawPath = question < 0 ? request.target : request.target.first(question);
        request.rawQuery = question < 0 ? QByteArray() : request.target.sliced(question + 1);
        request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath));
        // Worked out anew for each request. HTTP/1.0 closes after the response whatever its
        // Connection header says.
        m_closeAfterResponse = request.header("connection").compare("close", Qt::CaseInsensitive) == 0 ||
                               requestLine[2] == "HTTP/1.0";

        // m_response must be set before dispatching, because a handler may finish the response
        // within that call and responseEnded() then clears the pointer.
        m_response = new HttpResponse(this, request.method == "HEAD");
        m_provider->dispatch(request, m_response);
    }

    void teardown()
    {
        if (m_closed)
            return;
        // Set before anything else so that calls made from disconnected() handlers, such as a
        // reset, find the connection closed and return.
        m_closed = true;
        if (HttpResponse* response = std::exchange(m_response, nullptr)) {
            Q_EMIT response->disconnected();
            response->deleteLater();
        }
        // Signals are cut before abort() so that it cannot call back into this object. Deletion is
        // deferred because teardown() usually runs inside a signal from the socket.
        m_socket->disconnect(this);
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
        deleteLater();
    }

    FakeProvider* m_provider;
    QTcpSocket* m_socket;
    bool m_tls;
    quint64 m_id;
    // Never returns to false; it gates writing, parsing and teardown.
    bool m_closed = false;
    bool m_closeAfterResponse = false;
    // Received bytes that no request has consumed yet.
    QByteArray m_buffer;
    // Non-null from dispatch until the response ends or the connection is torn down; while it is
    // set, no further request is parsed.
    HttpResponse* m_response = nullptr;
};

// --- response ------------------------------------------------------------------------------------

HttpResponse::HttpResponse(Connection* connection, bool headOnly)
    : QObject(connection), m_connection(connection), m_headOnly(headOnly)
{
}

bool HttpResponse::isConnected() const
{
    return !m_ended && m_connection->isOpen();
}

qint64 HttpResponse::pendingBytes() const
{
    // Counts what the socket object still queues, not what the client has yet to receive.
    return m_connection->socket()->bytesToWrite();
}

// The announced length is the body's own size, so end() finds the two equal and can keep the
// connection alive. An empty content type leaves that header out.
void HttpResponse::send(int status, const QByteArray& body, const QByteArray& contentType,
                        const RawHeaders& headers)
{
    RawHeaders all = headers;
    if (!contentType.isEmpty())
        all.prepend({"Content-Type", contentType});
    writeHead(status, all, Framing::length, body.size());
    write(body);
    end();
}

void HttpResponse::writeHead(int status, const RawHeaders& headers, Framing framing, qint64 contentLength)
{
    // The first head wins; later calls change neither the status nor the framing.
    if (m_headSent || m_ended)
        return;
    m_headSent = true;
    m_framing = framing;
    m_announced = contentLength;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    switch (framing) {
    case Framing::length:
        head += "Content-Length: " + QByteArray::number(qMax<qint64>(contentLength, 0)) + "\r\n";
        break;
    case Framing::chunked:
        head += "Transfer-Encoding: chunked\r\n";
        break;
    // The end of the connection marks the end of the body here, so end() never keeps such a
    // connection alive.
    case Framing::close:
        head += "Connection: close\r\n";
        break;
    }
    head += "\r\n";
    m_connection->write(head);
}

void HttpResponse::write(QByteArrayView data)
{
    // Skipping empty data matters for chunked framing, where a chunk of length zero would end the
    // body early.
    if (m_ended || data.isEmpty())
        return;
    // The total length is unknown when a handler starts writing without a head, so the body is
    // delimited by closing.
    if (!m_headSent)
        writeHead(200, {}, Framing::close);
    m_bodyWritten += data.size();
    if (m_headOnly)
        return;
    if (m_framing == Framing::chunked) {
        // Chunk sizes are hexadecimal: 26 bytes go out as "1a", a line break, the data and another
        // line break.
        m_connection->write(QByteArray::number(data.size(), 16) + "\r\n");
        m_connection->write(data);
        m_connection->write("\r\n");
    } else {
        m_connection->write(data);
    }
}

void HttpResponse::end()
{
    if (m_ended)
        return;
    // Ending a response that was never started sends an empty 200.
    if (!m_headSent)
        writeHead(200, {}, Framing::length, 0);
    m_ended = true;
    bool keepAlive = false;
    if (m_framing == Framing::chunked) {
        if (!m_headOnly)
            m_connection->write("0\r\n\r\n");
        // With 10 bytes announced and 7 written, for example, the connection closes, so the client
        // cannot mistake the next response for the missing 3. A HEAD response carries no body, so
        // its count is not compared.
        keepAlive = true;
    } else if (m_framing == Framing::length) {
        // A body that does not match its announced length leaves the connection unusable.
        keepAlive = m_headOnly || m_bodyWritten == qMax<qint64>(m_announced, 0);
    }
    m_connection->responseEnded(keepAlive);
}

// Sends one piece per tick, the first after one interval, then ends the response: 10 bytes in
// chunks of 4 go out as 4, 4 and 2. The timer is a child of the response and stops with it if the
// client leaves. A head sent beforehand is kept, with its own framing and length.
void HttpResponse::writeSlowly(QByteArray body, qint64 chunkSize, std::chrono::milliseconds interval)
{
    auto* timer = new QTimer(this);
    // The lambda's captures are constant, so the position that moves between ticks lives behind a
    // shared pointer.
    auto offset = std::make_shared<qint64>(0);
    // A chunk size of zero or less would never advance the offset, and the timer would run on
    // without ending the response.
    chunkSize = qMax<qint64>(chunkSize, 1);
    connect(timer, &QTimer::timeout, this, [this, timer, body, chunkSize, offset] {
        const qint64 n = qMin<qint64>(chunkSize, body.size() - *offset);
        write(QByteArrayView(body).sliced(*offset, n));
        *offset += n;
        if (*offset >= body.size()) {
            timer->stop();
            end();
        }
    });
    if (!m_headSent)
        writeHead(200, {}, Framing::length, body.size());
    timer->start(interval);
}

void HttpResponse::sendFile(const HttpRequest& request, const QString& path, QByteArray contentType)
{
    auto file = std::make_shared<QFile>(path);
    // The isFile() check turns directories away with the same 404 as missing or unreadable files.
    if (!QFileInfo(path).isFile() || !file->open(QIODevice::ReadOnly)) {
        send(404, "not found\n");
        return;
    }
    if (contentType.isEmpty()) {
        const QString suffix = QFileInfo(path).suffix().toLower();
        // Playlists and segments are settled before the MIME lookup; the ts extension in
        // particular is also used for Qt translation sources.
        if (suffix == QLatin1String("m3u") || suffix == QLatin1String("m3u8"))
            contentType = "application/vnd.apple.mpegurl";
        else if (suffix == QLatin1String("ts"))
            contentType = "video/mp2t";
        else
            contentType = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toUtf8();
    }
    const qint64 size = file->size();
    qint64 first = 0;
    qint64 last = size - 1;
    int status = 200;
    RawHeaders headers{{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}};
    const QByteArray range = request.header("range");
    // Several ranges at once, or a unit other than bytes, are ignored and the whole file is sent
    // with status 200.
    if (range.startsWith("bytes=") && !range.contains(',')) {
        const QList<QByteArray> parts = range.sliced(6).split('-');
        bool okFirst = false, okLast = true;
        first = parts.value(0).toLongLong(&okFirst);
        // An open end such as "bytes=100-" keeps the last byte of the file, and an end past the
        // file is cut back to it. For a 500-byte file, "bytes=450-900" becomes 450 to 499, which
        // is 50 bytes, while a start of 500 gets a 416.
        if (parts.value(1).size())
            last = qMin(parts.value(1).toLongLong(&okLast), size - 1);
        if (!okFirst || !okLast || first > last || first >= size) {
            send(416, {}, {}, {{"Content-Range", "bytes */" + QByteArray::number(size)}});
            return;
        }
        status = 206;
        headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' +
                                             QByteArray::number(last) + '/' + QByteArray::number(size)});
    }
    // Both ends are inclusive, hence the added 1. For an empty file last is -1, the length is 0
    // and the first pump ends the response.
    writeHead(status, headers, Framing::length, last - first + 1);
    file->seek(first);
    auto remaining = std::make_shared<qint64>(last - first + 1);
    // Pieces go out as the socket drains, so a large file never sits in memory whole.
    auto pump = [this, file, remaining] {
        // Reading pauses once 512 KiB are queued. The last piece may be added just below that
        // mark, so the queue stays under 768 KiB.
        while (*remaining > 0 && pendingBytes() < 512 * 1024) {
            const QByteArray piece = file->read(qMin<qint64>(*remaining, 256 * 1024));
            // The file yielded less than was announced, and the length is already sent, so closing
            // is the only way left to signal the end.
            if (piece.isEmpty()) {
                closeConnection();
                return;
            }
            *remaining -= piece.size();
            write(piece);
        }
        if (*remaining == 0)
            end();
    };
    // The connection stores a copy of the pump; the shared file and counter let it carry on where
    // the direct call below stops.
    connect(this, &HttpResponse::drained, this, pump);
    pump();
}

void HttpResponse::resetConnection()
{
    // Marking the end first turns later writes into no-ops. The response is still attached to the
    // connection, so disconnected() is emitted during the reset.
    m_ended = true;
    m_connection->reset();
}

void HttpResponse::closeConnection()
{
    // Unlike a reset, this detaches the response first, so disconnected() is not emitted, and data
    // already queued is still sent.
    m_ended = true;
    m_connection->responseEnded(false);
}

// --- TLS listener ---------------------------------------------------------------------------------

namespace {
class TlsServer : public QTcpServer
{
public:
    // Points at the provider's identity slot rather than copying it, so an identity set later
    // applies to new connections without listening again. The slot must be filled before the first
    // connection arrives and must outlive this server.
    TlsServer(std::shared_ptr<TlsIdentity>* identity, QObject* parent)
        : QTcpServer(parent), m_identity(identity)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Holding a copy keeps this identity alive while it is used, even if the slot is given
        // another one.
        const std::shared_ptr<TlsIdentity> identity = *m_identity;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(identity->certificate);
        config.setPrivateKey(identity->key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->setSslConfiguration(config);
        // Queuing the socket announces it, so the Connection can attach its handlers before the
        // handshake starts and can fail.
        addPendingConnection(socket);
        socket->startServerEncryption();
    }

private:
    std::shared_ptr<TlsIdentity>* m_identity;
};
} // namespace

// --- provider ------------------------------------------------------------------------------------

namespace {
QList<RouteInstaller>& routeSets()
{
    // Created on first use, so registrations made by static objects work whatever order their
    // source files are initialised in.
    static QList<RouteInstaller> sets;
    return sets;
}
} // namespace

RouteSetRegistration::RouteSetRegistration(RouteInstaller installer)
{
    routeSets().append(installer);
}

const QList<RouteInstaller>& registeredRouteSets()
{
    return routeSets();
}

FakeProvider::FakeProvider(QObject* parent) : QObject(parent)
{
#ifdef LUMORA_FAKE_CORPUS_DIR
    m_corpusDir = QStringLiteral(LUMORA_FAKE_CORPUS_DIR);
#endif
    // Built-in routes go in first. Since dispatch() prefers the later of two equal prefixes, a
    // registered set can override them. Sets registered after construction do not reach this
    // provider.
    installBuiltinRoutes(*this);
    for (RouteInstaller install : registeredRouteSets())
        install(*this);
}

FakeProvider::~FakeProvider()
{
    close();
    // Connections unregister themselves from m_connections: delete them while it still exists.
    const QSet<Connection*> connections = m_connections;
    // Works on a copy because each Connection's destructor removes itself from m_connections.
    qDeleteAll(connections);
}

bool FakeProvider::listen(const QHostAddress& address, quint16 port)
{
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                adopt(socket, false);
        });
    }
    // A server that is already listening reports success and keeps its current address and port.
    return m_server->isListening() || m_server->listen(address, port);
}

bool FakeProvider::listenTls(const TlsIdentity& identity, const QHostAddress& address, quint16 port)
{
    // Done even when the server is already listening, so a repeated call switches the certificate
    // for new connections.
    setTlsIdentity(identity);
    if (!m_tlsServer) {
        m_tlsServer = new TlsServer(&m_identity, this);
        connect(m_tlsServer, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = m_tlsServer->nextPendingConnection())
                adopt(socket, true);
        });
    }
    return m_tlsServer->isListening() || m_tlsServer->listen(address, port);
}

void FakeProvider::setTlsIdentity(const TlsIdentity& identity)
{
    // A new object replaces the old one, so a connection being set up keeps the identity it has
    // already copied.
    m_identity = std::make_shared<TlsIdentity>(identity);
}

void FakeProvider::close()
{
    // Listeners stop first so that no new connection is accepted during the resets. The server
    // objects remain, so listening again is possible.
    if (m_server)
        m_server->close();
    if (m_tlsServer)
        m_tlsServer->close();
    // A copy is walked because reset() runs disconnected() handlers, which could alter the set.
    const QSet<Connection*> connections = m_connections;
    for (Connection* connection : connections)
        connection->reset();
}

quint16 FakeProvider::port() const
{
    // Returns 0 while not listening. After listening on port 0 it gives the port the system
    // picked.
    return m_server ? m_server->serverPort() : 0;
}

quint16 FakeProvider::tlsPort() const
{
    return m_tlsServer ? m_tlsServer->serverPort() : 0;
}

QString FakeProvider::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString FakeProvider::tlsBaseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(tlsPort());
}

// An empty method matches every request method. The prefix is compared with the decoded path,
// without the query.
void FakeProvider::addRoute(const QByteArray& method, const QString& pathPrefix, Handler handler)
{
    m_routes.append(Route{method, pathPrefix, std::move(handler)});
}

void FakeProvider::adopt(QTcpSocket* socket, bool tls)
{
    // Not stored here: the provider is its parent, the constructor registers it, and it deletes
    // itself after teardown.
    new Connection(this, socket, tls);
}

void FakeProvider::dispatch(const HttpRequest& request, HttpResponse* response)
{
    // Recorded before routing, so requests that end in a 404 are in the log as well.
    m_requests.append(request);
    Q_EMIT requestReceived(request);
    const Route* best = nullptr;
    for (const Route& route : std::as_const(m_routes)) {
        // HEAD may use a GET route; the handler runs unchanged and the response leaves out the
        // body.
        if (!route.method.isEmpty() && route.method != request.method &&
            !(route.method == "GET" && request.method == "HEAD"))
            continue;
        if (!request.path.startsWith(route.prefix))
            continue;
        // The longest prefix wins and a tie goes to the later route. For "/live/ab", "/live/a"
        // with 7 characters beats "/live" with 5.
        if (!best || route.prefix.size() >= best->prefix.size())
            best = &route;
    }
    if (!best) {
        response->send(404, "not found\n");
        return;
    }
    // Adding a route can reallocate the list and leave best dangling, so the handler is copied
    // before it runs.
    const Handler handler = best->handler; // a handler may add routes
    handler(request, response);
}

} // namespace lumora::fake
