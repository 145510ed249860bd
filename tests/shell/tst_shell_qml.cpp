// The root view and the shell offscreen over the real services: the start-up gate, focus walked
// with the arrow keys, OK and Back through the navigation bar, the first-run page, the source
// page and the double-Back exit.

#include "common/qml_find.h"
#include "common/root_view.h"
#include "common/services_fixture.h"
#include "storage/await_task.h"
#include "ui/player/player_page_model.h"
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
using lumora::testing::await;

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
    QString focused() const
    {
        QQuickItem* item = window.activeFocusItem();
        // Controls report focus on themselves; walk up to the nearest item with a control key.
        while (item && item->objectName().isEmpty())
            item = item->parentItem();
        return item ? item->objectName() : QString();
    }
    void key(Qt::Key k) { QTest::keyClick(&window, k); }
    // From the focused Sources button at first start: Right, OK, and the first-run page shows.
    bool openFirstRunPage()
    {
        if (!QTest::qWaitFor([this] { return focused() == QStringLiteral("shell-nav-5"); }))
            return false;
        key(Qt::Key_Right);
        key(Qt::Key_Return);
        return QTest::qWaitFor([this] { return find(QStringLiteral("empty-home")) != nullptr; });
    }
    void type(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
    }
    int stackDepth() const { return root->property("stackDepth").toInt(); }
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
    void theSourcePageHasTheFocusAfterTheParentalPin();
    void aRebuiltFirstRunPageKeepsTheFocusInPlace();
};

void TstShellQml::gateShowsShellOnSourcesAfterStartup()
{
    Scene s;
    QVERIFY(s.load(true));
    auto* cover = s.find(QStringLiteral("startup-gate"));
    QVERIFY(cover);
    // No catalog: the logo animates in, then the shell is shown on Sources.
    QTRY_VERIFY_WITH_TIMEOUT(!cover->isVisible(), 20000);
    auto* nav = s.find(QStringLiteral("shell-top-navigation"));
    QVERIFY(nav && nav->isVisible());
    QVERIFY(s.find(QStringLiteral("app-brand-logo")));
    for (int i = 0; i <= 5; ++i)
        QVERIFY2(s.find(QStringLiteral("shell-nav-%1").arg(i)), qPrintable(QString::number(i)));
    QTRY_COMPARE(s.focused(), QStringLiteral("shell-nav-5"));
    QCOMPARE(s.find(QStringLiteral("shell-nav-0"))->property("text").toString(), QString::fromUtf8("Canlı TV"));
    // The bar runs Sources first, then Live TV … Settings, left to right.
    QVERIFY(s.find(QStringLiteral("shell-nav-5"))->x() < s.find(QStringLiteral("shell-nav-0"))->x());
    QVERIFY(s.find(QStringLiteral("shell-nav-3"))->x() < s.find(QStringLiteral("shell-nav-4"))->x());
}

void TstShellQml::arrowsWalkNavigationAndFirstRunPage()
{
    Scene s;
    QVERIFY(s.load());
    QTRY_COMPARE(s.focused(), QStringLiteral("shell-nav-5"));
    s.key(Qt::Key_Left); // first button: stays
    QCOMPARE(s.focused(), QStringLiteral("shell-nav-5"));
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
    Scene s;
    QVERIFY(s.load());
    QTRY_COMPARE(s.focused(), QStringLiteral("shell-nav-5"));
    QSignalSpy quit(&s.engine, &QQmlEngine::quit);
    auto* notice = s.find(QStringLiteral("shell-exit-notice"));
    QVERIFY(notice && !notice->isVisible());
    s.key(Qt::Key_Escape);
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->property("text").toString(), QString::fromUtf8("Çıkmak için Geri tuşuna tekrar basın."));
    QTest::qWait(1500);
    QCOMPARE(quit.count(), 0);
    s.key(Qt::Key_Escape);
    QCOMPARE(quit.count(), 1);
}

void TstShellQml::backTwoAndAHalfSecondsApartOnlyShowsNotice()
{
    Scene s;
    QVERIFY(s.load());
    QTRY_COMPARE(s.focused(), QStringLiteral("shell-nav-5"));
    s.f.controller->setLanguage(QStringLiteral("en"));
    QSignalSpy quit(&s.engine, &QQmlEngine::quit);
    auto* notice = s.find(QStringLiteral("shell-exit-notice"));
    s.key(Qt::Key_Backspace); // outside a text field Backspace is Back too
    QCOMPARE(notice->property("text").toString(), QStringLiteral("Press Back again to exit."));
    QTest::qWait(2500);
    QVERIFY(!notice->isVisible());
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
    QTRY_COMPARE(s.focused(), QStringLiteral("shell-nav-5"));
    s.f.playlists.insert(s.f.path(QStringLiteral("clip")),
                         "#EXTM3U\n#EXTINF:-1 group-title=\"Movies\",Clip\n" +
                             s.f.provider.url(QStringLiteral("/media/clip.ts?seconds=40")).toUtf8() + "\n");
    await(s.f.controller->addSource(s.f.source(QStringLiteral("clip"))));
    const QString id = s.f.controller->catalog()->items.first()->id;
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
    s.key(Qt::Key_Return);
    QVERIFY(!player->paused());
    QTRY_VERIFY(player->playing());

    // Back closes the page; the focus is where it was before.
    s.key(Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(s.stackDepth(), 1, 10000);
    QTRY_COMPARE(s.focused(), QStringLiteral("shell-nav-5"));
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
#include "tst_shell_qml.moc"
