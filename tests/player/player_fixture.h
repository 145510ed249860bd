#pragma once

// The service graph with a playlist whose entries point at the fake provider's media routes:
// a movie clip with its own request headers, the same clip without headers, a live channel
// whose address answers 404 and an endless live channel. `withDesktopBridge` swaps in the
// desktop media bridge over a temporary folder (recordings, external players).

#include "common/services_fixture.h"
#include "playback/desktop_media_bridge.h"
#include "task_wait.h"
#include "ui/player/player_page_model.h"

#include <QDir>
#include <QProcess>
#include <QTest>

namespace lumora::test {

// Passes every call on and keeps the names of the methods called, in order.
struct CountingBridgeBackend final : MediaBridgeBackend
{
    MediaBridgeBackend* inner = nullptr;
    QStringList calls;

    QCoro::Task<JsonValue> invoke(QString method, JsonValue arguments) override
    {
        calls << method;
        co_return co_await inner->invoke(std::move(method), std::move(arguments));
    }
    qsizetype count(const QString& method) const { return calls.count(method); }
};

struct PlayerFixture : ServicesFixture
{
    static constexpr const char* withHeaders = "Clip With Headers";
    static constexpr const char* plain = "Plain Clip";
    static constexpr const char* broken = "Broken Live";
    static constexpr const char* live = "Live Pattern";

    PlayerFixture()
    {
        const QByteArray base = provider.baseUrl().toUtf8();
        playlists.insert(path(QStringLiteral("p")),
                         "#EXTM3U\n"
                         "#EXTINF:-1 group-title=\"Movies\",Clip With Headers\n"
                         "#EXTVLCOPT:http-user-agent=Mozilla/5.0 (X11, Linux)\n"
                         "#EXTVLCOPT:http-referrer=http://ref.example/page\n"
                         "#EXTHTTP:{\"X-Token\":\"a,b=c\"}\n" +
                             base + "/media/clip.ts?seconds=40&v=1\n"
                                    "#EXTINF:-1 group-title=\"Movies\",Plain Clip\n" +
                             base + "/media/clip.ts?seconds=40&v=2\n"
                                    "#EXTINF:-1 group-title=\"News\",Broken Live\n" +
                             base + "/status/404\n"
                                    "#EXTINF:-1 group-title=\"News\",Live Pattern\n" +
                             base + "/media/live.ts\n");
        lumora::test::await(security->initialize());
        lumora::test::await(controller->initialize());
        lumora::test::await(controller->addSource(source(QStringLiteral("p"))));
    }

    // A page going away hands its last save to the controller; let it finish first.
    ~PlayerFixture() { (void)QTest::qWaitFor([this] { return controller->idle(); }, 10000); }

    // The desktop bridge over a temporary folder; no VLC and no system player on this machine,
    // unless `launchers`: then VLC and the system opener are found on PATH as the program does.
    void withDesktopBridge(bool launchers = false)
    {
        DesktopMediaBridge::Options options;
        options.rootProvider = [this] { return dir.filePath(QStringLiteral("recordings")); };
        if (!launchers) {
            options.findVlc = [] { return QString(); };
            options.opener = [](const QString&) { return false; };
        }
        desktop = std::make_unique<DesktopMediaBridge>(std::move(options));
        counting.inner = desktop.get();
        bridge = std::make_unique<LumoraMediaBridge>(&counting);
        services = std::make_unique<AppServices>(AppServices::Parts{controller.get(), security.get(), bridge.get()});
    }

    void changeSettings(const std::function<void(AppSettings::Changes&)>& change)
    {
        AppSettings::Changes changes;
        change(changes);
        lumora::test::await(controller->updateSettings(controller->settings().copyWith(changes)));
    }

    std::unique_ptr<DesktopMediaBridge> desktop;
    CountingBridgeBackend counting;
    std::unique_ptr<LumoraMediaBridge> bridge;

    // The folder saved recordings go to, as the settings store it.
    QString recordingFolderUri()
    {
        const QString folder = dir.filePath(QStringLiteral("Videos"));
        QDir().mkpath(folder);
        return QUrl::fromLocalFile(QFileInfo(folder).canonicalFilePath() + u'/').toString(QUrl::FullyEncoded);
    }

    // A saved recording of `seconds` of test pattern, written by ffmpeg where the engine would
    // write it, then saved through the desktop bridge like one the player made.
    // Needs withDesktopBridge(); returns nullopt when ffmpeg fails.
    std::optional<RecordingFile> savedRecording(int seconds, const QString& title = QStringLiteral("Saved News"))
    {
        const RecordingDraft draft = lumora::test::await(bridge->prepareRecording(recordingFolderUri(), title));
        const QString duration = QStringLiteral(":duration=%1").arg(seconds);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                      "testsrc=size=320x240:rate=25" + duration, "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000" + duration, "-c:v", "mpeg2video", "-g", "25", "-c:a",
                      "mp2", "-f", "matroska", "-y", draft.path});
        if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0)
            return std::nullopt;
        lumora::test::await(bridge->markWriterStopped(draft.id));
        return lumora::test::await(bridge->finalizeRecording(draft.id));
    }

    // The resume position the bridge keeps for a saved recording, in milliseconds.
    qint64 recordingResumeMs(const QString& id)
    {
        return lumora::test::await(bridge->resolveRecordingPlayback(id)).resumePositionMs;
    }

    MediaItemPtr item(const char* name) const
    {
        for (const MediaItemPtr& entry : controller->catalog()->items)
            if (entry->name == QLatin1String(name))
                return entry;
        return nullptr;
    }

    // A source of its own holding one movie `name` at `address`; the catalog's item for it.
    MediaItemPtr addMovie(const QString& name, const QByteArray& address)
    {
        const QString key = QStringLiteral("added-%1").arg(++added);
        playlists.insert(path(key), "#EXTM3U\n#EXTINF:-1 group-title=\"Movies\"," + name.toUtf8() + "\n" + address + "\n");
        lumora::test::await(controller->addSource(source(key)));
        return item(name.toUtf8().constData());
    }
    int added = 0;

    void setResumeBehavior(ResumeBehavior behavior)
    {
        AppSettings::Changes changes;
        changes.resumeBehavior = behavior;
        lumora::test::await(controller->updateSettings(controller->settings().copyWith(changes)));
    }

    // A page model on a real engine with null outputs; the surface counts as attached.
    std::unique_ptr<PlayerPageModel> model(const QString& itemId, PlaybackClock* clock) const
    {
        auto page = std::make_unique<PlayerPageModel>();
        page->setServices(services.get());
        page->setClock(clock);
        page->setEngineOverrides({{"vo", "null"}, {"ao", "null"}, {"vid", "auto"}});
        page->setSurfaceReady(true);
        page->setItemId(itemId);
        return page;
    }

    // A page for a saved recording, addressed by its id as the recordings list opens it.
    std::unique_ptr<PlayerPageModel> recordingModel(const RecordingFile& file, PlaybackClock* clock) const
    {
        auto page = model(QString(), clock);
        page->setRecordingId(file.id);
        page->setTitle(file.fileName);
        return page;
    }
};

} // namespace lumora::test
