#include "app_main.h"

#include "controller/app_controller.h"
#include "core/log_categories.h"
#include "core/log_output.h"
#include "playback/desktop_media_bridge.h"
#include "playback/media_bridge.h"
#include "security/secure_security_store.h"
#include "security/security_controller.h"
#include "storage/app_store.h"
#include "storage/guide_cache.h"
#include "storage/secure_cache_key.h"
#include "ui/common/app_services.h"
#include "ui/platform/media_session.h"
#include "ui/platform/mpris_service.h"
#include "ui/platform/open_with.h"
#include "ui/platform/recording_folder_picker.h"
#include "ui/platform/single_instance.h"
#include "ui/platform/window_geometry.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(LumoraPlugin)

// The composition root: everything the application module builds, released in reverse.
struct LumoraAppModule
{
    std::unique_ptr<lumora::SingleInstance> instance;
    std::unique_ptr<lumora::WindowGeometryKeeper> geometry;
    std::unique_ptr<lumora::MediaSession> mediaSession; // outlives the player pages that feed it
    std::unique_ptr<lumora::MprisService> mpris;
    std::unique_ptr<lumora::OpenWithQueue> openWith;
    std::unique_ptr<lumora::DialogRecordingFolderPicker> folderPicker;
    std::unique_ptr<lumora::DesktopMediaBridge> desktopBridge;
    std::unique_ptr<lumora::LumoraMediaBridge> media;
    std::unique_ptr<lumora::AppController> controller;
    std::unique_ptr<lumora::SecurityController> security;
    std::unique_ptr<lumora::AppServices> services;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickItem> root;
};

namespace {

using namespace lumora;

// A second start leaves the stores to the running instance: it hands over what it was asked to
// open, asks that one to come forward, says so on the console and ends its own event loop
// without touching any store.
LumoraAppModule* yieldToRunningInstance(QQuickWindow* window, std::unique_ptr<LumoraAppModule> module,
                                        const QStringList& targets)
{
    const bool answered = module->instance->activateRunning(targets);
    std::fputs(answered ? "Lumora IPTV is already running; its window was brought forward.\n"
                        : "Lumora IPTV is already running.\n",
               stderr);
    module->instance.reset();
    window->hide();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    return module.release();
}

void buildServices(LumoraAppModule* module, const LumoraEngineProject* project, QQuickWindow* window)
{
    // The defaults of the whole program are chosen here, nowhere else.
    std::shared_ptr<PersistentAppStore> store(PersistentAppStore::createDefault());
    // The recordings folder chooser opens over the main window; its QML engine follows below.
    module->folderPicker = std::make_unique<DialogRecordingFolderPicker>(window);
    DesktopMediaBridge::Options mediaOptions;
    mediaOptions.pickFolder = module->folderPicker->pickFunction();
    module->desktopBridge = std::make_unique<DesktopMediaBridge>(std::move(mediaOptions));
    module->media = std::make_unique<LumoraMediaBridge>(module->desktopBridge.get());

    AppControllerDeps deps;
    deps.store = store;
    // One key, kept in the same secure store, seals the saved catalogs and the saved guides.
    auto cacheKeys = std::make_shared<SecureStoreCacheKeyProvider>(store->secureStore());
    deps.cache = std::make_shared<FileCatalogCache>(cacheKeys);
    deps.guides = std::make_shared<GuideCacheFiles>(cacheKeys);
    deps.assetsFolder = project->assetsDirectory;
    module->controller = std::make_unique<AppController>(std::move(deps));
    module->security = std::make_unique<SecurityController>(std::make_shared<SecureSecurityStore>(store->secureStore()));
    module->services = std::make_unique<AppServices>(
        AppServices::Parts{module->controller.get(), module->security.get(), module->media.get()});
}

// LUMORA_DEBUG_FOCUS=1: each focus change printed as the path of named items, for finding where
// a remote's keys went.
void traceFocus(QQuickWindow* window)
{
    if (!qEnvironmentVariableIsSet("LUMORA_DEBUG_FOCUS"))
        return;
    QObject::connect(window, &QQuickWindow::activeFocusItemChanged, window, [window] {
        QStringList path;
        for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem()) {
            if (!item->objectName().isEmpty())
                path.prepend(item->objectName());
            else if (item == window->activeFocusItem())
                path.prepend(QString::fromLatin1(item->metaObject()->className()));
        }
        std::fprintf(stderr, "focus: %s\n", qPrintable(path.join(QLatin1String(" > "))));
    });
}

// The log file in the XDG state folder, always; `--verbose` adds debug messages and echoes
// everything to stderr.
void startLogging(const QStringList& arguments)
{
    LogOutput output;
    output.filePath = defaultLogFile();
    output.verbose = arguments.contains(QStringLiteral("--verbose"));
    QString error;
    if (!installLogging(output, &error))
        std::fprintf(stderr, "Lumora IPTV: no log file: %s\n", qPrintable(error));
    qCInfo(lcUi) << "Lumora IPTV" << LUMORA_VERSION_TEXT << "starting";
}

LumoraAppModule* start(QQuickWindow* window, const LumoraEngineProject* project)
{
    if (!window || !project)
        return nullptr;
    startLogging(project->arguments);
    auto module = std::make_unique<LumoraAppModule>();
    // "Open with": files and addresses on the command line, made absolute here (a second start
    // hands them to the first, whose working folder differs).
    const QStringList targets = open_with::targetsFromArguments(project->arguments, QDir::currentPath());
    module->openWith = std::make_unique<OpenWithQueue>();

    module->instance = std::make_unique<SingleInstance>(SingleInstance::defaultFolder());
    switch (module->instance->claim()) {
    case SingleInstance::Claim::acquired:
        QObject::connect(module->instance.get(), &SingleInstance::openRequested, module->openWith.get(),
                         &OpenWithQueue::add);
        QObject::connect(module->instance.get(), &SingleInstance::activationRequested, window,
                         [window] { bringWindowForward(window); });
        break;
    case SingleInstance::Claim::heldByOther:
        return yieldToRunningInstance(window, std::move(module), targets);
    case SingleInstance::Claim::unavailable:
        // Nothing can be stored there either; the stores report that themselves.
        std::fprintf(stderr, "Lumora IPTV: the instance lock %s could not be created.\n",
                     qPrintable(module->instance->lockPath()));
        break;
    }

    module->geometry = std::make_unique<WindowGeometryKeeper>(window, window_geometry::defaultFile());
    module->geometry->restore();
    buildServices(module.get(), project, window);
    traceFocus(window);

    // The desktop's media keys and applets: MPRIS for the whole run, fed by the player page.
    module->mediaSession = std::make_unique<MediaSession>();
    module->services->setMediaSession(module->mediaSession.get());
    module->mpris = std::make_unique<MprisService>(module->mediaSession.get(), window);
    if (!module->mpris->registerOnSessionBus())
        std::fputs("Lumora IPTV: no session bus; media keys are not available.\n", stderr);
    module->openWith->add(targets);

    module->engine = std::make_unique<QQmlEngine>();
    module->folderPicker->setEngine(module->engine.get());
    module->engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // "Close the application" from QML (the double-Back exit) ends the event loop.
    QObject::connect(module->engine.get(), &QQmlEngine::quit, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    module->engine->rootContext()->setContextProperty(QStringLiteral("lumoraAssets"),
                                                      project->assetsDirectory);
    module->engine->rootContext()->setContextProperty(QStringLiteral("lumoraOpenWith"), module->openWith.get());
    AppServices::attach(module->engine.get(), module->services.get());

    QQmlComponent component(module->engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Lumora/Main.qml")));
    std::unique_ptr<QObject> created(component.create());
    auto* item = qobject_cast<QQuickItem*>(created.get());
    if (!item) {
        const auto errors = component.errors();
        for (const auto& e : errors)
            qCCritical(lcUi).noquote() << e.toString();
        return nullptr;
    }
    created.release();
    module->root.reset(item);
    item->setParentItem(window->contentItem());
    item->setSize(window->contentItem()->size());
    QObject::connect(window->contentItem(), &QQuickItem::widthChanged, item,
                     [item, window] { item->setWidth(window->contentItem()->width()); });
    QObject::connect(window->contentItem(), &QQuickItem::heightChanged, item,
                     [item, window] { item->setHeight(window->contentItem()->height()); });
    item->forceActiveFocus();

    // Start-up runs behind the start-up gate; neither is awaited here. Failures reach the
    // controller's banner and the security controller's state.
    (void)module->security->initialize();
    (void)module->controller->initialize();
    return module.release();
}

} // namespace

extern "C" Q_DECL_EXPORT LumoraAppModule* lumora_app_start(QQuickWindow* window,
                                                           const LumoraEngineProject* project)
{
    return start(window, project);
}

extern "C" Q_DECL_EXPORT void lumora_app_stop(LumoraAppModule* module)
{
    if (!module)
        return;
    if (module->geometry)
        module->geometry->save();
    // Items go before the engine that created them, the engine before the services it reaches.
    module->root.reset();
    module->mpris.reset();
    module->folderPicker.reset(); // an open dialog goes with it, before the engine that made it
    module->engine.reset();
    if (module->security)
        module->security->dispose();
    // Operations still running end at their next wait without touching what is freed here: their
    // owners' waits are guarded, and each store operation holds the store it uses.
    module->services.reset();
    module->security.reset();
    module->controller.reset();
    module->media.reset();
    module->desktopBridge.reset();
    module->instance.reset(); // the stores are released: another start may take over
    delete module;
    qCInfo(lumora::lcUi) << "stopped";
    lumora::uninstallLogging();
}
