/*
 * Fetches an HTTP or HTTPS address into memory under a byte limit and a single deadline, following
 * redirects by hand so that each hop is checked. A fetch call validates the address, then a
 * coroutine keeps a FetchOperation in its own frame, starts it and waits for its done signal.
 * Reply callbacks collect body chunks and end in finish(), which records success or one error. The
 * coroutine then throws that error or takes the joined bytes with the final address; the text
 * variants decode those bytes as UTF-8.
 */
#include "core/http_fetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <optional>
#include <utility>

namespace lumora {

// --- messages ------------------------------------------------------------------------------------

namespace fetch_messages {
QString invalidAddress()
{
    return QStringLiteral("Enter a valid HTTP or HTTPS address without embedded credentials.");
}
QString badRedirect()
{
    return QStringLiteral("The provider redirected too many times or returned an invalid redirect.");
}
QString httpsDowngrade()
{
    return QStringLiteral("The provider redirected HTTPS to unencrypted HTTP. The connection was "
                          "stopped. Confirm the correct address with your provider.");
}
QString httpStatus(int status)
{
    return QStringLiteral("The provider returned HTTP %1. Check access and try again.").arg(status);
}
QString tooLarge(qint64 maxBytes)
{
    // Integer division gives whole MiB: a limit of 10485760 bytes prints as 10.
    return QStringLiteral("The provider response exceeds the %1 MiB limit.").arg(maxBytes / 1048576);
}
QString timeout()
{
    return QStringLiteral("The provider took too long to respond. Try again.");
}
QString tls()
{
    return QStringLiteral("A secure connection could not be established. Check the provider’s "
                          "HTTP/HTTPS address, port and certificate.");
}
QString connection()
{
    return QStringLiteral("Unable to connect to the provider. Check the address and connection.");
}
} // namespace fetch_messages

// --- addresses -----------------------------------------------------------------------------------

QUrl checkedHttpUri(QStringView text)
{
    const QString candidate = trimmed(text);
    const QUrl url(candidate, QUrl::TolerantMode);
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    const bool ok = !candidate.isEmpty() && url.isValid() &&
                    (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
                    !url.host().isEmpty() && url.userInfo(QUrl::FullyEncoded).isEmpty() &&
                    !url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@'));
    if (!ok)
        throw SourceException(fetch_messages::invalidAddress(), SourceErrorCode::invalidAddress);
    return url;
}

QString uriText(const QUrl& url)
{
    QUrl copy = url;
    const int port = copy.port();
    if ((port == 80 && copy.scheme() == QLatin1String("http")) ||
        (port == 443 && copy.scheme() == QLatin1String("https")))
        copy.setPort(-1);
    return copy.toString(QUrl::FullyEncoded);
}

// Malformed UTF-8 becomes replacement characters instead of an error, so a badly encoded body
// still yields text.
QString decodeUtf8Lossy(QByteArrayView bytes)
{
    // Stateless without ConvertInitialBom: a leading BOM stays as U+FEFF, as parsers expect.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

// --- the fetch -----------------------------------------------------------------------------------

namespace {

// Other 3xx answers, such as 304, are not followed; they fall through to the 200 to 299 test in
// onHeaders and end as an HTTP error.
bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One fetch as a small state machine over QNetworkReply signals. The coroutine below only waits
// for `done`; keeping the protocol here keeps every reply callback synchronous and ordered.
class FetchOperation : public QObject
{
    Q_OBJECT

public:
    // The client is held by reference and must outlive the operation.
    FetchOperation(QNetworkAccessManager& client, QUrl start, FetchLimits limits)
        : m_client(client), m_current(std::move(start)), m_limits(limits)
    {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            dropReply();
            finish(SourceException(fetch_messages::timeout(), SourceErrorCode::timeout));
        });
    }

    // If the coroutine frame is destroyed while a request is running, this aborts the reply and
    // cuts its callbacks before the members go away.
    ~FetchOperation() override { dropReply(); }

    void start()
    {
        // Started once per fetch and not again for a redirect, so the timeout covers all hops and
        // the body together.
        m_deadline.start(m_limits.timeout);
        sendRequest();
    }

    bool isDone() const { return m_done; }
    std::optional<SourceException>& error() { return m_error; }

    // Call once, after done and only when error() is empty, because the chunks are moved out. The
    // address is the last hop's, which relative links in the body depend on.
    FetchedBytes takeResult()
    {
        FetchedBytes result;
        result.uri = m_current;
        // A single chunk is handed over without copying; no chunks at all give an empty body.
        if (m_chunks.size() == 1) {
            result.body = std::move(m_chunks.front());
        } else {
            result.body.reserve(m_received);
            for (const QByteArray& chunk : std::as_const(m_chunks))
                result.body.append(chunk);
        }
        m_chunks.clear();
        return result;
    }

Q_SIGNALS:
    void done();

private:
    void sendRequest()
    {
        QNetworkRequest request(m_current);
        // Qt must not follow redirects itself, or the hop count, address check and downgrade check
        // in onHeaders would be bypassed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // Provider answers are not a browsing session: no cookies kept or sent.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kFetchUserAgent));
        // These flags describe one reply and start afresh on each hop, unlike m_attempt, which
        // counts across the whole fetch.
        m_headersHandled = false;
        m_tlsFailed = false;
        QNetworkReply* reply = m_client.get(request);
        m_reply = reply;
        // The callbacks compare their reply with m_reply so that a signal from an earlier hop
        // cannot act on the current one.
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            if (reply == m_reply)
                onHeaders();
        });
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            if (reply == m_reply)
                onReadyRead();
        });
        // The errors are only noted, not ignored, so Qt still fails the connection; translate()
        // later uses the flag to choose the TLS message.
        connect(reply, &QNetworkReply::sslErrors, this, [this, reply] {
            if (reply == m_reply)
                m_tlsFailed = true;
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            if (reply == m_reply)
                onFinished();
        });
        // A client destroyed under us would otherwise leave the fetch waiting for its deadline.
        // Dropped replies are disconnected first, so this fires only for the live one.
        connect(reply, &QObject::destroyed, this, [this] {
            m_reply = nullptr;
            finish(SourceException(fetch_messages::connection(), SourceErrorCode::connection));
        });
    }

    void onHeaders()
    {
        if (m_headersHandled || m_done)
            return;
        const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status yet, the flag stays unset so that a later signal can try again.
        if (!statusValue.isValid())
            return;
        m_headersHandled = true;
        const int status = statusValue.toInt();

        if (isRedirectStatus(status)) {
            const bool hasLocation = m_reply->hasRawHeader("location");
            // Copied out before dropReply(), which clears m_reply.
            const QByteArray location = m_reply->rawHeader("location");
            dropReply();
            // m_attempt counts redirects already followed. With a limit of 2, those seen at 0 and
            // 1 are followed and the third ends the fetch.
            if (!hasLocation || m_attempt >= kMaxFetchRedirects)
                return finish(SourceException(fetch_messages::badRedirect()));
            QUrl target;
            try {
                const QUrl relative(QString::fromUtf8(location), QUrl::TolerantMode);
                // An empty Location value is present but not valid, so it is refused here instead
                // of resolving to the current address.
                if (!relative.isValid())
                    throw SourceException(fetch_messages::invalidAddress(), SourceErrorCode::invalidAddress);
                target = checkedHttpUri(m_current.resolved(relative));
            } catch (const SourceException& e) {
                return finish(e);
            }
            // Compared with the previous hop, so an upgrade from HTTP to HTTPS is allowed but no
            // later hop may go back.
            if (m_current.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http"))
                return finish(SourceException(fetch_messages::httpsDowngrade(), SourceErrorCode::httpsDowngrade));
            m_current = target;
            ++m_attempt;
            sendRequest();
            return;
        }

        if (status < 200 || status > 299) {
            dropReply();
            return finish(SourceException(fetch_messages::httpStatus(status), SourceErrorCode::http, status));
        }

        bool ok = false;
        // An early stop before the body is read. A missing or unreadable length leaves ok false,
        // and the count in onReadyRead applies in either case.
        const qint64 announced = m_reply->rawHeader("content-length").trimmed().toLongLong(&ok);
        if (ok && announced > m_limits.maxBytes) {
            dropReply();
            return finish(tooLarge());
        }
    }

    void onReadyRead()
    {
        // The status must be judged before body bytes are stored, in case data is signalled before
        // the headers were handled.
        if (!m_headersHandled)
            onHeaders();
        while (m_reply && !m_done && m_reply->bytesAvailable() > 0) {
            QByteArray chunk = m_reply->read(m_reply->bytesAvailable());
            // Checked before storing, so m_received stays within the limit: with 90 of 100 bytes
            // held, a chunk of 10 is kept and one of 11 ends the fetch.
            if (m_received + chunk.size() > m_limits.maxBytes) {
                dropReply();
                return finish(tooLarge());
            }
            m_received += chunk.size();
            m_chunks.append(std::move(chunk));
        }
    }

    void onFinished()
    {
        // Takes bytes still buffered in the reply, which dropReply() would discard.
        onReadyRead();
        if (!m_reply || m_done)
            return;
        // Read before dropReply(), since the reply is no longer reachable through m_reply
        // afterwards.
        const QNetworkReply::NetworkError code = m_reply->error();
        const bool answered = m_headersHandled;
        dropReply();
        // Success needs both a clean end and a handled status, so a connection lost halfway
        // through a 200 answer is an error, not a short body.
        if (code == QNetworkReply::NoError && answered)
            return finish(std::nullopt);
        finish(translate(code));
    }

    SourceException translate(QNetworkReply::NetworkError code) const
    {
        if (code == QNetworkReply::TimeoutError)
            return SourceException(fetch_messages::timeout(), SourceErrorCode::timeout);
        if (m_tlsFailed || code == QNetworkReply::SslHandshakeFailedError)
            return SourceException(fetch_messages::tls(), SourceErrorCode::tls);
        return SourceException(fetch_messages::connection(), SourceErrorCode::connection);
    }

    SourceException tooLarge() const
    {
        return SourceException(fetch_messages::tooLarge(m_limits.maxBytes), SourceErrorCode::responseTooLarge);
    }

    // Harmless when there is no reply. The order matters: abort() can emit finished at once, so
    // m_reply is cleared and the signals are disconnected first. deleteLater() is used because
    // this may run inside one of the reply's own signals.
    void dropReply()
    {
        QNetworkReply* reply = m_reply.data();
        m_reply = nullptr;
        if (!reply)
            return;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }

    // The first outcome wins and later calls do nothing, so done is emitted once. The error is
    // stored before the signal because the waiting coroutine reads it afterwards.
    void finish(std::optional<SourceException> error)
    {
        if (m_done)
            return;
        m_done = true;
        m_error = std::move(error);
        m_deadline.stop();
        Q_EMIT done();
    }

    QNetworkAccessManager& m_client;
    QUrl m_current;
    FetchLimits m_limits;
    int m_attempt = 0;
    // Identifies the live reply, and turns null by itself if the reply is deleted elsewhere.
    QPointer<QNetworkReply> m_reply;
    bool m_headersHandled = false;
    bool m_tlsFailed = false;
    bool m_done = false;
    QTimer m_deadline;
    QList<QByteArray> m_chunks;
    qint64 m_received = 0;
    // Once m_done is set, empty means success.
    std::optional<SourceException> m_error;
};

} // namespace

namespace {

// The address is taken by value because it must survive suspension; the client is a reference and
// has to stay alive until the task ends.
QCoro::Task<FetchedBytes> runFetch(QNetworkAccessManager& client, QUrl checked, FetchLimits limits)
{
    FetchOperation operation(client, std::move(checked), limits);
    operation.start();
    // A signal emitted before anyone waits would be missed, so a fetch that already ended inside
    // start() skips the wait.
    if (!operation.isDone())
        co_await qCoro(&operation, &FetchOperation::done);
    if (operation.error())
        throw SourceException(*operation.error());
    co_return operation.takeResult();
}

} // namespace

QCoro::Task<FetchedBytes> fetchBytes(QNetworkAccessManager& client, QUrl address, FetchLimits limits)
{
    // The check runs inside the coroutine, so a refused address is thrown when the task is
    // awaited, not by the call itself.
    co_return co_await runFetch(client, checkedHttpUri(address), limits);
}

QCoro::Task<FetchedBytes> fetchBytes(QNetworkAccessManager& client, QString address, FetchLimits limits)
{
    // The text itself is validated (not a QUrl round trip) so that trimming applies.
    co_return co_await runFetch(client, checkedHttpUri(address), limits);
}

QCoro::Task<FetchedText> fetchTextResponse(QNetworkAccessManager& client, QString address, FetchLimits limits)
{
    FetchedBytes bytes = co_await fetchBytes(client, std::move(address), limits);
    // The address returned is the one after redirects, which may differ from the one asked for.
    co_return FetchedText{decodeUtf8Lossy(bytes.body), std::move(bytes.uri)};
}

QCoro::Task<FetchedText> fetchTextResponse(QNetworkAccessManager& client, QUrl address, FetchLimits limits)
{
    FetchedBytes bytes = co_await fetchBytes(client, std::move(address), limits);
    co_return FetchedText{decodeUtf8Lossy(bytes.body), std::move(bytes.uri)};
}

QCoro::Task<QString> fetchText(QNetworkAccessManager& client, QString address, FetchLimits limits)
{
    FetchedText response = co_await fetchTextResponse(client, std::move(address), limits);
    co_return std::move(response.text);
}

QCoro::Task<QString> fetchText(QNetworkAccessManager& client, QUrl address, FetchLimits limits)
{
    FetchedText response = co_await fetchTextResponse(client, std::move(address), limits);
    co_return std::move(response.text);
}

} // namespace lumora

#include "http_fetch.moc"
