// The settings and sources pages offscreen in the real module: controls found by their control
// keys and driven with keys (sections, toggles and choices with OK, Back), the sources rows and
// their signals, and "My recordings" over a fake bridge.

#include "settings_ui_fixture.h"

#include "routes_updates.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(LumoraPlugin)

using namespace lumora;
using namespace lumora::test;

namespace {

QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name && item->isVisible())
        return item;
    const auto children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// A window holding the screen inside a focus scope, as the shell's content area holds it (a plain
// item there would keep the focus itself and the first arrow key would reach nothing); Escape
// that the screen leaves reaches the scope.
struct Scene
{
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* screen = nullptr;

    Scene(SettingsUiFixture& f, bool sourcesOnly)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        f.attachTo(&engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Lumora\nWindow { id: win; width: 900; height: 1400; visible: true\n"
                          " property int escapes: 0\n"
                          " FocusScope { anchors.fill: parent; focus: true\n"
                          "  Keys.onEscapePressed: win.escapes += 1\n"
                          "  SettingsScreen { objectName: 'screen'; anchors.fill: parent; focus: true; sourcesOnly: " +
                              QByteArray(sourcesOnly ? "true" : "false") + " } } }",
                          QUrl(QStringLiteral("qrc:/tst/settings.qml")));
        std::unique_ptr<QObject> created(component.create());
        if (!created)
            qWarning() << component.errorString();
        window.reset(qobject_cast<QQuickWindow*>(created.release()));
        if (window) {
            screen = findItem(window->contentItem(), QStringLiteral("screen"));
            QTest::qWaitForWindowExposed(window.get());
            // Keys go to the active window's focus item only.
            window->requestActivate();
            QTest::qWaitForWindowActive(window.get());
        }
    }
    QQuickItem* find(const QString& key) const { return findItem(window->contentItem(), key); }
    QQuickItem* focused() const { return window->activeFocusItem(); }
    QString focusedKey() const { return focused() ? focused()->objectName() : QString(); }
    void key(Qt::Key k) { QTest::keyClick(window.get(), k); }
};


// Every text the user sees: visible Text items (labels of buttons included) and the hints of
// empty fields, over the page and its open popups.
void collectTexts(QQuickItem* item, QStringList* out)
{
    if (!item->isVisible() || item->opacity() <= 0.0)
        return;
    if (item->inherits("QQuickText")) {
        const QString text = item->property("text").toString();
        if (!text.trimmed().isEmpty())
            out->append(text);
    }
    const QVariant hint = item->property("placeholderText");
    if (hint.isValid() && !hint.toString().isEmpty() && item->property("text").toString().isEmpty())
        out->append(hint.toString());
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        collectTexts(child, out);
}

QStringList visibleTexts(QQuickWindow* window)
{
    QCoreApplication::processEvents();
    QStringList texts;
    collectTexts(window->contentItem(), &texts);
    return texts;
}

// Letters no English text of ours has; names of languages are the one exception.
bool looksTurkish(const QString& text)
{
    if (text == QStringLiteral("Türkçe"))
        return false;
    static const QString letters = QStringLiteral("çğıöşüÇĞİÖŞÜ");
    for (QChar c : text) {
        if (letters.contains(c))
            return true;
    }
    return false;
}

// Buttons of the page (anything with a label and a content item) whose label is cut: wider
// than the room the button leaves it, or squeezed under its natural width.
QStringList clippedButtons(QQuickItem* item)
{
    QStringList out;
    if (!item->isVisible())
        return out;
    const auto content = item->property("contentItem").value<QQuickItem*>();
    const QString text = item->property("text").toString();
    if (content && !text.isEmpty() && item->inherits("QQuickAbstractButton")) {
        const double natural = content->implicitWidth();
        if (content->width() + 0.5 < natural || item->width() < 1.0)
            out.append(QStringLiteral("%1 \"%2\": %3 of %4").arg(item->objectName(), text)
                           .arg(content->width()).arg(natural));
    }
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        out += clippedButtons(child);
    return out;
}

} // namespace

class TstSettingsQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstLevelOfEachMode();
    void sectionsTogglesAndBackByKeys();
    void choiceByKeys();
    void sourcesRowsAndSignals();
    void guideLimitByKeysAndMouse_data();
    void guideLimitByKeysAndMouse();
    void recordingsDialog();
    void updatePageByMouseAndRemote();
    void languageSwitchLeavesNoStaleText_data();
    void languageSwitchLeavesNoStaleText();
    void buttonsFitTheirLabels_data();
    void buttonsFitTheirLabels();
};

void TstSettingsQml::firstLevelOfEachMode()
{
    SettingsUiFixture f;
    f.start();
    {
        Scene scene(f, false);
        QVERIFY(scene.window && scene.screen);
        QCOMPARE(scene.screen->objectName(), QStringLiteral("screen"));
        for (const char* key : {"settings-section-player", "settings-section-subtitles", "settings-section-appearance",
                                "settings-section-library", "settings-section-recording", "settings-section-security",
                                "settings-section-update", "settings-section-about"})
            QVERIFY2(scene.find(QLatin1String(key)), key);
        for (const char* key : {"settings-section-catalog", "settings-section-sources", "shell-add-source"})
            QVERIFY2(!scene.find(QLatin1String(key)), key);
    }
    {
        Scene scene(f, true);
        QVERIFY(scene.find("settings-section-catalog"));
        QVERIFY(scene.find("settings-section-sources"));
        QVERIFY(scene.find("shell-add-source"));
        QVERIFY(!scene.find("settings-section-player"));
        QCOMPARE(scene.find("settings-title")->property("text").toString(), QStringLiteral("Kaynaklar"));
    }
}

void TstSettingsQml::sectionsTogglesAndBackByKeys()
{
    SettingsUiFixture f;
    f.start();
    Scene scene(f, false);
    QVERIFY(scene.window);
    QSignalSpy moveUp(scene.screen, SIGNAL(moveUp()));
    // Down enters the first control, then moves on; Up on the first asks the shell.
    scene.key(Qt::Key_Down);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("settings-section-player"));
    scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("settings-section-subtitles"));
    scene.key(Qt::Key_Up);
    scene.key(Qt::Key_Up);
    QCOMPARE(moveUp.count(), 1);
    QCOMPARE(scene.focusedKey(), QStringLiteral("settings-section-player"));

    // OK opens the page with its first control focused.
    scene.key(Qt::Key_Return);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("player-backend-internal"));
    QVERIFY(!scene.find("settings-section-subtitles"));
    QCOMPARE(scene.find("settings-page-title")->property("text").toString(), QStringLiteral("Oynatıcı"));
    scene.key(Qt::Key_Down);
    scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("auto-fullscreen"));
    // OK flips the toggle; the change is stored.
    scene.key(Qt::Key_Return);
    QTRY_COMPARE(f.controller->settings().autoFullscreen, false);
    QTRY_VERIFY(f.storedPreferences().contains(QStringLiteral("\"autoFullscreen\":false")));
    QCOMPARE(scene.focusedKey(), QStringLiteral("auto-fullscreen"));
    QTRY_COMPARE(scene.find("auto-fullscreen-switch")->property("checked").toBool(), false);
    scene.key(Qt::Key_Space);
    QTRY_COMPARE(f.controller->settings().autoFullscreen, true);

    // Back returns to the first level on the section's button; Back there belongs to the shell.
    const int escapes = scene.window->property("escapes").toInt();
    scene.key(Qt::Key_Escape);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("settings-section-player"));
    QCOMPARE(scene.window->property("escapes").toInt(), escapes);
    scene.key(Qt::Key_Escape);
    QCOMPARE(scene.window->property("escapes").toInt(), escapes + 1);
}

void TstSettingsQml::choiceByKeys()
{
    SettingsUiFixture f;
    f.storePreferences(R"({"settings":{"controlsAutoHideSeconds":7},"language":"en"})");
    f.start();
    Scene scene(f, false);
    QVERIFY(scene.window);
    scene.key(Qt::Key_Down);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("settings-section-player"));
    scene.key(Qt::Key_Return);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("player-backend-internal"));
    for (int i = 0; i < 3; ++i)
        scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("controls-duration-7"));
    QCOMPARE(scene.find("controls-duration-current")->property("text").toString(), QStringLiteral("7 seconds"));
    // The list opens on the stored value (the extra last row); Up twice reaches 8, OK stores it.
    scene.key(Qt::Key_Return);
    QTRY_VERIFY(scene.find("controls-duration-options"));
    scene.key(Qt::Key_Up);
    scene.key(Qt::Key_Up);
    scene.key(Qt::Key_Return);
    QTRY_COMPARE(f.controller->settings().controlsAutoHideSeconds, 8);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("controls-duration-8"));
    // Back closes an open list without a change.
    scene.key(Qt::Key_Return);
    QTRY_VERIFY(scene.find("controls-duration-options"));
    scene.key(Qt::Key_Down);
    scene.key(Qt::Key_Escape);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("controls-duration-8"));
    QCOMPARE(f.controller->settings().controlsAutoHideSeconds, 8);
}

void TstSettingsQml::sourcesRowsAndSignals()
{
    SettingsUiFixture f;
    f.start();
    f.addSources({"a", "b"});
    Scene scene(f, true);
    QVERIFY(scene.window);
    QSignalSpy added(scene.screen, SIGNAL(addSourceRequested()));
    QSignalSpy removed(scene.screen, SIGNAL(removeSourceRequested(QString)));
    QCOMPARE(scene.find("settings-selected-source")->property("text").toString(), QStringLiteral("Seçili liste: b"));
    scene.key(Qt::Key_Down);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("shell-add-source"));
    scene.key(Qt::Key_Return);
    QCOMPARE(added.count(), 1);
    scene.key(Qt::Key_Down);
    scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("settings-section-sources"));
    scene.key(Qt::Key_Return);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("source-a"));
    QVERIFY(!scene.find("sources-empty"));
    QVERIFY(scene.find("source-b")->property("selectedState").toBool());
    // Right reaches the row's remove button; OK asks the shell to remove that source.
    scene.key(Qt::Key_Right);
    QCOMPARE(scene.focusedKey(), QStringLiteral("source-remove-a"));
    scene.key(Qt::Key_Return);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), QStringLiteral("a"));
    // Choosing a row makes it active; the focus stays on it while the rows follow.
    scene.key(Qt::Key_Left);
    scene.key(Qt::Key_Return);
    QTRY_COMPARE(f.controller->activeId(), std::optional<QString>(QStringLiteral("a")));
    QTRY_VERIFY(scene.find("source-a")->property("selectedState").toBool());
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("source-a"));
    QTRY_VERIFY(f.controller->idle());
    // Down walks every control in page order: a's remove button, then b's row and its button.
    scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("source-remove-a"));
    scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("source-b"));
    scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("source-remove-b"));
    scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("source-add"));
    scene.key(Qt::Key_Return);
    QCOMPARE(added.count(), 2);
}

void TstSettingsQml::guideLimitByKeysAndMouse_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::newRow("tr") << "tr" << "En büyük EPG boyutu";
    QTest::newRow("en") << "en" << "Largest EPG size";
}

// The guide size limit in the catalog section: chosen by keys, then by the mouse; screenshots of
// the section in <build>/screenshots/.
void TstSettingsQml::guideLimitByKeysAndMouse()
{
    QFETCH(QString, language);
    QFETCH(QString, title);
    SettingsUiFixture f;
    f.storePreferences(R"({"language":")" + language.toUtf8() + "\"}");
    f.start();
    Scene scene(f, true);
    QVERIFY(scene.window);
    for (int i = 0; i < 4 && scene.focusedKey() != QLatin1String("settings-section-catalog"); ++i)
        scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("settings-section-catalog"));
    scene.key(Qt::Key_Return);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("refresh-policy-daily"));
    scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("guide-limit-20"));
    QStringList texts;
    collectTexts(scene.screen, &texts);
    QVERIFY2(texts.contains(title), qPrintable(texts.join(u'|')));
    QCOMPARE(scene.find("guide-limit-current")->property("text").toString(), QStringLiteral("20 MiB"));
    scene.key(Qt::Key_Return);
    QTRY_VERIFY(scene.find("guide-limit-options"));
    scene.key(Qt::Key_Down);
    scene.key(Qt::Key_Return);
    QTRY_COMPARE(f.controller->settings().guideLimitMiB, 50);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("guide-limit-50"));
    QDir().mkpath(QStringLiteral(LUMORA_BUILD_DIR "/screenshots"));
    QVERIFY(scene.window->grabWindow().save(QStringLiteral(LUMORA_BUILD_DIR "/screenshots/settings-guide-limit-%1.png").arg(language)));

    // The mouse: the row opens the list, a row of it chooses.
    QQuickItem* row = scene.find("guide-limit-50");
    QTest::mouseClick(scene.window.get(), Qt::LeftButton, {}, row->mapToScene(QPointF(20, row->height() / 2)).toPoint());
    QTRY_VERIFY(scene.find("guide-limit-option-512"));
    QQuickItem* largest = scene.find("guide-limit-option-512");
    QTRY_VERIFY(largest->isVisible() && largest->height() > 0);
    QVERIFY(scene.window->grabWindow().save(
        QStringLiteral(LUMORA_BUILD_DIR "/screenshots/settings-guide-limit-open-%1.png").arg(language)));
    QTest::mouseClick(scene.window.get(), Qt::LeftButton, {},
                      largest->mapToScene(QPointF(20, largest->height() / 2)).toPoint());
    QTRY_COMPARE(f.controller->settings().guideLimitMiB, AppSettings::kMaxGuideLimitMiB);
    QTRY_COMPARE(f.controller->sourceService().guideLimit(), qint64(AppSettings::kMaxGuideLimitMiB) * 1024 * 1024);
}

void TstSettingsQml::recordingsDialog()
{
    SettingsUiFixture f;
    f.start();
    f.controller->setLanguage(QStringLiteral("en"));
    f.backend.recordings = {{"r1", "saved.mkv", 2097152, false, false, 0, {}},
                            {"r2", "waiting.mkv", 1048576, true, false, 0, "storage_full"}};
    Scene scene(f, false);
    QVERIFY(scene.window);
    QSignalSpy plays(scene.screen, SIGNAL(playRecording(QString,QString)));
    scene.key(Qt::Key_Down);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("settings-section-player"));
    for (int i = 0; i < 4; ++i)
        scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("settings-section-recording"));
    scene.key(Qt::Key_Return);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("choose-recording-folder"));
    QCOMPARE(scene.find("recording-folder-label")->property("text").toString(),
             QStringLiteral("No recording folder selected"));
    scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("open-recordings"));
    scene.key(Qt::Key_Return);
    QTRY_VERIFY(scene.find("recordings-dialog"));
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("recording-play-r1"));
    QVERIFY(scene.find("recording-detail-r1")->property("text").toString().startsWith(QStringLiteral("Saved · 2.0 MB · ")));
    QCOMPARE(scene.find("recording-error-r2")->property("text").toString(),
             QStringLiteral("Storage is full. Recording stopped; any captured data is kept."));
    QVERIFY(!scene.find("recording-delete-r1"));

    scene.key(Qt::Key_Return);
    QTRY_COMPARE(plays.count(), 1);
    QCOMPARE(plays.at(0).at(0).toString(), QStringLiteral("r1"));
    QCOMPARE(plays.at(0).at(1).toString(), QStringLiteral("saved.mkv"));

    // Retry without a folder: the folder-required notice and no save attempt.
    scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("recording-retry-r2"));
    scene.key(Qt::Key_Return);
    QTRY_COMPARE(scene.find("recordings-notice")->property("text").toString(),
                 QStringLiteral("Choose a recording folder in Settings first."));
    QCOMPARE(f.backend.count("finalizeRecording"), 0);

    // Delete asks first; Back answers no, then OK on "Delete recording" deletes.
    scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("recording-delete-r2"));
    scene.key(Qt::Key_Return);
    QTRY_VERIFY(scene.find("recording-delete-confirm"));
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("recording-delete-cancel"));
    scene.key(Qt::Key_Escape);
    QTRY_VERIFY(!scene.find("recording-delete-confirm"));
    QVERIFY(scene.find("recordings-dialog"));
    QCOMPARE(f.backend.count("discardPendingRecording"), 0);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("recording-delete-r2"));
    scene.key(Qt::Key_Return);
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("recording-delete-cancel"));
    scene.key(Qt::Key_Down);
    QCOMPARE(scene.focusedKey(), QStringLiteral("recording-delete-accept"));
    scene.key(Qt::Key_Return);
    QTRY_COMPARE(f.backend.count("discardPendingRecording"), 1);
    QTRY_VERIFY(!scene.find("recording-name-r2"));
    QVERIFY(scene.find("recording-name-r1"));

    // Back closes the dialog and gives the focus back to its button.
    scene.key(Qt::Key_Escape);
    QTRY_VERIFY(!scene.find("recordings-dialog"));
    QTRY_COMPARE(scene.focusedKey(), QStringLiteral("open-recordings"));
}

// The update page with the mouse and the remote's OK (Select) against the fake update host: a
// click checks, Select checks again, and the page's texts follow the language. Only checks: a
// download here would write into the runner's own Downloads folder.
void TstSettingsQml::updatePageByMouseAndRemote()
{
    SettingsUiFixture f;
    const auto updates = fake::installUpdates(f.provider);
    updates->packageSize = 1572864;
    qputenv("LUMORA_UPDATE_BASE", f.provider.baseUrl().toUtf8());
    auto unset = qScopeGuard([] { qunsetenv("LUMORA_UPDATE_BASE"); });
    f.storePreferences(R"({"language":"en"})");
    f.start();
    Scene scene(f, false);
    QVERIFY(scene.window);
    QQuickItem* section = scene.find("settings-section-update");
    QVERIFY(section);
    QTest::mouseClick(scene.window.get(), Qt::LeftButton, {}, section->mapToScene(QPointF(20, 20)).toPoint());
    QTRY_VERIFY(scene.find("windows-update-check"));
    QQuickItem* check = scene.find("windows-update-check");
    QCOMPARE(check->property("text").toString(), QStringLiteral("Check for updates"));
    QTest::mouseClick(scene.window.get(), Qt::LeftButton, {}, check->mapToScene(QPointF(20, 20)).toPoint());
    QTRY_COMPARE(scene.find("windows-update-status")->property("text").toString(),
                 QStringLiteral("A new Linux version is available."));
    QCOMPARE(scene.find("windows-update-size")->property("text").toString(), QStringLiteral("1.5 MB"));
    QVERIFY(scene.find("windows-update-download"));

    updates->versionCode = 5011;
    scene.find("windows-update-check")->forceActiveFocus();
    scene.key(Qt::Key_Select);
    QTRY_COMPARE(scene.find("windows-update-status")->property("text").toString(),
                 QStringLiteral("Your Linux app is up to date."));
    QVERIFY(!scene.find("windows-update-download"));
    QCOMPARE(scene.focusedKey(), QStringLiteral("windows-update-check"));
}

// Each page in Turkish, switched to English and back while it is shown: no Turkish word stays in
// English, and Turkish again shows only what it showed first (no English left over).
void TstSettingsQml::languageSwitchLeavesNoStaleText_data()
{
    QTest::addColumn<bool>("sourcesOnly");
    QTest::addColumn<QString>("section");
    QTest::newRow("settings") << false << QString();
    for (const char* key : {"player", "subtitles", "appearance", "library", "recording", "security", "update", "about"})
        QTest::newRow(key) << false << QString::fromLatin1(key);
    QTest::newRow("sources") << true << QString();
    QTest::newRow("catalog") << true << QStringLiteral("catalog");
    QTest::newRow("sources list") << true << QStringLiteral("sources");
    QTest::newRow("my recordings") << false << QStringLiteral("#recordings");
    QTest::newRow("licences") << false << QStringLiteral("#licences");
}

void TstSettingsQml::languageSwitchLeavesNoStaleText()
{
    QFETCH(bool, sourcesOnly);
    QFETCH(QString, section);
    SettingsUiFixture f;
    f.start();
    f.addSources({"a"});
    Scene scene(f, sourcesOnly);
    QVERIFY(scene.window);
    if (section == QStringLiteral("#recordings"))
        QMetaObject::invokeMethod(scene.screen->property("recordingsDialog").value<QObject*>(), "open");
    else if (section == QStringLiteral("#licences"))
        QMetaObject::invokeMethod(scene.screen->property("licencesPage").value<QObject*>(), "open");
    else if (!section.isEmpty())
        QMetaObject::invokeMethod(scene.screen, "openSection", Q_ARG(QVariant, section));
    QTest::qWait(300); // popups open with a transition
    const QStringList turkish = visibleTexts(scene.window.get());
    QVERIFY(!turkish.isEmpty());

    f.controller->setLanguage(QStringLiteral("en"));
    QTRY_VERIFY(f.controller->idle());
    QStringList stale;
    for (const QString& text : visibleTexts(scene.window.get())) {
        if (looksTurkish(text))
            stale.append(text);
    }
    QVERIFY2(stale.isEmpty(), qPrintable(stale.join(QStringLiteral(" | "))));

    f.controller->setLanguage(QStringLiteral("tr"));
    QTRY_VERIFY(f.controller->idle());
    QStringList left;
    for (const QString& text : visibleTexts(scene.window.get())) {
        if (!turkish.contains(text))
            left.append(text);
    }
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(" | "))));
}

// The buttons of each page keep their whole label in both languages, also after a switch.
void TstSettingsQml::buttonsFitTheirLabels_data()
{
    QTest::addColumn<bool>("sourcesOnly");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("language");
    for (const char* language : {"tr", "en"}) {
        QTest::addRow("sources %s", language) << true << QString() << QString::fromLatin1(language);
        QTest::addRow("catalog %s", language) << true << QStringLiteral("catalog") << QString::fromLatin1(language);
        QTest::addRow("recording %s", language) << false << QStringLiteral("recording") << QString::fromLatin1(language);
        QTest::addRow("about %s", language) << false << QStringLiteral("about") << QString::fromLatin1(language);
    }
}

void TstSettingsQml::buttonsFitTheirLabels()
{
    QFETCH(bool, sourcesOnly);
    QFETCH(QString, section);
    QFETCH(QString, language);
    SettingsUiFixture f;
    f.start();
    f.addSources({"a"});
    QStringList loops;
    QtMessageHandler previous = qInstallMessageHandler(nullptr);
    static QStringList* seen = nullptr;
    seen = &loops;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains(QStringLiteral("Binding loop")))
            seen->append(message);
    });
    auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    Scene scene(f, sourcesOnly);
    QVERIFY(scene.window);
    if (!section.isEmpty())
        QMetaObject::invokeMethod(scene.screen, "openSection", Q_ARG(QVariant, section));
    // The other language first, then the one under test: a switch must not leave widths behind.
    f.controller->setLanguage(language == QStringLiteral("en") ? QStringLiteral("tr") : QStringLiteral("en"));
    QTRY_VERIFY(f.controller->idle());
    f.controller->setLanguage(language);
    QTRY_VERIFY(f.controller->idle());
    QTest::qWait(100);
    const QStringList clipped = clippedButtons(scene.window->contentItem());
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    QVERIFY2(loops.isEmpty(), qPrintable(loops.join(QStringLiteral("; "))));
}

QTEST_MAIN(TstSettingsQml)
#include "tst_settings_qml.moc"
