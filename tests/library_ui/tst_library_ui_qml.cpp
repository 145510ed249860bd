// The library screen, its detail dialog and the guide dialog offscreen, driven by keys: rail and
// results, typing a search, OK opening the detail, Back closing it, the view toggle and the
// hidden-categories state.

#include "common/qml_find.h"
#include "library_ui_fixture.h"

#include "ui/library/library_view_model.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <functional>
#include <memory>

// Pulls the statically linked plugin into the test program, so that "import Lumora" in the scenes
// resolves.
Q_IMPORT_QML_PLUGIN(LumoraPlugin)

using namespace lumora;
using namespace lumora::test;

namespace {

using lumora::test::findItem;

// Whether the focused item is `item` or lies inside it.
bool focusWithin(QQuickWindow* window, QQuickItem* item)
{
    for (QQuickItem* at = window->activeFocusItem(); at; at = at->parentItem()) {
        if (at == item)
            return true;
    }
    return false;
}

// Gives the name of the focused item or, when it has none, of its nearest named ancestor, so focus
// on an unnamed inner part is reported under the control around it. Empty when nothing has focus.
QString focusedKey(QQuickWindow* window)
{
    for (QQuickItem* at = window->activeFocusItem(); at; at = at->parentItem()) {
        if (!at->objectName().isEmpty())
            return at->objectName();
    }
    return {};
}

// One window with its own services and engine. The member order matters: destruction runs
// backwards, so the window goes first, then the engine, and last the fixture whose services were
// attached to that engine.
struct Scene
{
    LibraryFixture f;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QObject* root = nullptr;

    // Puts the body inside an ApplicationWindow and returns once it is exposed. The services are
    // attached before the component is created, because its bindings run during creation. False
    // means the QML did not compile or the window was not shown in time.
    bool load(const QByteArray& body)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        f.attachTo(&engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Lumora\n"
                          "ApplicationWindow { width: 1280; height: 800; visible: true\n" + body + "\n}",
                          QUrl(QStringLiteral("qrc:/tst/scene.qml")));
        QObject* created = component.create();
        if (!created) {
            qWarning() << component.errorString();
            return false;
        }
        window.reset(qobject_cast<QQuickWindow*>(created));
        if (!window)
            return false;
        // The tests read activeFocusItem and send keys, so the window asks to become the active
        // one.
        window->requestActivate();
        return QTest::qWaitForWindowExposed(window.get());
    }
    // Searches the tree afresh on each call and gives null for an absent item, which the tests use
    // to check that a view or dialog is gone. Views build and drop items as they go, so a pointer
    // should not be kept across such a change.
    QQuickItem* item(const QString& key) const { return findItem(window->contentItem(), key); }
    QQuickItem* item(const char* key) const { return item(QString::fromUtf8(key)); }
    // Null when the scene holds no item named library-screen, as in the guide dialog's scene.
    LibraryViewModel* vm() const
    {
        QQuickItem* screen = item("library-screen");
        return screen ? qobject_cast<LibraryViewModel*>(screen->property("viewModel").value<QObject*>()) : nullptr;
    }
    void key(Qt::Key k) { QTest::keyClick(window.get(), k); }
    // Sends one key click per byte, so the text has to be plain ASCII.
    void type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(window.get(), *c);
    }
};

// The tests' counts rest on this list: five items in three groups, of which "[TR] News" and "[UK]
// News" hold two each and "[TR] Sports" one. Two names contain "BBC".
QList<Entry> channels()
{
    return {{"TR Haber 1", "[TR] News"}, {"TR Haber 2", "[TR] News"}, {"BBC One", "[UK] News"},
            {"BBC Two", "[UK] News"},    {"Spor 1", "[TR] Sports"}};
}

// The two arrays record what the screen asks of its surroundings, an item to play or a guide to
// show, so a test can read the ids back without a real shell.
const QByteArray kScreen = "LibraryScreen { objectName: 'library-screen'; anchors.fill: parent; kind: 0\n"
                           " property var opened: []\n property var guides: []\n"
                           " onOpenItem: (id) => opened.push(id)\n onShowGuide: (id) => guides.push(id) }";

} // namespace

// Each test builds a fresh Scene, so settings, favourites and hidden categories do not carry over.
// QTRY checks are used where the result may arrive through the event loop, plain QCOMPARE where it
// must hold right after the key.
class TestLibraryUiQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void railAndResultsByKeys()
    {
        Scene s;
        // Tests that skip this call see the Turkish texts.
        s.f.controller->setLanguage(QStringLiteral("en"));
        s.f.addM3u(QStringLiteral("a"), channels());
        QVERIFY(s.load(kScreen));
        LibraryViewModel* vm = s.vm();
        QVERIFY(vm);
        QVERIFY(s.item("category-rail"));
        QVERIFY(s.item("category-list"));
        QVERIFY(s.item("library-catalog-view"));
        QVERIFY(s.item("library-search"));
        QVERIFY(s.item("country-picker"));
        QVERIFY(s.item("library-sort"));
        QVERIFY(s.item("library-view-toggle"));
        QVERIFY(s.item("manage-categories"));
        // Only the rows on screen are built: the grid holds cards for the five items.
        const MediaItemPtr first = s.f.itemNamed(QStringLiteral("TR Haber 1"));
        // Cards are created by the view after loading, hence the wait.
        QTRY_VERIFY(s.item(QStringLiteral("library-card-") + first->id));

        // The rail starts focused on "All"; Down moves along it, OK chooses.
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("category-all"));
        s.key(Qt::Key_Down);
        QCOMPARE(focusedKey(s.window.get()), QStringLiteral("category-recent"));
        s.key(Qt::Key_Down);
        QCOMPARE(focusedKey(s.window.get()), QStringLiteral("category-watched"));
        // The third Down leaves the fixed rows (all, recent, watched) and lands on a category from
        // the playlist. Two results with a non-empty category show that one of the two News groups
        // was chosen.
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Return);
        QVERIFY(!vm->category().isEmpty());
        QCOMPARE(vm->results()->count(), 2);

        // Right enters the results; Left at the first column returns to the rail.
        s.key(Qt::Key_Right);
        QTRY_VERIFY(focusWithin(s.window.get(), s.item("library-results")));
        // Focus inside the results is reported as "media-focus-" followed by the item's id.
        QVERIFY(focusedKey(s.window.get()).startsWith(QStringLiteral("media-focus-")));
        s.key(Qt::Key_Left);
        QVERIFY(focusWithin(s.window.get(), s.item("category-rail")));
        QVERIFY(focusedKey(s.window.get()).startsWith(QStringLiteral("category-")));
    }

    void typingSearchesAndDownEntersResults()
    {
        Scene s;
        s.f.addM3u(QStringLiteral("a"), channels());
        QVERIFY(s.load(kScreen));
        LibraryViewModel* vm = s.vm();
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("category-all"));
        // Up from the top of the rail reaches the search field.
        s.key(Qt::Key_Up);
        QTRY_VERIFY(focusWithin(s.window.get(), s.item("library-search")));
        // The lower-case text finds "BBC One" and "BBC Two", so the search ignores case, and the
        // query follows each key without an OK.
        s.type("bbc");
        QCOMPARE(vm->query(), QStringLiteral("bbc"));
        QCOMPARE(vm->results()->count(), 2);
        QVERIFY(s.item("library-search-clear")->isVisible());
        // "bb" still matches both channels, which leaves results for the following Down to enter.
        QTest::keyClick(s.window.get(), Qt::Key_Backspace);
        QCOMPARE(vm->query(), QStringLiteral("bb"));
        s.key(Qt::Key_Down);
        QTRY_VERIFY(focusWithin(s.window.get(), s.item("library-results")));

        // Nothing found: the empty state with its message.
        s.key(Qt::Key_Up);
        QTRY_VERIFY(focusWithin(s.window.get(), s.item("library-search")));
        // The field kept "bb" while focus was away and typing continues after it, so the query
        // becomes "bbzzz", the text the empty state must quote.
        s.type("zzz");
        QCOMPARE(vm->results()->count(), 0);
        QTRY_VERIFY(s.item("library-empty") && s.item("library-empty")->isVisible());
        QCOMPARE(s.item("library-empty-title")->property("text").toString(), QStringLiteral("“bbzzz” için sonuç yok"));
    }

    void okOpensTheDetailAndBackClosesIt()
    {
        Scene s;
        s.f.controller->setLanguage(QStringLiteral("en"));
        s.f.addM3u(QStringLiteral("a"), channels());
        QVERIFY(s.load(kScreen));
        LibraryViewModel* vm = s.vm();
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("category-all"));
        s.key(Qt::Key_Right);
        QTRY_VERIFY(focusWithin(s.window.get(), s.item("library-results")));
        // The focused name carries the item id behind its prefix; cutting the prefix off gives the
        // id that the view model and the opened list are compared with.
        const QString card = focusedKey(s.window.get());
        const QString itemId = card.mid(QStringLiteral("media-focus-").size());

        s.key(Qt::Key_Return);
        QTRY_VERIFY(s.item("library-detail-dialog") && s.item("library-detail-dialog")->isVisible());
        QCOMPARE(vm->selectedItem(), itemId);
        // The dialog takes the focus itself and starts on its close button; the next key must wait
        // for that or it would go elsewhere.
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("detail-close"));
        QVERIFY(s.item("detail-watch")->isVisible());
        QCOMPARE(s.item("detail-name")->property("text").toString(), s.f.services->itemById(itemId)->name);

        s.key(Qt::Key_Escape);
        // The closed dialog may be gone from the tree or merely hidden; either counts as closed.
        QTRY_VERIFY(!s.item("library-detail-dialog") || !s.item("library-detail-dialog")->isVisible());
        QCOMPARE(vm->selectedItem(), QString());
        // Focus returns to the very card that opened the dialog. The next Return relies on this to
        // open the same item again.
        QTRY_COMPARE(focusedKey(s.window.get()), card);

        // Watch from the detail: the dialog closes and the screen asks to play the item.
        s.key(Qt::Key_Return);
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("detail-close"));
        QQuickItem* watch = s.item("detail-watch");
        // Focus is set directly, so this part does not depend on the arrow order inside the
        // dialog.
        watch->forceActiveFocus();
        s.key(Qt::Key_Return);
        QTRY_VERIFY(!s.item("library-detail-dialog") || !s.item("library-detail-dialog")->isVisible());
        const QVariantList opened = s.item("library-screen")->property("opened").toList();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).toString(), itemId);

        // The guide button of a channel asks the shell for the guide.
        s.key(Qt::Key_Return);
        // Reaching the close button again also shows that focus went back to the card after Watch
        // closed the dialog; otherwise this Return would not have opened it.
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("detail-close"));
        s.item("detail-guide")->forceActiveFocus();
        s.key(Qt::Key_Return);
        QCOMPARE(s.item("library-screen")->property("guides").toList().size(), 1);
    }

    void viewToggleAndHiddenCategories()
    {
        Scene s;
        s.f.controller->setLanguage(QStringLiteral("en"));
        s.f.addM3u(QStringLiteral("a"), channels());
        QVERIFY(s.load(kScreen));
        QVERIFY(s.item("library-catalog-view"));
        QQuickItem* toggle = s.item("library-view-toggle");
        toggle->forceActiveFocus();
        s.key(Qt::Key_Return);
        QTRY_VERIFY(s.item("library-list-view"));
        // The choice is written to the controller's settings, so it is more than the state of this
        // one screen.
        QVERIFY(s.f.controller->settings().catalogListView);
        // The grid is no longer in the tree, not just invisible: one view replaces the other.
        QVERIFY(!s.item("library-catalog-view"));

        // With each live category hidden nothing is left to list, which must bring up its own
        // state with a way out, not the ordinary empty result.
        for (const auto& view : s.f.controller->categoriesFor(MediaKind::live, true))
            s.f.hideCategory(view);
        QTRY_VERIFY(s.item("all-categories-hidden") && s.item("all-categories-hidden")->isVisible());
        QQuickItem* showAll = s.item("show-all-categories");
        QVERIFY(showAll && showAll->isVisible());
        showAll->forceActiveFocus();
        s.key(Qt::Key_Return);
        // All five channels are back after one OK, and the list view chosen earlier is still in
        // use.
        QTRY_COMPARE(s.vm()->results()->count(), 5);
        QTRY_VERIFY(s.item("library-list-view"));
    }

    // These controls exist in this mode but stay invisible, so they are looked up first and then
    // checked with isVisible().
    void favouritesViewHasNoRailCountryOrOrganize()
    {
        Scene s;
        s.f.addM3u(QStringLiteral("a"), channels());
        // Marked before the screen is built, so the single result is there from the first look.
        s.f.controller->toggleFavorite(s.f.itemNamed(QStringLiteral("BBC One")));
        QVERIFY(s.load("LibraryScreen { objectName: 'library-screen'; anchors.fill: parent; kind: 0; favorites: true }"));
        QVERIFY(!s.item("category-rail")->isVisible());
        QVERIFY(!s.item("country-picker")->isVisible());
        QVERIFY(!s.item("manage-categories")->isVisible());
        QVERIFY(!s.item("library-guide-grid")->isVisible()); // the grid is Live TV's
        QCOMPARE(s.vm()->results()->count(), 1);
        QCOMPARE(s.item("library-title")->property("text").toString(), QStringLiteral("Favoriler"));
    }

    // From the search field, Right walks every toolbar control and Left walks back; Down from any
    // of them returns to the results.
    void toolbarByArrows()
    {
        Scene s;
        s.f.controller->setLanguage(QStringLiteral("en"));
        s.f.addM3u(QStringLiteral("a"), channels());
        QVERIFY(s.load(kScreen));
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("category-all"));
        s.key(Qt::Key_Up);
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("library-search-field"));
        // The left-to-right order of the toolbar after the search field; a new control there has
        // to be added at its place in this list.
        const QStringList order = {"country-picker", "library-sort", "library-view-toggle", "library-guide-grid",
                                   "manage-categories"};
        for (const QString& key : order) {
            s.key(Qt::Key_Right);
            QCOMPARE(focusedKey(s.window.get()), key);
        }
        s.key(Qt::Key_Right); // the last one keeps the focus
        QCOMPARE(focusedKey(s.window.get()), order.last());
        // Focus is on index 4, so the way back starts at index 3 and ends at 0. The signed index
        // can reach -1, which ends the loop.
        for (qsizetype i = order.size() - 2; i >= 0; --i) {
            s.key(Qt::Key_Left);
            QCOMPARE(focusedKey(s.window.get()), order.at(i));
        }
        s.key(Qt::Key_Left);
        QCOMPARE(focusedKey(s.window.get()), QStringLiteral("library-search-field"));
        // Each control gets the focus directly, because Down has just moved it to the results. The
        // control's name is the failure message, to tell which one did not let go.
        for (const QString& key : order) {
            s.item(key)->forceActiveFocus();
            s.key(Qt::Key_Down);
            QVERIFY2(focusWithin(s.window.get(), s.item("library-results")), qPrintable(key));
        }
    }

    // A sort chosen in the menu closes it; the focus is back on the sort button.
    void sortMenuClosesOnAChoice()
    {
        Scene s;
        s.f.controller->setLanguage(QStringLiteral("en"));
        s.f.addM3u(QStringLiteral("a"), channels());
        QVERIFY(s.load(kScreen));
        LibraryViewModel* vm = s.vm();
        // Looked up as a QObject under the window, since a Qt Quick Controls popup is not an item
        // and has no place of its own in the item tree.
        QObject* menu = s.window->findChild<QObject*>(QStringLiteral("library-sort-menu"));
        QVERIFY(menu);
        s.item("library-sort")->forceActiveFocus();
        const int before = vm->currentSort();
        s.key(Qt::Key_Return);
        // Waits until the menu is fully open, as keys sent during the opening might not reach its
        // entries.
        QTRY_VERIFY(menu->property("opened").toBool());
        s.key(Qt::Key_Down); // the first entry (the current order)
        // The first Down highlights the current order and this one moves to the entry after it.
        // Choosing the first would leave the sort unchanged and the later comparison would fail.
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Return);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QVERIFY(vm->currentSort() != before);
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("library-sort"));
    }

    // A click on a card's star toggles the favourite without opening the detail; the detail has
    // its own favourite action; each change shows a short notice.
    void starAndDetailToggleTheFavourite()
    {
        Scene s;
        s.f.controller->setLanguage(QStringLiteral("en"));
        s.f.addM3u(QStringLiteral("a"), channels());
        QVERIFY(s.load(kScreen));
        LibraryViewModel* vm = s.vm();
        const MediaItemPtr item = s.f.itemNamed(QStringLiteral("TR Haber 1"));
        QTRY_VERIFY(s.item(QStringLiteral("favorite-") + item->id));
        QQuickItem* star = s.item(QStringLiteral("favorite-") + item->id);
        // Gives the layout a moment to settle before the star's position is read; the point is
        // computed once and used for both clicks.
        QTest::qWait(50);
        // Scene coordinates are the window's own, which is what mouseClick expects.
        const QPoint at = star->mapToScene(QPointF(star->width() / 2, star->height() / 2)).toPoint();
        QTest::mouseClick(s.window.get(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_VERIFY(s.f.controller->isFavorite(*item));
        // An empty selection shows that the star took the click and the card beneath it did not.
        QCOMPARE(vm->selectedItem(), QString());
        QQuickItem* notice = nullptr;
        // The pointer is assigned inside the condition so that each retry looks the notice up
        // again until it exists and names the item.
        QTRY_VERIFY((notice = s.item("library-notice")) && notice->property("text").toString().contains(item->name));
        QVERIFY(notice->property("text").toString().startsWith(QStringLiteral("Added to favorites")));
        QTest::mouseClick(s.window.get(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_VERIFY(!s.f.controller->isFavorite(*item));
        QTRY_VERIFY(notice->property("text").toString().startsWith(QStringLiteral("Removed from favorites")));

        // Elsewhere on the card a click opens the detail; its favourite button toggles by OK.
        QQuickItem* card = s.item(QStringLiteral("media-focus-") + item->id);
        // A point 8 px above the card's bottom edge, centred, lies away from the star.
        QTest::mouseClick(s.window.get(), Qt::LeftButton, Qt::NoModifier,
                          card->mapToScene(QPointF(card->width() / 2, card->height() - 8)).toPoint());
        QTRY_COMPARE(vm->selectedItem(), item->id);
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("detail-close"));
        s.key(Qt::Key_Left);
        QCOMPARE(focusedKey(s.window.get()), QStringLiteral("detail-favorite"));
        // Only the end of the label is compared, which leaves room for something in front of the
        // words.
        QVERIFY(s.item("detail-favorite")->property("text").toString().endsWith(QStringLiteral("Add to favorites")));
        s.key(Qt::Key_Return);
        QTRY_VERIFY(s.f.controller->isFavorite(*item));
        QTRY_VERIFY(s.item("detail-favorite")->property("text").toString().endsWith(QStringLiteral("Remove from favorites")));
        // Toggling changes the label but must not move the focus, so a second OK would undo the
        // change.
        QCOMPARE(focusedKey(s.window.get()), QStringLiteral("detail-favorite"));
    }

    // The screen and its detail follow a language switch at once.
    void languageSwitchLeavesNoStaleText()
    {
        Scene s;
        s.f.addM3u(QStringLiteral("a"), channels());
        QVERIFY(s.load(kScreen));
        QTRY_VERIFY(s.vm()->results()->count() > 0);
        // Collects the text and placeholder of the visible items, walking down from the window's
        // content. An invisible item ends its branch, so texts the user cannot see are not
        // counted.
        const auto texts = [&] {
            QStringList out;
            // A std::function, because the lambda has to call itself for the children.
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                if (!item->isVisible())
                    return;
                // An item without such a property returns an invalid value, which reads as an
                // empty string and is skipped.
                for (const char* property : {"text", "placeholderText"}) {
                    const QString value = item->property(property).toString();
                    if (!value.isEmpty())
                        out.append(value);
                }
                for (QQuickItem* child : item->childItems())
                    walk(child);
            };
            walk(s.window->contentItem());
            return out;
        };
        const QStringList turkish = texts();
        QVERIFY(turkish.contains(QStringLiteral("Canlı TV")));
        s.f.controller->setLanguage(QStringLiteral("en"));
        QTRY_VERIFY(texts().contains(QStringLiteral("Live TV")));
        QStringList stale;
        for (const QString& text : texts()) {
            // Names such as "BBC One" rightly appear in both languages, so a repeated text counts
            // as stale only if it also has a Turkish letter. No channel in the list has one.
            if (turkish.contains(text) && text.contains(QRegularExpression(QStringLiteral("[çğıöşüÇĞİÖŞÜ]"))))
                stale.append(text);
        }
        QVERIFY2(stale.isEmpty(), qPrintable(stale.join(QStringLiteral(" | "))));
        // Texts without Turkish letters change too: the search hint.
        QVERIFY(!turkish.contains(s.item("library-search-field")->property("placeholderText").toString()));
    }

    // A letter typed on the results starts a search with it; "/" and Ctrl+F go to the field;
    // Home and End jump to the first and last item and the position shows while it moves.
    void typeToSearchAndJumps()
    {
        Scene s;
        s.f.controller->setLanguage(QStringLiteral("en"));
        QList<Entry> many;
        // The numbers are padded to two digits, "Channel 00" to "Channel 59", so that "channel 0"
        // later matches exactly the ten names from 00 to 09.
        for (int i = 0; i < 60; ++i)
            many.append({QStringLiteral("Channel %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("[TR] News")});
        s.f.addM3u(QStringLiteral("a"), many);
        QVERIFY(s.load(kScreen));
        LibraryViewModel* vm = s.vm();
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("category-all"));
        s.key(Qt::Key_Right);
        QTRY_VERIFY(focusWithin(s.window.get(), s.item("library-results")));

        auto* grid = s.item("library-catalog-view");
        QVERIFY(grid);
        s.key(Qt::Key_End);
        // The index counts from 0 while the position label counts from 1: the last of 60 items is
        // index 59 and reads "60 / 60".
        QCOMPARE(grid->property("currentIndex").toInt(), 59);
        QTRY_VERIFY(s.item("library-position") && s.item("library-position")->opacity() > 0);
        QCOMPARE(s.item("library-position-text")->property("text").toString(), QStringLiteral("60 / 60"));
        s.key(Qt::Key_Home);
        QCOMPARE(grid->property("currentIndex").toInt(), 0);
        QCOMPARE(s.item("library-position-text")->property("text").toString(), QStringLiteral("1 / 60"));

        // The letter that moves the focus must also land in the field. Typing "hannel 0" after it
        // gives "channel 0" only if the "c" was neither lost nor doubled.
        s.type("c");
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("library-search-field"));
        QCOMPARE(vm->query(), QStringLiteral("c"));
        s.type("hannel 0");
        QCOMPARE(vm->query(), QStringLiteral("channel 0"));
        QCOMPARE(vm->results()->count(), 10);

        // "/" from the rail selects the field's text instead of typing it.
        s.key(Qt::Key_Down);
        QTRY_VERIFY(focusWithin(s.window.get(), s.item("library-results")));
        s.key(Qt::Key_Left);
        QTRY_VERIFY(focusWithin(s.window.get(), s.item("category-rail")));
        s.key(Qt::Key_Slash);
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("library-search-field"));
        QCOMPARE(vm->query(), QStringLiteral("channel 0"));
        // With the whole text selected, the next typed letter would replace the old search, while
        // the query itself stays as it was.
        QCOMPARE(s.item("library-search-field")->property("selectedText").toString(), QStringLiteral("channel 0"));
        s.key(Qt::Key_Down);
        QTRY_VERIFY(focusWithin(s.window.get(), s.item("library-results")));
        QTest::keyClick(s.window.get(), Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("library-search-field"));
        QCOMPARE(vm->query(), QStringLiteral("channel 0"));
    }

    // The grid's columns fill the width of its area: no column is left out at the right edge.
    void gridFillsItsWidth()
    {
        Scene s;
        QList<Entry> many;
        // The names serve as positions: the test counts on "Channel n" being at index n, the order
        // of the playlist.
        for (int i = 0; i < 30; ++i)
            many.append({QStringLiteral("Channel %1").arg(i), QStringLiteral("News")});
        s.f.addM3u(QStringLiteral("a"), many);
        QVERIFY(s.load(kScreen));
        auto* grid = s.item("library-catalog-view");
        QTRY_VERIFY(grid && grid->property("count").toInt() == 30);
        // The column count comes from the screen's own layout rules, so the test holds for
        // whatever number suits this window width. More than one column is needed for the row
        // checks to mean something.
        const int columns = s.item("library-screen")->property("layoutRules").value<QObject*>()->property("columns").toInt();
        QVERIFY(columns > 1);
        // The last card of the first row sits in the row's last column.
        const MediaItemPtr last = s.f.itemNamed(QStringLiteral("Channel %1").arg(columns - 1));
        // With 4 columns, for example, last is "Channel 3", which must share its y with "Channel
        // 0", and next is "Channel 4", which must sit lower.
        const MediaItemPtr next = s.f.itemNamed(QStringLiteral("Channel %1").arg(columns));
        QTRY_VERIFY(s.item(QStringLiteral("library-card-") + last->id) && s.item(QStringLiteral("library-card-") + next->id));
        QCOMPARE(s.item(QStringLiteral("library-card-") + last->id)->y(), s.item(QStringLiteral("library-card-") + s.f.itemNamed(QStringLiteral("Channel 0"))->id)->y());
        QVERIFY(s.item(QStringLiteral("library-card-") + next->id)->y() > s.item(QStringLiteral("library-card-") + last->id)->y());
        QQuickItem* results = s.item("library-results");
        QQuickItem* lastCard = s.item(QStringLiteral("library-card-") + last->id);
        // The card's right edge is converted to the results area's coordinates so that it can be
        // compared with that area's width; less than one pixel of difference is allowed for
        // fractional sizes.
        const double right = lastCard->mapToItem(results, QPointF(lastCard->width(), 0)).x();
        QVERIFY2(qAbs(right - results->width()) < 1.0, qPrintable(QStringLiteral("%1 of %2").arg(right).arg(results->width())));
    }

    // Loads the dialog alone, without the library screen, so the checks go through named items and
    // not through vm().
    void guideDialogClosesOnBack()
    {
        Scene s;
        s.f.controller->setLanguage(QStringLiteral("en"));
        // The channel has a guide id, but the source is added without a guide address, so there is
        // nothing to show.
        s.f.addM3u(QStringLiteral("a"), {{"BBC One", "[UK] News", "bbc"}});
        const QString id = s.f.itemNamed(QStringLiteral("BBC One"))->id;
        // The id is pasted into a single-quoted QML string, so it must not contain a quote itself.
        QVERIFY(s.load("GuideDialog { objectName: 'guide'; itemId: '" + id.toUtf8() +
                       "'; property int closes: 0; onClosed: closes++ }"));
        // No guide address at all: the empty text.
        QTRY_VERIFY(s.item("guide-empty")->isVisible());
        QCOMPARE(s.item("guide-channel")->property("text").toString(), QStringLiteral("BBC One"));
        QTRY_COMPARE(focusedKey(s.window.get()), QStringLiteral("guide-close"));
        s.key(Qt::Key_Escape);
        // Back must raise closed exactly once; the dialog only asks, and the counter in the scene
        // stands for whoever would remove it.
        QCOMPARE(s.item("guide")->property("closes").toInt(), 1);
    }
};

QTEST_MAIN(TestLibraryUiQml)
#include "tst_library_ui_qml.moc"
