// "Open with" in the root view, offscreen over the real services: a playlist file opens the
// source page with the file read and its name filled in (behind the parental PIN when one is
// set), a stream address opens the player at once, and requests wait until the library is shown.

#include "common/qml_find.h"
#include "common/root_view.h"
#include "common/services_fixture.h"
#include "task_wait.h"
#include "ui/platform/open_with.h"

#include <QFile>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(LumoraPlugin)

using namespace lumora;
using namespace lumora::test;
using lumora::test::await;

namespace {

struct OpenWithScene
{
    ServicesFixture f;
    OpenWithQueue queue;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;

    // `startFirst`: the services finish starting before the view exists; otherwise the view
    // comes up while they start, as in the program.
    bool show(bool startFirst = true)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.rootContext()->setContextProperty(QStringLiteral("lumoraOpenWith"), &queue);
        f.attachTo(&engine);
        if (startFirst) {
            await(f.security->initialize());
            await(f.controller->initialize());
            AppSettings settings = f.controller->settings();
            settings.startupAnimation = false;
            await(f.controller->updateSettings(settings));
        }
        root = showRootView(engine, window);
        return root && QTest::qWaitForWindowExposed(&window);
    }
    QQuickItem* find(const char* key) { return findItem(window.contentItem(), QString::fromLatin1(key)); }
    int depth() const { return root->property("stackDepth").toInt(); }
};

} // namespace

class TstOpenWithQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aPlaylistFileOpensTheSourcePageFilledIn();
    void aPlaylistAsksForTheParentalPinFirst();
    void aStreamAddressPlaysAtOnce();
    void requestsWaitForTheLibrary();

private:
    QTemporaryDir m_dir;
    QString m_playlist;
};

void TstOpenWithQml::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_playlist = m_dir.filePath(QStringLiteral("Evim TV.m3u"));
    QFile file(m_playlist);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#EXTM3U\n#EXTINF:-1 group-title=\"News\",Morning\nhttp://127.0.0.1:9/m.ts\n");
}

void TstOpenWithQml::aPlaylistFileOpensTheSourcePageFilledIn()
{
    OpenWithScene s;
    QVERIFY(s.show());
    s.queue.add({m_playlist});
    QTRY_VERIFY(s.find("source-page"));
    QCOMPARE(s.depth(), 2);
    QObject* form = s.find("source-page")->property("model").value<QObject*>();
    QVERIFY(form);
    QTRY_VERIFY(form->property("hasFile").toBool());
    QCOMPARE(form->property("kindIndex").toInt(), 2); // M3U file
    QCOMPARE(form->property("name").toString(), QStringLiteral("Evim TV"));
    QCOMPARE(form->property("fileName").toString(), QStringLiteral("Evim TV.m3u"));
    QVERIFY(!s.queue.pending());
    // Nothing is added until the user confirms on the page.
    QVERIFY(s.f.controller->sources().isEmpty());
}

void TstOpenWithQml::aPlaylistAsksForTheParentalPinFirst()
{
    OpenWithScene s;
    QVERIFY(s.show());
    const QString pin = QStringLiteral("2468");
    QVERIFY(await(s.f.security->setupParentalPin(pin, pin)).ok());
    s.queue.add({QStringLiteral("http://lists.example/family.m3u")});
    auto* prompt = s.root->findChild<QObject*>(QStringLiteral("pin-prompt"));
    QVERIFY(prompt);
    QTRY_VERIFY(prompt->property("opened").toBool());
    QVERIFY(!s.find("source-page"));
    for (const QChar c : pin)
        QTest::keyClick(&s.window, c.toLatin1());
    QTest::keyClick(&s.window, Qt::Key_Return);
    QTRY_VERIFY(s.find("source-page"));
    QObject* form = s.find("source-page")->property("model").value<QObject*>();
    QCOMPARE(form->property("kindIndex").toInt(), 1); // M3U address
    QCOMPARE(form->property("url").toString(), QStringLiteral("http://lists.example/family.m3u"));
    QCOMPARE(form->property("name").toString(), QStringLiteral("family"));
}

void TstOpenWithQml::aStreamAddressPlaysAtOnce()
{
    OpenWithScene s;
    QVERIFY(s.show());
    s.queue.add({QStringLiteral("http://127.0.0.1:9/live/channel.ts")});
    QTRY_VERIFY(s.find("player-page"));
    QQuickItem* page = s.find("player-page");
    QCOMPARE(page->property("url").toString(), QStringLiteral("http://127.0.0.1:9/live/channel.ts"));
    QCOMPARE(page->property("title").toString(), QStringLiteral("channel"));
    QVERIFY(!s.find("source-page"));
    QVERIFY(s.f.controller->sources().isEmpty());
}

void TstOpenWithQml::requestsWaitForTheLibrary()
{
    // Queued before the view exists and while start-up runs: taken once the shell is shown.
    OpenWithScene s;
    s.queue.add({m_playlist});
    QVERIFY(s.show(false));
    QVERIFY(s.queue.pending());
    await(s.f.security->initialize());
    await(s.f.controller->initialize());
    QTRY_VERIFY_WITH_TIMEOUT(s.find("source-page"), 20000);
    QVERIFY(!s.queue.pending());
}

QTEST_MAIN(TstOpenWithQml)
#include "tst_open_with_qml.moc"
