// AppServices as QML sees it: the instance attached to the engine, the language following the
// controller, and items resolved by id after a catalog loads.

#include "common/services_fixture.h"
#include "task_wait.h"

#include <QQmlComponent>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Three independent tests, each with its own engine or service graph, so no state passes between
// them. Two compile a small inline QML object and read its bound properties back from C++, which
// checks the bindings themselves and not just the getters; the third loads a playlist and asks the
// C++ service directly. The plugin import links the statically built module in, so that "import
// Lumora" resolves in those probes.
Q_IMPORT_QML_PLUGIN(LumoraPlugin)

using namespace lumora;
using namespace lumora::test;

class TestAppServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void qmlSeesTheAttachedInstanceAndFollowsTheLanguage()
    {
        ServicesFixture f;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Attached before the probe is created, because its bindings are first evaluated during
        // create().
        f.attachTo(&engine);
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Lumora\nQtObject {\n"
                          "  property bool same: AppServices.controller !== null\n"
                          "  property string label: AppServices.t(\"Ayarlar\", \"Settings\")\n"
                          "  property string language: AppServices.language\n}\n",
                          QUrl(QStringLiteral("qrc:/test/Probe.qml")));
        // create() returns null when the inline source or an import fails, so the pointer is
        // checked before any property is read. Declared last, the probe is destroyed before its
        // component and engine.
        std::unique_ptr<QObject> probe(component.create());
        QVERIFY2(probe, qPrintable(component.errorString()));
        QVERIFY(probe->property("same").toBool());
        QCOMPARE(probe->property("language").toString(), QStringLiteral("tr"));
        QCOMPARE(probe->property("label").toString(), QStringLiteral("Ayarlar"));

        QSignalSpy languageChanged(f.services.get(), &AppServices::languageChanged);
        f.controller->setLanguage(QStringLiteral("en"));
        QCOMPARE(languageChanged.count(), 1);
        // QCOMPARE does not wait or spin the event loop, so the binding must already have updated
        // inside setLanguage.
        QCOMPARE(probe->property("language").toString(), QStringLiteral("en"));
        // A text made through AppServices.t follows at once (a binding to an invokable's result
        // kept the first language).
        QCOMPARE(probe->property("label").toString(), QStringLiteral("Settings"));
        QCOMPARE(f.services->t(QStringLiteral("Ayarlar"), QStringLiteral("Settings")), QStringLiteral("Settings"));
        // An unknown code is refused by the controller and changes nothing.
        f.controller->setLanguage(QStringLiteral("de"));
        QCOMPARE(languageChanged.count(), 1);
    }

    void withoutCompositionRootEverythingIsAbsent()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // Without attachTo the singleton still loads: its controller is null and its language
        // falls back to "tr".
        component.setData("import QtQml\nimport Lumora\nQtObject { property bool none: AppServices.controller === null\n"
                          " property string language: AppServices.language }\n",
                          QUrl(QStringLiteral("qrc:/test/Probe.qml")));
        std::unique_ptr<QObject> probe(component.create());
        QVERIFY2(probe, qPrintable(component.errorString()));
        QVERIFY(probe->property("none").toBool());
        QCOMPARE(probe->property("language").toString(), QStringLiteral("tr"));
    }

    void itemsResolveByIdOnceTheCatalogIsOnScreen()
    {
        ServicesFixture f;
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("One"), QStringLiteral("Two")});
        // Each await finishes before the next step, so the catalog can be read straight after
        // addSource: titles One and Two give 2 items.
        lumora::test::await(f.controller->initialize());
        lumora::test::await(f.controller->addSource(f.source(QStringLiteral("a"))));
        QVERIFY(f.controller->catalog());
        QCOMPARE(f.controller->catalog()->items.size(), 2);
        const MediaItemPtr first = f.controller->catalog()->items.first();
        QCOMPARE(f.services->itemById(first->id), first);
        QCOMPARE(f.services->itemById(QStringLiteral("missing")), MediaItemPtr());
    }
};

QTEST_MAIN(TestAppServices)
#include "tst_app_services.moc"
