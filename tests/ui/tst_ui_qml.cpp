// The real QML module offscreen: controls found by their control keys, driven with keys.

#include "common/qml_find.h"
#include "ui/common/back_router.h"
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Builds small QML scenes from text in real windows and checks how the module's controls react to
// keys, mouse clicks and property changes. A test makes a window with makeScene(), looks items up
// by their keys with find(), sends input, and reads the outcome back as properties of the controls
// or of counters that the scene text declares. Theme and TvDisplay are singletons of the engine,
// and init() makes a new engine each time, so a mode set by one test does not reach the next. Many
// results follow an animation or an event, so they are polled instead of being compared once.
Q_IMPORT_QML_PLUGIN(LumoraPlugin)

namespace {

// A visible window made from QML text that imports the module.
std::unique_ptr<QQuickWindow> makeScene(QQmlEngine& engine, const QByteArray& body)
{
    // The body becomes the inside of a 400 x 300 Window, so a property declared at its top level
    // sits on the window itself and is read with window->property(). The engine must outlive the
    // returned window.
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Lumora\n"
                      "Window { width: 400; height: 300; visible: true\n" + body + "\n}",
                      QUrl(QStringLiteral("qrc:/tst/scene.qml")));
    std::unique_ptr<QObject> created(component.create());
    // A QML error yields no object. The text is printed here, and the null pointer then fails
    // QVERIFY(window) in the test.
    if (!created) {
        qWarning() << component.errorString();
        return {};
    }
    auto* window = qobject_cast<QQuickWindow*>(created.get());
    if (!window)
        return {};
    // Ownership moves only after the cast has succeeded; a root that is not a window is still
    // deleted by created.
    created.release();
    return std::unique_ptr<QQuickWindow>(window);
}

using lumora::test::findItem;

// By control key, through the visual tree (Repeater delegates are not QObject children).
QQuickItem* find(QObject* root, const char* name)
{
    const QString key = QString::fromLatin1(name);
    // A window is not an item, so its search starts at the content item. Other objects use
    // findChild(), which follows QObject parents only.
    if (auto* window = qobject_cast<QQuickWindow*>(root))
        return findItem(window->contentItem(), key);
    if (auto* item = qobject_cast<QQuickItem*>(root))
        return findItem(item, key);
    return root->findChild<QQuickItem*>(key);
}

// Gives the instance that scenes of the same engine bind to, so a property set on it changes their
// items.
QObject* themeOf(QQmlEngine& engine)
{
    return engine.singletonInstance<QObject*>(qmlTypeId("Lumora", 1, 0, "Theme"));
}

} // namespace

class TstUiQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void themeModeRecoloursRoot();
    void libraryCardKeysAndHold();
    void remoteTextInputArrowsLeaveField();
    void artworkFallbackWithoutRequest();
    void safeViewportOnTv();
    void focusHighlightScrollsIntoView();
    void backRouting_data();
    void backRouting();

private:
    std::unique_ptr<QQmlEngine> m_engine;
};

// Qt Test calls this before each test function and each data row. The windows are locals of the
// tests, so they are gone by the time the old engine is replaced here.
void TstUiQml::init()
{
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

// The binding to Theme.background has to follow the mode without the scene being rebuilt. The
// colour moves there over an animation, hence the polling.
void TstUiQml::themeModeRecoloursRoot()
{
    auto window = makeScene(*m_engine, "Rectangle { objectName: 'page'; anchors.fill: parent; color: Theme.background }");
    QVERIFY(window);
    auto* page = find(window.get(), "page");
    QObject* theme = themeOf(*m_engine);
    QVERIFY(theme);
    QVERIFY(theme->setProperty("mode", 2)); // OLED
    QTRY_COMPARE_WITH_TIMEOUT(page->property("color").value<QColor>(), QColor(0, 0, 0), 3000);
    QVERIFY(theme->setProperty("mode", 1)); // charcoal
    QTRY_COMPARE_WITH_TIMEOUT(page->property("color").value<QColor>(), QColor(0x15, 0x17, 0x19), 3000);
}

// The card only emits signals. The scene's handlers count them on the window and flip favorite, so
// the star at the end shows that the mark follows that property. The keys looked up are a prefix
// plus itemId.
void TstUiQml::libraryCardKeysAndHold()
{
    auto window = makeScene(*m_engine, "property int selects: 0\n"
        "property int toggles: 0\n"
        "LibraryCard {\n"
        "id: card\n"
        "focus: true\n"
        "width: 160\n"
        "itemId: \"src:abc\"\n"
        "name: \"Channel\"\n"
        "kind: \"live\"\n"
        "square: true\n"
        "onSelected: parent.Window.window.selects++\n"
        "onToggleFavorite: { favorite = !favorite; parent.Window.window.toggles++ }\n"
        "}\n");
    QVERIFY(window);
    // Keys are sent to the window and reach the item with active focus, so both exposure and focus
    // are settled before the first key.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* focus = find(window.get(), "media-focus-src:abc");
    QVERIFY(focus);
    QVERIFY(find(window.get(), "media-src:abc"));
    auto* mark = find(window.get(), "favorite-src:abc");
    QVERIFY(mark);
    focus->forceActiveFocus();
    QVERIFY(focus->hasActiveFocus());

    QTest::keyPress(window.get(), Qt::Key_Return);
    QTest::keyRelease(window.get(), Qt::Key_Return);
    QCOMPARE(window->property("selects").toInt(), 1);
    QCOMPARE(window->property("toggles").toInt(), 0);

    // Held past 550 ms: the favourite flips once and nothing opens on release.
    QTest::keyPress(window.get(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(window->property("toggles").toInt(), 1, 3000);
    // The key stays down a little longer, so a second toggle from the same press would show in the
    // counts below.
    QTest::qWait(100);
    QTest::keyRelease(window.get(), Qt::Key_Return);
    QCOMPARE(window->property("toggles").toInt(), 1);
    QCOMPARE(window->property("selects").toInt(), 1);
    QCOMPARE(mark->property("text").toString(), QStringLiteral("\u2605"));
}

// The control derives the key search-field from its objectName search and gives it to an inner
// field, which is the item that takes the focus. Down must move on to the next item of the column
// instead of staying in the field.
void TstUiQml::remoteTextInputArrowsLeaveField()
{
    auto window = makeScene(*m_engine, "property int accepted: 0\n"
        "Column {\n"
        "RemoteTextInput { id: search; objectName: \"search\"; width: 300; onAccepted: parent.Window.window.accepted++ }\n"
        "FocusHighlight { objectName: \"next\"; width: 100; height: 48 }\n"
        "}\n");
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* field = find(window.get(), "search-field");
    auto* next = find(window.get(), "next");
    QVERIFY(field && next);
    field->forceActiveFocus();
    QVERIFY(field->hasActiveFocus());

    // Enter reaches the field on the desktop; letters are typed.
    QTest::keyClick(window.get(), Qt::Key_A);
    QTest::keyClick(window.get(), Qt::Key_Return);
    QCOMPARE(window->property("accepted").toInt(), 1);
    QCOMPARE(field->property("text").toString(), QStringLiteral("a"));

    QTest::keyClick(window.get(), Qt::Key_Down);
    QVERIFY(next->hasActiveFocus());
    QVERIFY(!field->hasActiveFocus());
}

// Three cases without a usable picture: an ftp address, an address with user information, and no
// address at all. In each, requestedSource stays empty, the image has no source and the fallback
// is visible.
void TstUiQml::artworkFallbackWithoutRequest()
{
    auto window = makeScene(*m_engine, "Column {\n"
        "MediaArtwork { objectName: \"ftp\"; width: 60; height: 60; logo: true; name: \" ábc\"; logoUrl: \"ftp://img.example/a.png\" }\n"
        "MediaArtwork { objectName: \"creds\"; width: 60; height: 60; logo: true; name: \"x\"; logoUrl: \"http://u:p@img.example/a.png\" }\n"
        "MediaArtwork { objectName: \"poster\"; width: 60; height: 90; kind: \"series\"; name: \"S\" }\n"
        "}\n");
    QVERIFY(window);
    for (const char* name : {"ftp", "creds", "poster"}) {
        auto* art = find(window.get(), name);
        QVERIFY(art);
        QCOMPARE(art->property("requestedSource").toString(), QString());
        auto* image = art->findChild<QQuickItem*>(QStringLiteral("artwork-image"));
        QCOMPARE(image->property("source").toUrl(), QUrl());
        QCOMPARE(image->property("status").toInt(), 0); // Image.Null: nothing was requested
        QVERIFY(art->findChild<QQuickItem*>(QStringLiteral("artwork-fallback"))->isVisible());
    }
    // A logo falls back to the first letter of the trimmed name in upper case, a series poster to
    // a symbol.
    QCOMPARE(find(window.get(), "ftp")->property("fallbackText").toString(), QStringLiteral("Á"));
    QCOMPARE(find(window.get(), "poster")->property("fallbackText").toString(), QStringLiteral("\u25A4"));
}

// At 400 x 300, 2 % is 8 across and 6 down. The minimum of 8 raises the 6, so all edges get 8 and
// the content is 384 x 284.
void TstUiQml::safeViewportOnTv()
{
    auto window = makeScene(*m_engine, "TvSafeViewport { anchors.fill: parent }");
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* inner = find(window.get(), "tv-safe-content");
    QVERIFY(inner);
    QCOMPARE(inner->x(), 0.0);
    QObject* tv = m_engine->singletonInstance<QObject*>(qmlTypeId("Lumora", 1, 0, "TvDisplay"));
    QVERIFY(tv);
    QVERIFY(tv->setProperty("displayMode", 3)); // tv
    QTRY_COMPARE(inner->x(), 8.0);
    QCOMPARE(inner->y(), 8.0);
    QTRY_COMPARE(inner->width(), 400.0 - 16);
    QTRY_COMPARE(inner->height(), 300.0 - 16);
    QVERIFY(tv->setProperty("displayMode", 0));
    QTRY_COMPARE(inner->x(), 0.0);
}

// Ten rows of 100 in a view of 300: row1 covers 100 to 200 and is in view, row6 covers 600 to 700
// and is not. The offset may go up to 700, so 500 is not clamped.
void TstUiQml::focusHighlightScrollsIntoView()
{
    auto window = makeScene(*m_engine, "Flickable {\n"
        "objectName: \"scroller\"\n"
        "anchors.fill: parent\n"
        "contentWidth: 400\n"
        "contentHeight: column.height\n"
        "Column {\n"
        "id: column\n"
        "Repeater {\n"
        "model: 10\n"
        "FocusHighlight { objectName: \"row\" + index; width: 400; height: 100 }\n"
        "}\n"
        "}\n"
        "}\n");
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* scroller = find(window.get(), "scroller");
    QVERIFY(scroller && find(window.get(), "row1") && find(window.get(), "row6"));
    find(window.get(), "row1")->forceActiveFocus();
    // No change is expected, so there is no condition to poll; the wait gives an unwanted scroll
    // time to show.
    QTest::qWait(200);
    QCOMPARE(scroller->property("contentY").toDouble(), 0.0); // already visible: no scroll
    find(window.get(), "row6")->forceActiveFocus();
    // Centred: 650 - 150.
    QTRY_COMPARE_WITH_TIMEOUT(scroller->property("contentY").toDouble(), 500.0, 3000);
}

// A request starts at the nearest handler and climbs while it is declined. An inner handler that
// declines gives 1 and 1; a disabled one is passed over and gives 0 and 1.
void TstUiQml::backRouting_data()
{
    QTest::addColumn<QString>("focus");     // control key of the focused item
    QTest::addColumn<int>("key");           // 0: the mouse's back button
    QTest::addColumn<bool>("innerTakes");   // the inner handler accepts
    QTest::addColumn<bool>("innerEnabled"); // Back.enabled of the inner item
    QTest::addColumn<int>("innerBacks");
    QTest::addColumn<int>("outerBacks");
    QTest::addColumn<bool>("fromMouse");

    // The keys are cast because Qt Test checks the type of a value against its column, which is
    // int.
    QTest::newRow("Escape taken by the nearest") << "plain" << int(Qt::Key_Escape) << true << true << 1 << 0 << false;
    QTest::newRow("remote Back taken by the nearest") << "plain" << int(Qt::Key_Back) << true << true << 1 << 0 << false;
    QTest::newRow("declined goes on to the parent") << "plain" << int(Qt::Key_Escape) << false << true << 1 << 1 << false;
    QTest::newRow("disabled item passes it on") << "plain" << int(Qt::Key_Escape) << true << false << 0 << 1 << false;
    QTest::newRow("Backspace outside a field") << "plain" << int(Qt::Key_Backspace) << true << true << 1 << 0 << false;
    QTest::newRow("Backspace in a field deletes") << "field" << int(Qt::Key_Backspace) << true << true << 0 << 0 << false;
    QTest::newRow("Escape in a field") << "field" << int(Qt::Key_Escape) << true << true << 1 << 0 << false;
    QTest::newRow("other keys are not Back") << "plain" << int(Qt::Key_Left) << true << true << 0 << 0 << false;
    QTest::newRow("mouse back button") << "plain" << 0 << true << true << 1 << 0 << true;
    QTest::newRow("mouse back button declined") << "field" << 0 << false << true << 1 << 1 << true;
}

// Two nested focus scopes count their Back requests. The inner one sets event.accepted from takes,
// the outer one leaves it alone. The cursor is put behind abc so that Backspace has a character to
// delete.
void TstUiQml::backRouting()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, innerTakes);
    QFETCH(bool, innerEnabled);
    QFETCH(int, innerBacks);
    QFETCH(int, outerBacks);
    QFETCH(bool, fromMouse);
    auto window = makeScene(*m_engine, "FocusScope {\n"
        "objectName: 'outer'; anchors.fill: parent; focus: true\n"
        "property int backs: 0\n"
        "property bool lastFromMouse: false\n"
        "Back.onRequested: (event) => { backs++; lastFromMouse = event.fromMouse }\n"
        "FocusScope {\n"
        "objectName: 'inner'; anchors.fill: parent; focus: true\n"
        "property int backs: 0\n"
        "property bool takes: true\n"
        "property bool lastFromMouse: false\n"
        "Back.enabled: true\n"
        "Back.onRequested: (event) => { backs++; lastFromMouse = event.fromMouse; event.accepted = takes }\n"
        "Column {\n"
        "TextInput { objectName: 'field'; width: 200; height: 30; text: 'abc'; Component.onCompleted: cursorPosition = 3 }\n"
        "Rectangle { objectName: 'plain'; width: 200; height: 30; activeFocusOnTab: true }\n"
        "}\n"
        "}\n"
        "}\n");
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* inner = find(window.get(), "inner");
    auto* outer = find(window.get(), "outer");
    auto* target = find(window.get(), focus.toLatin1().constData());
    QVERIFY(inner && outer && target);
    inner->setProperty("takes", innerTakes);
    // With false nothing is created: the attached object must already exist from the Back lines of
    // the scene, and it is this object that gets switched on or off.
    QObject* innerBack = qmlAttachedPropertiesObject<lumora::Back>(inner, false);
    QVERIFY(innerBack);
    innerBack->setProperty("enabled", innerEnabled);
    target->forceActiveFocus();
    QVERIFY(target->hasActiveFocus());

    // The field covers y 0 to 30 and the plain rectangle 30 to 60, so the click at 45 lands on the
    // rectangle even when the field has the focus.
    if (key == 0)
        QTest::mouseClick(window.get(), Qt::BackButton, Qt::NoModifier, QPoint(100, 45));
    else
        QTest::keyClick(window.get(), Qt::Key(key));
    QCOMPARE(inner->property("backs").toInt(), innerBacks);
    QCOMPARE(outer->property("backs").toInt(), outerBacks);
    // When the outer handler runs it is the last one, so its record is checked; without any call
    // there is no event to check.
    QObject* last = outerBacks > 0 ? outer : inner;
    if (innerBacks + outerBacks > 0)
        QCOMPARE(last->property("lastFromMouse").toBool(), fromMouse);
    // Backspace in a field still edits it.
    if (focus == u"field" && key == Qt::Key_Backspace)
        QCOMPARE(target->property("text").toString().size(), 2);
}

// The class is declared in a source file, so its moc code has to be included after it.
QTEST_MAIN(TstUiQml)
#include "tst_ui_qml.moc"
