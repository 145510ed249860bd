// The security screens offscreen, through the real module: controls found by their keys, driven
// with keys and the mouse; the lock-out countdown runs on the fixture's settable clock.

#include "common/qml_find.h"
#include "security_ui_fixture.h"

#include "security/security_controller.h"
#include "ui/security/pin_prompt_model.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// Runs the security UI's QML components in a real window and checks what a user would see and do:
// texts, focus, enabled controls and which items get built. Each test sets up its fixture first
// (PINs, language, catalog, locked state), then builds a Scene over it, loads a small piece of QML
// and drives it with key and mouse events. Results of PIN checks arrive through the event loop, so
// they are awaited with the QTRY macros, while plain checks cover what must already hold when a
// call returns. The macro pulls in the statically linked QML plugin, which the scenes' "import
// Lumora" relies on.
Q_IMPORT_QML_PLUGIN(LumoraPlugin)

using namespace lumora;
using namespace lumora::test;
using lumora::test::await;

namespace {

using lumora::test::findItem;

// A window built from QML text over the fixture's services.
struct Scene
{
    // Held by reference: the fixture must outlive the scene, so each test declares it before the
    // Scene.
    SecurityUiFixture& f;
    // Declared before the window so that it is destroyed after it; QML objects must not outlive
    // the engine that runs their bindings.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    // The import path and the fixture's services have to be on the engine before load() creates
    // anything, since bindings are evaluated during creation.
    explicit Scene(SecurityUiFixture& fixture)
        : f(fixture)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        f.attachTo(&engine);
    }

    // Pastes the body into a Window whose id is root, so test snippets can declare properties and
    // functions on the window and reach them as root.answers or similar. Returns false when the
    // QML does not compile or its root is not a window; tests wrap it in QVERIFY so they stop
    // before touching a null window.
    bool load(const QByteArray& body)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Lumora\n"
                          "Window { id: root; width: 800; height: 600; visible: true\n" + body + "\n}",
                          QUrl(QStringLiteral("qrc:/tst/security_scene.qml")));
        QObject* created = component.create();
        if (!created) {
            // The QML error text goes to the test log, as the caller only sees false.
            qWarning().noquote() << component.errorString();
            return false;
        }
        window.reset(qobject_cast<QQuickWindow*>(created));
        // Waits for exposure because key and focus checks need a window that is really shown.
        return window && QTest::qWaitForWindowExposed(window.get());
    }

    // Popups live in the window's overlay, so look through the whole window.
    QQuickItem* find(const char* name) const { return findItem(window->contentItem(), QString::fromLatin1(name)); }
    // Walks the QObject tree instead of the visual one, so it also reaches objects that are not
    // items, such as a popup, whose properties like visible and busy the tests read.
    QObject* object(const char* name) const { return window->findChild<QObject*>(QString::fromLatin1(name)); }

    // Sends one key click per character to the window, so the text lands in whichever item has the
    // focus. Characters outside Latin-1 would turn into 0, so pass plain digits and letters.
    void type(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
    }
    void key(Qt::Key k) { QTest::keyClick(window.get(), k); }
    // Null when no item has the focus.
    QQuickItem* focused() const { return window->activeFocusItem(); }
};

// A missing item gives a marker text instead of a null dereference, so a failed QCOMPARE shows
// that the control was not found rather than that its text was empty.
QString textOf(QQuickItem* item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

} // namespace

// Every slot builds its own fixture and scene, so no PIN, lock or clock state passes from one test
// to the next and each can be run alone.
class TstSecurityUiQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void promptFieldRulesAndWrongPin();
    void promptLockoutCountdownReenablesVerify();
    void promptBackRefusedWhileBusy();
    void parentalGateHidesChildAndKeepsIt();
    void parentalGateWithoutItemNeverCovers();
    void appLockGateBuildsChildOnlyWhenUnlocked();
    void appLockGateHiddenScreenLeavesTheFocusAlone();
    void settingsSectionStatesAndCategoryFlow();
    void editorFocusOrderAndKeepsFields();
};

void TstSecurityUiQml::promptFieldRulesAndWrongPin()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setParentalPin();
    Scene s(f);
    // The handler stores the last answer and counts the signals, so the test can tell "not
    // answered yet" (0) from "answered false".
    QVERIFY(s.load("property bool answer: false\nproperty int answers: 0\n"
                   "PinPrompt { id: prompt; objectName: 'prompt'; onFinished: (ok) => { root.answer = ok; root.answers++ } }\n"
                   "function ask() { return prompt.ask('parent', false) }"));
    // An untyped QML function returns its value as a QVariant, so the return argument must be
    // declared as one for the call to match.
    QVariant opened;
    QMetaObject::invokeMethod(s.window.get(), "ask", Q_RETURN_ARG(QVariant, opened));
    QVERIFY(opened.toBool());
    QQuickItem* field = s.find("pin-prompt-field-field");
    QVERIFY(field);
    QTRY_VERIFY(field->hasActiveFocus());
    QCOMPARE(textOf(s.find("pin-prompt-title")), QStringLiteral("Ebeveyn PIN’i"));

    // Letters insert nothing; a fifth digit is refused.
    s.type(QStringLiteral("1a2b34"));
    QCOMPARE(field->property("text").toString(), QStringLiteral("1234"));
    s.type(QStringLiteral("5"));
    QCOMPARE(field->property("text").toString(), QStringLiteral("1234"));
    QCOMPARE(field->property("echoMode").toInt(), 2 /* TextInput.Password */);

    // Three digits: the field's error, nothing asked of the controller.
    field->setProperty("text", QString());
    // Taken before the short entry: an unchanged count afterwards shows that no PIN hash was
    // computed for it.
    const int derivations = f.hasher->derivations;
    s.type(QStringLiteral("123"));
    s.key(Qt::Key_Return);
    QCOMPARE(textOf(s.find("pin-prompt-field-error")), QStringLiteral("4 rakam girin."));
    QCOMPARE(f.hasher->derivations, derivations);

    // A wrong PIN empties the field and puts the focus back into it.
    field->setProperty("text", QString());
    // The field was emptied first because it takes four digits at most; with "123" still in it
    // only one more digit would fit.
    s.type(f.wrongPin());
    QVERIFY(s.find("pin-prompt-verify"));
    s.key(Qt::Key_Down); // to the Verify button
    QCOMPARE(s.focused(), s.find("pin-prompt-verify"));
    s.key(Qt::Key_Return);
    QTRY_COMPARE(textOf(s.find("pin-prompt-result")), QStringLiteral("PIN yanlış. Tekrar deneyin."));
    QCOMPARE(field->property("text").toString(), QString());
    QTRY_VERIFY(field->hasActiveFocus());
    // A wrong PIN keeps the prompt open and must not emit finished.
    QCOMPARE(s.window->property("answers").toInt(), 0);

    // The right PIN closes the prompt with true and leaves no text behind.
    s.type(f.pin());
    // Return inside the field submits as well, without going through the Verify button.
    s.key(Qt::Key_Return);
    QTRY_COMPARE(s.window->property("answers").toInt(), 1);
    QVERIFY(s.window->property("answer").toBool());
    QTRY_VERIFY(!s.object("prompt")->property("visible").toBool());
    QCOMPARE(field->property("text").toString(), QString());
    // Asked with false as the second argument, a correct PIN also unlocks the parent session.
    QVERIFY(f.security->parentUnlocked());
}

void TstSecurityUiQml::promptLockoutCountdownReenablesVerify()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setParentalPin();
    // Set before the scene is loaded; the expected texts below are the English ones, while tests
    // that leave the language alone compare Turkish texts.
    f.controller->setLanguage(QStringLiteral("en"));
    Scene s(f);
    QVERIFY(s.load("PinPrompt { id: prompt; objectName: 'prompt' }\n"
                   "function ask() { return prompt.ask('parent', true) }"));
    QMetaObject::invokeMethod(s.window.get(), "ask");
    QQuickItem* verify = s.find("pin-prompt-verify");
    QVERIFY(verify);
    QTRY_VERIFY(s.find("pin-prompt-field-field")->hasActiveFocus());
    // Five wrong entries in a row start the lock-out. Each round waits until the field is empty
    // and the prompt is no longer busy; otherwise the next digits could be typed while the
    // previous check is still running and be lost.
    for (int i = 0; i < 5; ++i) {
        s.type(f.wrongPin());
        s.key(Qt::Key_Return);
        QTRY_VERIFY(s.find("pin-prompt-field-field")->property("text").toString().isEmpty());
        QTRY_VERIFY(!s.object("prompt")->property("busy").toBool());
    }
    QCOMPARE(textOf(s.find("pin-prompt-result")), QStringLiteral("Too many attempts. Try again in 30 seconds."));
    QVERIFY(!verify->isEnabled());

    // The model is fetched from the prompt so the test can call tick() itself and need not wait
    // for real seconds to pass.
    auto* model = qvariant_cast<PinPromptModel*>(s.object("prompt")->property("model"));
    QVERIFY(model);
    // The clock counts milliseconds: 30,000 - 29,001 leaves 999 ms, which must be rounded up and
    // shown as 1 second. Rounding down would show 0 while Verify is still disabled.
    f.securityClock.now += 29'001;
    model->tick(); // what the one-second timer does
    QCOMPARE(textOf(s.find("pin-prompt-result")), QStringLiteral("Too many attempts. Try again in 1 seconds."));
    QVERIFY(!verify->isEnabled());
    // 29,001 + 999 = 30,000, exactly the end of the lock-out: Verify must be enabled at that
    // moment, not one tick later.
    f.securityClock.now += 999;
    model->tick();
    QVERIFY(verify->isEnabled());
    QVERIFY(!s.find("pin-prompt-result")->isVisible());
}

void TstSecurityUiQml::promptBackRefusedWhileBusy()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setParentalPin();
    Scene s(f);
    // Counts each finished signal whatever its value, so an Escape that got through while busy
    // would show up as an extra answer.
    QVERIFY(s.load("property int answers: 0\n"
                   "PinPrompt { id: prompt; objectName: 'prompt'; onFinished: root.answers++ }\n"
                   "function ask() { return prompt.ask('parent', true) }"));
    QMetaObject::invokeMethod(s.window.get(), "ask");
    QTRY_VERIFY(s.find("pin-prompt-field-field")->hasActiveFocus());
    // Keeps the hash pending until release(), which holds the prompt in its busy state for as long
    // as the checks below need.
    f.hasher->hold = true;
    s.type(f.pin());
    s.key(Qt::Key_Return);
    QTRY_VERIFY(s.object("prompt")->property("busy").toBool());
    s.key(Qt::Key_Escape);
    // Checked right after the key, while the hash is still held: Escape must not close a prompt
    // whose answer is on its way.
    QVERIFY(s.object("prompt")->property("visible").toBool());
    QVERIFY(!s.find("pin-prompt-cancel")->isEnabled());
    // Lets the pending check finish; the count then goes to exactly 1, the answer to the PIN typed
    // before.
    f.hasher->release();
    QTRY_COMPARE(s.window->property("answers").toInt(), 1);

    // Not busy: Escape closes with false.
    QMetaObject::invokeMethod(s.window.get(), "ask");
    QTRY_VERIFY(s.object("prompt")->property("visible").toBool());
    QTRY_VERIFY(s.find("pin-prompt-field-field")->hasActiveFocus());
    s.key(Qt::Key_Escape);
    QTRY_COMPARE(s.window->property("answers").toInt(), 2);
    QTRY_VERIFY(!s.object("prompt")->property("visible").toBool());
}

void TstSecurityUiQml::parentalGateHidesChildAndKeepsIt()
{
    SecurityUiFixture f;
    // The catalog has to be loaded before itemNamed() can look up the id that is written into the
    // QML below.
    f.loadCatalog();
    f.initializeSecurity();
    f.setParentalPin();
    Scene s(f);
    // The item is known from the start, as when a screen opens it.
    QVERIFY(s.load("property string itemId: '" + f.itemNamed(QStringLiteral("Late")).toUtf8() + "'\n"
                   "property int built: 0\n"
                   "ParentalContentGate { objectName: 'gate'; anchors.fill: parent; itemId: root.itemId; dialog: false\n"
                   "  Rectangle { objectName: 'child'; property int counter: 0; Component.onCompleted: root.built++ }\n"
                   "}"));
    // Restricted and locked: the cover, and the child not built yet.
    QQuickItem* cover = s.find("parental-lock-cover");
    QVERIFY(cover && cover->isVisible());
    QCOMPARE(s.window->property("built").toInt(), 0);
    QCOMPARE(textOf(s.find("parental-description")), QStringLiteral("Devam etmek için ebeveyn PIN’inizi girin."));
    QTRY_COMPARE(s.focused(), s.find("parental-unlock"));

    // OK on "Unlock with PIN" opens the prompt; the right PIN reveals the child.
    s.key(Qt::Key_Return);
    QQuickItem* field = s.find("pin-prompt-field-field");
    QTRY_VERIFY(field && field->hasActiveFocus());
    QVERIFY(!s.find("parental-unlock")->isEnabled()); // busy while asking
    s.type(f.pin());
    s.key(Qt::Key_Return);
    QTRY_VERIFY(!cover->isVisible());
    QCOMPARE(s.window->property("built").toInt(), 1);
    QQuickItem* child = s.find("child");
    QVERIFY(child && child->isVisible());
    // A mark on this very object: a rebuilt child would start again at 0.
    child->setProperty("counter", 7);

    // Locking again hides the same child; unlocking shows it with its state.
    f.security->lockParentSession();
    // No waiting here: the gate must cover the child by the time lockParentSession() returns, so
    // that no restricted content stays on screen.
    QVERIFY(cover->isVisible());
    QVERIFY(!child->isVisible());
    QCOMPARE(s.find("child"), child);
    // Unlocks through the service and not through the prompt, so the gate has to follow the
    // session's state rather than its own dialog's answer.
    QVERIFY(await(f.security->unlockParent(f.pin())).ok());
    QVERIFY(child->isVisible());
    QCOMPARE(child->property("counter").toInt(), 7);
    QCOMPARE(s.window->property("built").toInt(), 1);

    // The cover swallows clicks.
    f.security->lockParentSession();
    // The gate is only known as a QObject here, so the spy uses the string form of the signal.
    QSignalSpy closed(s.object("gate"), SIGNAL(closeRequested()));
    // A point in the corner, away from the buttons: the click must neither close the gate nor do
    // anything else that emits closeRequested.
    QTest::mouseClick(s.window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(closed.count(), 0);
    QQuickItem* close = s.find("parental-close");
    // mouseClick takes window coordinates, so the centre of the button is mapped from the item to
    // the scene first.
    QTest::mouseClick(s.window.get(), Qt::LeftButton, Qt::NoModifier,
                      close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
    QCOMPARE(closed.count(), 1);
}

void TstSecurityUiQml::parentalGateWithoutItemNeverCovers()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setParentalPin();
    Scene s(f);
    // No itemId is given. A parental PIN is set and the parent session was never unlocked, so the
    // only reason for the child to show is that there is no item to restrict.
    QVERIFY(s.load("ParentalContentGate { anchors.fill: parent\n"
                   "  Rectangle { objectName: 'child' }\n"
                   "}"));
    QVERIFY(s.find("child") && s.find("child")->isVisible());
    QVERIFY(!s.find("parental-lock-cover")->isVisible());
}

void TstSecurityUiQml::appLockGateBuildsChildOnlyWhenUnlocked()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setAppPin();
    // Locked before the scene exists, so the gate starts in the locked state and the child must
    // not be built at all, not merely hidden.
    f.security->lockSession();
    Scene s(f);
    QVERIFY(s.load("property int built: 0\n"
                   "AppLockGate { anchors.fill: parent\n"
                   "  Item { objectName: 'app'; Button { objectName: 'inside'; focus: true; text: 'x' }\n"
                   "         Component.onCompleted: root.built++ }\n"
                   "}"));
    QVERIFY(s.find("app-pin-screen")->isVisible());
    QCOMPARE(s.window->property("built").toInt(), 0);
    QQuickItem* field = s.find("app-pin-field-field");
    QTRY_VERIFY(field->hasActiveFocus());
    QCOMPARE(textOf(s.find("app-pin-message")), QStringLiteral("Devam etmek için giriş PIN’inizi girin."));

    s.type(f.wrongPin());
    s.key(Qt::Key_Return);
    QTRY_COMPARE(textOf(s.find("app-pin-result")), QStringLiteral("PIN yanlış. Tekrar deneyin."));
    // The rejected PIN is removed, so the next four digits start from an empty field.
    QCOMPARE(field->property("text").toString(), QString());
    QTRY_VERIFY(field->hasActiveFocus());

    s.type(f.pin());
    s.key(Qt::Key_Return);
    QTRY_VERIFY(!s.find("app-pin-screen")->isVisible());
    QCOMPARE(s.window->property("built").toInt(), 1);
    QQuickItem* app = s.find("app");
    QVERIFY(app->isVisible());
    // Once unlocked, the focus must pass from the PIN field to the item inside the app that asks
    // for it, or keys would go nowhere useful.
    QTRY_VERIFY(s.find("inside")->hasActiveFocus());

    // Leaving the app: hidden, out of focus, still the same object.
    f.security->lockSession();
    QVERIFY(s.find("app-pin-screen")->isVisible());
    QVERIFY(!app->isVisible());
    // A hidden button that kept the focus would still react to keys behind the lock screen.
    QVERIFY(!s.find("inside")->hasActiveFocus());
    QCOMPARE(s.find("app"), app);
    QCOMPARE(s.window->property("built").toInt(), 1);
    // The PIN typed for the earlier unlock must not reappear when the screen comes back.
    QCOMPARE(field->property("text").toString(), QString());
}

void TstSecurityUiQml::appLockGateHiddenScreenLeavesTheFocusAlone()
{
    // Unlocked from the start: the lock screen is built but hidden, and its field must not take
    // the focus from the app (no key would reach the app otherwise).
    SecurityUiFixture f;
    f.initializeSecurity();
    // No app PIN is set in this test, which is why the gate is open from the start.
    Scene s(f);
    QVERIFY(s.load("AppLockGate { anchors.fill: parent; focus: true\n"
                   "  Item { Button { objectName: 'inside'; focus: true; text: 'x' } }\n"
                   "}"));
    QTRY_VERIFY(s.find("inside") && s.find("inside")->hasActiveFocus());
    QVERIFY(!s.find("app-pin-screen")->isVisible());
    QTest::qWait(100); // deferred focus requests have run
    // Checked a second time because the QTRY above passes at the first moment the button has the
    // focus; a request that runs later could still take it away.
    QVERIFY(s.find("inside")->hasActiveFocus());
}

void TstSecurityUiQml::settingsSectionStatesAndCategoryFlow()
{
    SecurityUiFixture f;
    f.loadCatalog();
    f.initializeSecurity();
    f.controller->setLanguage(QStringLiteral("en"));
    Scene s(f);
    QVERIFY(s.load("Flickable { anchors.fill: parent; contentHeight: section.implicitHeight\n"
                   "  SecuritySettingsSection { id: section; width: parent.width; focus: true }\n}"));
    // With no PIN set, the section offers only to set one; removing a PIN and editing category
    // locks stay hidden.
    QCOMPARE(textOf(s.find("security-app-state")), QStringLiteral("Off · You can add a 4-digit PIN to protect app entry."));
    QCOMPARE(textOf(s.find("security-app-pin")), QStringLiteral("Set PIN"));
    QVERIFY(!s.find("security-app-remove")->isVisible());
    QVERIFY(!s.find("security-category-locks")->isVisible());

    // Set while the section is already on screen, so the labels below must follow the change
    // without a reload.
    f.setParentalPin();
    QCOMPARE(textOf(s.find("security-parental-state")),
             QStringLiteral("On · Locked categories are protected across lists, favorites and history."));
    QCOMPARE(textOf(s.find("security-parental-pin")), QStringLiteral("Change parental PIN"));
    QCOMPARE(textOf(s.find("security-parent-session")), QStringLiteral("Unlock restricted content"));
    QCOMPARE(textOf(s.find("security-parent-status")), QStringLiteral("Restricted content is locked."));
    QVERIFY(await(f.security->unlockParent(f.pin())).ok());
    QCOMPARE(textOf(s.find("security-parent-session")), QStringLiteral("Lock restricted content"));
    QCOMPARE(textOf(s.find("security-parent-status")),
             QStringLiteral("Restricted content is unlocked for this session. It locks again when you leave the app."));

    // Category locks: the PIN is verified, then the dialog lists the catalog's categories.
    QQuickItem* locksButton = s.find("security-category-locks");
    // Focused directly, so the test does not depend on how many key steps lead to this button.
    locksButton->forceActiveFocus();
    s.key(Qt::Key_Return);
    QTRY_COMPARE(textOf(s.find("pin-prompt-title")), QStringLiteral("Edit category locks"));
    QTRY_VERIFY(s.find("pin-prompt-field-field")->hasActiveFocus());
    s.type(f.pin());
    s.key(Qt::Key_Return);
    QTRY_VERIFY(s.find("category-locks-list") && s.find("category-locks-list")->isVisible());
    QVERIFY(!s.find("category-locks-empty")->isVisible());
    // Every row shows while they fit (the list was one row tall), and a category under the
    // automatic adult lock shows a ticked box.
    QQuickItem* locksList = s.find("category-locks-list");
    const int rows = locksList->property("count").toInt();
    QVERIFY(rows > 1);
    // Equal heights mean the list shows all its rows without scrolling. It is awaited because the
    // layout may settle after the dialog appears.
    QTRY_COMPARE(locksList->height(), locksList->property("contentHeight").toReal());
    int autoLockedRows = 0;
    for (int row = 0; row < rows; ++row) {
        // Rows are named by index, as in category-lock-0. The temporary byte array lives until the
        // end of the statement, so the pointer is valid during the call.
        QQuickItem* entry = s.find(QByteArray("category-lock-" + QByteArray::number(row)).constData());
        QVERIFY(entry);
        if (entry->property("subtitle").toString().endsWith(QStringLiteral("Automatically locked"))) {
            ++autoLockedRows;
            QVERIFY(entry->property("checked").toBool());
        }
    }
    // The fixture's catalog has exactly one category under the automatic lock; the count also
    // keeps the loop from passing without having checked any ticked row.
    QCOMPARE(autoLockedRows, 1);
    // Verification did not change the session.
    QVERIFY(f.security->parentUnlocked());

    // Leaving the app meanwhile: only the "Session locked" alert, and Save never writes.
    const int writes = f.securityStore->writeCount();
    f.security->lockSession();
    QTRY_VERIFY(s.find("category-locks-expired-title")->isVisible());
    QVERIFY(!s.find("category-locks-save")->isVisible());
    QCOMPARE(textOf(s.find("category-locks-expired-title")), QStringLiteral("Session locked"));
    QCOMPARE(f.securityStore->writeCount(), writes);
    QQuickItem* close = s.find("category-locks-expired-close");
    QTRY_VERIFY(close->hasActiveFocus() || close->isVisible());
    // Focus is forced so that Return surely lands on this button.
    close->forceActiveFocus();
    s.key(Qt::Key_Return);
    QTRY_VERIFY(!s.object("category-locks")->property("visible").toBool());
}

void TstSecurityUiQml::editorFocusOrderAndKeepsFields()
{
    SecurityUiFixture f;
    f.initializeSecurity();
    f.setAppPin();
    Scene s(f);
    QVERIFY(s.load("PinEditor { id: editor; objectName: 'editor' }\n"
                   "function edit() { editor.openFor('app', true) }"));
    QMetaObject::invokeMethod(s.window.get(), "edit");
    QQuickItem* current = s.find("pin-editor-current-field");
    QQuickItem* fresh = s.find("pin-editor-new-field");
    QQuickItem* confirm = s.find("pin-editor-confirm-field");
    QTRY_VERIFY(current->hasActiveFocus());
    QCOMPARE(textOf(s.find("pin-editor-title")), QStringLiteral("Uygulama giriş PIN’i"));
    // Down: current, new, confirm, Save; up from current: Cancel.
    s.type(f.wrongPin());
    s.key(Qt::Key_Down);
    QVERIFY(fresh->hasActiveFocus());
    // The new PIN and its confirmation match, which leaves the wrong current PIN as the only
    // reason for the refusal tested below.
    s.type(QStringLiteral("1111"));
    s.key(Qt::Key_Down);
    QVERIFY(confirm->hasActiveFocus());
    s.type(QStringLiteral("1111"));
    s.key(Qt::Key_Down);
    QCOMPARE(s.focused(), s.find("pin-editor-save"));
    s.key(Qt::Key_Up);
    QVERIFY(confirm->hasActiveFocus());
    // Two steps up from confirm: over the new field and back to the current one.
    s.key(Qt::Key_Up);
    s.key(Qt::Key_Up);
    QVERIFY(current->hasActiveFocus());
    s.key(Qt::Key_Up);
    QCOMPARE(s.focused(), s.find("pin-editor-cancel"));

    // A wrong current PIN: the message, and every field keeps its text.
    s.find("pin-editor-save")->forceActiveFocus();
    s.key(Qt::Key_Return);
    QTRY_COMPARE(textOf(s.find("pin-editor-result")), QStringLiteral("PIN yanlış. Tekrar deneyin."));
    // Unlike the prompt, which empties its field after a wrong PIN, the editor keeps all three
    // entries so that only the wrong one has to be corrected.
    QCOMPARE(current->property("text").toString(), f.wrongPin());
    QCOMPARE(fresh->property("text").toString(), QStringLiteral("1111"));
    QCOMPARE(confirm->property("text").toString(), QStringLiteral("1111"));

    // Closing empties them.
    s.key(Qt::Key_Escape);
    QTRY_VERIFY(!s.object("editor")->property("visible").toBool());
    QCOMPARE(current->property("text").toString(), QString());
    QCOMPARE(confirm->property("text").toString(), QString());
}

// Creates the application object and runs the private slots in the order they are declared. The
// moc output is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TstSecurityUiQml)
#include "tst_security_ui_qml.moc"
