// The source page offscreen: the real module and AppServices over the fake provider, controls
// found by their control keys, driven with the keys of a remote (arrows, OK, Back) and typing.

#include "common/qml_find.h"
#include "common/services_fixture.h"
#include "fake_file_picker.h"
#include "task_wait.h"
#include "ui/sources/source_dialog_model.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// Checks keyboard use of a source form end to end: keys go into a real window, and results are
// read back from focus, item properties, the form's model and the fake provider. Each test builds
// its own Scene, so no state passes between tests, and calls load() before it touches the page.
// Key handling is compared at once, while popups, dialogs and network answers are polled with the
// QTRY macros. The plugin import keeps a statically linked QML module in the binary, so that
// "import Lumora" resolves.
Q_IMPORT_QML_PLUGIN(LumoraPlugin)

using namespace lumora;
using namespace lumora::test;

namespace {

// The page in a visible window, with the services of a fixture.
struct Scene
{
    // Members are destroyed in reverse order: the spy and the window go first, then the engine
    // that runs the window's QML, and the fixture attached to that engine last. Keep this order.
    ServicesFixture f;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* page = nullptr;
    std::unique_ptr<QSignalSpy> closed;

    // Gives false when the QML does not compile or the window is not exposed in time. Exposure
    // does not mean focus has arrived, so tests that rely on the initial focus poll focusedKey()
    // first.
    bool load()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        f.attachTo(&engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Lumora\n"
                          "Window { width: 900; height: 700; visible: true\n"
                          "  SourcePage { objectName: \"page\"; anchors.fill: parent; services: AppServices }\n}",
                          QUrl(QStringLiteral("qrc:/tst/scene.qml")));
        // The cast gives null both for a failed creation and for a root that is not a window. The
        // caller owns what create() returns, so the window goes straight into the unique_ptr.
        auto* created = qobject_cast<QQuickWindow*>(component.create());
        if (!created) {
            qWarning() << component.errorString();
            return false;
        }
        window.reset(created);
        page = findItem(window->contentItem(), QStringLiteral("page"));
        // The signal is named as a string because the page is only known here as a QQuickItem,
        // which has no closed() to point at; it is looked up at run time.
        closed = std::make_unique<QSignalSpy>(page, SIGNAL(closed()));
        // Key focus needs an active window: without one activeFocusItem() stays null and
        // focusedKey() is empty.
        window->requestActivate();
        return page && QTest::qWaitForWindowExposed(window.get());
    }

    QQuickItem* item(const QString& key) const { return findItem(window->contentItem(), key); }
    SourceDialogModel* model() const { return page->property("model").value<SourceDialogModel*>(); }
    // Cuts the six characters of "-field", so focus on "source-name-field" is reported as
    // "source-name". Empty when nothing has focus or no ancestor has a "source-" name.
    QString focusedKey() const
    {
        // The control that holds the focus: the focused item or the nearest keyed ancestor.
        for (QQuickItem* it = window->activeFocusItem(); it; it = it->parentItem()) {
            if (it->objectName().startsWith(QLatin1String("source-")))
                return it->objectName().endsWith(QLatin1String("-field")) ? it->objectName().chopped(6)
                                                                          : it->objectName();
        }
        return {};
    }
    void press(Qt::Key key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(window.get(), key);
    }
    // Only for plain ASCII text: toLatin1() turns a character outside Latin-1 into 0.
    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
    }
    // A missing text property reads as an empty string, not as a failure.
    QString textOf(const QString& key) const { return item(key)->property("text").toString(); }
};

} // namespace

class TestSourcePageQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void arrowsWalkTheControlsInOrderAndStopAtTheEnds()
    {
        Scene s;
        QVERIFY(s.load());
        QTRY_COMPARE(s.focusedKey(), QStringLiteral("source-type")); // initial focus
        // The last key stands twice: the sixth press reaches the submit button and the seventh
        // must stay there instead of wrapping round.
        const QStringList down{"source-name", "source-url", "source-user", "source-password",
                               "source-password-toggle", "source-submit", "source-submit"};
        for (const QString& expected : down) {
            s.press(Qt::Key_Down);
            QCOMPARE(s.focusedKey(), expected);
        }
        // One stop more than on the way down, because the close button lies above the initial
        // focus. The eighth press must neither wrap nor leave it.
        const QStringList up{"source-password-toggle", "source-password", "source-user", "source-url",
                             "source-name", "source-type", "source-close", "source-close"};
        for (const QString& expected : up) {
            s.press(Qt::Key_Up);
            QCOMPARE(s.focusedKey(), expected);
        }
        QCOMPARE(s.closed->count(), 0);
        // Texts follow the language.
        QCOMPARE(s.textOf("source-submit"), QStringLiteral("Bağlan ve ekle"));
        // The page is not reloaded, so the texts already on screen have to change in place.
        s.f.controller->setLanguage(QStringLiteral("en"));
        QCOMPARE(s.textOf("source-submit"), QStringLiteral("Connect and add"));
        QCOMPARE(s.textOf("source-title"), QStringLiteral("Add a source"));
    }

    void typeDropDownSwitchesToFileAndFieldsFollow()
    {
        Scene s;
        QVERIFY(s.load());
        QTRY_COMPARE(s.focusedKey(), QStringLiteral("source-type"));
        // OK opens the list; down chooses within it; OK takes the choice.
        s.press(Qt::Key_Return);
        QTRY_VERIFY(s.item("source-type")->property("popup").value<QObject*>()->property("visible").toBool());
        // The list starts at entry 0, so two presses choose entry 2, the file kind checked below.
        s.press(Qt::Key_Down, 2);
        s.press(Qt::Key_Return);
        QTRY_VERIFY(!s.item("source-type")->property("popup").value<QObject*>()->property("visible").toBool());
        QCOMPARE(s.model()->kindIndex(), 2);
        QCOMPARE(s.focusedKey(), QStringLiteral("source-type"));
        QVERIFY(s.item("source-file")->isVisible() && s.item("source-epg")->isVisible());
        QVERIFY(!s.item("source-url")->isVisible() && !s.item("source-user")->isVisible());
        QCOMPARE(s.textOf("source-file"), QStringLiteral("M3U dosyası seç"));

        // Hidden fields are skipped: the third press already lands on the EPG field, with the file
        // button directly above it.
        s.press(Qt::Key_Down, 3);
        QCOMPARE(s.focusedKey(), QStringLiteral("source-epg"));
        s.press(Qt::Key_Up);
        QCOMPARE(s.focusedKey(), QStringLiteral("source-file"));

        // OK on the file button reads the chosen file through the picker.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("home.m3u")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("#EXTM3U\n") > 0);
        // Closing flushes the buffered line to disk before the page reads the file.
        file.close();
        FakeFilePicker picker;
        picker.choose(file.fileName());
        // The variant carries the interface pointer, not the fake's own type. setProperty() gives
        // false if the page declares no such property, so a renamed one fails here.
        QVERIFY(s.page->setProperty("filePicker", QVariant::fromValue(static_cast<SourceFilePicker*>(&picker))));
        s.press(Qt::Key_Return);
        QTRY_COMPARE(s.textOf("source-file"), QStringLiteral("home.m3u"));
        QCOMPARE(picker.calls, 1);
    }

    void theFileDialogAnswersThroughTheRealPicker()
    {
        Scene s;
        QVERIFY(s.load());
        s.model()->setKindIndex(2);
        QTemporaryDir dir;
        // The space in the name checks that the path survives the trip through a file URL.
        QFile file(dir.filePath(QStringLiteral("dialog list.m3u8")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("#EXTM3U\n") > 0);
        file.close();

        auto* dialog = s.page->findChild<QObject*>(QStringLiteral("source-file-dialog"));
        QVERIFY(dialog);
        // An invisible item cannot take the active focus, so the button must be shown before focus
        // is forced on it.
        QTRY_VERIFY(s.item("source-file")->isVisible());
        s.item("source-file")->forceActiveFocus();
        s.press(Qt::Key_Return);
        QTRY_VERIFY(dialog->property("visible").toBool());
        QVERIFY(s.model()->picking());
        // Cancelling must end the pick without a file and without an error, and hand the focus
        // back to the button.
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_VERIFY(!s.model()->picking());
        QVERIFY(!s.model()->hasFile());
        QCOMPARE(s.model()->error(), QString());
        QTRY_COMPARE(s.focusedKey(), QStringLiteral("source-file"));

        // The dialog answers with the file (as its OK does); the page reads it through the picker.
        s.press(Qt::Key_Return);
        QTRY_VERIFY(dialog->property("visible").toBool());
        // The file has to be set before accepted is emitted, since handlers read it then. Emitting
        // the signal does not hide the dialog, hence the separate close.
        QVERIFY(dialog->setProperty("selectedFile", QUrl::fromLocalFile(file.fileName())));
        QVERIFY(QMetaObject::invokeMethod(dialog, "accepted"));
        QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
        QTRY_COMPARE(s.textOf("source-file"), QStringLiteral("dialog list.m3u8"));
        QCOMPARE(s.model()->fileContent(), std::optional<QString>(QStringLiteral("#EXTM3U\n")));
    }

    void typingOkAndFieldMessages()
    {
        Scene s;
        QVERIFY(s.load());
        QTRY_COMPARE(s.focusedKey(), QStringLiteral("source-type"));
        s.press(Qt::Key_Down);
        s.type(QStringLiteral("Home"));
        QCOMPARE(s.model()->name(), QStringLiteral("Home"));
        // The keyboard action moves on; Backspace inside a field edits and never leaves the page.
        s.press(Qt::Key_Return);
        QCOMPARE(s.focusedKey(), QStringLiteral("source-url"));
        // Typing "ftp:" and deleting one character leaves "ftp". The address message appears
        // without a submit.
        s.type(QStringLiteral("ftp:"));
        s.press(Qt::Key_Backspace);
        QCOMPARE(s.model()->url(), QStringLiteral("ftp"));
        QCOMPARE(s.closed->count(), 0);
        QCOMPARE(s.textOf("source-url-error"), QStringLiteral("Geçerli bir HTTP veya HTTPS adresi girin."));
        QCOMPARE(s.textOf("source-url-helper"),
                 QStringLiteral("Sağlayıcının verdiği URL’yi HTTP/HTTPS ve portuyla aynen girin."));

        // Four presses pass the user, the password and its toggle, and end on the submit button.
        s.press(Qt::Key_Down, 4);
        QCOMPARE(s.focusedKey(), QStringLiteral("source-submit"));
        s.press(Qt::Key_Return);
        QCOMPARE(s.textOf("source-user-error"), QStringLiteral("Kullanıcı adınızı girin."));
        QCOMPARE(s.textOf("source-password-error"), QStringLiteral("Parolanızı girin."));
        // The name was filled with "Home" above, so only the empty fields complain.
        QVERIFY(!s.item("source-name-error")->isVisible());
        QCOMPARE(s.focusedKey(), QStringLiteral("source-submit"));
        // Validation stops the submit before anything goes out on the network.
        QVERIFY(s.f.provider.requests().isEmpty());

        // The password starts hidden; the toggle shows it and says so.
        auto* password = s.item("source-password-field");
        QCOMPARE(password->property("echoMode").toInt(), 2); // TextInput.Password
        QCOMPARE(s.item("source-password-toggle")->property("tooltip").toString(), QStringLiteral("Parolayı göster"));
        s.press(Qt::Key_Up);
        QCOMPARE(s.focusedKey(), QStringLiteral("source-password-toggle"));
        s.press(Qt::Key_Return);
        QCOMPARE(password->property("echoMode").toInt(), 0); // TextInput.Normal
        QCOMPARE(s.item("source-password-toggle")->property("tooltip").toString(), QStringLiteral("Parolayı gizle"));
    }

    void backClosesThePage_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("remote Back") << int(Qt::Key_Back);
        // Works as Back only because the initial focus is on the type control, not in a text
        // field.
        QTest::newRow("Backspace outside a field") << int(Qt::Key_Backspace);
    }

    void backClosesThePage()
    {
        QFETCH(int, key);
        Scene s;
        QVERIFY(s.load());
        QTRY_COMPARE(s.focusedKey(), QStringLiteral("source-type"));
        s.press(Qt::Key(key));
        QCOMPARE(s.closed->count(), 1);
    }

    void closeButtonClosesThePage()
    {
        Scene s;
        QVERIFY(s.load());
        QTRY_COMPARE(s.focusedKey(), QStringLiteral("source-type"));
        // The close button is one step above the initial focus.
        s.press(Qt::Key_Up);
        s.press(Qt::Key_Return);
        QCOMPARE(s.closed->count(), 1);
    }

    void whileConnectingBackDoesNothingThenTheAddedSourceClosesThePage()
    {
        Scene s;
        s.f.setPlaylist(QStringLiteral("a"), {QStringLiteral("One")});
        // Holds the playlist answer back, so that the busy state lasts long enough to be checked.
        s.f.delays.insert(s.f.path(QStringLiteral("a")), 800);
        lumora::test::await(s.f.controller->initialize());
        QVERIFY(s.load());
        SourceDialogModel* model = s.model();
        model->setKindIndex(1);
        model->setName(QStringLiteral("News"));
        model->setUrl(s.f.source(QStringLiteral("a")).url);
        // Waits until the value set on the model has reached the field.
        QTRY_COMPARE(s.textOf("source-url-field"), s.f.source(QStringLiteral("a")).url);

        s.item("source-submit")->forceActiveFocus();
        s.press(Qt::Key_Return);
        // Not polled: the key press itself must start the connection and lock the form.
        QVERIFY(model->busy());
        QCOMPARE(s.textOf("source-submit"), QStringLiteral("Bağlanıyor…"));
        QVERIFY(!s.item("source-close")->isEnabled());
        QVERIFY(!s.item("source-submit")->isEnabled());
        QVERIFY(!s.item("source-name")->isEnabled());
        // None of these keys may close the page or cancel the attempt, which has to finish by
        // itself below.
        s.press(Qt::Key_Escape);
        s.press(Qt::Key_Backspace);
        s.press(Qt::Key_Up);
        QCOMPARE(s.closed->count(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(s.closed->count(), 1, 20000);
        QCOMPARE(s.f.controller->sources().size(), 1);
    }

    void failedLoginShowsTheInlineErrorAndGivesTheFormBack()
    {
        Scene s;
        // The refusal is in the body, "auth":0, under a successful 200 status, so the status alone
        // cannot reveal it.
        s.f.provider.addRoute("GET", QStringLiteral("/xt/"), [](const fake::HttpRequest&, fake::HttpResponse* response) {
            response->send(200, R"({"user_info":{"auth":0},"server_info":{}})");
        });
        lumora::test::await(s.f.controller->initialize());
        QVERIFY(s.load());
        SourceDialogModel* model = s.model();
        model->setName(QStringLiteral("Account"));
        model->setUrl(s.f.provider.url(QStringLiteral("/xt")));
        model->setUsername(QStringLiteral("me"));
        model->setPassword(QStringLiteral("wrong"));
        QVERIFY(!s.item("source-error")->isVisible());

        s.item("source-submit")->forceActiveFocus();
        s.press(Qt::Key_Return);
        // The message and focus are only meaningful once the attempt is over.
        QTRY_VERIFY_WITH_TIMEOUT(!model->busy(), 20000);
        QVERIFY(s.item("source-error")->isVisible());
        QCOMPARE(s.textOf("inline-error-text"), QStringLiteral("Authentication failed. Check your username and password."));
        QVERIFY(s.item("source-submit")->isEnabled());
        // The button was disabled during the attempt, so this shows that focus is back on it and
        // the user can retry at once.
        QCOMPARE(s.focusedKey(), QStringLiteral("source-submit"));
        QCOMPARE(s.closed->count(), 0);
        s.press(Qt::Key_Up);
        QCOMPARE(s.focusedKey(), QStringLiteral("source-password-toggle"));
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSourcePageQml)
#include "tst_source_page_qml.moc"
