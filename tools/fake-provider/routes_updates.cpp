/*
 * Answers update checks and package downloads from one shared configuration, which is read anew on
 * each request, so a change takes effect from the next one. A request goes through a route to
 * serveManifest or servePackage, which pick the answer by the fault string. Package content is
 * computed from the byte offset instead of being stored, so the manifest's hash and the streamed
 * body come from the same function and agree unless a fault separates them. Larger bodies go out
 * through pump, which follows the socket's pace.
 */
#include "routes_updates.h"

#include "core/json.h"

#include <QCryptographicHash>
#include <QHash>
#include <QTimer>

using namespace std::chrono_literals;

namespace lumora::fake {

namespace {

// Largest single write in pump, which adds a piece only while fewer than two are pending, so less
// than 768 KiB is queued by it at a time. Hashing works in steps of four pieces, 1 MiB.
constexpr qint64 kPieceBytes = 256 * 1024;

// Relies on the Host header carrying the port the client used, so the links lead back to the same
// listener, plain or TLS.
QString baseOf(const HttpRequest& request)
{
    return (request.tls ? QStringLiteral("https://") : QStringLiteral("http://")) + QString::fromLatin1(request.header("Host"));
}

// A hand-written body wins over the generated one, and the package settings then have no influence
// on the manifest. Otherwise size, hash and link are derived from the configuration as it stands
// at this request.
QByteArray manifestFor(const UpdateFakeConfig& config, const HttpRequest& request)
{
    const QString base = baseOf(request);
    if (!config.manifestBody.isEmpty())
        return QByteArray(config.manifestBody).replace("{base}", base.toUtf8());
    // The hash is taken over the same altered bytes that servePackage sends, so with this fault
    // the hash check passes and only a look at the first bytes can reject the package.
    const bool signature = config.packageFault != QLatin1String("wrong-signature");
    QByteArray sha = fakePackageSha256(config.packageSize, signature);
    // Changes one digit and keeps the value well formed: "a3..." becomes "03..." and "03..."
    // becomes "13...", still 64 hexadecimal digits.
    if (config.packageFault == QLatin1String("wrong-hash"))
        sha[0] = sha[0] == '0' ? '1' : '0';
    // With the defaults the path ends in /downloads/linux/Lumora-linux-0.3.7+5012.zip.
    const QString zipUrl = base + QStringLiteral("/lumora-iptv/downloads/") + config.platform + QStringLiteral("/Lumora-")
        + config.platform + u'-' + config.versionName + u'+' + QString::number(config.versionCode) + QStringLiteral(".zip");
    JsonWriter w;
    w.beginObject()
        .member(u"schemaVersion", 1)
        .member(u"platform", config.platform)
        .member(u"architecture", config.architecture)
        .member(u"versionName", config.versionName)
        .member(u"versionCode", config.versionCode)
        .member(u"sizeBytes", config.packageSize)
        .member(u"sha256", QString::fromLatin1(sha))
        .member(u"zipUrl", zipUrl);
    w.key(u"releaseNotes").beginArray().value(QStringLiteral("Faster start-up")).endArray();
    w.key(u"releaseNotesTranslations").beginObject();
    w.key(u"en").beginArray().value(QStringLiteral("Faster start-up")).value(QStringLiteral("Fixed subtitles")).endArray();
    w.key(u"tr").beginArray().value(QStringLiteral("Daha hızlı açılış")).value(QStringLiteral("Altyazılar düzeltildi")).endArray();
    w.endObject().endObject();
    return w.take();
}

// Streams package bytes [from, to) as the socket drains, then calls `done`.
void pump(HttpResponse* response, qint64 from, qint64 to, bool signature, std::function<void()> done)
{
    // Held by pointer because connect() stores a copy of the lambda; the direct call below and
    // later signals must advance the same position.
    auto offset = std::make_shared<qint64>(from);
    auto step = [response, offset, to, signature, done] {
        while (*offset < to && response->pendingBytes() < 2 * kPieceBytes) {
            const qint64 n = std::min(kPieceBytes, to - *offset);
            response->write(fakePackageBytes(*offset, n, signature));
            *offset += n;
        }
        if (*offset >= to && done) {
            auto finish = done;
            *offset = to + 1; // once
            finish();
        }
    };
    // The direct call fills the queue first, then each drained signal tops it up. With the
    // response as context object, the connection goes away together with it.
    QObject::connect(response, &HttpResponse::drained, response, step);
    step();
}

// Faults that alter the transfer are handled here. "wrong-hash" matches no branch and gets the
// ordinary body, since its fault lies in the manifest.
void servePackage(const UpdateFakeConfig& config, const HttpRequest& request, HttpResponse* response)
{
    using Framing = HttpResponse::Framing;
    const QString& fault = config.packageFault;
    const qint64 size = config.packageSize;
    const bool signature = fault != QLatin1String("wrong-signature");
    const RawHeaders type = {{"Content-Type", "application/zip"}};
    if (fault == QLatin1String("404"))
        return response->send(404, "not found\n");
    if (fault == QLatin1String("redirect"))
        return response->send(302, "", "text/plain", {{"Location", request.target}});
    // The HTTP answer is complete in itself: a 65536-byte package is announced and sent as 65535
    // bytes. Only a comparison with the manifest's size or hash shows the loss.
    if (fault == QLatin1String("wrong-length")) {
        response->writeHead(200, type, Framing::length, size - 1);
        return pump(response, 0, size - 1, signature, [response] { response->end(); });
    }
    // Without a declared length the client must count for itself: a 65536-byte package arrives as
    // 66560 bytes, ended by closing the connection.
    if (fault == QLatin1String("extra-bytes")) {
        response->writeHead(200, type, Framing::close);
        return pump(response, 0, size + 1024, signature, [response] { response->closeConnection(); });
    }
    if (fault == QLatin1String("slow")) {
        response->writeHead(200, type, Framing::length, size);
        // Owned by the response, so the timer stops when the client's response object is
        // destroyed. The default 64 KiB take 64 ticks, about 13 seconds.
        auto* timer = new QTimer(response);
        auto offset = std::make_shared<qint64>(0);
        QObject::connect(timer, &QTimer::timeout, response, [response, offset, size, signature, timer] {
            const qint64 n = std::min<qint64>(1024, size - *offset);
            response->write(fakePackageBytes(*offset, n, signature));
            *offset += n;
            if (*offset >= size) {
                timer->stop();
                response->end();
            }
        });
        timer->start(200ms);
        return;
    }
    response->writeHead(200, type, Framing::length, size);
    if (fault == QLatin1String("truncated"))
        return pump(response, 0, size / 2, signature, [response] { response->closeConnection(); });
    // The empty callback means that nothing ends the response after the first half, although the
    // full size was announced.
    if (fault == QLatin1String("pause-half"))
        return pump(response, 0, size / 2, signature, {});
    pump(response, 0, size, signature, [response] { response->end(); });
}

void serveManifest(const UpdateFakeConfig& config, const HttpRequest& request, HttpResponse* response)
{
    using Framing = HttpResponse::Framing;
    const QString& fault = config.manifestFault;
    const QByteArray json = "application/json";
    if (fault == QLatin1String("404"))
        return response->send(404, "not found\n");
    if (fault == QLatin1String("500"))
        return response->send(500, "oops\n");
    if (fault == QLatin1String("redirect"))
        return response->send(302, "", "text/plain", {{"Location", request.target}});
    if (fault == QLatin1String("not-json"))
        return response->send(200, "<html>maintenance</html>", "text/html");
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the text is
    // invalid while its JSON outline looks whole.
    if (fault == QLatin1String("bad-utf8"))
        return response->send(200, "{\"platform\": \"\xc3\x28\"}", json);
    const QByteArray body = manifestFor(config, request);
    // 262145 is one byte above the limit of 262144, and the header alone already reveals it.
    if (fault == QLatin1String("oversize-declared")) {
        response->writeHead(200, {{"Content-Type", json}}, Framing::length, 262145);
        response->write(QByteArray(262145, ' '));
        return response->end();
    }
    if (fault == QLatin1String("oversize-counted")) {
        response->writeHead(200, {{"Content-Type", json}}, Framing::chunked);
        response->write(body);
        // Nine blocks of 32 KiB add 294912 spaces. Trailing spaces are legal JSON, so the manifest
        // stays parseable and only counting the received bytes can reject it.
        for (int i = 0; i < 9; ++i)
            response->write(QByteArray(32 * 1024, ' '));
        return response->end();
    }
    if (fault == QLatin1String("slow"))
        return response->writeSlowly(body, 1, 500ms);
    if (fault == QLatin1String("truncated")) {
        response->writeHead(200, {{"Content-Type", json}}, Framing::length, body.size());
        response->write(body.left(body.size() / 2));
        return response->closeConnection();
    }
    response->send(200, body, json);
}

void installDefault(FakeProvider& provider)
{
    // The returned pointer can be dropped: the route handlers hold their own references to the
    // configuration.
    installUpdates(provider);
}

} // namespace

// Each byte depends only on its absolute offset, so slices of any size join into the same package.
// Offset 4 times the multiplier is 0x78DDE6C4 in its low 32 bits, whose top byte gives 0x78.
QByteArray fakePackageBytes(qint64 offset, qint64 length, bool zipSignature)
{
    static const char zip[4] = {'P', 'K', 3, 4};
    static const char nope[4] = {'N', 'O', 'P', 'E'};
    QByteArray out(length, Qt::Uninitialized);
    char* p = out.data();
    for (qint64 i = 0; i < length; ++i) {
        const qint64 at = offset + i;
        p[i] = at < 4 ? (zipSignature ? zip : nope)[at] : char(quint32(at * 2654435761u) >> 24);
    }
    return out;
}

// Cached by size and signature, because every generated manifest needs the hash and a package may
// reach 1 GiB. Working in slices keeps the whole package out of memory.
QByteArray fakePackageSha256(qint64 size, bool zipSignature)
{
    static QHash<QPair<qint64, bool>, QByteArray> cache;
    const auto key = qMakePair(size, zipSignature);
    if (const auto it = cache.constFind(key); it != cache.cend())
        return *it;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 at = 0; at < size; at += 4 * kPieceBytes)
        hash.addData(fakePackageBytes(at, std::min(4 * kPieceBytes, size - at), zipSignature));
    return cache[key] = hash.result().toHex();
}

std::shared_ptr<UpdateFakeConfig> installUpdates(FakeProvider& provider, UpdateFakeConfig config)
{
    auto shared = std::make_shared<UpdateFakeConfig>(std::move(config));
    provider.addRoute("GET", QStringLiteral("/lumora-iptv/updates/"), [shared](const HttpRequest& request, HttpResponse* response) {
        if (request.path != QStringLiteral("/lumora-iptv/updates/") + shared->platform + QStringLiteral("-latest.json"))
            return response->send(404, "not found\n");
        serveManifest(*shared, request, response);
    });
    // Only the platform folder is checked. Any file name below it gets the same package, so a
    // changed version needs no new route.
    provider.addRoute("GET", QStringLiteral("/lumora-iptv/downloads/"), [shared](const HttpRequest& request, HttpResponse* response) {
        if (!request.path.startsWith(QStringLiteral("/lumora-iptv/downloads/") + shared->platform + u'/'))
            return response->send(404, "not found\n");
        servePackage(*shared, request, response);
    });
    // A parameter that is absent leaves its field as it was, so faults set earlier stay in force
    // across requests.
    provider.addRoute("GET", QStringLiteral("/fake-updates/config"), [shared](const HttpRequest& request, HttpResponse* response) {
        if (const auto fault = request.queryValue(u"manifest"))
            shared->manifestFault = *fault;
        if (const auto fault = request.queryValue(u"package"))
            shared->packageFault = *fault;
        // At least 4 bytes leaves room for the signature, and text that is not a number becomes 0
        // and is raised to 4.
        if (const auto size = request.queryValue(u"size"))
            shared->packageSize = std::clamp<qint64>(size->toLongLong(), 4, qint64(1) << 30);
        if (const auto code = request.queryValue(u"code"))
            shared->versionCode = code->toLongLong();
        response->send(200, "ok\n");
    });
    return shared;
}

} // namespace lumora::fake

LUMORA_FAKE_PROVIDER_ROUTES(lumora::fake::installDefault);
