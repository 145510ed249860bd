#pragma once

// The service graph with a playlist whose entries point at the fake provider's media routes:
// a movie clip with its own request headers, the same clip without headers, a live channel
// whose address answers 404 and an endless live channel. `withDesktopBridge` swaps in the
// desktop media bridge over a temporary folder (recordings, external players).

#include "common/services_fixture.h"
#include "playback/desktop_media_bridge.h"
#include "task_wait.h"
#include "ui/player/player_page_model.h"

#include <QTest>

namespace lumora::test {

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

    // The desktop bridge over a temporary folder; no VLC and no system player on this machine.
    void withDesktopBridge()
    {
        DesktopMediaBridge::Options options;
        options.rootProvider = [this] { return dir.filePath(QStringLiteral("recordings")); };
        options.findVlc = [] { return QString(); };
        options.opener = [](const QString&) { return false; };
        desktop = std::make_unique<DesktopMediaBridge>(std::move(options));
        bridge = std::make_unique<LumoraMediaBridge>(desktop.get());
        services = std::make_unique<AppServices>(AppServices::Parts{controller.get(), security.get(), bridge.get()});
    }

    void changeSettings(const std::function<void(AppSettings::Changes&)>& change)
    {
        AppSettings::Changes changes;
        change(changes);
        lumora::test::await(controller->updateSettings(controller->settings().copyWith(changes)));
    }

    std::unique_ptr<DesktopMediaBridge> desktop;
    std::unique_ptr<LumoraMediaBridge> bridge;

    MediaItemPtr item(const char* name) const
    {
        for (const MediaItemPtr& entry : controller->catalog()->items)
            if (entry->name == QLatin1String(name))
                return entry;
        return nullptr;
    }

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
};

} // namespace lumora::test
