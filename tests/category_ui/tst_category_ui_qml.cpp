// The category screens as QML offscreen, over the real controller: controls found by their
// control keys and driven with keys only (tabs, switches with OK, moves, the edit dialog with its
// country picker, Back closing).

#include "category_ui_fixture.h"
#include "common/qml_find.h"

#include "ui/categories/category_manager_model.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// The QML module is linked in as a static plugin. This macro refers to it so that it ends up in
// the test program; without it "import Lumora" in the scenes would not resolve.
Q_IMPORT_QML_PLUGIN(LumoraPlugin)

using namespace lumora;
using namespace lumora::test;

namespace {

// A window with one QML body in it, plus the means to look up items and press keys. A failed load
// leaves window and dialog null; find, focused, key and type use window unchecked, so a test has
// to verify the scene first.
struct Scene
{
    QQmlEngine engine;
    // Declared after engine, so it is destroyed first: the QML objects have to go while their
    // engine still exists.
    std::unique_ptr<QQuickWindow> window;
    // Borrowed from the window's object tree; null when the body has no object named "dialog".
    QObject* dialog = nullptr;

    Scene(CategoryUiFixture& f, const QByteArray& body)
    {
        // The import path and the fixture's objects have to be in place before the component is
        // compiled and created below.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        f.attachTo(&engine);
        QQmlComponent component(&engine);
        // The body goes inside a Window, so the root object can be shown and take keys. The
        // address is not read from: it is the base for relative names and the place shown in error
        // messages.
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Lumora\n"
                          "Window { width: 900; height: 700; visible: true\n" + body + "\n}",
                          QUrl(QStringLiteral("qrc:/tst/scene.qml")));
        std::unique_ptr<QObject> created(component.create());
        if (!created)
            qWarning() << component.errorString();
        // The window takes over ownership from created here.
        window.reset(qobject_cast<QQuickWindow*>(created.release()));
        if (window) {
            // The tests compare the active focus item, and items get active focus while their
            // window has it, so activation is asked for before a dialog opens.
            window->requestActivate();
            dialog = window->findChild<QObject*>(QStringLiteral("dialog"));
        }
    }

    // Searches again at each call. Inside a QTRY macro this picks up rows that are created or
    // replaced while waiting, where a stored pointer could point to a deleted row.
    QQuickItem* find(const QString& name) const { return findItem(window->contentItem(), name); }
    // Opens the manager dialog of the scene; true once its categories tab has the focus.
    bool openManager()
    {
        // A null dialog or a missing open method gives false at once. The focus arrives later
        // through the event loop, so it is waited for; keys sent earlier would go to another item
        // or to none.
        return dialog && QMetaObject::invokeMethod(dialog, "open") &&
               QTest::qWaitFor([this] { return focused() == QStringLiteral("category-manager-tab-categories"); });
    }
    // The object name of the focused item, or an empty string without one, so that a lost focus
    // shows up as a failed comparison and not as a crash.
    QString focused() const
    {
        QQuickItem* item = window->activeFocusItem();
        return item ? item->objectName() : QString();
    }
    void key(Qt::Key key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(window.get(), key);
    }
    // QTest has no keyClicks for windows; every character is a press and release with its text.
    void type(const QString& text)
    {
        for (const QChar c : text) {
            // The key code is 0 and the text alone carries the character, so letters such as the
            // "ü" of "tür" need no key of their own.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            // sendEvent delivers before it returns and does not take ownership, so the events can
            // live on the stack.
            QCoreApplication::sendEvent(window.get(), &press);
            QCoreApplication::sendEvent(window.get(), &release);
        }
    }
};

} // namespace

// Each test function builds its own fixture and then its own Scene, so no test depends on what
// another left behind. The fixture comes first because it has to outlive the engine it is attached
// to.
class TestCategoryUiQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One long walk: each step starts from the focus and the row order the step before left, so
    // inserting or dropping a key press shifts what follows.
    void managerByKeys()
    {
        CategoryUiFixture f;
        f.loadStandard();
        Scene s(f, "CategoryManagerDialog { objectName: \"dialog\"; kind: 0 }");
        QVERIFY(s.window);
        QVERIFY(s.dialog);
        // The dialog is known here just as a QObject, so its QML signal is named by text. The spy
        // is attached before opening in order to count from the start.
        QSignalSpy closed(s.dialog, SIGNAL(closed()));
        QVERIFY(QMetaObject::invokeMethod(s.dialog, "open"));
        // Read through the dialog's property, so the checks below can compare the model's state
        // with what the items show.
        auto* model = s.dialog->property("model").value<CategoryManagerModel*>();
        QVERIFY(model);
        const QString alpha = f.idOf(QStringLiteral("Alpha"));
        QTRY_VERIFY(s.find(QStringLiteral("category-visible-") + alpha));
        QVERIFY(s.find(QStringLiteral("close-category-manager")));
        QTRY_COMPARE(s.focused(), QStringLiteral("category-manager-tab-categories"));

        // Tabs: Left, OK.
        s.key(Qt::Key_Left);
        QCOMPARE(s.focused(), QStringLiteral("category-manager-tab-countries"));
        s.key(Qt::Key_Return);
        // Read right after the key, so the tab has to switch within the key event. The rows may
        // follow later, hence the QTRY on the next line.
        QCOMPARE(model->tab(), 0);
        QTRY_VERIFY(s.find(QStringLiteral("country-visible-DE")));

        // Down through search and restore into the first row's switch; OK hides Germany.
        s.key(Qt::Key_Down);
        QCOMPARE(s.focused(), QStringLiteral("category-manager-search-field"));
        s.key(Qt::Key_Down);
        QCOMPARE(s.focused(), QStringLiteral("category-manager-restore"));
        s.key(Qt::Key_Down);
        QCOMPARE(s.focused(), QStringLiteral("country-visible-DE"));
        s.key(Qt::Key_Return);
        // The change is saved asynchronously; the switch and the controller are compared once the
        // model is no longer busy.
        QTRY_VERIFY(!model->busy());
        QTRY_COMPARE(s.find(QStringLiteral("country-visible-DE"))->property("checked").toBool(), false);
        // The controller is asked as well, so a switch that merely looks turned off would fail
        // here.
        QVERIFY(f.controller->countriesFor(MediaKind::live, true).constFirst().hidden);
        // The focus has to survive the refresh that follows saving, otherwise a viewer with a
        // remote would lose their place.
        QCOMPARE(s.focused(), QStringLiteral("country-visible-DE"));
        // Space has to act like Return. It also shows Germany again, so the moves below start with
        // no hidden row.
        s.key(Qt::Key_Space);
        QTRY_COMPARE(s.find(QStringLiteral("country-visible-DE"))->property("checked").toBool(), true);

        // Right: move up (the first row's is unavailable), then move down; OK moves Germany down
        // and the focus stays with it.
        s.key(Qt::Key_Right);
        QCOMPARE(s.focused(), QStringLiteral("country-move-up-DE"));
        // An unavailable button still takes the focus, so Right can step over it to the next one;
        // OK on it must leave the order as it was.
        QCOMPARE(s.find(QStringLiteral("country-move-up-DE"))->property("available").toBool(), false);
        s.key(Qt::Key_Return);
        QCOMPARE(f.countryKeys(), (QStringList{"DE", "TR", "unknown"}));
        s.key(Qt::Key_Right);
        QCOMPARE(s.focused(), QStringLiteral("country-move-down-DE"));
        s.key(Qt::Key_Return);
        // Germany goes from position 0 to 1, and the focus follows the country's key, not the
        // position.
        QTRY_COMPARE(f.countryKeys(), (QStringList{"TR", "DE", "unknown"}));
        QTRY_COMPARE(s.focused(), QStringLiteral("country-move-down-DE"));
        // Pressed without moving the focus first: this works a second time (position 1 to 2) just
        // because the focus went along with the row.
        s.key(Qt::Key_Return);
        QTRY_COMPARE(f.countryKeys(), (QStringList{"TR", "unknown", "DE"}));
        QTRY_COMPARE(s.focused(), QStringLiteral("country-move-down-DE"));
        // Germany is last now, so there is nowhere further down, yet the button keeps the focus.
        QTRY_COMPARE(s.find(QStringLiteral("country-move-down-DE"))->property("available").toBool(), false);
        // Up moves to the row above, same column.
        s.key(Qt::Key_Up);
        // The order is now TR, unknown, DE, so the row above Germany is "unknown".
        QCOMPARE(s.focused(), QStringLiteral("country-move-down-unknown"));

        // A search text makes every move unavailable.
        s.find(QStringLiteral("category-manager-search-field"))->forceActiveFocus();
        s.type(QStringLiteral("a"));
        QCOMPARE(model->query(), QStringLiteral("a"));
        QTRY_VERIFY(s.find(QStringLiteral("country-move-up-DE")));
        // Germany is last of three, so without a search its move up would be available; the filter
        // is what blocks it. Neighbours in a filtered list need not be neighbours in the full one.
        QCOMPARE(s.find(QStringLiteral("country-move-up-DE"))->property("available").toBool(), false);

        // Back: Backspace edits the field; Escape closes the sheet.
        s.key(Qt::Key_Backspace);
        // The one typed character is gone and the sheet is still open: in a text field Backspace
        // belongs to the text.
        QCOMPARE(model->query(), QString());
        QCOMPARE(closed.count(), 0);
        s.key(Qt::Key_Escape);
        QTRY_COMPARE(closed.count(), 1);
        // The model has to be closed along with the sheet, not just the visible part.
        QVERIFY(!model->isOpen());
    }

    // The counterpart to the search field case: with the focus on a tab, Backspace has no text to
    // edit and acts as Back.
    void backspaceOutsideTextFieldCloses()
    {
        CategoryUiFixture f;
        f.loadStandard();
        Scene s(f, "CategoryManagerDialog { objectName: \"dialog\"; kind: 0 }");
        QVERIFY(s.dialog);
        QSignalSpy closed(s.dialog, SIGNAL(closed()));
        QVERIFY(QMetaObject::invokeMethod(s.dialog, "open"));
        QTRY_COMPARE(s.focused(), QStringLiteral("category-manager-tab-categories"));
        s.key(Qt::Key_Backspace);
        QTRY_COMPARE(closed.count(), 1);
    }

    void sourceChangeShowsTheNotice()
    {
        CategoryUiFixture f;
        f.loadStandard();
        // The second source's entries are prepared before the sheet opens, so adding that source
        // is the one change made while it is open.
        f.setEntries(QStringLiteral("b"), {{"Six", "Omega", "FR"}});
        Scene s(f, "CategoryManagerDialog { objectName: \"dialog\"; kind: 0 }");
        QVERIFY(s.dialog);
        QVERIFY(QMetaObject::invokeMethod(s.dialog, "open"));
        QQuickItem* notice = nullptr;
        // The assignment sits in extra parentheses so the macro takes it as a condition. The item
        // exists from the start and is just hidden, so the pointer can be kept for the checks
        // below.
        QTRY_VERIFY((notice = s.find(QStringLiteral("category-manager-source-changed"))));
        QVERIFY(!notice->isVisible());
        lumora::test::await(f.controller->addSource(f.source(QStringLiteral("b"))));
        QTRY_VERIFY(notice->isVisible());
        // This test sets no language, so the notice comes in Turkish; the tests that compare
        // English texts call setLanguage first.
        QCOMPARE(notice->property("text").toString(), QStringLiteral("Kaynak değişti. Bu paneli kapatıp yeniden açın."));
        // The list is hidden, not removed, so rows of the former source can no longer be operated.
        QVERIFY(!s.find(QStringLiteral("category-manager-list"))->isVisible());
    }

    void editDialogWithCountryPickerByKeys()
    {
        CategoryUiFixture f;
        f.loadStandard();
        f.controller->setLanguage(QStringLiteral("en"));
        Scene s(f, "CategoryManagerDialog { objectName: \"dialog\"; kind: 0 }");
        QVERIFY(s.openManager());
        const QString alpha = f.idOf(QStringLiteral("Alpha"));
        // Three steps down from the tab: search field, restore button, then the switch of the
        // first row, which is Alpha's.
        s.key(Qt::Key_Down, 3);
        QCOMPARE(s.focused(), QStringLiteral("category-visible-") + alpha);
        s.key(Qt::Key_Right);
        QCOMPARE(s.focused(), QStringLiteral("category-edit-") + alpha);
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.focused(), QStringLiteral("edit-category-name-field"));
        QCOMPARE(s.find(QStringLiteral("edit-category-provider-label"))->property("text").toString(),
                 QStringLiteral("Alpha"));
        // The blanks around the word test trimming: "  Sport " has to be stored as "Sport". It
        // also shows that the provider's name is not left in the field, or the result would
        // contain "Alpha".
        s.type(QStringLiteral("  Sport "));
        s.key(Qt::Key_Down);
        QCOMPARE(s.focused(), QStringLiteral("edit-category-country"));
        QCOMPARE(s.find(QStringLiteral("edit-category-country"))->property("text").toString(),
                 QStringLiteral("Country: Automatic"));

        // The picker: search, Down into the list, OK picks.
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.focused(), QStringLiteral("picker-search-field"));
        QVERIFY(s.find(QStringLiteral("picker-auto")));
        s.type(QStringLiteral("tür"));
        // The automatic entry is filtered like the others and drops out, while the lower case
        // "tür" still finds "Türkiye".
        QTRY_VERIFY(!s.find(QStringLiteral("picker-auto")));
        QVERIFY(s.find(QStringLiteral("picker-TR")));
        s.key(Qt::Key_Down);
        QCOMPARE(s.focused(), QStringLiteral("picker-TR"));
        s.key(Qt::Key_Return);
        // Picking closes the picker and returns the focus to the button that opened it, which now
        // shows the chosen country.
        QTRY_COMPARE(s.focused(), QStringLiteral("edit-category-country"));
        QCOMPARE(s.find(QStringLiteral("edit-category-country"))->property("text").toString(), QStringLiteral("Türkiye"));

        s.key(Qt::Key_Down);
        QCOMPARE(s.focused(), QStringLiteral("edit-category-save"));
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.focused(), QStringLiteral("category-edit-") + alpha);
        // Read back from the library by source, category and media kind. The optionals matter: an
        // unset label differs from an empty one.
        const CategoryOverride stored = f.controller->categoryLibrary().categoryOverride({"a", alpha, MediaKind::live});
        QCOMPARE(stored.label, std::optional<QString>(QStringLiteral("Sport")));
        QCOMPARE(stored.countryMode, CountryAssignmentMode::manual);
        QCOMPARE(stored.countryCode, std::optional<QString>(QStringLiteral("TR")));
        QTRY_COMPARE(s.find(QStringLiteral("category-title-") + alpha)->property("text").toString(),
                     QStringLiteral("Sport"));

        // Cancel changes nothing; Escape in the dialog closes only the dialog.
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.focused(), QStringLiteral("edit-category-name-field"));
        // On the second opening the field starts with the stored name, not with the provider's.
        QCOMPARE(s.find(QStringLiteral("edit-category-name-field"))->property("text").toString(), QStringLiteral("Sport"));
        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.focused(), QStringLiteral("category-edit-") + alpha);
        // The whole override is compared with the copy taken before, so a change to a single field
        // would be noticed.
        QCOMPARE(f.controller->categoryLibrary().categoryOverride({"a", alpha, MediaKind::live}), stored);
    }

    // A rename saved on a row below the first keeps the focus on that row's edit button.
    void renameKeepsTheEditedRow_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("downs");
        // Three presses reach the first row and each further one goes a row down: 4 is the second
        // row, 6 the fourth.
        QTest::newRow("second row") << QStringLiteral("Beta") << 4;
        QTest::newRow("last row") << QStringLiteral("Gamma") << 6;
    }
    void renameKeepsTheEditedRow()
    {
        QFETCH(QString, category);
        QFETCH(int, downs);
        CategoryUiFixture f;
        f.loadStandard();
        f.controller->setLanguage(QStringLiteral("en"));
        Scene s(f, "CategoryManagerDialog { objectName: \"dialog\"; kind: 0 }");
        QVERIFY(s.openManager());
        const QString id = f.idOf(category);
        s.key(Qt::Key_Down, downs);
        // Confirms that the number of presses fits the list before a wrong row is edited.
        QCOMPARE(s.focused(), QStringLiteral("category-visible-") + id);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.focused(), QStringLiteral("edit-category-name-field"));
        s.type(QStringLiteral("Renamed"));
        // Two steps, passing the country button on the way to Save.
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Down);
        QCOMPARE(s.focused(), QStringLiteral("edit-category-save"));
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.find(QStringLiteral("category-title-") + id)->property("text").toString(),
                     QStringLiteral("Renamed"));
        QTRY_COMPARE(s.focused(), QStringLiteral("category-edit-") + id);
        // The waiting comparison above passes at the first matching moment. After a pause the
        // focus is compared again, so a late list refresh that takes it away is caught.
        QTest::qWait(100);
        QCOMPARE(s.focused(), QStringLiteral("category-edit-") + id);
    }

    // Tests the picker by itself with options written in the scene; the fixture is left without
    // entries and serves to set up the engine.
    void pickerSearchAndEmptyResult()
    {
        CategoryUiFixture f;
        // The selected option is deliberately the second one: starting at the top of the list and
        // starting at the selected value then give different results.
        Scene s(f, "PickerSheet { objectName: \"dialog\"; title: \"Country\"; selected: \"DE\"\n"
                   " options: [{key: \"TR\", label: \"Türkiye\", leading: \"🇹🇷\"}, {key: \"DE\", label: \"Almanya\", count: 3}] }");
        QVERIFY(s.dialog);
        QSignalSpy picked(s.dialog, SIGNAL(picked(QString)));
        QSignalSpy dismissed(s.dialog, SIGNAL(dismissed()));
        QVERIFY(QMetaObject::invokeMethod(s.dialog, "open"));
        QTRY_COMPARE(s.focused(), QStringLiteral("picker-search-field"));
        // The title and the field stay where they are when nothing matches (they floated to the
        // middle of the sheet once the list was gone).
        QQuickItem* title = s.find(QStringLiteral("picker-title"));
        QQuickItem* field = s.find(QStringLiteral("picker-search"));
        QVERIFY(title && field);
        // Taken before typing, as the reference for the exact comparison once the list is empty.
        const QPointF titleAt = title->mapToScene({});
        const QPointF fieldAt = field->mapToScene({});
        s.type(QStringLiteral("xyz"));
        QQuickItem* empty = s.find(QStringLiteral("picker-empty"));
        QVERIFY(empty);
        QTRY_VERIFY(empty->isVisible());
        QTest::qWait(50); // the layout settles on the next polish
        QCOMPARE(title->mapToScene({}), titleAt);
        QCOMPARE(field->mapToScene({}), fieldAt);
        QVERIFY(empty->mapToScene({}).y() > fieldAt.y());
        QCOMPARE(empty->property("text").toString(), QStringLiteral("Eşleşme bulunamadı."));
        // One press for each letter of "xyz"; with the search empty again the options return.
        s.key(Qt::Key_Backspace, 3);
        QTRY_VERIFY(!empty->isVisible());
        s.key(Qt::Key_Down);
        // The list starts at the selected value.
        QCOMPARE(s.focused(), QStringLiteral("picker-DE"));
        s.key(Qt::Key_Up);
        // The options keep the order they were given in, TR before DE, so Up from the selected
        // entry reaches TR.
        QCOMPARE(s.focused(), QStringLiteral("picker-TR"));
        s.key(Qt::Key_Escape);
        QTRY_COMPARE(dismissed.count(), 1);
        QCOMPARE(picked.count(), 0);

        // The same sheet is opened a second time. Having stepped to TR and left must not have
        // changed the selection, so Down has to land on DE again.
        QVERIFY(QMetaObject::invokeMethod(s.dialog, "open"));
        QTRY_COMPARE(s.focused(), QStringLiteral("picker-search-field"));
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Space);
        QTRY_COMPARE(picked.count(), 1);
        QCOMPARE(picked.constFirst().constFirst().toString(), QStringLiteral("DE"));
        // Still the one from Escape: picking closes the sheet without also reporting it as
        // dismissed.
        QCOMPARE(dismissed.count(), 1);
    }
};

// Creates an application with GUI support, which windows, focus and key events need.
QTEST_MAIN(TestCategoryUiQml)
#include "tst_category_ui_qml.moc"
