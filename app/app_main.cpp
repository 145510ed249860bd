#include "app_main.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(LumoraPlugin)

struct LumoraAppModule
{
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickItem> root;
};

namespace {

LumoraAppModule* start(QQuickWindow* window, const LumoraEngineProject* project)
{
    if (!window || !project)
        return nullptr;
    auto module = std::make_unique<LumoraAppModule>();
    module->engine = std::make_unique<QQmlEngine>();
    module->engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // "Close the application" from QML (the double-Back exit) ends the event loop.
    QObject::connect(module->engine.get(), &QQmlEngine::quit, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    module->engine->rootContext()->setContextProperty(QStringLiteral("lumoraAssets"),
                                                      project->assetsDirectory);

    QQmlComponent component(module->engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Lumora/Main.qml")));
    std::unique_ptr<QObject> created(component.create());
    auto* item = qobject_cast<QQuickItem*>(created.get());
    if (!item) {
        const auto errors = component.errors();
        for (const auto& e : errors)
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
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
    // Items go before the engine that created them.
    module->root.reset();
    module->engine.reset();
    delete module;
}
