// The provider's own routes: plain answers and the faults the fetch layer must survive.

#include "fake_provider.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace lumora::fake {

namespace {

// The body of /bytes: "0123456789abcdefghijklmnopqrstuvwxyz\n" repeated, from `offset`.
QByteArray pattern(qint64 offset, qint64 size)
{
    // The period is 37 bytes: 36 characters and the newline. The result depends only on `offset`
    // and `size`, so pieces made by separate calls join into one continuous body.
    static const QByteArray alphabet = "0123456789abcdefghijklmnopqrstuvwxyz\n";
    const qint64 period = alphabet.size();
    QByteArray out(size, Qt::Uninitialized);
    const qint64 first = qMin(size, period);
    // The first period is filled byte by byte because `offset` may fall inside it: offset 40 gives
    // 40 % 37 = 3, so the piece starts with '3'.
    for (qint64 i = 0; i < first; ++i)
        out[i] = alphabet.at((offset + i) % period);
    // Periodic: double the filled prefix (whole periods) until the buffer is full.
    for (qint64 filled = first; filled < size;) {
        // Copying whole periods keeps the pattern in phase. For size 100, `filled` goes 37, 74,
        // and the last copy is cut to 26 bytes.
        const qint64 n = qMin(filled - filled % period, size - filled);
        memcpy(out.data() + filled, out.constData(), size_t(n));
        filled += n;
    }
    return out;
}

qint64 intParam(const HttpRequest& request, QStringView name, qint64 fallback)
{
    // A missing or non-numeric value leaves `ok` false and gives the fallback; a negative number
    // is returned as it is.
    bool ok = false;
    const qint64 value = request.queryValue(name).value_or(QString()).toLongLong(&ok);
    return ok ? value : fallback;
}

QString tail(const HttpRequest& request, QStringView prefix)
{
    return request.path.mid(prefix.size());
}

// Serves a file below `root`, refusing anything that resolves outside it.
void serveBelow(const QString& root, const QString& relative, const HttpRequest& request, HttpResponse* response)
{
    if (root.isEmpty()) {
        response->send(404, "no folder configured\n");
        return;
    }
    const QString base = QFileInfo(root).canonicalFilePath();
    // canonicalFilePath() resolves symbolic links and "..", and is empty for a path that does not
    // exist, which ends in the 404 below.
    const QString target = QFileInfo(QDir(base).filePath(relative)).canonicalFilePath();
    // The added slash keeps siblings out: with base /srv/a, the target /srv/ab/x does not match.
    // An empty base has to be refused here because QDir("") means the current directory.
    if (base.isEmpty() || target.isEmpty() || !target.startsWith(base + QLatin1Char('/'))) {
        response->send(404, "not found\n");
        return;
    }
    response->sendFile(request, target);
}

// /bytes/<n>: every body fault in one place, see the header.
void bytesRoute(const HttpRequest& request, HttpResponse* response)
{
    // Text that is not a number counts as 0, so it gives an empty body.
    const qint64 size = qMax<qint64>(tail(request, u"/bytes/").toLongLong(), 0);
    const QString framingName = request.queryValue(u"framing").value_or(QStringLiteral("length"));
    const HttpResponse::Framing framing = framingName == QLatin1String("chunked") ? HttpResponse::Framing::chunked
                                          : framingName == QLatin1String("close") ? HttpResponse::Framing::close
                                                                                  : HttpResponse::Framing::length;
    const qint64 announced = intParam(request, u"announce", size);
    const qint64 delay = intParam(request, u"delay", 0);
    // At least 1, since a chunk of 0 would leave `offset` where it is and the body would never
    // finish.
    const qint64 chunk = qMax<qint64>(intParam(request, u"chunk", 64 * 1024), 1);
    const qint64 interval = intParam(request, u"interval", 0);
    const qint64 resetAfter = intParam(request, u"reset", -1);
    const QByteArray type = request.queryValue(u"type").value_or(QStringLiteral("application/octet-stream")).toUtf8();

    // Captures by value because, with a delay, this runs from a timer after bytesRoute() has
    // returned and its locals are gone.
    auto start = [=] {
        response->writeHead(200, {{"Content-Type", type}}, framing, announced);
        // Shared because `step` is copied into the timer connection below; the direct first call
        // and the timer's copy must advance the same count.
        auto offset = std::make_shared<qint64>(0);
        auto* timer = new QTimer(response);
        timer->setSingleShot(true);
        // One piece per step: on a timer for a slow body, otherwise whenever the socket drains
        // (so a large body never piles up in the server's write buffer).
        auto step = [=] {
            // With /bytes/1000?chunk=64&reset=100 the steps write 64 bytes, then 36, and the third
            // finds offset 100 and schedules the reset. With reset=0 only the headers go out
            // first.
            if (resetAfter >= 0 && *offset >= resetAfter) {
                // Give the bytes so far time to reach the client before the reset.
                QTimer::singleShot(100, response, [response] { response->resetConnection(); });
                return;
            }
            qint64 n = qMin(chunk, size - *offset);
            if (resetAfter >= 0)
                n = qMin(n, resetAfter - *offset);
            if (n > 0) {
                response->write(pattern(*offset, n));
                *offset += n;
            }
            if (*offset >= size && resetAfter < 0) {
                // /bytes/10?announce=20 gets here with offset 10 and announced 20, so the
                // connection closes with 10 bytes missing. end() is kept for bodies whose size
                // equals the announced one.
                if (framing == HttpResponse::Framing::close || *offset != announced)
                    response->closeConnection(); // a truncated or close-delimited body
                else
                    response->end();
                return;
            }
            // A paced body always rearms the timer. An unpaced one does so only when nothing is
            // pending; otherwise drained() starts it. Starting a running QTimer restarts it, so
            // both triggers together still give one step.
            if (interval > 0 || response->pendingBytes() == 0)
                timer->start(interval);
        };
        QObject::connect(timer, &QTimer::timeout, response, step);
        if (interval == 0)
            QObject::connect(response, &HttpResponse::drained, timer, [timer] { timer->start(0); });
        // The first piece is written directly after the head, without waiting for the timer.
        step();
    };
    if (delay > 0)
        QTimer::singleShot(delay, response, start);
    else
        start();
}

void statusRoute(const HttpRequest& request, HttpResponse* response)
{
    bool ok = false;
    const int status = tail(request, u"/status/").toInt(&ok);
    if (!ok || status < 100 || status > 999) {
        response->send(400, "bad status\n");
        return;
    }
    RawHeaders headers;
    if (const auto location = request.queryValue(u"location"))
        headers.append({"Location", location->toUtf8()});
    // Only the first colon splits, so a value may contain more of them. Entries with no colon or
    // an empty name are skipped.
    for (const QString& header : request.queryValues(u"header")) {
        const qsizetype colon = header.indexOf(QLatin1Char(':'));
        if (colon > 0)
            headers.append({header.left(colon).toUtf8(), header.mid(colon + 1).trimmed().toUtf8()});
    }
    const QByteArray body = request.queryValue(u"body").value_or(QStringLiteral("status %1\n").arg(status)).toUtf8();
    response->send(status, body, "text/plain; charset=utf-8", headers);
}

void redirectRoute(FakeProvider& provider, const HttpRequest& request, HttpResponse* response)
{
    const int hops = tail(request, u"/redirect/").toInt();
    const int code = int(intParam(request, u"code", 302));
    const bool absolute = request.queryValue(u"absolute") == QLatin1String("1");
    QByteArray location;
    // /redirect/2?to=/ok leads to /redirect/1?to=/ok, then to /ok. The query is passed on still
    // encoded, so `to` and `code` reach the last hop unchanged.
    if (hops > 1) {
        location = "/redirect/" + QByteArray::number(hops - 1);
        if (!request.rawQuery.isEmpty())
            location += '?' + request.rawQuery;
        if (absolute)
            location = (request.tls ? provider.tlsBaseUrl() : provider.baseUrl()).toUtf8() + location;
    } else if (hops == 1) {
        location = request.queryValue(u"to").value_or(QStringLiteral("/ok")).toUtf8();
    } else {
        // Zero hops, or a tail that is not a number, ends the chain with a plain answer.
        response->send(200, "ok\n");
        return;
    }
    response->send(code, "redirecting\n", "text/plain; charset=utf-8", {{"Location", location}});
}

} // namespace

void installBuiltinRoutes(FakeProvider& provider)
{
    provider.addRoute("GET", QStringLiteral("/ok"), [](const HttpRequest&, HttpResponse* response) {
        response->send(200, "ok\n");
    });
    provider.addRoute({}, QStringLiteral("/echo"), [](const HttpRequest& request, HttpResponse* response) {
        QByteArray text = request.method + ' ' + request.target + '\n';
        for (const auto& [name, value] : request.headers)
            text += name + ": " + value + '\n';
        response->send(200, text);
    });
    provider.addRoute("GET", QStringLiteral("/status/"), statusRoute);
    provider.addRoute("GET", QStringLiteral("/redirect/"), [&provider](const HttpRequest& request, HttpResponse* response) {
        redirectRoute(provider, request, response);
    });
    provider.addRoute("GET", QStringLiteral("/bytes/"), bytesRoute);
    provider.addRoute("GET", QStringLiteral("/raw"), [](const HttpRequest& request, HttpResponse* response) {
        const QByteArray bytes = QByteArray::fromHex(request.queryValue(u"hex").value_or(QString()).toLatin1());
        response->send(200, bytes, "text/plain");
    });
    // The folder is read at request time through the captured reference, so setRootDir() takes
    // effect even though this route is added during construction.
    provider.addRoute("GET", QStringLiteral("/files/"), [&provider](const HttpRequest& request, HttpResponse* response) {
        serveBelow(provider.rootDir(), tail(request, u"/files/"), request, response);
    });
    provider.addRoute("GET", QStringLiteral("/corpus/"), [&provider](const HttpRequest& request, HttpResponse* response) {
        serveBelow(provider.corpusDir(), tail(request, u"/corpus/"), request, response);
    });
}

} // namespace lumora::fake
