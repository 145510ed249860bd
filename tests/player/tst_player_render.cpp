// The video surface and the player page drawing a real stream. Offscreen the scene graph is the
// software one and the surface uses libmpv's software renderer; the same binary runs again under
// a virtual X display where the scene graph is OpenGL (LUMORA_EXPECT_RENDER_API=opengl).

#include "task_wait.h"
#include "player_fixture.h"
#include "common/qml_find.h"

#include "playback/mpv_engine.h"
#include "ui/player/player_controls_model.h"
#include "ui/player/player_render_item.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <clocale>

// Shows the video surface and the player page in real windows, plays streams from a fake provider
// and checks grabbed pixels, item states, focus and window state. Two tests join a
// PlayerRenderItem to an engine directly; the others load the QML page, by hand or through
// WidePlayer, and drive it with keys, mouse events and invoked signals. Engine start, loading and
// drawing finish later than the calls that ask for them, so the tests poll or await before they go
// on. The import below links the statically built QML module into the test binary, from where the
// page is loaded by its qrc address.
Q_IMPORT_QML_PLUGIN(LumoraPlugin)

using namespace lumora;
using namespace lumora::test;

namespace {

// An unset variable and one set to an empty string both count as "software", so a plain run needs
// no environment.
QString expectedApi()
{
    const QString wanted = qEnvironmentVariable("LUMORA_EXPECT_RENDER_API");
    return wanted.isEmpty() ? QStringLiteral("software") : wanted;
}

// The black background is what makes the pixel checks work: whatever inspect() counts as lit must
// have been drawn over it. The window comes back hidden; the caller fills it and shows it.
std::unique_ptr<QQuickWindow> blackWindow()
{
    auto window = std::make_unique<QQuickWindow>();
    window->setColor(Qt::black);
    window->resize(320, 240);
    return window;
}

// Share of pixels that are clearly not black, and how many coarse colours appear.
struct Picture
{
    double lit = 0;
    int colours = 0;
};
// Reads every pixel once and gathers both measures in the same pass. A null image skips the loops
// and gives 0 lit and 0 colours.
Picture inspect(const QImage& shot)
{
    Picture picture;
    QSet<int> colours;
    qint64 lit = 0;
    // A fixed 32-bit format lets the rows below be read as QRgb whatever format the grab came in.
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            // The brightest channel decides, so a pure dark blue of 49 counts as lit while a grey
            // of 48 does not. The margin keeps near-black pixels out of the share.
            if (qMax(qRed(p), qMax(qGreen(p), qBlue(p))) > 48)
                ++lit;
            // Keeps the top two bits of each channel, which leaves 64 possible values, so small
            // shade differences do not count as new colours. For example (200, 100, 50) becomes 3,
            // 1, 0 and is stored as 48 + 4 + 0 = 52.
            colours.insert((qRed(p) >> 6) << 4 | (qGreen(p) >> 6) << 2 | (qBlue(p) >> 6));
        }
    }
    // The null check avoids dividing zero by zero, which would give NaN. Width is turned into a
    // double first, so the product is not computed in int.
    picture.lit = image.isNull() ? 0 : double(lit) / (double(image.width()) * image.height());
    picture.colours = int(colours.size());
    return picture;
}

// The whitest pixel inside `area` (the smallest of its three channels, 0..255).
int whitestIn(const QImage& shot, const QRect& area)
{
    // Taking the smallest channel separates white from strong colours: pure yellow (255, 255, 0)
    // scores 0, a light grey of 200 scores 200. The largest such score in the area is returned.
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    int whitest = 0;
    // QRect's bottom() and right() are the last row and column inside the area, hence the <=. The
    // area is clamped to the image, and one that lies wholly outside leaves the result at 0.
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QRgb p = image.pixel(x, y);
            whitest = std::max(whitest, std::min({qRed(p), qGreen(p), qBlue(p)}));
        }
    return whitest;
}

std::unique_ptr<MpvEngine> surfaceEngine()
{
    // With vo=libmpv the core opens no window of its own and hands its frames to a render context,
    // which is what the surface needs. The null audio output lets playback run without a sound
    // device.
    MpvEngine::Options options;
    options.title = QStringLiteral("surface");
    options.overrides = {{"vo", "libmpv"}, {"ao", "null"}};
    return std::make_unique<MpvEngine>(std::move(options));
}

} // namespace

// Screenshots for a person to look at, in <build>/screenshots/.
void saveShot(QQuickWindow* window, const QString& name)
{
    // mkpath() also succeeds when the folder is already there. Neither its result nor that of
    // save() is looked at, so a screenshot that cannot be written does not fail a test.
    QDir().mkpath(QStringLiteral(LUMORA_BUILD_DIR "/screenshots"));
    window->grabWindow().save(QStringLiteral(LUMORA_BUILD_DIR "/screenshots/") + name);
}

// The player page in a 1280×720 window with the audio muted, shown and exposed.
std::unique_ptr<QObject> widePage(PlayerFixture& f, QQmlEngine& qml, QQuickWindow& window, const QString& itemId)
{
    // The import path and attachTo() come before the component is created, so that the page finds
    // its module and the fixture's objects when its QML is loaded.
    qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
    f.attachTo(&qml);
    window.resize(1280, 720);
    QQmlComponent component(&qml, QUrl(QStringLiteral("qrc:/qt/qml/Lumora/PlayerPage.qml")));
    // Creation is split in two: after beginCreate() the page and its children exist and can be
    // found, but their completion handlers have not run yet. The unique_ptr owns the page from
    // here on, so an early return also deletes it.
    std::unique_ptr<QObject> created(component.beginCreate(qml.rootContext()));
    auto* page = qobject_cast<QQuickItem*>(created.get());
    if (!page) {
        qWarning() << component.errorString();
        return nullptr;
    }
    page->setProperty("itemId", itemId);
    // Has to happen before completeCreate(), together with itemId, so that the page completes with
    // its item known and its audio already sent to the null output.
    page->findChild<PlayerPageModel*>(QStringLiteral("player-model"))->setEngineOverrides({{"ao", "null"}});
    component.completeCreate();
    // This sets the visual parent only. The window draws the page but does not own it; the
    // returned pointer does, and the caller should let it go before the window.
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(1280, 720));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return nullptr;
    return created;
}

// A wide player page in its window, full screen from the settings off, in the given language.
struct WidePlayer
{
    // The order of the members matters, because they are destroyed from the bottom up: first the
    // page, then its window, then the QML engine, and last the fixture whose objects the page
    // uses.
    PlayerFixture f;
    QQmlEngine qml;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> created;
    // These three are borrowed from the tree that `created` owns. They are null until open()
    // succeeds and dangle once `created` is reset.
    QQuickItem* page = nullptr;
    PlayerPageModel* model = nullptr;
    PlayerControlsModel* overlay = nullptr;

    // Language and settings are changed here, ahead of open(), so the page is built with them in
    // place. Full screen off keeps the window at the 1280×720 that widePage() sets and lets the
    // full screen test start from a normal window.
    explicit WidePlayer(const QString& language = QStringLiteral("en"))
    {
        f.controller->setLanguage(language);
        f.changeSettings([](AppSettings::Changes& c) { c.autoFullscreen = false; });
    }
    // The page for the item; false when it could not be made.
    bool open(const QString& itemId)
    {
        window = blackWindow();
        // widePage() returns null both when the QML fails to load and when the window is not
        // exposed in time. The cast of a null object is null too, so the one check below covers
        // both.
        created = widePage(f, qml, *window, itemId);
        page = qobject_cast<QQuickItem*>(created.get());
        if (!page)
            return false;
        model = page->findChild<PlayerPageModel*>(QStringLiteral("player-model"));
        overlay = page->findChild<PlayerControlsModel*>(QStringLiteral("player-controls-model"));
        return true;
    }
};

// Qt Test runs each private slot as a test, once for each row when a slot of the same name with
// _data exists. The provider is shared by all of them, while windows, engines and fixtures are
// built afresh in each test.
class TestPlayerRender : public QObject
{
    Q_OBJECT

    fake::FakeProvider m_provider;

private Q_SLOTS:
    void initTestCase()
    {
        // libmpv refuses to create a core unless LC_NUMERIC is "C". On Unix the Qt application
        // object takes over the user's locale when it is constructed, so the reset has to come
        // after that, and initTestCase() runs late enough.
        std::setlocale(LC_NUMERIC, "C");
        // A failure here skips all the tests, which is right because the streams come from this
        // provider.
        QVERIFY(m_provider.listen());
    }

    void drawsTheEnginesPicture_data()
    {
        QTest::addColumn<bool>("engineGoesFirst");
        // Either side may go first: the render context is always freed before the core.
        QTest::newRow("engine disposed first") << true;
        QTest::newRow("surface destroyed first") << false;
    }
    void drawsTheEnginesPicture()
    {
        QFETCH(bool, engineGoesFirst);
        auto window = blackWindow();
        // The parent given here makes the window's content item own the surface. Resetting the
        // window therefore deletes it, unless the test has deleted it first, as the second row
        // does.
        auto* surface = new PlayerRenderItem(window->contentItem());
        surface->setSize(QSizeF(320, 240));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The starting point for the later checks: with no engine at most 1% of the 76,800 pixels
        // may be lit, so light seen afterwards comes from the stream.
        QVERIFY(inspect(window->grabWindow()).lit < 0.01);

        auto engine = surfaceEngine();
        // The spy is in place before the engine is attached, so the first frame cannot slip past
        // it.
        QSignalSpy firstFrame(surface, &PlayerRenderItem::firstFrameRendered);
        surface->setEngine(engine.get());
        QTRY_VERIFY_WITH_TIMEOUT(surface->ready(), 10000);
        QCOMPARE(surface->renderApi(), expectedApi());
        // Being ready means that the surface can draw, not that it has drawn: no file is loaded
        // yet, so the count must still be 0.
        QCOMPARE(surface->framesRendered(), 0);

        await(engine->loadFile(m_provider.url("/media/clip.ts?seconds=5"), {}, {}));
        await(engine->setPaused(false));
        QTRY_VERIFY_WITH_TIMEOUT(surface->framesRendered() >= 3, 20000);
        // At least three frames have been drawn by now, yet the signal must have come once, for
        // the first of them.
        QCOMPARE(firstFrame.count(), 1);
        const Picture picture = inspect(window->grabWindow());
        // Both measures are needed. A window filled with one bright colour would pass the lit
        // share but show a single colour, and a few coloured specks would fail the share.
        QVERIFY2(picture.lit > 0.3 && picture.colours >= 6,
                 qPrintable(QStringLiteral("lit %1, colours %2").arg(picture.lit).arg(picture.colours)));

        if (engineGoesFirst) {
            // Disposing the engine must make the surface let go of its context without being told.
            // Only after ready() has turned false is the engine object itself destroyed, and then
            // the surface must not keep a pointer to it.
            engine->dispose();
            QTRY_VERIFY(!surface->ready());
            engine.reset();
            QVERIFY(surface->engine() == nullptr);
            // The surface goes back to black once the context is gone.
            QTRY_VERIFY(inspect(window->grabWindow()).lit < 0.01);
            window.reset();
        } else {
            // The reverse order: the surface goes while the engine is still playing. Deleting it
            // by hand also takes it out of the window's item tree, so the window does not delete
            // it again.
            delete surface;
            window.reset();
            // The engine still answers, then goes.
            QCOMPARE(await(engine->getProperty(QStringLiteral("pause"))).toBool(), false);
            engine.reset();
        }
    }

    void followsAnEngineSwap()
    {
        auto window = blackWindow();
        auto* surface = new PlayerRenderItem(window->contentItem());
        surface->setSize(QSizeF(320, 240));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto first = surfaceEngine();
        surface->setEngine(first.get());
        QTRY_VERIFY_WITH_TIMEOUT(surface->ready(), 10000);
        auto second = surfaceEngine();
        surface->setEngine(second.get());
        // Checked without waiting: setEngine() must drop the old readiness at once. Otherwise the
        // wait on the next line could pass on the first engine's context.
        QVERIFY(!surface->ready());
        QTRY_VERIFY_WITH_TIMEOUT(surface->ready(), 10000);
        // The first engine's core is free to go now; the second one draws.
        first.reset();
        await(second->loadFile(m_provider.url("/media/clip.ts?seconds=5"), {}, {}));
        await(second->setPaused(false));
        // The second engine starts playing after the first is destroyed, so frames counted and
        // light seen here show that the surface really moved over.
        QTRY_VERIFY_WITH_TIMEOUT(surface->framesRendered() >= 1, 20000);
        QTRY_VERIFY(inspect(window->grabWindow()).lit > 0.3);
    }

    void thePagePlaysFullWindowAndBackClosesIt()
    {
        PlayerFixture f;
        // The picture is measured in a window of the page's own size.
        f.changeSettings([](AppSettings::Changes& c) { c.autoFullscreen = false; });
        QQmlEngine qml;
        qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
        f.attachTo(&qml);
        auto window = blackWindow();
        QQmlComponent component(&qml, QUrl(QStringLiteral("qrc:/qt/qml/Lumora/PlayerPage.qml")));
        // The steps of widePage() are repeated here at 320×240, with a check after each, so that a
        // failure names the step that broke.
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> created(component.beginCreate(qml.rootContext()));
        auto* page = qobject_cast<QQuickItem*>(created.get());
        QVERIFY(page);
        page->setProperty("itemId", f.item(PlayerFixture::plain)->id);
        auto* model = page->findChild<PlayerPageModel*>(QStringLiteral("player-model"));
        QVERIFY(model);
        model->setEngineOverrides({{"ao", "null"}});
        component.completeCreate();
        page->setParentItem(window->contentItem());
        page->setSize(QSizeF(320, 240));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Key events go to the item with active focus, so without this the Escape presses below
        // might not reach the page.
        page->forceActiveFocus();

        auto* surface = page->findChild<PlayerRenderItem*>(QStringLiteral("player-video"));
        QVERIFY(surface);
        QCOMPARE(surface->size(), QSizeF(320, 240));
        QTRY_VERIFY_WITH_TIMEOUT(model->started() && surface->framesRendered() >= 2, 20000);
        // The page must hand its model's own engine to the surface; the frames counted above then
        // belong to the stream the model has started.
        QCOMPARE(surface->engine(), model->engine());
        QVERIFY(!page->findChild<QQuickItem*>(QStringLiteral("player-opening"))->isVisible());
        QTRY_VERIFY(inspect(window->grabWindow()).lit > 0.3);

        // Back hides shown controls first, then leaves.
        QSignalSpy closed(page, SIGNAL(closed()));
        auto* overlay = page->findChild<PlayerControlsModel*>(QStringLiteral("player-controls-model"));
        QVERIFY(overlay);
        // Whether the controls are still up depends on how long the start took. If they are, one
        // Escape must hide them without closing the page; either way the next Escape starts from
        // hidden controls.
        if (overlay->shown()) {
            QTest::keyClick(window.get(), Qt::Key_Escape);
            QVERIFY(!overlay->shown());
            QCOMPARE(closed.count(), 0);
        }
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTRY_COMPARE(closed.count(), 1);
        // Closing has to shut the model and detach the surface while the page object still exists.
        // Only then are the page and its window destroyed, in that order.
        QVERIFY(model->isClosed());
        QVERIFY(surface->engine() == nullptr);
        created.reset();
        window.reset();
    }

    void theControlsWorkByKeysAndPointer()
    {
        WidePlayer w;
        QVERIFY(w.open(w.f.item(PlayerFixture::plain)->id));
        auto& window = w.window;
        auto* page = w.page;
        auto* model = w.model;
        page->forceActiveFocus();
        QTRY_VERIFY_WITH_TIMEOUT(model->started() && model->playing() && model->duration() > 0, 20000);
        auto* overlay = page->findChild<PlayerControlsModel*>(QStringLiteral("player-controls-model"));
        QVERIFY(overlay);

        // Every control of a wide window is there under its key.
        overlay->showControls();
        // The key doubles as the failure message, so a missing or hidden control is named in the
        // test output.
        for (const char* key : {"player-back", "player-favorite", "player-top-actions", "player-backend", "player-audio",
                                "player-subtitles", "player-fit", "player-bottom-panel", "player-seek-back",
                                "player-play-pause", "player-seek-forward", "player-timeline", "player-seekbar",
                                "player-current-time", "player-remaining-time", "player-record", "player-volume",
                                "player-options", "player-fullscreen"}) {
            auto* control = page->findChild<QQuickItem*>(QString::fromLatin1(key));
            QVERIFY2(control && control->isVisible(), key);
        }

        saveShot(window.get(), QStringLiteral("player-controls.png"));

        // Remote: OK on the picture focuses play/pause, OK again pauses.
        page->findChild<QQuickItem*>(QStringLiteral("player-video-surface"))->forceActiveFocus();
        // The first Return only moves the focus; playback must not change until the second one
        // lands on the play/pause button.
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_VERIFY(page->findChild<QQuickItem*>(QStringLiteral("player-play-pause"))->hasActiveFocus());
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_VERIFY(!model->playing());
        QVERIFY(overlay->shown()); // paused: the controls stay

        // Pointer: the picture size sheet, then "Crop to fill".
        QMetaObject::invokeMethod(page->findChild<QObject*>(QStringLiteral("player-fit")), "clicked");
        QQuickItem* option = nullptr;
        // The sheet's entries may appear a moment after the click, so the search is repeated until
        // it finds one. It starts at the window's content item and so also covers items outside
        // the page. The extra brackets keep the assignment a single macro argument and leave the
        // item in `option`.
        QTRY_VERIFY((option = findItem(window->contentItem(), QStringLiteral("player-option-Crop to fill"))));
        QVERIFY(overlay->sheetOpen());
        QTest::qWait(300);
        saveShot(window.get(), QStringLiteral("player-sheet.png"));
        // Calls the option's "press" by name instead of sending a mouse event, so the result does
        // not depend on where the entry lies on the screen.
        QMetaObject::invokeMethod(option, "press");
        // The label and the stored value differ: choosing "Crop to fill" must arrive in the model
        // as "cover".
        QTRY_COMPARE(model->controls().fit, QStringLiteral("cover"));
        QTRY_VERIFY(!overlay->sheetOpen());
        // The focus comes back to the controls.
        QTRY_VERIFY(page->findChild<QQuickItem*>(QStringLiteral("player-play-pause"))->hasActiveFocus());

        // Keyboard with the picture alone: Space plays, M mutes.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!overlay->shown());
        QTest::keyClick(window.get(), Qt::Key_Space);
        QTRY_VERIFY(model->playing());
        QTest::keyClick(window.get(), Qt::Key_M);
        // Muting shows up as a volume of 0 in the controls' state.
        QTRY_COMPARE(model->controls().volume, 0.0);
    }

    void arrowsReachEveryControl()
    {
        WidePlayer w;
        QVERIFY(w.open(w.f.item(PlayerFixture::plain)->id));
        auto& window = w.window;
        auto* page = w.page;
        auto* model = w.model;
        page->forceActiveFocus();
        QTRY_VERIFY_WITH_TIMEOUT(model->started() && model->playing() && model->duration() > 0, 20000);
        // OK on the picture, OK on play/pause: paused, the controls stay for the walk.
        page->findChild<QQuickItem*>(QStringLiteral("player-video-surface"))->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_VERIFY(!model->playing());
        // No focus at all gives an empty name, so a lost focus shows up as a mismatch in the
        // comparisons below instead of a crash.
        const auto focused = [&] {
            QQuickItem* item = window->activeFocusItem();
            return item ? item->objectName() : QString();
        };
        // Notes the focused control after every press. At the end of a row the same name comes
        // twice, which is how the walks below show that the focus stops there and does not wrap
        // round: two Lefts from play/pause give seek-back, seek-back.
        const auto walk = [&](Qt::Key key, int times) {
            QStringList seen;
            for (int i = 0; i < times; ++i) {
                QTest::keyClick(window.get(), key);
                seen << focused();
            }
            return seen;
        };
        QCOMPARE(focused(), QStringLiteral("player-play-pause"));
        QCOMPARE(walk(Qt::Key_Left, 2), QStringList({"player-seek-back", "player-seek-back"}));
        QCOMPARE(walk(Qt::Key_Right, 3), QStringList({"player-play-pause", "player-seek-forward", "player-timeline"}));
        // On the timeline the arrows preview; Down moves on to the buttons after it.
        QTest::keyClick(window.get(), Qt::Key_Right);
        // Right stays on the timeline because it moves the preview there, so Down is the way on to
        // the buttons behind it.
        QCOMPARE(focused(), QStringLiteral("player-timeline"));
        // (No record button while paused: nothing can be recorded.)
        QVERIFY(!page->findChild<QQuickItem*>(QStringLiteral("player-record"))->isVisible());
        QTest::keyClick(window.get(), Qt::Key_Down);
        QCOMPARE(focused(), QStringLiteral("player-volume"));
        QCOMPARE(walk(Qt::Key_Right, 3), QStringList({"player-options", "player-fullscreen", "player-fullscreen"}));
        // Going back, Left does leave the volume button for the timeline, so the third press ends
        // there and the Up below starts from it.
        QCOMPARE(walk(Qt::Key_Left, 3), QStringList({"player-options", "player-volume", "player-timeline"}));
        // Up to the header, along it and back down.
        QTest::keyClick(window.get(), Qt::Key_Up);
        // Up from the timeline enters the header at its first button, whatever lies above the
        // timeline.
        QCOMPARE(focused(), QStringLiteral("player-back"));
        QCOMPARE(walk(Qt::Key_Right, 6), QStringList({"player-favorite", "player-backend", "player-audio", "player-subtitles",
                                                      "player-fit", "player-fit"}));
        QCOMPARE(walk(Qt::Key_Left, 2), QStringList({"player-subtitles", "player-audio"}));
        QTest::keyClick(window.get(), Qt::Key_Down);
        // Down from the audio button returns to play/pause, not to the timeline from which the
        // header was entered.
        QCOMPARE(focused(), QStringLiteral("player-play-pause"));
        QVERIFY(model->controlsVisible());
    }

    void fullScreenByKeysMouseAndButtonKeepsTheFocus()
    {
        WidePlayer w;
        auto& f = w.f;
        const MediaItemPtr item = f.item(PlayerFixture::plain);
        QVERIFY(w.open(item->id));
        auto& window = w.window;
        auto* page = w.page;
        auto* model = w.model;
        auto* overlay = w.overlay;
        page->forceActiveFocus();
        QTRY_VERIFY_WITH_TIMEOUT(model->started() && model->playing() && model->duration() > 0, 20000);
        // A place well away from the start is needed, so that the saved position checked after
        // leaving full screen can be told from 0.
        model->seek(20);
        QTRY_VERIFY_WITH_TIMEOUT(model->position() >= 20, 10000);
        // Changing the window state can move or drop the active focus. The page itself or anything
        // below it counts, because keys pressed there still reach the page.
        const auto focusInPage = [&] {
            QQuickItem* focused = window->activeFocusItem();
            return focused && (focused == page || page->isAncestorOf(focused));
        };
        // Escape is sent only while the controls are up, as with hidden controls it would close
        // the page. A failed QVERIFY in here marks the test as failed but returns from the lambda
        // only.
        const auto hideControls = [&] {
            if (overlay->shown())
                QTest::keyClick(window.get(), Qt::Key_Escape);
            QVERIFY(!overlay->shown());
        };

        // F with the picture alone: the window goes full screen and the keys still reach the page.
        hideControls();
        QTest::keyClick(window.get(), Qt::Key_F);
        QTRY_COMPARE(window->visibility(), QWindow::FullScreen);
        QVERIFY(model->fullscreen() && model->controls().fullscreen);
        QTRY_VERIFY(focusInPage());
        // Leaving full screen saves the place.
        lumora::test::await(f.controller->saveResume(item, 0, 40));
        QTest::keyClick(window.get(), Qt::Key_F);
        QTRY_COMPARE(window->visibility(), QWindow::Windowed);
        QVERIFY(!model->fullscreen());
        // The stored place was set to 0 just before F was pressed, so 20 or more can only have
        // been saved after that.
        QTRY_VERIFY(f.controller->resumeFor(*item) >= 20);
        QTRY_VERIFY(focusInPage());

        // A double click on the picture; the window manager taking it back is followed.
        auto* video = page->findChild<QQuickItem*>(QStringLiteral("player-video-mouse"));
        QVERIFY(video);
        // Mouse events are given in window coordinates, so the centre of the area is mapped from
        // the item into the scene first.
        const QPoint centre = video->mapToScene(QPointF(video->width() / 2, video->height() / 2)).toPoint();
        QTest::mouseDClick(window.get(), Qt::LeftButton, {}, centre);
        QTRY_COMPARE(window->visibility(), QWindow::FullScreen);
        QTRY_VERIFY(model->fullscreen());
        // Here the window changes without the page asking for it, as a window manager would do it.
        // The model must follow the window's real state and not trust its own last request.
        window->showNormal();
        QTRY_VERIFY(!model->fullscreen());
        QVERIFY(!model->controls().fullscreen);

        // The panel's button, then Back: the controls hide, the page leaves the window windowed.
        overlay->showControls();
        auto* button = page->findChild<QQuickItem*>(QStringLiteral("player-fullscreen"));
        QVERIFY(button && button->isVisible());
        QMetaObject::invokeMethod(button, "clicked");
        QTRY_COMPARE(window->visibility(), QWindow::FullScreen);
        QTRY_VERIFY(focusInPage());
        QSignalSpy closed(page, SIGNAL(closed()));
        hideControls();
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTRY_COMPARE(closed.count(), 1);
        // Checked without a retry: by the time the page has reported closed, the window must
        // already be back to normal.
        QCOMPARE(window->visibility(), QWindow::Windowed);
    }

    void subtitlesFollowTheViewersStyle_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("track");
        QTest::addColumn<QString>("text");
        QTest::newRow("Turkish") << "tr" << "1" << QString::fromUtf8("Merhaba dünya");
        QTest::newRow("English") << "en" << "2" << "Hello world";
    }
    // Each row sets the interface language but also selects its track by number, so the expected
    // text depends on the track chosen and not on an automatic choice.
    void subtitlesFollowTheViewersStyle()
    {
        QFETCH(QString, language);
        QFETCH(QString, track);
        QFETCH(QString, text);
        WidePlayer w(language);
        auto& f = w.f;
        const MediaItemPtr item =
            f.addMovie(QStringLiteral("Tracks Clip"), f.provider.url("/media/tracks.mkv?seconds=30").toUtf8());
        QVERIFY(item);
        QVERIFY(w.open(item->id));
        auto& window = w.window;
        auto* page = w.page;
        auto* model = w.model;
        auto* overlay = w.overlay;
        page->forceActiveFocus();
        // Waits until both subtitle tracks are listed, since a selection by number needs the list
        // to be there.
        QTRY_VERIFY_WITH_TIMEOUT(model->started() && model->controls().subtitleTracks.size() == 2, 20000);
        model->selectSubtitle(track);
        auto* subtitle = page->findChild<QQuickItem*>(QStringLiteral("player-subtitle-text"));
        QVERIFY(subtitle);
        QTRY_VERIFY_WITH_TIMEOUT(subtitle->isVisible(), 10000);
        QCOMPARE(subtitle->property("text").toString(), text);

        // Default style: white with a dark outline, raised above the shown controls.
        overlay->showControls();
        QTRY_VERIFY(model->controlsVisible());
        QCOMPARE(subtitle->property("color").value<QColor>(), QColor(Qt::white));
        QCOMPARE(subtitle->property("style").toInt(), 1); // Text.Outline
        // Scene y grows downwards. The bottom edge is kept while the controls are up and must lie
        // more than 40 pixels lower once they hide: from 500, say, to beyond 540.
        const double raisedBottom = subtitle->mapToScene(QPointF(0, subtitle->height())).y();
        QTest::qWait(300);
        saveShot(window.get(), QStringLiteral("player-subtitles-%1.png").arg(language));
        // Drawn over the controls' shade, not dimmed by it: the letters stay white.
        const QRect textArea = subtitle->mapRectToScene(QRectF(0, 0, subtitle->width(), subtitle->height())).toAlignedRect();
        // The grab covers the text's own rectangle. White under a half-transparent black shade
        // would come out near 128 and fail the 240. The message grabs the window again, so the
        // number it prints may belong to a later frame.
        QVERIFY2(whitestIn(window->grabWindow(), textArea) >= 240, qPrintable(QString::number(whitestIn(window->grabWindow(), textArea))));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!model->controlsVisible());
        QTRY_VERIFY(subtitle->mapToScene(QPointF(0, subtitle->height())).y() > raisedBottom + 40);

        // The settings change while it plays: black text, no outline.
        f.changeSettings([](AppSettings::Changes& c) {
            c.subtitleTextColor = SubtitleTextColor::black;
            c.subtitleShadow = false;
        });
        // No file is reloaded in between, so the text item has to take the new colour and outline
        // from the changed settings while it is showing.
        QTRY_COMPARE(subtitle->property("color").value<QColor>(), QColor(Qt::black));
        QCOMPARE(subtitle->property("style").toInt(), 0); // Text.Normal

        // Off: nothing is drawn.
        model->selectSubtitle(QStringLiteral("no"));
        QTRY_VERIFY(!subtitle->isVisible());
    }

    void theResumeQuestionAsksByKeys_data()
    {
        // The key travels as a plain int and is turned back into a Qt::Key when it is pressed.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("plays");
        // Continue has the focus; Back is Cancel and leaves.
        QTest::newRow("OK continues") << int(Qt::Key_Return) << true;
        QTest::newRow("Back cancels") << int(Qt::Key_Escape) << false;
    }
    void theResumeQuestionAsksByKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, plays);
        WidePlayer w;
        auto& f = w.f;
        const MediaItemPtr item = f.item(PlayerFixture::plain);
        // The place is saved before the page is opened, because the page decides on opening
        // whether to ask. The 25 seconds stored here are the "00:25" expected in the text below.
        lumora::test::await(f.controller->saveResume(item, 25, 40));
        QVERIFY(w.open(item->id));
        auto& window = w.window;
        auto* page = w.page;
        auto* model = w.model;
        // Read straight after open(), without waiting: the question must be up before playback
        // starts.
        QVERIFY(model->resumeQuestionOpen());
        QQuickItem* continueButton = nullptr;
        QTRY_VERIFY((continueButton = findItem(window->contentItem(), QStringLiteral("resume-continue"))));
        QTRY_VERIFY(continueButton->hasActiveFocus());
        QCOMPARE(findItem(window->contentItem(), QStringLiteral("resume-position"))->property("text").toString(),
                 QStringLiteral("You stopped at 00:25."));
        QTest::qWait(200);
        saveShot(window.get(), QStringLiteral("player-resume-prompt.png"));
        QSignalSpy closed(page, SIGNAL(closed()));
        // No button is focused by the test itself. Return works because the wait above has seen
        // the focus on Continue.
        QTest::keyClick(window.get(), Qt::Key(key));
        if (plays) {
            QTRY_VERIFY_WITH_TIMEOUT(model->started(), 20000);
            QCOMPARE(closed.count(), 0);
        } else {
            QTRY_COMPARE(closed.count(), 1);
            // Cancelling must leave without the stream ever having started.
            QVERIFY(!model->started());
        }
    }

    void aPageThatCannotPlayShowsTheError()
    {
        PlayerFixture f;
        QQmlEngine qml;
        qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
        f.attachTo(&qml);
        auto window = blackWindow();
        QQmlComponent component(&qml, QUrl(QStringLiteral("qrc:/qt/qml/Lumora/PlayerPage.qml")));
        // Sets itemId before the page completes, in one call. No engine overrides are needed, as
        // the id belongs to no item and the page is expected to stop at the error.
        std::unique_ptr<QObject> created(
            component.createWithInitialProperties({{QStringLiteral("itemId"), QStringLiteral("p:missing")}}));
        auto* page = qobject_cast<QQuickItem*>(created.get());
        QVERIFY2(page, qPrintable(component.errorString()));
        page->setParentItem(window->contentItem());
        page->setSize(QSizeF(320, 240));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* error = page->findChild<QQuickItem*>(QStringLiteral("player-error"));
        QVERIFY(error);
        QTRY_VERIFY(error->isVisible());
        // Unlike WidePlayer, this test sets no language, so the message is expected in Turkish.
        QCOMPARE(error->property("text").toString(), QStringLiteral("Bu yayın adresi desteklenmiyor."));
        QVERIFY(page->findChild<QQuickItem*>(QStringLiteral("player-retry"))->isVisible());
        QVERIFY(!page->findChild<QQuickItem*>(QStringLiteral("player-opening"))->isVisible());
        // The failure stands upright beside its text; the turning reconnect glyph is gone.
        QVERIFY(page->findChild<QQuickItem*>(QStringLiteral("player-status-warning"))->isVisible());
        QCOMPARE(page->findChild<QQuickItem*>(QStringLiteral("player-status-warning"))->rotation(), 0.0);
        QVERIFY(!page->findChild<QQuickItem*>(QStringLiteral("player-status-spinner"))->isVisible());
        // Back hides the controls first, then leaves.
        QSignalSpy closed(page, SIGNAL(closed()));
        QTest::keyClick(window.get(), Qt::Key_Backspace);
        // The error text goes away together with the controls, at once and without closing the
        // page. Backspace acts as Back here, as Escape does in the tests above.
        QVERIFY(!error->isVisible());
        QCOMPARE(closed.count(), 0);
        QTest::keyClick(window.get(), Qt::Key_Backspace);
        QTRY_COMPARE(closed.count(), 1);
    }
};

// Creates the application object and runs the slots. The Q_OBJECT class is defined in a .cpp, so
// its moc output has to be included after it, or its meta-object would be missing at link time.
QTEST_MAIN(TestPlayerRender)
#include "tst_player_render.moc"
