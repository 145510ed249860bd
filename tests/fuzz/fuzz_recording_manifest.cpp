// Reader of stored recording manifests (a private folder other programs can write into): any
// bytes under the manifest's name give a result or one of the bridge's error codes, never a
// crash, a hang or a path outside what the manifest may name. What the bridge writes back after
// storing a position must read back and resolve to the same file. "file:///@/" in an input
// stands for a real folder holding one saved recording, so saved manifests can be reached.
#include "core/json.h"
#include "playback/desktop_media_bridge.h"
#include "playback/media_bridge.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>

namespace {

using namespace lumora;

const QString kId = QStringLiteral("00112233445566778899aabbccddeeff");

DesktopMediaBridge& bridge(const QString& root)
{
    static DesktopMediaBridge instance([&] {
        DesktopMediaBridge::Options options;
        options.rootProvider = [root] { return root; };
        options.opener = [](const QString&) { return false; };
        options.availableBytes = [](const QString&) { return qint64(1) << 40; };
        options.findVlc = [] { return QString(); };
        return options;
    }());
    return instance;
}

std::optional<JsonValue> call(DesktopMediaBridge& b, const char* method, JsonObject arguments = {})
{
    try {
        return b.invokeNow(QString::fromLatin1(method), JsonValue(std::move(arguments)));
    } catch (const MediaBridgeException& error) {
        if (mediaErrorText(error.errorCode(), QStringLiteral("en")).isEmpty())
            std::abort(); // every code the bridge gives has a text
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/recordings");
    const QString saved = dir.path() + QStringLiteral("/saved/");
    DesktopMediaBridge& b = bridge(root);
    call(b, "listRecordings"); // creates the folder
    {
        QDir().mkpath(saved);
        QFile recording(saved + QStringLiteral("Lumora_News_00112233.mkv"));
        if (!recording.exists() && recording.open(QIODevice::WriteOnly)) {
            // EBML magic, filler and one cluster id: the least the bridge takes for a recording.
            recording.write(QByteArray("\x1a\x45\xdf\xa3") + QByteArray(160, '\0') + QByteArray("\x1f\x43\xb6\x75"));
        }
        QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
        bytes.replace("file:///@/", QUrl::fromLocalFile(saved).toEncoded());
        QFile manifest(root + u'/' + kId + QStringLiteral(".json"));
        if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        manifest.write(bytes);
    }
    const JsonObject id{{QStringLiteral("id"), kId}};
    call(b, "listRecordings");
    call(b, "inspectRecording", id);
    const auto resolved = call(b, "resolveRecordingPlayback", id);
    const JsonObject progress{{QStringLiteral("id"), kId},
                              {QStringLiteral("positionMs"), qint64(60'000)},
                              {QStringLiteral("durationMs"), qint64(600'000)}};
    if (call(b, "saveRecordingProgress", progress) && resolved) {
        const auto again = call(b, "resolveRecordingPlayback", id);
        if (!again || (*again)[u"uri"].toString() != (*resolved)[u"uri"].toString()
            || (*again)[u"positionMs"].toInt() != 60'000)
            std::abort();
    }
    return 0;
}
