// Browsing as a remote user meets it: the real root view over a catalog served by the loopback
// fake provider (an M3U list with logos and an XMLTV guide), driven only by keys from the
// navigation bar into the library grid and list, a detail dialog, the channel's guide, the player
// page, the category manager and the settings page. Each screen is grabbed into
// <build>/screenshots/ so a reviewer sees what the keys reached.

#include "common/qml_find.h"
#include "common/root_view.h"
#include "common/services_fixture.h"
#include "task_wait.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QSet>
#include <QTimeZone>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(LumoraPlugin)

using namespace lumora;
using namespace lumora::test;
using lumora::test::await;

namespace {

struct Channel
{
    const char* name;
    const char* group;
    const char* tvgId;
    QRgb colour;
};

const Channel kChannels[] = {
    {"TRT 1", "[TR] Ulusal", "trt1", 0xffc62828},      {"Show TV", "[TR] Ulusal", "show", 0xffef6c00},
    {"Kanal D", "[TR] Ulusal", "kanald", 0xff1565c0},  {"TRT Spor", "[TR] Spor", "trtspor", 0xff2e7d32},
    {"A Spor", "[TR] Spor", "aspor", 0xff6a1b9a},      {"BBC One", "[UK] News", "bbc1", 0xff37474f},
    {"BBC Two", "[UK] News", "bbc2", 0xff00838f},      {"Sky Sports", "[UK] Sports", "sky", 0xffad1457},
    {"ZDF", "[DE] Allgemein", "zdf", 0xffef6c00},      {"Das Erste", "[DE] Allgemein", "ard", 0xff283593},
    {"Sport1", "[DE] Sport", "sport1", 0xff558b2f},    {"France 2", "[FR] Général", "fr2", 0xffd84315},
};

// A small square logo per channel: its colour and initial, so grabbed cards differ visibly.
QByteArray logoPng(const Channel& channel)
{
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(QColor::fromRgba(channel.colour));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(48);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::fromUtf8(channel.name).left(1));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Programmes every hour from two hours ago for a day, on the wall clock the guide reads.
QByteArray guideXml()
{
    const QDateTime hour = QDateTime::currentDateTimeUtc();
    const QDateTime first = QDateTime(hour.date(), QTime(hour.time().hour(), 0), QTimeZone::utc()).addSecs(-7200);
    const auto stamp = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMddHHmmss")).toUtf8() + " +0000"; };
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
    for (const Channel& c : kChannels)
        xml += QByteArray("<channel id=\"") + c.tvgId + "\"><display-name>" + c.name + "</display-name></channel>\n";
    for (const Channel& c : kChannels) {
        for (int h = 0; h < 24; ++h) {
            const QDateTime start = first.addSecs(3600 * h);
            xml += "<programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start.addSecs(3600)) + "\" channel=\"" +
                   c.tvgId + "\"><title>" + c.name + " · " + QByteArray::number(h + 1) +
                   ". yayın</title><desc>Haberler, hava durumu ve gündem.</desc></programme>\n";
        }
    }
    return xml + "</tv>\n";
}

QString buildPath(const QString& relative)
{
    return QDir(QStringLiteral(LUMORA_BUILD_DIR)).filePath(relative);
}

// Whether a grab shows a drawn screen rather than one flat colour (a renderer that drew nothing).
int distinctColours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 6)
        for (int x = 0; x < image.width(); x += 6)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

struct Scene
{
    ServicesFixture f;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;

    Scene()
    {
        // The controller keeps the shown source's guide: cards and the player show now and next,
        // on the wall clock the guide is written for.
        f.now = QDateTime::currentMSecsSinceEpoch();
        f.keepGuides();
        f.rebuild();
        for (const Channel& c : kChannels) {
            const QByteArray png = logoPng(c);
            f.provider.addRoute("GET", QStringLiteral("/logo/") + QLatin1String(c.tvgId) + QStringLiteral(".png"),
                                [png](const fake::HttpRequest&, fake::HttpResponse* response) {
                                    response->send(200, png, "image/png");
                                });
        }
        const QByteArray guide = guideXml();
        f.provider.addRoute("GET", QStringLiteral("/guide.xml"), [guide](const fake::HttpRequest&, fake::HttpResponse* response) {
            response->send(200, guide, "application/xml");
        });
        QByteArray list = "#EXTM3U\n";
        for (const Channel& c : kChannels)
            list += QByteArray("#EXTINF:-1 tvg-id=\"") + c.tvgId + "\" tvg-logo=\"" +
                    f.provider.url(QStringLiteral("/logo/") + QLatin1String(c.tvgId) + QStringLiteral(".png")).toUtf8() +
                    "\" group-title=\"" + c.group + "\"," + c.name + "\n" +
                    f.provider.url(QStringLiteral("/media/live.ts?channel=") + QLatin1String(c.tvgId)).toUtf8() + "\n";
        f.playlists.insert(f.path(QStringLiteral("tv")), list);
    }
    ~Scene() { root.reset(); }

    bool load()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        f.attachTo(&engine);
        await(f.security->initialize());
        await(f.controller->initialize());
        AppSettings settings = f.controller->settings();
        settings.startupAnimation = false;
        await(f.controller->updateSettings(settings));
        SourceConfig source = f.source(QStringLiteral("tv"));
        source.name = QStringLiteral("Ev");
        source.epgUrl = f.provider.url(QStringLiteral("/guide.xml"));
        await(f.controller->addSource(source));
        if (!f.controller->catalog())
            return false;

        root = showRootView(engine, window);
        if (!root)
            return false;
        window.requestActivate();
        // No focus is forced here: with a catalog at hand the shell places it on its own at once.
        return QTest::qWaitForWindowExposed(&window);
    }

    // The shell puts the focus on its bar by itself once the catalog is shown, also when nothing
    // had to be waited for (a cached catalog and no app PIN).
    void expectFocusOnTheBar()
    {
        QTRY_VERIFY2_WITH_TIMEOUT(focused().startsWith(QStringLiteral("shell-nav-")), qPrintable(focused()), 10000);
    }

    // Started, then Live TV chosen on the bar with OK: the grid shows.
    bool startOnLiveTv()
    {
        if (!load())
            return false;
        expectFocusOnTheBar();
        return openSection(0) && QTest::qWaitFor([this] { return shown(QStringLiteral("library-catalog-view")); });
    }

    QQuickItem* find(const QString& key) { return findItem(window.contentItem(), key); }
    bool shown(const QString& key)
    {
        QQuickItem* item = find(key);
        return item && item->isVisible();
    }
    QString focused() const
    {
        QQuickItem* item = window.activeFocusItem();
        while (item && item->objectName().isEmpty())
            item = item->parentItem();
        return item ? item->objectName() : QString();
    }
    bool focusWithin(const QString& key)
    {
        QQuickItem* region = find(key);
        for (QQuickItem* at = window.activeFocusItem(); at; at = at->parentItem())
            if (at == region)
                return true;
        return false;
    }
    void key(Qt::Key k, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(&window, k);
    }

    // Walks the navigation bar (Sources first, then the sections in order) to a section and
    // opens it with OK.
    bool openSection(int section)
    {
        static const QList<int> order = {5, 0, 1, 2, 3, 4};
        for (int step = 0; step < 8; ++step) {
            const QString at = focused();
            if (!at.startsWith(QStringLiteral("shell-nav-")))
                return false;
            const int here = order.indexOf(at.mid(10).toInt());
            const int there = order.indexOf(section);
            if (here == there) {
                key(Qt::Key_Return);
                return true;
            }
            key(here < there ? Qt::Key_Right : Qt::Key_Left);
        }
        return false;
    }

    // Grabs the window into <build>/screenshots/<name>, written whole or not at all.
    void screenshot(const QString& name)
    {
        // Let pending images and transitions reach a frame first.
        QTest::qWait(400);
        const QImage image = window.grabWindow();
        QVERIFY2(!image.isNull(), qPrintable(name));
        QVERIFY2(distinctColours(image) > 12, qPrintable(name + QStringLiteral(" looks blank")));
        QDir().mkpath(buildPath(QStringLiteral("screenshots")));
        QSaveFile file(buildPath(QStringLiteral("screenshots/") + name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(image.save(&file, "PNG"));
        QVERIFY(file.commit());
    }
};

QString itemIdOf(const QString& focusKey)
{
    return focusKey.mid(QStringLiteral("media-focus-").size());
}

} // namespace

class TstBrowseProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void libraryDetailGuideAndPlayerByKeys();
    void categoryManagerAndSettingsByKeys();
};

void TstBrowseProgram::libraryDetailGuideAndPlayerByKeys()
{
    Scene s;
    QVERIFY(s.startOnLiveTv());
    QCOMPARE(s.find(QStringLiteral("library-title"))->property("text").toString(), QString::fromUtf8("Canlı TV"));

    // Down from the bar enters the screen on the rail; Right enters the grid.
    s.key(Qt::Key_Down);
    QTRY_VERIFY(s.focusWithin(QStringLiteral("category-rail")));
    s.key(Qt::Key_Right);
    QTRY_VERIFY(s.focusWithin(QStringLiteral("library-results")));
    const QString firstCard = s.focused();
    QVERIFY2(firstCard.startsWith(QStringLiteral("media-focus-")), qPrintable(firstCard));
    s.key(Qt::Key_Right);
    QTRY_VERIFY2(s.focused() != firstCard && s.focused().startsWith(QStringLiteral("media-focus-")), qPrintable(s.focused()));
    // Each live card shows what is on now, how far it is, and what is next (the guide starts two
    // hours back: the third programme is on, the fourth if the hour turned meanwhile).
    const QString trt = s.f.controller->catalog()->items.first()->id;
    QTRY_VERIFY_WITH_TIMEOUT(s.shown(QStringLiteral("now-next-") + trt), 10000);
    const auto lineOf = [&s](const QString& id, const QString& line) {
        QQuickItem* item = findItem(s.find(QStringLiteral("now-next-") + id), line);
        return item ? item->property("text").toString() : QString();
    };
    const QString nowOnTrt = lineOf(trt, QStringLiteral("now-title"));
    QVERIFY2(nowOnTrt == QString::fromUtf8("TRT 1 · 3. yayın") || nowOnTrt == QString::fromUtf8("TRT 1 · 4. yayın"),
             qPrintable(nowOnTrt));
    QVERIFY2(lineOf(trt, QStringLiteral("next-title")).startsWith(QStringLiteral("Sonra: TRT 1 · ")),
             qPrintable(lineOf(trt, QStringLiteral("next-title"))));
    s.screenshot(QStringLiteral("library-grid.png"));
    s.f.controller->setLanguage(QStringLiteral("en"));
    QTRY_VERIFY(lineOf(trt, QStringLiteral("next-title")).startsWith(QStringLiteral("Next: TRT 1 · ")));
    s.screenshot(QStringLiteral("library-grid-en.png"));
    s.f.controller->setLanguage(QStringLiteral("tr"));

    // The list view through the header's toggle, then back to the rail and the results.
    s.find(QStringLiteral("library-view-toggle"))->forceActiveFocus();
    s.key(Qt::Key_Return);
    QTRY_VERIFY(s.shown(QStringLiteral("library-list-view")));
    QVERIFY(!s.find(QStringLiteral("library-catalog-view")));
    QVERIFY(s.f.controller->settings().catalogListView);
    s.key(Qt::Key_Down);
    QTRY_VERIFY(!s.focused().isEmpty());
    s.screenshot(QStringLiteral("library-list.png"));
    s.find(QStringLiteral("library-view-toggle"))->forceActiveFocus();
    s.key(Qt::Key_Return);
    QTRY_VERIFY(s.shown(QStringLiteral("library-catalog-view")));

    // The guide grid: Right from the view switch reaches its button; the list's channels by time,
    // the programme on now selected; keys move it; Back returns to the button.
    s.find(QStringLiteral("library-view-toggle"))->forceActiveFocus();
    s.key(Qt::Key_Right);
    QTRY_COMPARE(s.focused(), QStringLiteral("library-guide-grid"));
    s.key(Qt::Key_Return);
    QTRY_VERIFY(s.shown(QStringLiteral("guide-grid-page")));
    QCOMPARE(s.root->property("stackDepth").toInt(), 2);
    QTRY_VERIFY(s.focusWithin(QStringLiteral("guide-grid")));
    const auto gridTitle = [&s] { return s.find(QStringLiteral("guide-grid-selected-title"))->property("text").toString(); };
    QTRY_VERIFY2(gridTitle().startsWith(QString::fromUtf8("TRT 1  ·  TRT 1 · ")), qPrintable(gridTitle()));
    s.screenshot(QStringLiteral("guide-grid.png"));
    const QString onNow = gridTitle();
    s.key(Qt::Key_Down);
    QTRY_VERIFY2(gridTitle() != onNow, qPrintable(gridTitle()));
    s.key(Qt::Key_Right);
    s.f.controller->setLanguage(QStringLiteral("en"));
    QTRY_COMPARE(s.find(QStringLiteral("guide-grid-title"))->property("text").toString(), QStringLiteral("TV guide"));
    s.screenshot(QStringLiteral("guide-grid-en.png"));
    s.f.controller->setLanguage(QStringLiteral("tr"));
    s.key(Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(s.root->property("stackDepth").toInt(), 1, 10000);
    QTRY_COMPARE(s.focused(), QStringLiteral("library-guide-grid"));

    // Typing in the search narrows the grid; Down enters the one result.
    s.find(QStringLiteral("library-search"))->forceActiveFocus();
    for (const char* c = "bbc one"; *c; ++c)
        QTest::keyClick(&s.window, *c);
    QTRY_VERIFY(s.find(QStringLiteral("library-card-") + s.f.controller->catalog()->items.at(5)->id));
    s.key(Qt::Key_Down);
    QTRY_VERIFY(s.focusWithin(QStringLiteral("library-results")));
    const QString card = s.focused();
    const QString itemId = itemIdOf(card);
    QCOMPARE(s.f.services->itemById(itemId)->name, QStringLiteral("BBC One"));

    // OK opens the detail with its close button focused.
    s.key(Qt::Key_Return);
    QTRY_VERIFY(s.shown(QStringLiteral("library-detail-dialog")));
    QTRY_COMPARE(s.focused(), QStringLiteral("detail-close"));
    QCOMPARE(s.find(QStringLiteral("detail-name"))->property("text").toString(), QStringLiteral("BBC One"));
    s.screenshot(QStringLiteral("detail.png"));

    // The guide: the shell shows it over everything; the current programme is marked.
    s.find(QStringLiteral("detail-guide"))->forceActiveFocus();
    s.key(Qt::Key_Return);
    QTRY_VERIFY(s.shown(QStringLiteral("guide-dialog")));
    QTRY_VERIFY_WITH_TIMEOUT(s.shown(QStringLiteral("guide-entries")), 10000);
    QCOMPARE(s.find(QStringLiteral("guide-channel"))->property("text").toString(), QStringLiteral("BBC One"));
    // Entries start two hours back: the third is on air (the fourth if the hour turned meanwhile).
    const auto timeOf = [&s](int row) {
        QQuickItem* time = findItem(s.find(QStringLiteral("guide-entry-%1").arg(row)), QStringLiteral("guide-time"));
        return time ? time->property("text").toString() : QString();
    };
    const QString now = QString::fromUtf8("ŞİMDİ");
    QTRY_VERIFY2(timeOf(2).contains(now) || timeOf(3).contains(now), qPrintable(timeOf(2)));
    QVERIFY2(!timeOf(0).isEmpty() && !timeOf(0).contains(now), qPrintable(timeOf(0)));
    QTRY_COMPARE(s.focused(), QStringLiteral("guide-close"));
    s.screenshot(QStringLiteral("guide.png"));
    s.key(Qt::Key_Escape);
    QTRY_VERIFY(!s.shown(QStringLiteral("guide-dialog")));

    // Watch: the detail closes and the root pushes the player page; Back returns to the card.
    QTRY_VERIFY(s.focusWithin(QStringLiteral("library-results")) || s.shown(QStringLiteral("library-detail-dialog")));
    if (!s.shown(QStringLiteral("library-detail-dialog"))) {
        s.key(Qt::Key_Return);
        QTRY_VERIFY(s.shown(QStringLiteral("library-detail-dialog")));
    }
    s.find(QStringLiteral("detail-watch"))->forceActiveFocus();
    s.key(Qt::Key_Return);
    QTRY_VERIFY(s.shown(QStringLiteral("player-page")));
    QCOMPARE(s.root->property("stackDepth").toInt(), 2);
    QCOMPARE(s.find(QStringLiteral("player-page"))->property("itemId").toString(), itemId);
    // The header of a live channel: its programme now and next.
    QTRY_VERIFY(s.shown(QStringLiteral("player-now-next")));
    QVERIFY(findItem(s.find(QStringLiteral("player-now-next")), QStringLiteral("now-title"))
                ->property("text").toString().startsWith(QStringLiteral("BBC One · ")));
    s.screenshot(QStringLiteral("player.png"));
    // Back hides the controls (shown on opening) first, then leaves.
    QObject* player = s.find(QStringLiteral("player-page"))->findChild<QObject*>(QStringLiteral("player-model"));
    QVERIFY(player && player->property("controlsVisible").toBool());
    s.key(Qt::Key_Escape);
    QTRY_VERIFY(!player->property("controlsVisible").toBool());
    QCOMPARE(s.root->property("stackDepth").toInt(), 2);
    s.key(Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(s.root->property("stackDepth").toInt(), 1, 10000);
    QTRY_COMPARE(s.focused(), card);
}

void TstBrowseProgram::categoryManagerAndSettingsByKeys()
{
    Scene s;
    QVERIFY(s.startOnLiveTv());

    // Organize opens the category manager on its categories tab.
    s.find(QStringLiteral("manage-categories"))->forceActiveFocus();
    s.key(Qt::Key_Return);
    QTRY_VERIFY(s.shown(QStringLiteral("category-manager-list")));
    QTRY_COMPARE(s.focused(), QStringLiteral("category-manager-tab-categories"));
    s.key(Qt::Key_Down, 3);
    QVERIFY2(s.focused().startsWith(QStringLiteral("category-visible-")), qPrintable(s.focused()));
    s.screenshot(QStringLiteral("category-manager.png"));
    s.key(Qt::Key_Escape);
    QTRY_VERIFY(!s.shown(QStringLiteral("category-manager-list")));

    // Up from the rail climbs through the header to the bar; over to Settings, Down enters it.
    QTRY_VERIFY(!s.focused().isEmpty());
    for (int i = 0; i < 6 && !s.focused().startsWith(QStringLiteral("shell-nav-")); ++i)
        s.key(Qt::Key_Up);
    QVERIFY2(s.focused().startsWith(QStringLiteral("shell-nav-")), qPrintable(s.focused()));
    QVERIFY(s.openSection(4));
    QTRY_VERIFY(s.shown(QStringLiteral("settings-section-player")));
    s.key(Qt::Key_Down);
    QTRY_COMPARE(s.focused(), QStringLiteral("settings-section-player"));
    s.key(Qt::Key_Down);
    QCOMPARE(s.focused(), QStringLiteral("settings-section-subtitles"));
    s.screenshot(QStringLiteral("settings.png"));
    s.key(Qt::Key_Return);
    QTRY_VERIFY(s.shown(QStringLiteral("settings-page-title")));
    s.screenshot(QStringLiteral("settings-subtitles.png"));
}

QTEST_MAIN(TstBrowseProgram)
#include "tst_browse_program.moc"
