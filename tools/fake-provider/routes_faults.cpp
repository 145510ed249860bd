// Catalog faults, for the reliability tests and demos of what the user sees:
//   /fault/reset.m3u      a playlist answer whose connection is reset half way through the body
//   /fault/cut.m3u        a playlist answer that announces more bytes than it sends, then closes
//   /fault/html.m3u       200 with a web page (a captive portal or a provider's error page)
//   /fault/stall.m3u      headers, then nothing until the client gives up
// The playlist text is a small valid one, so only the fault itself can make a load fail.

#include "fake_provider.h"

#include <QTimer>

namespace {

using lumora::fake::FakeProvider;
using lumora::fake::HttpRequest;
using lumora::fake::HttpResponse;

QByteArray playlistText()
{
    QByteArray text = "#EXTM3U\n";
    for (int i = 0; i < 200; ++i)
        text += "#EXTINF:-1 group-title=\"News\",Fault " + QByteArray::number(i) + "\nhttp://media.example/f/" +
                QByteArray::number(i) + ".ts\n";
    return text;
}

void faultRoute(const HttpRequest& request, HttpResponse* response)
{
    static const QByteArray body = playlistText();
    const QString kind = request.path.mid(int(qstrlen("/fault/")));
    const lumora::fake::RawHeaders headers = {{"Content-Type", "audio/x-mpegurl"}};
    if (kind == QLatin1String("reset.m3u")) {
        response->writeHead(200, headers, HttpResponse::Framing::length, body.size());
        response->write(QByteArrayView(body).first(body.size() / 2));
        // Let the first half reach the client before the reset.
        QTimer::singleShot(50, response, [response] { response->resetConnection(); });
    } else if (kind == QLatin1String("cut.m3u")) {
        response->writeHead(200, headers, HttpResponse::Framing::length, body.size() * 2);
        response->write(body);
        response->end();
    } else if (kind == QLatin1String("html.m3u")) {
        response->send(200, "<!DOCTYPE html><html><body>Please log in</body></html>", "text/html; charset=utf-8");
    } else if (kind == QLatin1String("stall.m3u")) {
        response->writeHead(200, headers, HttpResponse::Framing::length, body.size());
    } else {
        response->send(404, "no such fault\n");
    }
}

void installFaults(FakeProvider& provider)
{
    provider.addRoute("GET", QStringLiteral("/fault/"), faultRoute);
}

} // namespace

LUMORA_FAKE_PROVIDER_ROUTES(installFaults);
