// The guide grid page offscreen, driven by keys: the selection follows Left/Right/Up/Down and
// PageDown, the page draws it and the chosen programme, Up above the first channel reaches the
// close button and Down comes back, OK on a programme ahead opens its details (Back closes them),
// and Back closes the page. Texts follow the language.

#include "common/qml_find.h"
#include "guide_ui/guide_grid_fixture.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(LumoraPlugin)

using namespace lumora;
using namespace lumora::test;
using namespace Qt::StringLiterals;

namespace {

const bool utcZone = [] {
    qputenv("TZ", "UTC");
    return true;
}();

} // namespace

class GuideGridQmlTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysDriveTheGrid()
    {
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Lumora\n"
                          "Window { width: 1280; height: 720; visible: true\n"
                          "property int closes: 0\n"
                          "GuideGridPage { objectName: 'page'; anchors.fill: parent; focus: true;"
                          " onClosed: parent.Window.window.closes++ } }",
                          QUrl(u"qrc:/tst/grid.qml"_s));
        std::unique_ptr<QObject> created(component.create());
        QVERIFY2(created, qPrintable(component.errorString()));
        auto* window = qobject_cast<QQuickWindow*>(created.get());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem* root = window->contentItem();
        auto* pageItem = findItem(root, u"page"_s);
        QVERIFY(pageItem);
        auto* model = pageItem->findChild<GuideGridModel*>();
        QVERIFY(model);
        const Millis span = model->windowSpan(); // from the page's width
        fill(*model);
        model->setSpan(span);
        QVERIFY(span > 2 * 60 * kMinute);

        const auto text = [&](const QString& name) {
            QQuickItem* item = findItem(root, name);
            return item ? item->property("text").toString() : u"<missing>"_s;
        };
        auto* area = findItem(root, u"guide-grid"_s);
        QVERIFY(area);
        QTRY_VERIFY(area->hasActiveFocus());
        QCOMPARE(text(u"guide-grid-selected-title"_s), u"A  ·  A3"_s);
        QVERIFY(findItem(root, u"guide-grid-selection"_s));
        QVERIFY(findItem(root, u"guide-grid-now-line"_s)->isVisible());

        QTest::keyClick(window, Qt::Key_Right);
        QCOMPARE(text(u"guide-grid-selected-title"_s), u"A  ·  A4"_s);
        QCOMPARE(text(u"guide-grid-selected-description"_s), u"about A4"_s);
        QTest::keyClick(window, Qt::Key_Left);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(model->selectedRow(), 2);
        QCOMPARE(text(u"guide-grid-selected-title"_s), u"C  ·  C1"_s);
        QTest::keyClick(window, Qt::Key_PageDown);
        QCOMPARE(model->selectedRow(), 3);
        QTest::keyClick(window, Qt::Key_PageUp);
        QCOMPARE(model->selectedRow(), 0);

        // Above the first channel the focus goes to the close button, and comes back.
        QTest::keyClick(window, Qt::Key_Up);
        auto* close = findItem(root, u"guide-grid-close"_s);
        QVERIFY(close->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Down);
        QVERIFY(area->hasActiveFocus());

        // A day on and back with Ctrl.
        QTest::keyClick(window, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(text(u"guide-grid-selected-title"_s), u"A  ·  Program bilgisi yok"_s);
        QTest::keyClick(window, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(text(u"guide-grid-selected-title"_s), u"A  ·  A3"_s);

        // OK ahead: the details, closed by Back with the focus back on the grid.
        QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_Return);
        auto* details = findItem(root, u"guide-grid-details"_s);
        QVERIFY(details->isVisible());
        QCOMPARE(text(u"guide-grid-details-title"_s), u"A4"_s);
        QVERIFY(findItem(root, u"guide-grid-details-close"_s)->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!details->isVisible());
        QVERIFY(area->hasActiveFocus());
        QCOMPARE(created->property("closes").toInt(), 0);

        // OK on a past programme of a channel without archive: the notice says why.
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(window, Qt::Key_Left);
        QCOMPARE(text(u"guide-grid-selected-title"_s), u"C  ·  C0"_s);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(text(u"guide-grid-notice"_s), u"Bu kanal için arşiv bulunmuyor."_s);

        // Pictures to look at, in both languages (<build>/screenshots).
        const QString shots = QCoreApplication::applicationDirPath() + u"/../screenshots"_s;
        QDir().mkpath(shots);
        model->goToNow();
        QVERIFY(window->grabWindow().save(shots + u"/guide-grid-tr.png"_s));

        // English.
        model->setLanguage(u"en"_s);
        QCOMPARE(text(u"guide-grid-title"_s), u"TV guide"_s);
        QVERIFY(text(u"guide-grid-keys"_s).startsWith(u"OK: watch"_s));
        QVERIFY(window->grabWindow().save(shots + u"/guide-grid-en.png"_s));

        // The mouse: a click selects the programme under it, a double click acts as OK (rows of
        // 64 px below the 168 px header and marks; channels 260 px wide; 6 px a minute from 11:30).
        const auto spot = [](int row, int minutesFrom1130) {
            return QPoint(8 + 260 + minutesFrom1130 * 6, 168 + row * 64 + 32);
        };
        model->goToNow();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, spot(3, 45));
        QCOMPARE(model->selectedRow(), 3);
        QCOMPARE(model->selectedTitle(), u"D1"_s);
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, spot(0, 150));
        QTRY_VERIFY(details->isVisible());
        QCOMPARE(text(u"guide-grid-details-title"_s), u"A4"_s);
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!details->isVisible());
        QVERIFY(area->hasActiveFocus());

        // Back leaves the page.
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(created->property("closes").toInt(), 1);
    }
};

QTEST_MAIN(GuideGridQmlTest)
#include "tst_guide_grid_qml.moc"
