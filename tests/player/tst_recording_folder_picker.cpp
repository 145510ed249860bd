// The recordings folder chooser over a real QtQuick.Dialogs FolderDialog (Qt Quick's own dialog on
// the offscreen platform), alone and wired into the desktop media bridge the way the application
// wires it.

#include "task_wait.h"
#include "bridge_error_of.h"
#include "playback/desktop_media_bridge.h"
#include "playback/media_bridge.h"
#include "ui/platform/recording_folder_picker.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace lumora;
using lumora::test::errorOf;

namespace {

// Each test starts a pick as a coroutine, drives the dialog through its properties and methods
// while the event loop runs, and then reads what the coroutine left behind in an Outcome or in
// local variables. init() gives every test and data row a fresh window and QML engine, and
// cleanup() drops them once the test's own picker, a local, is gone. The cases cover accepting,
// rejecting, a second request while one is open, a missing engine or picker, and the bridge's
// check of the folder that came back.
struct Outcome
{
    bool finished = false;
    // Empty both after a cancelled pick and after one that threw; code tells the two apart.
    std::optional<QString> folder;
    QString code;
};

// Both parameters are taken by value, so they live in the coroutine frame and stay valid while it
// is suspended. Only MediaBridgeException becomes a code; after any other exception finished stays
// false.
QCoro::Task<> pickInto(QCoro::Task<std::optional<QString>> pick, std::shared_ptr<Outcome> outcome)
{
    try {
        outcome->folder = co_await std::move(pick);
    } catch (const MediaBridgeException& error) {
        outcome->code = error.errorCode();
    }
    outcome->finished = true;
}

} // namespace

class TestRecordingFolderPicker : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_start, m_target;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQmlEngine> m_engine;

    // Waits for the dialog to show and answers it as the viewer would.
    bool answer(DialogRecordingFolderPicker& picker, bool accept, const QString& folder)
    {
        // dialog() can be null before the dialog exists, so it is tested before the property is
        // read. A timeout returns false, which the caller's QVERIFY reports.
        if (!QTest::qWaitFor([&] { return picker.dialog() && picker.dialog()->property("visible").toBool(); }, 5000))
            return false;
        QObject* dialog = picker.dialog();
        if (accept) {
            dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder));
            dialog->setProperty("selectedFolder", QUrl::fromLocalFile(folder));
        }
        return QMetaObject::invokeMethod(dialog, accept ? "accept" : "reject");
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_tmp.isValid());
        // Symlinks in the temporary path are resolved first, because later checks compare paths
        // and URLs exactly.
        m_start = QFileInfo(m_tmp.path()).canonicalFilePath() + "/start";
        // The space and the non-ASCII letter need percent-encoding in a URL, so a faulty
        // conversion between path and URL would show.
        m_target = QFileInfo(m_tmp.path()).canonicalFilePath() + "/Kayıtlar 1";
        QVERIFY(QDir().mkpath(m_start));
        QVERIFY(QDir().mkpath(m_target));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(800, 600);
        m_window->show();
        m_engine = std::make_unique<QQmlEngine>();
    }

    void cleanup()
    {
        m_engine.reset();
        m_window.reset();
    }

    void answersTheDialog_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void answersTheDialog()
    {
        QFETCH(bool, accept);
        DialogRecordingFolderPicker picker(m_window.get());
        picker.setEngine(m_engine.get());
        auto outcome = std::make_shared<Outcome>();
        // QCoro tasks start at once: control returns here when the pick suspends, and the event
        // loop inside answer() lets the dialog show.
        auto running = pickInto(picker.pick(m_start), outcome);
        QVERIFY(answer(picker, accept, m_target));
        QTRY_VERIFY(outcome->finished);
        QVERIFY(outcome->code.isEmpty());
        // Cancelling is a result and not an error: an empty optional with an empty code.
        QCOMPARE(outcome->folder, accept ? std::optional<QString>(m_target) : std::nullopt);
        QVERIFY(!picker.dialog());
    }

    void opensAtTheCurrentFolderOnceAtATime()
    {
        DialogRecordingFolderPicker picker(m_window.get());
        picker.setEngine(m_engine.get());
        auto first = std::make_shared<Outcome>();
        auto running = pickInto(picker.pick(m_start), first);
        QTRY_VERIFY(picker.dialog() && picker.dialog()->property("visible").toBool());
        QCOMPARE(picker.dialog()->property("currentFolder").toUrl(), QUrl::fromLocalFile(m_start));
        // Over the application's window, which it blocks while open.
        QCOMPARE(picker.dialog()->property("parentWindow").value<QWindow*>(), static_cast<QWindow*>(m_window.get()));
        QCOMPARE(picker.dialog()->property("modality").toInt(), int(Qt::ApplicationModal));
        // A second request while the dialog is open chooses nothing and leaves the first alone.
        QCOMPARE(test::await(picker.pick(m_target)), std::nullopt);
        QVERIFY(!first->finished);
        QVERIFY(answer(picker, true, m_target));
        QTRY_VERIFY(first->finished);
        QCOMPARE(first->folder, std::optional<QString>(m_target));
    }

    void withoutADialogThereIsNoPicker()
    {
        auto picker = std::make_unique<DialogRecordingFolderPicker>(m_window.get());
        // No engine yet.
        QCOMPARE(errorOf([&] { test::await(picker->pick(m_start)); }), "no_picker");
        // Taken while the picker lives and called after it is destroyed, so the function has to
        // notice that its picker is gone.
        auto pickFolder = picker->pickFunction();
        picker.reset();
        QCOMPARE(errorOf([&] { test::await(pickFolder(m_start)); }), "no_picker");
    }

    void theBridgeChecksThePickedFolder_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("code");
        // Qt Test runs the data function before init(), so m_target may not be set yet; the test
        // body replaces the placeholder.
        QTest::newRow("local folder") << "{target}" << "";
        QTest::newRow("folder removed meanwhile") << "{target}/gone" << "permission_revoked";
    }
    void theBridgeChecksThePickedFolder()
    {
        // Wired as the application does: the bridge's hook is the picker's.
        QFETCH(QString, picked);
        QFETCH(QString, code);
        picked.replace("{target}", m_target);
        DialogRecordingFolderPicker picker(m_window.get());
        picker.setEngine(m_engine.get());
        DesktopMediaBridge::Options options;
        options.rootProvider = [this] { return m_tmp.path() + "/data/recordings"; };
        options.pickFolder = picker.pickFunction();
        DesktopMediaBridge desktop(std::move(options));
        LumoraMediaBridge bridge(&desktop);

        std::optional<RecordingFolder> folder;
        // Success clears this and a failure replaces it, so the comparison with an empty code
        // cannot pass merely because nothing ran.
        QString error = "?";
        bool finished = false;
        // The coroutine reaches its captures through the closure, so the lambda is a named local
        // that outlives the run; a temporary would dangle after the first suspension.
        auto choose = [&]() -> QCoro::Task<> {
            try {
                folder = co_await bridge.chooseRecordingFolder(QUrl::fromLocalFile(m_start + "/").toString());
                error.clear();
            } catch (const MediaBridgeException& e) {
                error = e.errorCode();
            }
            finished = true;
        };
        auto running = choose();
        QTRY_VERIFY(picker.dialog() && picker.dialog()->property("visible").toBool());
        QCOMPARE(picker.dialog()->property("currentFolder").toUrl(), QUrl::fromLocalFile(m_start));
        QVERIFY(QDir().mkpath(picked));
        QVERIFY(answer(picker, true, picked));
        // In the second row the folder exists while it is chosen and is removed straight after the
        // accept, before this test turns the event loop again.
        if (picked != m_target)
            QVERIFY(QDir(picked).removeRecursively());
        QTRY_VERIFY(finished);
        QCOMPARE(error, code);
        if (code.isEmpty()) {
            QVERIFY(folder);
            // The uri is a fully encoded folder URL with a closing slash, ending in
            // "Kay%C4%B1tlar%201/", while the label keeps the plain path.
            QCOMPARE(folder->uri, QUrl::fromLocalFile(m_target + "/").toString(QUrl::FullyEncoded));
            QCOMPARE(folder->label, m_target);
        }
    }
};

QTEST_MAIN(TestRecordingFolderPicker)
#include "tst_recording_folder_picker.moc"
