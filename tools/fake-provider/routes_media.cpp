// Media routes, made with ffmpeg at run time (nothing committed):
//   /media/live.ts              an endless live MPEG-TS stream, paced in real time
//   /media/drop.ts?after=<s>    the same stream, cut off after s seconds (default 3)
//   /media/clip.ts?seconds=<n>  a finite MPEG-TS clip of n seconds (default 5), served as a file
//   /media/hls/index.m3u8       an HLS stream of 1-second segments (6 s), and its segments
//   /media/tracks.mkv?seconds=<n>  a finite Matroska clip (default 30 s) with two audio tracks
//                               (tur 440 Hz, eng "Commentary" 880 Hz) and two text subtitle tracks
//                               whose one cue lasts the whole clip: tur "Merhaba dünya", eng
//                               "Hello world"
// The picture is a test pattern at a constant 2 Mbit/s so that a recording grows quickly.

#include "fake_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

namespace {

using lumora::fake::FakeProvider;
using lumora::fake::HttpRequest;
using lumora::fake::HttpResponse;

QStringList encodeArguments(bool realTime, int seconds)
{
    QStringList args = {"-hide_banner", "-loglevel", "error", "-nostdin"};
    if (realTime)
        args << "-re";
    const QString duration = seconds > 0 ? QStringLiteral(":duration=%1").arg(seconds) : QString();
    args << "-f" << "lavfi" << "-i" << "testsrc=size=320x240:rate=25" + duration
         << "-f" << "lavfi" << "-i" << "sine=frequency=440:sample_rate=48000" + duration
         << "-c:v" << "mpeg2video" << "-b:v" << "2M" << "-minrate" << "2M" << "-maxrate" << "2M"
         << "-bufsize" << "1M" << "-g" << "25" << "-c:a" << "mp2" << "-b:a" << "128k";
    if (seconds > 0)
        args << "-t" << QString::number(seconds);
    return args;
}

QString mediaCacheDir()
{
    const QString dir = QDir::tempPath() + QStringLiteral("/lumora-fake-media-") + QString::number(::getuid());
    QDir().mkpath(dir);
    return dir;
}

// Runs ffmpeg once for a file; later requests reuse it.
bool ensureMade(const QString& path, const QStringList& outputArgs, int seconds)
{
    if (QFileInfo::exists(path))
        return true;
    const QString tmp = path + QStringLiteral(".making-") + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".ts");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), encodeArguments(false, seconds) << "-y" << outputArgs << tmp);
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0)
        return false;
    if (!QFile::rename(tmp, path))
        QFile::remove(tmp); // another run made it meanwhile
    return QFileInfo::exists(path);
}

void streamLive(HttpResponse* response, int dropAfterSeconds)
{
    auto* ffmpeg = new QProcess(response); // dies with the connection
    ffmpeg->setProgram(QStringLiteral("ffmpeg"));
    ffmpeg->setArguments(encodeArguments(true, 0) << "-f" << "mpegts" << "pipe:1");
    QObject::connect(ffmpeg, &QProcess::readyReadStandardOutput, response, [ffmpeg, response] {
        if (!response->headSent())
            response->writeHead(200, {{"Content-Type", "video/mp2t"}}, HttpResponse::Framing::close);
        response->write(ffmpeg->readAllStandardOutput());
    });
    QObject::connect(ffmpeg, &QProcess::finished, response, [response] { response->closeConnection(); });
    // Ended before its child goes, so the encoder never outlives the connection.
    auto stopEncoder = [ffmpeg] {
        ffmpeg->kill();
        ffmpeg->waitForFinished(2000);
    };
    QObject::connect(response, &HttpResponse::disconnected, ffmpeg, stopEncoder);
    QObject::connect(response, &QObject::destroyed, ffmpeg, stopEncoder);
    if (dropAfterSeconds > 0)
        QTimer::singleShot(dropAfterSeconds * 1000, response, [response] { response->resetConnection(); });
    ffmpeg->start();
}

// The tracks clip: ffmpeg reads the subtitles from SubRip files written beside it first.
bool ensureTracksClip(const QString& path, int seconds)
{
    if (QFileInfo::exists(path))
        return true;
    const QString stem = path + QStringLiteral(".making-") + QString::number(QCoreApplication::applicationPid());
    const QString end = QStringLiteral("00:%1:%2,000").arg(seconds / 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
    const auto writeCue = [&](const QString& file, const QString& text) {
        QFile srt(file);
        return srt.open(QIODevice::WriteOnly) && srt.write(("1\n00:00:00,000 --> " + end + "\n" + text + "\n\n").toUtf8()) > 0;
    };
    const QString tur = stem + QStringLiteral(".tur.srt"), eng = stem + QStringLiteral(".eng.srt");
    const QString tmp = stem + QStringLiteral(".mkv");
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(tur);
        QFile::remove(eng);
        QFile::remove(tmp);
    });
    if (!writeCue(tur, QStringLiteral("Merhaba dünya")) || !writeCue(eng, QStringLiteral("Hello world")))
        return false;
    const QString duration = QStringLiteral(":duration=%1").arg(seconds);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25" + duration,
                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000" + duration, "-f", "lavfi", "-i",
                  "sine=frequency=880:sample_rate=48000" + duration, "-i", tur, "-i", eng, "-map", "0:v", "-map", "1:a",
                  "-map", "2:a", "-map", "3:s", "-map", "4:s", "-c:v", "mpeg2video", "-g", "25", "-c:a", "mp2", "-c:s", "srt",
                  "-metadata:s:a:0", "language=tur", "-metadata:s:a:1", "language=eng", "-metadata:s:a:1",
                  "title=Commentary", "-metadata:s:s:0", "language=tur", "-metadata:s:s:1", "language=eng",
                  "-disposition:s:0", "0", "-disposition:s:1", "0", "-t", QString::number(seconds), "-f", "matroska",
                  "-y", tmp});
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0)
        return false;
    QFile::rename(tmp, path); // fails only when another run made it meanwhile
    return QFileInfo::exists(path);
}

void installMedia(FakeProvider& provider)
{
    provider.addRoute("GET", "/media/live.ts", [](const HttpRequest&, HttpResponse* response) {
        streamLive(response, 0);
    });
    provider.addRoute("GET", "/media/drop.ts", [](const HttpRequest& request, HttpResponse* response) {
        streamLive(response, request.queryValue(u"after").value_or(QStringLiteral("3")).toInt());
    });
    provider.addRoute("GET", "/media/clip.ts", [](const HttpRequest& request, HttpResponse* response) {
        const int seconds = std::clamp(request.queryValue(u"seconds").value_or(QStringLiteral("5")).toInt(), 1, 600);
        const QString path = mediaCacheDir() + QStringLiteral("/clip-%1.ts").arg(seconds);
        if (!ensureMade(path, {"-f", "mpegts"}, seconds))
            return response->send(500, "ffmpeg failed\n");
        response->sendFile(request, path, "video/mp2t");
    });
    provider.addRoute("GET", "/media/tracks.mkv", [](const HttpRequest& request, HttpResponse* response) {
        const int seconds = std::clamp(request.queryValue(u"seconds").value_or(QStringLiteral("30")).toInt(), 1, 600);
        const QString path = mediaCacheDir() + QStringLiteral("/tracks-%1.mkv").arg(seconds);
        if (!ensureTracksClip(path, seconds))
            return response->send(500, "ffmpeg failed\n");
        response->sendFile(request, path, "video/x-matroska");
    });
    provider.addRoute("GET", "/media/hls/", [](const HttpRequest& request, HttpResponse* response) {
        const QString dir = mediaCacheDir() + QStringLiteral("/hls");
        const QString name = request.path.mid(QStringLiteral("/media/hls/").size());
        if (name.contains(u'/') || name.startsWith(u'.'))
            return response->send(404, "not found\n");
        // The playlist names its segments relative to itself; ffmpeg writes them beside it.
        if (!QFileInfo::exists(dir + QStringLiteral("/index.m3u8"))) {
            // Made aside and moved into place whole, so a concurrent test never sees half of it.
            const QString making = dir + QStringLiteral(".making-") + QString::number(QCoreApplication::applicationPid());
            QDir().mkpath(making);
            QProcess ffmpeg;
            ffmpeg.setWorkingDirectory(making);
            ffmpeg.start(QStringLiteral("ffmpeg"), encodeArguments(false, 6) << "-y" << "-f" << "hls" << "-hls_time" << "1"
                                                       << "-hls_list_size" << "0" << "-hls_playlist_type" << "vod"
                                                       << "index.m3u8");
            if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0)
                return response->send(500, "ffmpeg failed\n");
            if (!QDir().rename(making, dir))
                QDir(making).removeRecursively();
        }
        const QString path = dir + u'/' + name;
        if (!QFileInfo(path).isFile())
            return response->send(404, "not found\n");
        response->sendFile(request, path,
                           name.endsWith(QLatin1String(".m3u8")) ? QByteArray("application/vnd.apple.mpegurl")
                                                                 : QByteArray("video/mp2t"));
    });
}

} // namespace

LUMORA_FAKE_PROVIDER_ROUTES(installMedia);
