// The root view and the shell offscreen over the real services: the start-up gate, focus walked
// with the arrow keys, OK and Back through the navigation bar, the first-run page, the source
// page and the double-Back exit.

#include "common/qml_find.h"
#include "common/root_view.h"
#include "common/services_fixture.h"
#include "manual_clock.h"
#include "task_wait.h"
#include "ui/common/popup_sweep.h"
#include "ui/shell/app_exit_guard.h"
#include "ui/player/player_page_model.h"
#include "ui/shell/app_shell_model.h"
#include "ui/shell/root_view_model.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(LumoraPlugin)

using namespace lumora;
using namespace lumora::test;
using lumora::test::await;

namespace {

using lumora::test::findItem;

// The root view in a window, over a started service graph.
struct Scene
{
    ServicesFixture f;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;

    bool load(bool animate = false)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        f.attachTo(&engine);
        await(f.security->initialize());
        await(f.controller->initialize());
        if (!animate) {
            AppSettings settings = f.controller->settings();
            settings.startupAnimation = false;
            await(f.controller->updateSettings(settings));
        }
        root = showRootView(engine, window);
        if (!root)
            return false;
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        root->forceActiveFocus();
        return true;
    }
    ~Scene()
    {
        root.reset();
    }
    QQuickItem* find(const QString& key) { return findItem(window.contentItem(), key); }
    AppExitGuard* exitGuard()
    {
        QQuickItem* shell = find(QStringLiteral("app-shell"));
        return shell ? shell->findChild<AppExitGuard*>(QStringLiteral("shell-exit-guard")) : nullptr;
    }
    QString focused() const
    {
        QQuickItem* item = window.activeFocusItem();
        // Controls report focus on themselves; walk up to the nearest item with a control key.
        while (item && item->objectName().isEmpty())
            item = item->parentItem();
        return item ? item->objectName() : QString();
    }
    void key(Qt::Key k) { QTest::keyClick(&window, k); }
    // The first start (no source) opens on the first-run page with Live TV's button focused.
    bool openFirstRunPage()
    {
        return QTest::qWaitFor([this] {
            return focused() == QStringLiteral("shell-nav-0") && find(QStringLiteral("empty-home")) != nullptr;
        });
    }
    void type(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
    }
    int stackDepth() const { return root->property("stackDepth").toInt(); }
    // A source of one 40 s film from the fake provider, added and shown; its item.
    MediaItemPtr addClip()
    {
        f.playlists.insert(f.path(QStringLiteral("clip")),
                           "#EXTM3U\n#EXTINF:-1 group-title=\"Movies\",Clip\n" +
                               f.provider.url(QStringLiteral("/media/clip.ts?seconds=40")).toUtf8() + "\n");
        await(f.controller->addSource(f.source(QStringLiteral("clip"))));
        return f.controller->catalog()->items.first();
    }
    // The first popup of that name anywhere in the window (popups live outside their owners).
    QObject* popup(const QString& name)
    {
        for (QObject* candidate : PopupSweep::popupsWithin(window.contentItem())) {
            if (candidate->objectName() == name)
                return candidate;
        }
        return nullptr;
    }
    // Whether the focus sits inside a popup (its item is drawn in the overlay).
    bool focusInPopup() const
    {
        for (QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem()) {
            if (item->inherits("QQuickPopupItem"))
                return true;
        }
        return false;
    }
    bool anyPopupOpen() { return PopupSweep().anyOpenWithin(window.contentItem()); }
};

} // namespace

class TstShellQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gateShowsShellOnSourcesAfterStartup();
    void arrowsWalkNavigationAndFirstRunPage();
    void addFirstSourceOpensOnePageAndBackCloses();
    void demoByKeyboardShowsMovies();
    void doubleBackWithinTwoSecondsExits();
    void backTwoAndAHalfSecondsApartOnlyShowsNotice();
    void errorBannerWithoutSourceHasNoRetry();
    void minimisingHoldsThePlayerUntilOk();
    void closingTheWindowLetsThePlayerFinishFirst();
    void theSourcePageHasTheFocusAfterTheParentalPin();
    void aRebuiltFirstRunPageKeepsTheFocusInPlace();
    void popupsCloseWhenTheSessionLocks_data();
    void popupsCloseWhenTheSessionLocks();
    void removeConfirmationIsBehindTheParentalGate();
    void aRecordingIsCoveredWhenRestrictedContentLocks();
    void reducedMotionFromTheEnvironment();
    void guideDimsTheWholeWindow();
    void theResumeQuestionHasTheKeys();
};

void TstShellQml::gateShowsShellOnSourcesAfterStartup()
{
    Scene s;
    QVERIFY(s.load(true));
    auto* cover = s.find(QStringLiteral("startup-gate"));
    QVERIFY(cover);
    // No catalog: the logo animates in, then the shell is shown on the first-run page.
    QTRY_VERIFY_WITH_TIMEOUT(!cover->isVisible(), 20000);
    auto* nav = s.find(QStringLiteral("shell-top-navigation"));
    QVERIFY(nav && nav->isVisible());
    QVERIFY(s.find(QStringLiteral("app-brand-logo")));
    for (int i = 0; i <= 5; ++i)
        QVERIFY2(s.find(QStringLiteral("shell-nav-%1").arg(i)), qPrintable(QString::number(i)));
    QTRY_COMPARE(s.focused(), QStringLiteral("shell-nav-0"));
    QVERIFY(s.find(QStringLiteral("empty-home")));
    QCOMPARE(s.find(QStringLiteral("shell-nav-0"))->property("text").toString(), QString::fromUtf8("Canlı TV"));
    // The bar runs Sources first, then Live TV … Settings, left to right.
    QVERIFY(s.find(QStringLiteral("shell-nav-5"))->x() < s.find(QStringLiteral("shell-nav-0"))->x());
    QVERIFY(s.find(QStringLiteral("shell-nav-3"))->x() < s.find(QStringLiteral("shell-nav-4"))->x());
}

void TstShellQml::arrowsWalkNavigationAndFirstRunPage()
{
    Scene s;
    QVERIFY(s.load());
    QTRY_COMPARE(s.focused(), QStringLiteral("shell-nav-0"));
    s.key(Qt::Key_Left);
    QCOMPARE(s.focused(), QStringLiteral("shell-nav-5"));
    s.key(Qt::Key_Left); // first button: stays
    QCOMPARE(s.focused(), QStringLiteral("shell-nav-5"));
    s.key(Qt::Key_Return);
    QTRY_VERIFY(s.find(QStringLiteral("sources-home")));
    s.key(Qt::Key_Right);
    QCOMPARE(s.focused(), QStringLiteral("shell-nav-0"));
    s.key(Qt::Key_Return);
    QTRY_VERIFY(s.find(QStringLiteral("empty-home")));
    QCOMPARE(s.focused(), QStringLiteral("shell-nav-0"));
    QCOMPARE(s.find(QStringLiteral("add-first-source"))->property("text").toString(), QString::fromUtf8("İlk kaynağımı ekle"));

    s.key(Qt::Key_Down);
    QCOMPARE(s.focused(), QStringLiteral("add-first-source"));
    s.key(Qt::Key_Right);
    QCOMPARE(s.focused(), QStringLiteral("explore-demo"));
    s.key(Qt::Key_Left);
    QCOMPARE(s.focused(), QStringLiteral("add-first-source"));
    s.key(Qt::Key_Up);
    QCOMPARE(s.focused(), QStringLiteral("shell-nav-0"));

    // Walk to Settings and select it with Space.
    for (int i = 0; i < 4; ++i)
        s.key(Qt::Key_Right);
    QCOMPARE(s.focused(), QStringLiteral("shell-nav-4"));
    s.key(Qt::Key_Right); // last button: stays
    QCOMPARE(s.focused(), QStringLiteral("shell-nav-4"));
    s.key(Qt::Key_Space);
    auto* model = s.find(QStringLiteral("app-shell"))->property("model").value<QObject*>();
    QTRY_COMPARE(model->property("section").toInt(), 4);
}

void TstShellQml::addFirstSourceOpensOnePageAndBackCloses()
{
    Scene s;
    QVERIFY(s.load());
    QVERIFY(s.openFirstRunPage());
    s.key(Qt::Key_Down);
    QCOMPARE(s.focused(), QStringLiteral("add-first-source"));
    auto* button = s.find(QStringLiteral("add-first-source"));
    // Two activations in a row (keyboard, then a click): one source page.
    s.key(Qt::Key_Return);
    QMetaObject::invokeMethod(button, "clicked");
    QTRY_COMPARE(s.stackDepth(), 2);
    QTest::qWait(50);
    QCOMPARE(s.stackDepth(), 2);
    auto* model = s.find(QStringLiteral("app-shell"))->property("model").value<QObject*>();
    QVERIFY(model->property("addingSource").toBool());

    // Back leaves the page (when the page did not use it itself) and the shell knows; the remote
    // is back on the button it pressed.
    QTRY_VERIFY(s.find(QStringLiteral("source-page")));
    s.key(Qt::Key_Escape);
    QTRY_COMPARE(s.stackDepth(), 1);
    QTRY_VERIFY(!model->property("addingSource").toBool());
    QTRY_COMPARE(s.focused(), QStringLiteral("add-first-source"));
    s.key(Qt::Key_Return);
    QTRY_COMPARE(s.stackDepth(), 2);
}

void TstShellQml::demoByKeyboardShowsMovies()
{
    Scene s;
    QVERIFY(s.load());
    QVERIFY(s.openFirstRunPage());
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Right);
    QCOMPARE(s.focused(), QStringLiteral("explore-demo"));
    s.key(Qt::Key_Return);
    auto* model = s.find(QStringLiteral("app-shell"))->property("model").value<QObject*>();
    QTRY_COMPARE_WITH_TIMEOUT(model->property("section").toInt(), 1, 20000);
    QCOMPARE(s.f.controller->activeSource()->kind, SourceKind::demo);
    QTRY_VERIFY(!s.find(QStringLiteral("empty-home")));
    QCOMPARE(model->property("content").toInt(), 4); // the library
}

void TstShellQml::doubleBackWithinTwoSecondsExits()
{
    ManualClock clock; // outlives the scene, whose exit guard cancels its timers on it
    Scene s;
    QVERIFY(s.load());
    QTRY_COMPARE(s.focused(), QStringLiteral("shell-nav-0"));
    QVERIFY(s.exitGuard());
    s.exitGuard()->setClock(clock);
    QSignalSpy quit(&s.engine, &QQmlEngine::quit);
    auto* notice = s.find(QStringLiteral("shell-exit-notice"));
    QVERIFY(notice && !notice->isVisible());
    s.key(Qt::Key_Escape);
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->property("text").toString(), QString::fromUtf8("Çıkmak için Geri tuşuna tekrar basın."));
    clock.advance(AppExitGuard::kExitWindowMs - 1);
    QCOMPARE(quit.count(), 0);
    s.key(Qt::Key_Escape);
    QCOMPARE(quit.count(), 1);
}

void TstShellQml::backTwoAndAHalfSecondsApartOnlyShowsNotice()
{
    ManualClock clock; // outlives the scene, whose exit guard cancels its timers on it
    Scene s;
    QVERIFY(s.load());
    QTRY_COMPARE(s.focused(), QStringLiteral("shell-nav-0"));
    s.f.controller->setLanguage(QStringLiteral("en"));
    QVERIFY(s.exitGuard());
    s.exitGuard()->setClock(clock);
    QSignalSpy quit(&s.engine, &QQmlEngine::quit);
    auto* notice = s.find(QStringLiteral("shell-exit-notice"));
    s.key(Qt::Key_Backspace); // outside a text field Backspace is Back too
    QCOMPARE(notice->property("text").toString(), QStringLiteral("Press Back again to exit."));
    clock.advance(2500);
    QTRY_VERIFY(!notice->isVisible());
    s.key(Qt::Key_Escape);
    QCOMPARE(quit.count(), 0);
    QVERIFY(notice->isVisible());
}

void TstShellQml::errorBannerWithoutSourceHasNoRetry()
{
    Scene s;
    QVERIFY(s.load());
    s.f.networkDown = true;
    s.f.setPlaylist(QStringLiteral("a"), {QStringLiteral("One")});
    QVERIFY_THROWS_EXCEPTION(SourceException, await(s.f.controller->addSource(s.f.source(QStringLiteral("a")))));
    auto* banner = s.find(QStringLiteral("error-banner"));
    QTRY_VERIFY(banner && banner->isVisible());
    QVERIFY(!s.find(QStringLiteral("error-retry"))->isVisible());
    QVERIFY(s.find(QStringLiteral("error-dismiss"))->isVisible());
    QMetaObject::invokeMethod(s.find(QStringLiteral("error-dismiss")), "clicked");
    QTRY_VERIFY(!banner->isVisible());
}

void TstShellQml::minimisingHoldsThePlayerUntilOk()
{
    Scene s;
    QVERIFY(s.load());
    QTRY_COMPARE(s.focused(), QStringLiteral("shell-nav-0"));
    const QString id = s.addClip()->id;
    // The added source's library opens on its rail.
    QTRY_COMPARE(s.focused(), QStringLiteral("category-all"));
    QMetaObject::invokeMethod(s.root.get(), "play", Q_ARG(QVariant, QVariant(id)));
    QTRY_COMPARE(s.stackDepth(), 2);
    QQuickItem* page = nullptr;
    QTRY_VERIFY((page = s.find(QStringLiteral("player-page"))));
    auto* player = page->findChild<PlayerPageModel*>(QStringLiteral("player-model"));
    QVERIFY(player);
    QTRY_VERIFY_WITH_TIMEOUT(player->started() && player->playing(), 20000);

    // Minimised: the page on top is held. Restored: it stays held until OK.
    auto* rootModel = s.root->findChild<RootViewModel*>(QStringLiteral("root-model"));
    QVERIFY(rootModel);
    rootModel->windowVisibilityChanged(QWindow::Minimized);
    QVERIFY(player->paused());
    QTRY_VERIFY(!player->playing());
    rootModel->windowVisibilityChanged(QWindow::Windowed);
    QTest::qWait(300);
    QVERIFY(player->paused());
    QVERIFY(!player->playing());
    // OK on the picture reaches the play button, OK again continues.
    s.key(Qt::Key_Return);
    QVERIFY(player->paused());
    s.key(Qt::Key_Return);
    QVERIFY(!player->paused());
    QTRY_VERIFY(player->playing());

    // Back hides the controls, then closes the page; the focus is where it was before.
    auto* overlay = page->findChild<QObject*>(QStringLiteral("player-controls-model"));
    QVERIFY(overlay);
    if (overlay->property("shown").toBool()) {
        s.key(Qt::Key_Escape);
        QVERIFY(!overlay->property("shown").toBool());
    }
    s.key(Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(s.stackDepth(), 1, 10000);
    QTRY_COMPARE(s.focused(), QStringLiteral("category-all"));
    QTRY_VERIFY(s.f.controller->idle());
}

// The window's close button while a film plays: the window stays until the player saved its
// place (and would finish a recording), then the program ends.
void TstShellQml::closingTheWindowLetsThePlayerFinishFirst()
{
    Scene s;
    QVERIFY(s.load());
    s.f.playlists.insert(s.f.path(QStringLiteral("clip")),
                         "#EXTM3U\n#EXTINF:-1 group-title=\"Movies\",Clip\n" +
                             s.f.provider.url(QStringLiteral("/media/clip.ts?seconds=40")).toUtf8() + "\n");
    await(s.f.controller->addSource(s.f.source(QStringLiteral("clip"))));
    const MediaItemPtr item = s.f.controller->catalog()->items.first();
    QMetaObject::invokeMethod(s.root.get(), "play", Q_ARG(QVariant, QVariant(item->id)));
    QQuickItem* page = nullptr;
    QTRY_VERIFY((page = s.find(QStringLiteral("player-page"))));
    auto* player = page->findChild<PlayerPageModel*>(QStringLiteral("player-model"));
    QVERIFY(player);
    QTRY_VERIFY_WITH_TIMEOUT(player->started() && player->position() >= 7, 20000);
    QCOMPARE(s.f.controller->resumeFor(*item), 0);

    QSignalSpy quit(&s.engine, &QQmlEngine::quit);
    s.window.close();
    QVERIFY(s.window.isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 10000);
    QVERIFY(s.f.controller->resumeFor(*item) >= 7);
    QTRY_VERIFY(s.f.controller->idle());
}

void TstShellQml::theSourcePageHasTheFocusAfterTheParentalPin()
{
    // The prompt hands the focus back to the window content when it has faded out, after the
    // page it let through was pushed: the keys must still reach that page.
    Scene s;
    QVERIFY(s.load());
    const QString pin = QStringLiteral("2468");
    QVERIFY(await(s.f.security->setupParentalPin(pin, pin)).ok());
    QVERIFY(s.openFirstRunPage());
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Return);
    auto* prompt = s.root->findChild<QObject*>(QStringLiteral("pin-prompt"));
    QVERIFY(prompt);
    QTRY_VERIFY(prompt->property("opened").toBool());
    s.type(pin);
    s.key(Qt::Key_Return);
    QTRY_VERIFY(s.find(QStringLiteral("source-page")));
    QTRY_VERIFY(!prompt->property("visible").toBool());
    QTest::qWait(100);
    QCOMPARE(s.focused(), QStringLiteral("source-type"));
    s.key(Qt::Key_Down);
    QCOMPARE(s.focused(), QStringLiteral("source-name-field"));
    s.type(QStringLiteral("Home"));
    QCOMPARE(s.find(QStringLiteral("source-name-field"))->property("text").toString(), QStringLiteral("Home"));
}

void TstShellQml::aRebuiltFirstRunPageKeepsTheFocusInPlace()
{
    // The first-run page is rebuilt while the source page is open (a source added and removed
    // meanwhile): the button that opened the page is gone when it closes, and its successor on
    // the new page takes the focus rather than the navigation bar.
    Scene s;
    QVERIFY(s.load());
    QVERIFY(s.openFirstRunPage());
    s.key(Qt::Key_Down);
    QCOMPARE(s.focused(), QStringLiteral("add-first-source"));
    QPointer<QQuickItem> firstHome = s.find(QStringLiteral("empty-home"));
    s.key(Qt::Key_Return);
    QTRY_COMPARE(s.stackDepth(), 2);

    s.f.setPlaylist(QStringLiteral("a"), {QStringLiteral("One")});
    await(s.f.controller->addSource(s.f.source(QStringLiteral("a"))));
    await(s.f.controller->removeSource(QStringLiteral("a")));
    QTRY_VERIFY(firstHome.isNull());
    QTRY_VERIFY(s.find(QStringLiteral("empty-home")));

    s.key(Qt::Key_Escape);
    QTRY_COMPARE(s.stackDepth(), 1);
    QTRY_COMPARE(s.focused(), QStringLiteral("add-first-source"));
    s.key(Qt::Key_Right);
    QCOMPARE(s.focused(), QStringLiteral("explore-demo"));
    QTRY_VERIFY(s.f.controller->idle());
}

QTEST_MAIN(TstShellQml)
void TstShellQml::popupsCloseWhenTheSessionLocks_data()
{
    QTest::addColumn<int>("section");          // shown first; -1 stays on Sources
    QTest::addColumn<QStringList>("popups");   // opened in order: a sheet over its dialog
    const int live = AppShellModel::LiveSection, settings = AppShellModel::SettingsSection;
    QTest::newRow("guide") << -1 << QStringList{"guide-popup"};
    QTest::newRow("remove confirmation") << -1 << QStringList{"confirm-dialog"};
    QTest::newRow("parental PIN prompt") << -1 << QStringList{"pin-prompt"};
    QTest::newRow("category manager and edit") << live << QStringList{"category-manager", "edit-category-dialog"};
    QTest::newRow("edit category picker") << live << QStringList{"edit-category-dialog", "edit-category-picker"};
    QTest::newRow("country picker") << live << QStringList{"country-picker-sheet"};
    QTest::newRow("item detail") << live << QStringList{"library-detail-popup"};
    QTest::newRow("sort menu") << live << QStringList{"library-sort-menu"};
    QTest::newRow("PIN editor") << settings << QStringList{"pin-editor"};
    QTest::newRow("category locks") << settings << QStringList{"category-locks"};
}

// Minimised and restored with an app PIN: every popup, sheet and dialog is gone before the PIN
// screen shows (not painted, no focus inside, nothing to click), and after the unlock the shell
// is usable again with no popup left behind.
void TstShellQml::popupsCloseWhenTheSessionLocks()
{
    QFETCH(int, section);
    QFETCH(QStringList, popups);
    Scene s;
    QVERIFY(s.load());
    const QString pin = QStringLiteral("2468");
    QVERIFY(await(s.f.security->setupParentalPin(pin, pin)).ok());
    QVERIFY(await(s.f.security->setupAppPin(pin, pin)).ok());
    s.f.setPlaylist(QStringLiteral("a"), {QStringLiteral("One"), QStringLiteral("Two")});
    await(s.f.controller->addSource(s.f.source(QStringLiteral("a"))));
    QTRY_VERIFY(s.f.controller->idle());
    auto* shell = s.root->findChild<AppShellModel*>(QStringLiteral("shell-model"));
    auto* rootModel = s.root->findChild<RootViewModel*>(QStringLiteral("root-model"));
    QVERIFY(shell && rootModel);
    if (section >= 0)
        QMetaObject::invokeMethod(shell, "navigate", Q_ARG(int, section));
    if (section == AppShellModel::SettingsSection) {
        QQuickItem* settingsHome = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((settingsHome = s.find(QStringLiteral("settings-home"))), 20000);
        QMetaObject::invokeMethod(settingsHome, "openSection", Q_ARG(QVariant, QStringLiteral("security")));
    }

    for (const QString& name : popups) {
        QObject* popup = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((popup = s.popup(name)), 20000);
        if (name == QLatin1String("pin-prompt"))
            shell->remove(QStringLiteral("a")); // the real flow: the parental PIN before removing
        else if (name == QLatin1String("pin-editor"))
            QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, QStringLiteral("parent")), Q_ARG(QVariant, true));
        else if (name == QLatin1String("guide-popup"))
            QMetaObject::invokeMethod(s.root.get(), "showGuide",
                                      Q_ARG(QVariant, s.f.controller->catalog()->items.first()->id));
        else
            QMetaObject::invokeMethod(popup, "open");
        QTRY_VERIFY(popup->property("opened").toBool());
    }
    QVERIFY(s.anyPopupOpen());

    rootModel->windowVisibilityChanged(QWindow::Minimized);
    // Closed in the step that locked (a closing transition may still fade them out).
    for (QObject* popup : PopupSweep::popupsWithin(s.window.contentItem()))
        QVERIFY2(!popup->property("opened").toBool(), qPrintable(popup->objectName()));
    rootModel->windowVisibilityChanged(QWindow::Windowed);
    QVERIFY(rootModel->locked());
    for (const QString& name : popups) {
        QObject* popup = s.popup(name);
        QVERIFY(popup);
        QTRY_VERIFY(!popup->property("visible").toBool());
    }
    QTRY_VERIFY(s.window.activeFocusItem());
    QVERIFY(!s.focusInPopup());
    // Keys typed now reach the lock screen, not a popup's field.
    s.type(QStringLiteral("12"));
    QTRY_VERIFY(!s.anyPopupOpen());

    QVERIFY(await(s.f.security->unlockApp(pin)).ok());
    QTRY_VERIFY(s.root->property("contentShown").toBool());
    QVERIFY(!s.anyPopupOpen());
    QVERIFY(!shell->awaitingPin());
    QTRY_VERIFY(!s.focused().isEmpty());
    QVERIFY(!s.focusInPopup());
    QCOMPARE(s.f.controller->sources().size(), 1); // nothing was answered "yes"
}

// The remove question sits behind the parental gate whatever the source: without the parental
// PIN it shows only the cover, and the answer cannot be given.
void TstShellQml::removeConfirmationIsBehindTheParentalGate()
{
    Scene s;
    QVERIFY(s.load());
    const QString pin = QStringLiteral("2468");
    QVERIFY(await(s.f.security->setupParentalPin(pin, pin)).ok());
    s.f.security->lockSession(); // no app PIN: only the parental unlock goes
    QVERIFY(!s.f.security->parentUnlocked());
    QObject* confirm = nullptr;
    QTRY_VERIFY((confirm = s.popup(QStringLiteral("confirm-dialog"))));
    QMetaObject::invokeMethod(confirm, "ask");
    QTRY_VERIFY(confirm->property("opened").toBool());
    QQuickItem* gate = nullptr;
    QTRY_VERIFY((gate = s.find(QStringLiteral("confirm-gate"))));
    QQuickItem* cover = findItem(gate, QStringLiteral("parental-lock-cover"));
    QVERIFY(cover);
    QTRY_VERIFY(cover->isVisible());
    QQuickItem* accept = findItem(gate, QStringLiteral("confirm-accept"));
    QVERIFY(!accept || !accept->isVisible());

    QVERIFY(await(s.f.security->unlockParent(pin)).ok());
    QTRY_VERIFY(!cover->isVisible());
    QTRY_VERIFY((accept = findItem(gate, QStringLiteral("confirm-accept"))) && accept->isVisible());
    s.key(Qt::Key_Escape);
    QTRY_VERIFY(!confirm->property("visible").toBool());
}

// A saved recording may hold anything: its page and the question where to start it are covered
// as soon as restricted content locks again, whatever its title, and shown again after the
// parental PIN.
void TstShellQml::aRecordingIsCoveredWhenRestrictedContentLocks()
{
    // A bridge that knows one recording, left a minute in.
    struct OneRecording final : MediaBridgeBackend
    {
        QCoro::Task<JsonValue> invoke(QString method, JsonValue arguments) override
        {
            if (method != QLatin1String("resolveRecordingPlayback"))
                throw MediaBridgeException(QStringLiteral("unsupported_platform"));
            co_return JsonValue(JsonObject{{QStringLiteral("id"), arguments[u"id"]},
                                           {QStringLiteral("uri"), QStringLiteral("file:///nonexistent/Saved.mkv")},
                                           {QStringLiteral("positionMs"), qint64(60000)}});
        }
    } backend;
    Scene s;
    s.f.media = std::make_unique<LumoraMediaBridge>(&backend);
    s.f.rebuild();
    QVERIFY(s.load());
    const QString pin = QStringLiteral("2468");
    QVERIFY(await(s.f.security->setupParentalPin(pin, pin)).ok());
    if (!s.f.security->parentUnlocked())
        QVERIFY(await(s.f.security->unlockParent(pin)).ok());
    QMetaObject::invokeMethod(s.root.get(), "playRecording", Q_ARG(QVariant, QStringLiteral("0123456789abcdef")),
                              Q_ARG(QVariant, QStringLiteral("Saved.mkv")));
    QTRY_COMPARE(s.stackDepth(), 2);
    QQuickItem* page = nullptr;
    QTRY_VERIFY((page = s.find(QStringLiteral("player-page"))) && page->isVisible());
    auto* player = page->findChild<PlayerPageModel*>(QStringLiteral("player-model"));
    QVERIFY(player);
    QCOMPARE(player->recordingId(), QStringLiteral("0123456789abcdef"));
    QObject* prompt = nullptr;
    QTRY_VERIFY((prompt = s.popup(QStringLiteral("resume-prompt"))) && prompt->property("opened").toBool());
    const auto answerable = [&] {
        auto* content = qobject_cast<QQuickItem*>(prompt->property("contentItem").value<QObject*>());
        QQuickItem* button = findItem(content, QStringLiteral("resume-continue"));
        return prompt->property("visible").toBool() && button && button->isVisible();
    };
    QTRY_VERIFY(answerable());
    QQuickItem* gate = s.find(QStringLiteral("gated-page"));
    QVERIFY(gate);
    QQuickItem* cover = nullptr;
    for (QQuickItem* child : gate->childItems())
        if (child->objectName() == QLatin1String("parental-lock-cover"))
            cover = child;
    QVERIFY(cover);
    QVERIFY(!cover->isVisible());

    s.f.security->lockSession();
    QTRY_VERIFY(cover->isVisible());
    QVERIFY(!page->isVisible());
    QVERIFY(!player->contentAccessible());
    QTest::qWait(200);
    QVERIFY(!answerable());

    QVERIFY(await(s.f.security->unlockParent(pin)).ok());
    QTRY_VERIFY(!cover->isVisible());
    QVERIFY(page->isVisible());
    // The question was not answered by the lock: it is asked again.
    QTRY_VERIFY(answerable());
    QVERIFY(player->resumeQuestionOpen());
}

// The start-up gate takes the desktop's wish for less motion: here from the environment.
void TstShellQml::reducedMotionFromTheEnvironment()
{
    qputenv("LUMORA_REDUCED_MOTION", "1");
    Scene s;
    QVERIFY(s.load(true));
    qunsetenv("LUMORA_REDUCED_MOTION");
    QObject* gateModel = s.root->findChild<QObject*>(QStringLiteral("startup-gate-model"));
    QVERIFY(gateModel);
    QVERIFY(gateModel->property("reducedMotion").toBool());
    QVERIFY(gateModel->property("done").toBool());
    QVERIFY(!gateModel->property("animating").toBool());
}

#include "tst_shell_qml.moc"

// The guide, opened over a channel's detail, dims the whole window behind its panel, not a box of
// its own size.
void TstShellQml::guideDimsTheWholeWindow()
{
    Scene s;
    QVERIFY(s.load());
    s.window.resize(1280, 720);
    s.f.setPlaylist(QStringLiteral("a"), {QStringLiteral("One"), QStringLiteral("Two")});
    await(s.f.controller->addSource(s.f.source(QStringLiteral("a"))));
    QTRY_VERIFY(s.f.controller->idle());
    QMetaObject::invokeMethod(s.root.get(), "showGuide", Q_ARG(QVariant, s.f.controller->catalog()->items.first()->id));
    QObject* popup = s.popup(QStringLiteral("guide-popup"));
    QVERIFY(popup);
    QTRY_VERIFY(popup->property("opened").toBool());
    QQuickItem* backdrop = nullptr;
    QTRY_VERIFY((backdrop = s.find(QStringLiteral("guide-backdrop"))));
    const QRectF covered = backdrop->mapRectToScene(QRectF(0, 0, backdrop->width(), backdrop->height()));
    QVERIFY2(covered.contains(QRectF(0, 0, s.window.width(), s.window.height())),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(covered.x()).arg(covered.y()).arg(covered.width()).arg(covered.height())));
}

// A film with a saved place, opened from the shell: the question where to start has the keys (the
// page's own focus after the push took them away, so OK and the arrows reached the hidden controls).
void TstShellQml::theResumeQuestionHasTheKeys()
{
    Scene s;
    QVERIFY(s.load());
    QTRY_COMPARE(s.focused(), QStringLiteral("shell-nav-0"));
    const MediaItemPtr item = s.addClip();
    QTRY_COMPARE(s.focused(), QStringLiteral("category-all"));
    await(s.f.controller->saveResume(item, 18, 40));
    QMetaObject::invokeMethod(s.root.get(), "play", Q_ARG(QVariant, QVariant(item->id)));
    QTRY_COMPARE(s.stackDepth(), 2);
    QObject* prompt = nullptr;
    QTRY_VERIFY((prompt = s.popup(QStringLiteral("resume-prompt"))));
    QTRY_VERIFY(prompt->property("opened").toBool());
    QTRY_COMPARE(s.focused(), QStringLiteral("resume-continue"));
    QTest::qWait(200); // nothing takes it back a turn later
    QCOMPARE(s.focused(), QStringLiteral("resume-continue"));
    s.key(Qt::Key_Left);
    QCOMPARE(s.focused(), QStringLiteral("resume-restart"));
    s.key(Qt::Key_Right);
    QQuickItem* page = s.find(QStringLiteral("player-page"));
    QVERIFY(page);
    auto* player = page->findChild<PlayerPageModel*>(QStringLiteral("player-model"));
    QVERIFY(player);
    s.key(Qt::Key_Return);
    QTRY_VERIFY(!prompt->property("opened").toBool());
    QVERIFY(!player->resumeQuestionOpen());
    QTRY_VERIFY_WITH_TIMEOUT(player->started(), 20000);
    QVERIFY(!s.focusInPopup());
}
