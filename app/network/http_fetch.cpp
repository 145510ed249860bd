/*
 * Downloads a provider address into memory under a time and a size limit, and decodes the body to
 * text on request. The public coroutines validate the address and hand it to runFetch, which
 * starts a FetchOperation and waits for its done signal. The operation follows redirects itself,
 * one reply at a time, so that each new address passes the same checks before it is requested. All
 * outcomes go through finish(), which records the first one; runFetch then throws the stored error
 * or takes the body together with the final address.
 */
#include "network/http_fetch.h"

#include "core/log_categories.h"
#include "core/redact.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QUtf8StringView>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <optional>
#include <utility>

namespace lumora {

// --- messages ------------------------------------------------------------------------------------

namespace fetch_messages {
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
    // Whole MiB, rounded down: 1572864 bytes are shown as 1.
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

// --- text ----------------------------------------------------------------------------------------

QString decodeUtf8Lossy(QByteArrayView bytes)
{
    // Valid text (the usual case) takes Qt's fast path; a leading BOM stays in the text.
    if (QUtf8StringView(bytes.data(), bytes.size()).isValidUtf8()) {
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(bytes);
    }

    // Otherwise one U+FFFD per maximal invalid subpart (the WHATWG decoder, as the original
    // runtime does): a sequence cut short yields one replacement, not one per byte.
    QString out;
    // Enough for any input: a byte adds at most one UTF-16 unit, and a four-byte sequence gives
    // only two.
    out.reserve(bytes.size());
    int needed = 0, seen = 0;
    char32_t point = 0;
    // The range the next continuation byte must lie in. Some lead bytes narrow it, and only for
    // the byte right after them; it is then widened to 80–BF again.
    uchar lower = 0x80, upper = 0xBF;
    const auto appendPoint = [&out](char32_t c) {
        if (c > 0xFFFF) {
            out.append(QChar::highSurrogate(c));
            out.append(QChar::lowSurrogate(c));
        } else {
            out.append(QChar(char16_t(c)));
        }
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        if (needed == 0) {
            if (b <= 0x7F) {
                out.append(QChar(b));
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                point = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                // E0 followed by less than A0 would be an overlong form of a shorter sequence; ED
                // followed by more than 9F would encode a surrogate (U+D800–U+DFFF).
                lower = b == 0xE0 ? 0xA0 : 0x80;
                upper = b == 0xED ? 0x9F : 0xBF;
                needed = 2;
                point = b & 0x0F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                // F0 needs at least 90, or the value would fit in three bytes; F4 allows at most
                // 8F, which ends the range at U+10FFFF.
                lower = b == 0xF0 ? 0x90 : 0x80;
                upper = b == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
                point = b & 0x07;
            } else {
                // Reached by stray continuation bytes (80–BF), by C0 and C1, which could only
                // start overlong forms, and by F5–FF.
                out.append(QChar::ReplacementCharacter);
            }
            continue;
        }
        // Example: in E2 82 41 the first two bytes are a valid start, 41 is out of range, so one
        // U+FFFD is written and 41 is read again as "A". The loop still advances, because with
        // needed at 0 that byte is consumed on the second reading.
        if (b < lower || b > upper) {
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.append(QChar::ReplacementCharacter);
            --i; // this byte may start the next sequence
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        point = (point << 6) | (b & 0x3F);
        if (++seen == needed) {
            appendPoint(point);
            needed = seen = 0;
        }
    }
    // The input ended inside a sequence; however many of its bytes were read, they give one
    // replacement.
    if (needed != 0)
        out.append(QChar::ReplacementCharacter);
    return out;
}

// --- the fetch -----------------------------------------------------------------------------------

namespace {

bool isRedirectStatus(int status)
{
    // Other 3xx answers, such as 304, are not followed and end as an HTTP status error.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One fetch as a small state machine over QNetworkReply signals. The coroutine below only waits
// for `done`; keeping the protocol here keeps every reply callback synchronous and ordered.
class FetchOperation : public QObject
{
    Q_OBJECT

public:
    FetchOperation(QNetworkAccessManager& client, QUrl start, FetchLimits limits)
        : m_client(client), m_current(std::move(start)), m_limits(limits)
    {
        m_deadline.setSingleShot(true);
        m_deadline.setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            dropReply();
            finish(SourceException(fetch_messages::timeout(), SourceErrorCode::timeout));
        });
    }

    // Destroying the operation early, for instance with its coroutine, also stops the transfer;
    // the reply would otherwise live on under the client.
    ~FetchOperation() override { dropReply(); }

    void start()
    {
        // Started once per fetch and not restarted by redirects, so the timeout covers all hops
        // together.
        m_deadline.start(m_limits.timeout);
        sendRequest();
    }

    bool isDone() const { return m_done; }
    std::optional<SourceException>& error() { return m_error; }

    // Call once, after done and without an error: the buffers are moved out. A body held in one
    // piece is handed over without copying; several chunks are joined into one allocation of the
    // exact size. The address is the last one requested, after redirects.
    FetchedBytes takeResult()
    {
        FetchedBytes result;
        result.uri = m_current;
        if (m_chunks.isEmpty()) {
            result.body = std::move(m_body);
        } else if (m_chunks.size() == 1) {
            result.body = std::move(m_chunks.front());
        } else {
            result.body.reserve(m_received);
            for (const QByteArray& chunk : std::as_const(m_chunks))
                result.body.append(chunk);
        }
        m_chunks.clear();
        m_body.clear();
        return result;
    }

Q_SIGNALS:
    void done();

private:
    void sendRequest()
    {
        QNetworkRequest request(m_current);
        // Qt must not follow redirects itself: onHeaders counts them, validates each target and
        // refuses a step down to HTTP.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // Provider answers are not a browsing session: no cookies kept or sent.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kFetchUserAgent));
        // The providers' protocol is plain HTTP/1.1; no HTTP/2 upgrade through ALPN.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // These belong to a single reply and are reset on each hop; the redirect count and the
        // deadline carry on.
        m_headersHandled = false;
        m_tlsFailed = false;
        m_announced = -1;
        qCDebug(lcFetch).noquote() << "GET" << redactAddress(m_current.toString(QUrl::FullyEncoded));
        QNetworkReply* reply = m_client.get(request);
        m_reply = reply;
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            // A signal from a reply that has since been replaced or dropped must not act on the
            // current one.
            if (reply == m_reply)
                onHeaders();
        });
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            if (reply == m_reply)
                onReadyRead();
        });
        // The errors are only noted, not ignored, so Qt fails the request and translate() can then
        // report a TLS problem instead of a plain connection failure.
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
        // Several signals lead here for the same reply, but the status must be acted on once.
        if (m_headersHandled || m_done)
            return;
        const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status yet: the flag stays unset, so that a later signal tries again.
        if (!statusValue.isValid())
            return;
        m_headersHandled = true;
        const int status = statusValue.toInt();

        if (isRedirectStatus(status)) {
            // Both values are copied out before dropReply() clears m_reply.
            const bool hasLocation = m_reply->hasRawHeader("location");
            const QByteArray location = m_reply->rawHeader("location");
            dropReply();
            // m_attempt counts the redirects already followed: with a limit of 5, five are
            // followed and the sixth fails.
            if (!hasLocation || m_attempt >= kMaxFetchRedirects)
                return finish(SourceException(fetch_messages::badRedirect()));
            QUrl target;
            // This runs inside a signal handler, and an exception must not escape into Qt's event
            // loop; it becomes the result of the fetch instead.
            try {
                const QUrl relative(QString::fromUtf8(location), QUrl::TolerantMode);
                if (!relative.isValid())
                    throw SourceException(fetch_messages::invalidAddress(), SourceErrorCode::invalidAddress);
                // A relative target is resolved against the current address: "list.m3u" after
                // "/a/get.php" gives "/a/list.m3u".
                target = checkedHttpUri(m_current.resolved(relative));
            } catch (const SourceException& e) {
                return finish(e);
            }
            // Only the step from HTTPS to HTTP is refused; HTTP to HTTPS goes through.
            if (m_current.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http"))
                return finish(SourceException(fetch_messages::httpsDowngrade(), SourceErrorCode::httpsDowngrade));
            qCDebug(lcFetch).noquote() << "redirect" << status << "to" << redactAddress(target.toString(QUrl::FullyEncoded));
            m_current = target;
            ++m_attempt;
            sendRequest();
            return;
        }

        if (status < 200 || status > 299) {
            dropReply(false);
            return finish(SourceException(fetch_messages::httpStatus(status), SourceErrorCode::http, status));
        }

        bool ok = false;
        // Refuses an oversized answer before any of its body is kept. A missing or unreadable
        // length leaves ok false, and then the running count in onReadyRead() enforces the limit.
        const qint64 announced = m_reply->rawHeader("content-length").trimmed().toLongLong(&ok);
        if (ok && announced > m_limits.maxBytes) {
            dropReply();
            return finish(tooLarge());
        }
        // QtNetwork decodes gzip/deflate itself; then the announced length counts other bytes.
        const QByteArray encoding = m_reply->rawHeader("content-encoding").trimmed().toLower();
        // -1 means the length is unknown, which turns off both the single buffer and the
        // completeness check in onFinished().
        m_announced = ok && (encoding.isEmpty() || encoding == "identity") ? announced : -1;
        // A known length is read straight into one buffer of that size: no join, no regrowth.
        if (m_announced > 0)
            m_body.reserve(m_announced);
    }

    void onReadyRead()
    {
        if (!m_headersHandled)
            onHeaders();
        // The reply is tested afresh because onHeaders() may have dropped it, ended the fetch or
        // put the next hop's reply in its place.
        while (m_reply && !m_done && m_reply->bytesAvailable() > 0) {
            const qint64 available = m_reply->bytesAvailable();
            // Checked before reading, so the kept bytes never exceed the limit; a body of exactly
            // maxBytes passes.
            if (m_received + available > m_limits.maxBytes) {
                dropReply();
                return finish(tooLarge());
            }
            qint64 got = 0;
            // The single buffer serves only while the data fits the announced length. With 100
            // announced and 90 received, 20 more bytes switch to chunks, and the 90 become the
            // first chunk so that the order holds.
            if (m_chunks.isEmpty() && m_announced >= 0 && m_received + available <= m_announced) {
                const qsizetype old = m_body.size();
                m_body.resize(old + available);
                // read() returns -1 on failure; counting that as 0 lets the next line shrink the
                // buffer back to the bytes that really arrived.
                got = qMax<qint64>(m_reply->read(m_body.data() + old, available), 0);
                m_body.resize(old + got);
            } else {
                // Unknown length: keep the pieces and join them once at the end.
                if (!m_body.isEmpty())
                    m_chunks.append(std::exchange(m_body, QByteArray()));
                QByteArray chunk = m_reply->read(available);
                got = chunk.size();
                m_chunks.append(std::move(chunk));
            }
            // Nothing could be read although bytes were reported; stopping here prevents an
            // endless loop.
            if (got == 0)
                break;
            m_received += got;
        }
    }

    void onFinished()
    {
        // Takes in what is still buffered, and handles the headers of an answer that had no body
        // to announce through readyRead.
        onReadyRead();
        if (!m_reply || m_done)
            return;
        // Must be read before dropReply() lets go of the reply.
        const QNetworkReply::NetworkError code = m_reply->error();
        const bool answered = m_headersHandled;
        dropReply();
        // QtNetwork may report a connection reset in the middle of a body as a normal end;
        // a body shorter than announced is a broken transfer, not a result.
        const bool complete = m_announced < 0 || m_received == m_announced;
        // With 1000 bytes announced and 600 received, the code may be NoError, yet the fetch
        // fails; translate() then reports it as a connection error unless TLS errors were noted.
        if (code == QNetworkReply::NoError && answered && complete)
            return finish(std::nullopt);
        finish(translate(code));
    }

    // The order decides: a timeout is reported first, then TLS trouble, and everything left over
    // counts as a connection failure.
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

    // abortNow false: the reply already carries an error (an HTTP error status) and must not get
    // a second one; deleting it stops the transfer just the same.
    void dropReply(bool abortNow = true)
    {
        QNetworkReply* reply = m_reply.data();
        // Cleared before abort(), which can emit finished at once; the handlers would then see a
        // reply that is no longer current.
        m_reply = nullptr;
        if (!reply)
            return;
        // Also cuts the destroyed handler, so deleting a dropped reply is not taken for a lost
        // client.
        reply->disconnect(this);
        if (abortNow)
            reply->abort();
        // Deleted later, not here, because this often runs inside one of the reply's own signals.
        reply->deleteLater();
    }

    // An empty error means success. The first call decides; later ones are ignored, so done is
    // emitted at most once.
    void finish(std::optional<SourceException> error)
    {
        if (m_done)
            return;
        m_done = true;
        m_error = std::move(error);
        m_deadline.stop();
        if (m_error)
            qCWarning(lcFetch).noquote() << "GET" << redactAddress(m_current.toString(QUrl::FullyEncoded)) << "failed:"
                                         << redactText(m_error->message());
        else
            qCDebug(lcFetch).noquote() << "GET" << redactAddress(m_current.toString(QUrl::FullyEncoded)) << "done," << m_received
                                       << "bytes";
        // Comes last: the waiting coroutine may resume inside this signal, read the outcome and
        // destroy the operation.
        Q_EMIT done();
    }

    // Held by reference, so the client must stay valid while requests are being sent.
    QNetworkAccessManager& m_client;
    QUrl m_current;
    FetchLimits m_limits;
    int m_attempt = 0;
    QPointer<QNetworkReply> m_reply;
    bool m_headersHandled = false;
    bool m_tlsFailed = false;
    bool m_done = false;
    QTimer m_deadline;
    QByteArray m_body;         // the body when its length is known
    QList<QByteArray> m_chunks; // the body when it is not
    // Bytes read so far, whether they sit in m_body or in m_chunks.
    qint64 m_received = 0;
    qint64 m_announced = -1;
    std::optional<SourceException> m_error;
};

} // namespace

namespace {

// The operation lives in the coroutine's frame, so it lasts across the wait and is cleaned up on
// return, on a throw or when the frame is destroyed.
QCoro::Task<FetchedBytes> runFetch(QNetworkAccessManager& client, QUrl checked, FetchLimits limits)
{
    FetchOperation operation(client, std::move(checked), limits);
    operation.start();
    // If start() already ended the fetch, done has been emitted and waiting for it now would never
    // finish.
    if (!operation.isDone())
        co_await qCoro(&operation, &FetchOperation::done);
    if (operation.error())
        throw SourceException(*operation.error());
    co_return operation.takeResult();
}

} // namespace

// The address is checked inside the coroutine, so an invalid one reaches the caller through the
// task, like any network failure.
QCoro::Task<FetchedBytes> fetchBytes(QNetworkAccessManager& client, QUrl address, FetchLimits limits)
{
    co_return co_await runFetch(client, checkedHttpUri(address), limits);
}

QCoro::Task<FetchedBytes> fetchBytes(QNetworkAccessManager& client, QString address, FetchLimits limits)
{
    // The text itself is validated (not a QUrl round trip) so that trimming applies.
    co_return co_await runFetch(client, checkedHttpUri(address), limits);
}

// Malformed UTF-8 does not fail the fetch; it turns into replacement characters. The returned
// address is the final one, which can differ from the one asked for.
QCoro::Task<FetchedText> fetchTextResponse(QNetworkAccessManager& client, QString address, FetchLimits limits)
{
    FetchedBytes bytes = co_await fetchBytes(client, std::move(address), limits);
    co_return FetchedText{decodeUtf8Lossy(bytes.body), std::move(bytes.uri)};
}

QCoro::Task<FetchedText> fetchTextResponse(QNetworkAccessManager& client, QUrl address, FetchLimits limits)
{
    FetchedBytes bytes = co_await fetchBytes(client, std::move(address), limits);
    co_return FetchedText{decodeUtf8Lossy(bytes.body), std::move(bytes.uri)};
}

// For callers that don't need the final address; errors pass through unchanged.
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
