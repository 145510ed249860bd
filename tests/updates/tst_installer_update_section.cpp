// The installer build's update section over the controller and a fake channel: its texts in both
// languages, which buttons show and when they are enabled, the local messages of cancel and
// install, the sizes it prints, that the app lock and the background only disable it (the
// download goes on), that adopting another controller starts afresh, and the QML view walked by
// keys.

#include "ui/settings/installer_update_section_model.h"

#include "common/qml_find.h"
#include "common/services_fixture.h"
#include "task_wait.h"
#include "updates/update_controller.h"

#include "update_channel_fakes.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Runs InstallerUpdateSectionModel, and in one test its QML view, against a real UpdateController
// whose native channel and manifest source are fakes. Each test builds its own Fixture, presses
// buttons by key and compares texts, status and shown buttons. Calls named in the channel's held
// list stay unanswered until release, which lets a test look at the states in between; progress
// events are emitted by hand. Short actions are awaited through actionBusy, but a download does
// not set it, so its end is awaited through the status.
Q_IMPORT_QML_PLUGIN(LumoraPlugin)

using namespace lumora;
using namespace lumora::test;

namespace {

// The controller keeps a plain pointer to the channel, so the channel is declared first and
// therefore destroyed last. The source is shared with the controller, which lets a test make it
// fail later.
struct Fixture : ServicesFixture
{
    FakeChannel channel;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::unique_ptr<UpdateController> updates;

    Fixture()
    {
        // Security and settings are brought up before anything is built on them; await runs each
        // task to its end.
        lumora::test::await(security->initialize());
        lumora::test::await(controller->initialize());
        channel.replies[QStringLiteral("getAppInfo")] = appInfo();
        // 1572864 bytes is 1.5 * 1024 * 1024. The manifest below gets the same number, so that the
        // reply and the announced size agree.
        channel.replies[QStringLiteral("downloadUpdate")] = downloadReply(1572864);
        channel.replies[QStringLiteral("installUpdate")] = JsonObject{{QStringLiteral("status"), QStringLiteral("installer_opened")}};
        // Starts from the standard members and replaces two of them in place; the loop goes
        // through name and value pairs and touches only the names it knows.
        JsonObject members = manifestMembers();
        for (auto& m : members) {
            if (m.first == QLatin1String("sizeBytes"))
                m.second = 1572864;
            if (m.first == QLatin1String("releaseNotes"))
                m.second = JsonArray{JsonValue(QStringLiteral("Daha hızlı açılış"))};
        }
        // The plain notes are Turkish and the English ones come as a translation, so an English
        // section shows whether it picks the right list.
        members.emplace_back(QStringLiteral("releaseNotesTranslations"),
                             JsonObject{{QStringLiteral("en"), JsonArray{JsonValue(QStringLiteral("Faster start-up"))}}});
        source->manifest = toJsonText(JsonValue(std::move(members)));
        updates = std::make_unique<UpdateController>(&channel, source);
    }

    // Checks, starts a download the channel holds and cancels it from the section.
    bool cancelAHeldDownload(InstallerUpdateSectionModel& m)
    {
        m.press(QStringLiteral("update-check"));
        // Waits for both conditions, so a check that ends in another status makes the helper
        // return false once the time is up.
        if (!QTest::qWaitFor([&] { return !m.actionBusy() && m.status() == QLatin1String("available"); }, 10000))
            return false;
        // Set only after the check, and still set on return: the download's reply is outstanding
        // then, and the caller decides when to release it and clear the list.
        channel.held = {QStringLiteral("downloadUpdate")};
        m.press(QStringLiteral("update-download"));
        // Pressed without waiting, since the download press already puts the section into its
        // downloading state.
        m.press(QStringLiteral("update-cancel"));
        return QTest::qWaitFor([&] { return !m.actionBusy(); }, 10000);
    }

    // The model receives plain pointers to objects the fixture owns, so it must not outlive the
    // fixture. The tests ensure this by declaring the section after it.
    std::unique_ptr<InstallerUpdateSectionModel> section()
    {
        auto model = std::make_unique<InstallerUpdateSectionModel>();
        model->setServices(services.get());
        model->setController(updates.get());
        return model;
    }
};

// The shown buttons as "key" (enabled) or "(key)" (disabled), in order.
QString buttons(const InstallerUpdateSectionModel& m)
{
    // Dropping seven characters removes the "update-" prefix: "update-check" becomes "check" when
    // enabled and "(check)" when disabled.
    QStringList out;
    for (const auto& b : m.shownButtons())
        out.append(b.enabled ? b.key.mid(7) : u'(' + b.key.mid(7) + u')');
    return out.join(u' ');
}

// Waits for actions such as check, install or permission. It says nothing about a running
// download, during which actionBusy is false.
bool settles(const InstallerUpdateSectionModel& m)
{
    return QTest::qWaitFor([&] { return !m.actionBusy(); }, 10000);
}

} // namespace

class TestInstallerUpdateSection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Negative counts are shown as zero instead of with a minus sign.
        QTest::newRow("negative") << qint64(-5) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        // The unit is chosen before rounding: 1048575 is below 1048576 and so stays in KB, and
        // 1048575 / 1024 = 1023.999 rounds to 1024.0.
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1.5 MB") << qint64(1572864) << "1.5 MB";
    }
    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(InstallerUpdateSectionModel::sizeText(bytes), text);
    }

    void walkCheckDownloadInstall()
    {
        Fixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        // Held before the section exists, so that the dash for a version not yet known can be seen
        // at all.
        f.channel.held = {QStringLiteral("getAppInfo")};
        auto m = f.section();
        QCOMPARE(m->installedText(), QStringLiteral("Installed version: —"));
        // Clearing the list lets later calls through, while release answers the one already
        // waiting; both are needed.
        f.channel.held.clear();
        f.channel.release();
        QTRY_COMPARE(m->installedText(), QStringLiteral("Installed version: 1.1.0"));
        QCOMPARE(m->statusText(), QStringLiteral("Check whether a newer version is available."));
        QCOMPARE(buttons(*m), QStringLiteral("check"));
        QCOMPARE(m->latestText(), QString());

        m->press(QStringLiteral("update-check"));
        QVERIFY(settles(*m));
        QCOMPARE(m->status(), QStringLiteral("available"));
        QCOMPARE(m->statusText(), QStringLiteral("A new version is available."));
        QCOMPARE(m->latestText(), QStringLiteral("Latest version: 1.2.0"));
        QCOMPARE(m->bytesText(), QStringLiteral("Download size: 1.5 MB"));
        // The translation wins over the Turkish notes because the language is English.
        QCOMPARE(m->notes(), QStringList{QStringLiteral("Faster start-up")});
        QCOMPARE(buttons(*m), QStringLiteral("check download"));

        // Downloading: the progress events drive the bar, the bytes line and the status line.
        f.channel.held = {QStringLiteral("downloadUpdate")};
        // With the reply held, the section stays in downloading while the events below are fed in
        // one by one.
        m->press(QStringLiteral("update-download"));
        QCOMPARE(m->status(), QStringLiteral("downloading"));
        QVERIFY(!m->actionBusy()); // the download does not block the section
        QCOMPARE(buttons(*m), QStringLiteral("(check) cancel"));
        QVERIFY(m->progressVisible());
        // No event has arrived yet, so there is no fraction to show, although the bytes line can
        // already name the manifest's size.
        QVERIFY(m->progressIndeterminate());
        QCOMPARE(m->bytesText(), QStringLiteral("0 B / 1.5 MB"));
        // 786432 / 1024 = 768.0 KB received, with a total of 0 standing for unknown.
        Q_EMIT f.channel.progressEvent(progressEvent(786432, 0));
        QVERIFY(m->progressIndeterminate()); // no total from the native side yet
        QCOMPARE(m->bytesText(), QStringLiteral("768.0 KB / 1.5 MB")); // the manifest's size stands in
        // The same count with a known total: 786432 / 1572864 = 0.5, and the bar becomes
        // determinate.
        Q_EMIT f.channel.progressEvent(progressEvent(786432, 1572864));
        QVERIFY(!m->progressIndeterminate());
        QCOMPARE(m->progress(), 0.5);
        QCOMPARE(m->statusText(), QStringLiteral("Downloading the update…"));
        // All bytes are there, but the phase has changed, and the status line follows the phase
        // and not the count.
        Q_EMIT f.channel.progressEvent(progressEvent(1572864, 1572864, QStringLiteral("verifying")));
        QCOMPARE(m->statusText(), QStringLiteral("Verifying the downloaded file…"));
        f.channel.held.clear();
        f.channel.release();
        QTRY_COMPARE(m->status(), QStringLiteral("ready"));
        QCOMPARE(m->statusText(), QStringLiteral("The download is verified. Select Install to continue."));
        QCOMPARE(buttons(*m), QStringLiteral("check install"));
        // The size line is blank once the package is ready.
        QCOMPARE(m->bytesText(), QString());

        m->press(QStringLiteral("update-install"));
        QVERIFY(settles(*m));
        QCOMPARE(f.channel.calls.last(), QStringLiteral("installUpdate"));
        QCOMPARE(m->statusText(), QStringLiteral("The Android installer opened. Complete installation there."));
        // After the first attempt the retry button takes the place of install, even though the
        // installer opened without an error.
        QCOMPARE(buttons(*m), QStringLiteral("check retry-install"));

        // A failed attempt keeps the retry button until the next check.
        f.channel.failures[QStringLiteral("installUpdate")] = QStringLiteral("not_foreground");
        m->press(QStringLiteral("update-retry-install"));
        QVERIFY(settles(*m));
        QCOMPARE(m->status(), QStringLiteral("error"));
        QVERIFY(m->showsError());
        QCOMPARE(m->statusText(), QStringLiteral("Return to the app and retry installation."));
        QCOMPARE(buttons(*m), QStringLiteral("check retry-install"));
        QCOMPARE(m->labels().value(QStringLiteral("update-retry-install")).toString(), QStringLiteral("Retry installation"));
        // A new check discards the failed attempt: the error goes, and download is offered again
        // in place of the retry.
        m->press(QStringLiteral("update-check"));
        QVERIFY(settles(*m));
        QCOMPARE(buttons(*m), QStringLiteral("check download"));
    }

    void cancelAndPermission()
    {
        Fixture f;
        f.controller->setLanguage(QStringLiteral("tr"));
        auto m = f.section();
        QVERIFY(f.cancelAHeldDownload(*m));
        QCOMPARE(m->status(), QStringLiteral("available"));
        QCOMPARE(m->statusText(), QStringLiteral("İndirme iptal edildi."));
        // Cancelling must also reach the native side, not just change the section's text.
        QVERIFY(f.channel.calls.contains(QStringLiteral("cancelDownload")));
        f.channel.release(); // the late reply of the cancelled download changes nothing
        QCOMPARE(m->status(), QStringLiteral("available"));
        // The helper left the download in the held list; without this the next one would never
        // become ready.
        f.channel.held.clear();

        // Replaces the fixture's successful reply. The missing permission arrives as an ordinary
        // status, not as a failure of the call.
        f.channel.replies[QStringLiteral("installUpdate")] =
            JsonObject{{QStringLiteral("status"), QStringLiteral("permission_required")}};
        m->press(QStringLiteral("update-download"));
        QTRY_COMPARE(m->status(), QStringLiteral("ready"));
        m->press(QStringLiteral("update-install"));
        QVERIFY(settles(*m));
        QCOMPARE(m->status(), QStringLiteral("permission"));
        QCOMPARE(m->statusText(), QStringLiteral("Kurulum için Android izni gerekiyor."));
        QVERIFY(m->permissionHelp().startsWith(QStringLiteral("Kurulum izni ver düğmesiyle")));
        // The permission button joins the retry button, so the user can grant the permission and
        // then try again without a new download.
        QCOMPARE(buttons(*m), QStringLiteral("check permission retry-install"));
        QCOMPARE(m->labels().value(QStringLiteral("update-permission")).toString(), QStringLiteral("Kurulum izni ver"));
        m->press(QStringLiteral("update-permission"));
        QVERIFY(settles(*m));
        QCOMPARE(f.channel.calls.last(), QStringLiteral("allowInstallPermission"));
    }

    // The section's own texts read Turkish for anything but "en"; the error texts come from the
    // exception, which reads Turkish only for "tr".
    void languages_data()
    {
        // One text from each of the two origins: idle is the section's own, notReady comes from
        // the error.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("idle");
        QTest::addColumn<QString>("notReady");
        QTest::newRow("en") << "en" << "Check whether a newer version is available." << "The update server is not ready yet.";
        QTest::newRow("tr") << "tr" << "Yeni bir sürüm olup olmadığını denetleyebilirsiniz."
                            << "Güncelleme sunucusu henüz hazır değil.";
    }
    void languages()
    {
        QFETCH(QString, language);
        QFETCH(QString, idle);
        QFETCH(QString, notReady);
        Fixture f;
        f.controller->setLanguage(language);
        auto m = f.section();
        QCOMPARE(m->statusText(), idle);
        // Set after the idle text was compared; it takes effect because the controller shares this
        // very source.
        f.source->failure = UpdateErrorCode::notReady;
        m->press(QStringLiteral("update-check"));
        QVERIFY(settles(*m));
        QCOMPARE(m->statusText(), notReady);
    }

    void lockAndBackgroundOnlyDisable()
    {
        Fixture f;
        // Sets the PIN that the session is locked with below and that unlockApp needs later.
        QVERIFY(lumora::test::await(f.security->setupAppPin(QStringLiteral("1234"), QStringLiteral("1234"))).ok());
        auto m = f.section();
        m->press(QStringLiteral("update-check"));
        QVERIFY(settles(*m));
        f.channel.held = {QStringLiteral("downloadUpdate")};
        m->press(QStringLiteral("update-download"));
        QCOMPARE(buttons(*m), QStringLiteral("(check) cancel"));
        // Locking takes away the right to act, but the buttons shown stay the same; cancel merely
        // turns from enabled to disabled.
        f.security->lockSession();
        QVERIFY(!m->allowed());
        QCOMPARE(m->status(), QStringLiteral("downloading")); // the controller keeps going
        QCOMPARE(buttons(*m), QStringLiteral("(check) (cancel)"));
        m->press(QStringLiteral("update-cancel")); // refused behind the lock
        QVERIFY(!f.channel.calls.contains(QStringLiteral("cancelDownload")));
        // Unlocking restores exactly the earlier buttons, with check still disabled because of the
        // running download and not because of the lock.
        QVERIFY(lumora::test::await(f.security->unlockApp(QStringLiteral("1234"))).ok());
        QCOMPARE(buttons(*m), QStringLiteral("(check) cancel"));
        // The background is a second, separate condition with the same effect, tested here with
        // the lock already open.
        m->setForeground(false);
        QCOMPARE(buttons(*m), QStringLiteral("(check) (cancel)"));
        m->setForeground(true);
        // The download finishes normally after both interruptions, which shows that neither had
        // stopped it.
        f.channel.held.clear();
        f.channel.release();
        QTRY_COMPARE(m->status(), QStringLiteral("ready"));
    }

    void anotherControllerStartsAfresh()
    {
        Fixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        auto m = f.section();
        // Leaves a local message behind, so that its disappearance can be observed after the
        // change of controller.
        QVERIFY(f.cancelAHeldDownload(*m));
        QCOMPARE(m->statusText(), QStringLiteral("Download cancelled."));

        // Answers with a different version, 2.0.0 instead of 1.1.0, so the text shows which
        // controller the section reads.
        FakeChannel other;
        other.replies[QStringLiteral("getAppInfo")] = JsonObject{{QStringLiteral("packageName"), QStringLiteral("app.lumora.tv")},
                                                                 {QStringLiteral("versionCode"), 30},
                                                                 {QStringLiteral("versionName"), QStringLiteral("2.0.0")},
                                                                 {QStringLiteral("sdkInt"), 30}};
        UpdateController second(&other, f.source);
        m->setController(&second);
        QCOMPARE(m->statusText(), QStringLiteral("Check whether a newer version is available.")); // the message went
        QTRY_COMPARE(m->installedText(), QStringLiteral("Installed version: 2.0.0"));
        // Adopting a controller asks for the installed version and nothing else; in particular it
        // does not start a check.
        QCOMPARE(other.calls, QStringList{QStringLiteral("getAppInfo")});
        // The controller belongs to the settings screen: removing the section leaves it running.
        f.channel.release();
        // The section must go before second and other, which are declared after it and would
        // otherwise be destroyed while it still points to the controller.
        m.reset();
        QVERIFY(!f.updates->isDisposed());
        // The first controller still has the state it reached after the cancelled download.
        QCOMPARE(f.updates->status(), UpdateStatus::available);
    }

    // The view in the module, walked by keys: the buttons appear with the state, OK presses the
    // focused one, and a controller with an unreadable installed version shows the dash.
    void viewByKeys()
    {
        Fixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        QQmlEngine engine;
        // The module's QML files are compiled in as resources, and the engine finds them under
        // this path.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Done before the component is created, so that the bindings find the services from the
        // start.
        f.attachTo(&engine);
        QQmlComponent component(&engine);
        // The alias makes the inner section reachable from C++ as a property of the window.
        component.setData("import QtQuick\nimport Lumora\nWindow { width: 700; height: 900; visible: true\n"
                          " property alias section: s\n"
                          " SettingsInstallerUpdateSection { id: s; objectName: 'section'; focus: true } }",
                          QUrl(QStringLiteral("qrc:/tst/installer_update.qml")));
        // A load error leaves the pointer null, and the next line then prints the component's
        // message. The window is declared after the engine and the fixture, so it is destroyed
        // before them.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QObject* section = window->property("section").value<QObject*>();
        QVERIFY(section);
        // The view is first created without a controller and has to pick this one up while
        // running.
        section->setProperty("controller", QVariant::fromValue(f.updates.get()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Key events go to the focused item of an active window, so being exposed is not enough.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Finds visible items only, so null also means hidden. Items are looked up again after
        // each change of state, because the shown buttons change with it.
        auto find = [&](const QString& key) { return findVisibleItem(window->contentItem(), key); };

        QTRY_COMPARE(find(QStringLiteral("update-installed-version"))->property("text").toString(),
                     QStringLiteral("Installed version: 1.1.0"));
        QVERIFY(!find(QStringLiteral("update-download")));
        QQuickItem* check = find(QStringLiteral("update-check"));
        QVERIFY(check && check->isEnabled());
        QCOMPARE(check->property("text").toString(), QStringLiteral("Check for updates"));
        // Focus is placed explicitly, so each key press is sure to reach the intended button and
        // does not depend on the focus order.
        check->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_VERIFY(find(QStringLiteral("update-download")));
        QCOMPARE(find(QStringLiteral("update-status"))->property("text").toString(), QStringLiteral("A new version is available."));
        QCOMPARE(find(QStringLiteral("update-download-bytes"))->property("text").toString(),
                 QStringLiteral("Download size: 1.5 MB"));
        QVERIFY(find(QStringLiteral("update-notes-heading")));

        // Holding the reply keeps the cancel button on screen long enough to press it.
        f.channel.held = {QStringLiteral("downloadUpdate")};
        find(QStringLiteral("update-download"))->forceActiveFocus();
        // Uses the keypad's Enter where the other presses use Return; both must work as OK.
        QTest::keyClick(window.get(), Qt::Key_Enter);
        QTRY_VERIFY(find(QStringLiteral("update-cancel")));
        QVERIFY(find(QStringLiteral("update-progress")));
        // During a download the check button stays visible and is only disabled.
        QVERIFY(!find(QStringLiteral("update-check"))->isEnabled());
        find(QStringLiteral("update-cancel"))->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_COMPARE(find(QStringLiteral("update-status"))->property("text").toString(), QStringLiteral("Download cancelled."));
        QVERIFY(!find(QStringLiteral("update-cancel")));
        // Lets the outstanding reply go while the controller and the view still exist.
        f.channel.release();
    }
};

// The view test opens a window, so a GUI application is needed here and not just the core one.
QTEST_MAIN(TestInstallerUpdateSection)
#include "tst_installer_update_section.moc"
