// The desktop update section's model: the texts of each state in both languages, the size line,
// which buttons show and when they are enabled, and the rules that keep updates behind the app
// lock and the foreground (locking cancels a download, losing focus only disables the buttons,
// leaving the page disposes the service and its partial files).

#include "ui/settings/desktop_update_section_model.h"

#include "common/services_fixture.h"
#include "task_wait.h"
#include "updates/build_info.h"
#include "updates/desktop_update_texts.h"

#include "fake_provider.h"
#include "routes_updates.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;
using namespace lumora::fake;

// Drives DesktopUpdateSectionModel against a local fake provider and reads back what the page
// would show after a check, download, cancel, lock or focus change. A model test makes its own
// Fixture, takes a model from section() and steers the server through the shared update config.
// check() and download() return while the work still runs, so idle() has to pass before a final
// state is read. The two data-driven tests skip the model and call the text functions directly;
// the metatype declarations let their columns carry these types.
Q_DECLARE_METATYPE(DesktopUpdateStatus)
Q_DECLARE_METATYPE(std::optional<DesktopUpdateError>)

namespace {

// Declare it before the model in a test: the model's options capture this fixture and its
// services, so the model has to be destroyed first.
struct Fixture : test::ServicesFixture
{
    FakeProvider provider;
    // Shared with the provider's routes: changing a value between two steps alters the next
    // answer.
    std::shared_ptr<UpdateFakeConfig> updates;
    QTemporaryDir home;

    Fixture()
    {
        lumora::test::await(security->initialize());
        lumora::test::await(controller->initialize());
        if (provider.listen())
            updates = installUpdates(provider);
        // 1.5 × 1024 × 1024 bytes, so the size line has an exact decimal and the half-way pause
        // falls on 786432.
        updates->packageSize = 1572864;
    }

    QString folder() const { return home.filePath(QStringLiteral("Lumora Updates")); }

    // The opener reports success without opening anything, so no file manager starts during a run.
    std::unique_ptr<DesktopUpdateSectionModel> section()
    {
        auto model = std::make_unique<DesktopUpdateSectionModel>();
        DesktopUpdateOptions options;
        options.origin = *UpdateOrigin::fromBase(provider.baseUrl());
        options.directoryProvider = [this] { return folder(); };
        options.folderOpener = [](const QString&) { return true; };
        model->setServiceOptions(std::move(options));
        model->setServices(services.get());
        return model;
    }

    // Also empty when the folder itself is missing, so an empty list alone does not show that
    // something was removed.
    QStringList partials() const
    {
        return QDir(folder()).entryList({QStringLiteral("*-update-*")}, QDir::Dirs);
    }
};

// Spins the event loop and gives false after 60 seconds, hence the QVERIFY around its calls.
bool idle(DesktopUpdateSectionModel& model)
{
    return QTest::qWaitFor([&] { return !model.service()->isBusy(); }, 60000);
}

// The buttons as "shown/enabled" letters: check, download, cancel, open folder.
QString buttons(const DesktopUpdateSectionModel& m)
{
    // A hidden button gives "-" whatever its enabled flag says. "d-E-" reads as check disabled,
    // download hidden, cancel enabled, folder hidden.
    auto one = [](bool shown, bool enabled) { return shown ? (enabled ? QStringLiteral("E") : QStringLiteral("d")) : QStringLiteral("-"); };
    return one(true, m.canCheck()) + one(m.showDownload(), m.canDownload()) + one(m.showCancel(), m.canCancel())
        + one(m.showOpenFolder(), m.canOpenFolder());
}

} // namespace

class TestUpdateSection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void walkThroughTheStates()
    {
        Fixture f;
        QVERIFY(f.updates);
        // The texts expected below are English, so the language is set rather than left to the
        // default.
        f.controller->setLanguage(QStringLiteral("en"));
        auto m = f.section();
        const QString platform = updateBuildInfo().platformLabel;
        QCOMPARE(m->installedText(), QStringLiteral("Installed version: %1 (%2) · %3 %4")
                                         .arg(updateBuildInfo().versionName)
                                         .arg(updateBuildInfo().versionCode)
                                         .arg(platform, updateBuildInfo().architecture));
        QCOMPARE(m->statusText(), "Check for " + platform + " updates when you are ready.");
        QCOMPARE(buttons(*m), QStringLiteral("E---"));
        QCOMPARE(m->latestText(), QString());
        QCOMPARE(m->sizeText(), QString());

        m->check();
        // Read with no event loop turn after check(), so the model has to enter this state before
        // that call returns.
        QCOMPARE(m->checking(), true);
        QCOMPARE(buttons(*m), QStringLiteral("d---"));
        QVERIFY(idle(*m));
        QCOMPARE(m->status(), QStringLiteral("available"));
        QCOMPARE(m->statusText(), "A new " + platform + " version is available.");
        QCOMPARE(m->latestText(), QStringLiteral("Latest version: 0.3.7 (5012)"));
        QCOMPARE(m->sizeText(), QStringLiteral("1.5 MB"));
        QCOMPARE(m->notes(), (QStringList{"Faster start-up", "Fixed subtitles"}));
        QCOMPARE(buttons(*m), QStringLiteral("EE--"));

        // The server stops after half the package, which holds the download at a known byte count
        // while the texts and buttons are compared.
        f.updates->packageFault = QStringLiteral("pause-half");
        m->download();
        QVERIFY(QTest::qWaitFor([&] { return m->service()->receivedBytes() == 786432; }, 60000));
        // 786432 bytes are 0.75 MB, shown rounded as 0.8, while progress stays the exact ratio.
        QCOMPARE(m->sizeText(), QStringLiteral("0.8 / 1.5 MB"));
        QCOMPARE(m->progress(), 0.5);
        QCOMPARE(buttons(*m), QStringLiteral("d-E-"));
        m->cancel();
        // cancel() has to set the status and delete the partial folder before it returns; nothing
        // here waits for either.
        QCOMPARE(m->status(), QStringLiteral("cancelled"));
        QCOMPARE(f.partials(), QStringList());

        // With the fault left on, the second download would stop half way too and idle() would
        // time out.
        f.updates->packageFault.clear();
        m->check();
        QVERIFY(idle(*m));
        m->download();
        QVERIFY(idle(*m));
        QCOMPARE(m->status(), QStringLiteral("ready"));
        QCOMPARE(m->statusText(), "The " + platform + " ZIP is verified. You can open its download folder.");
        QCOMPARE(buttons(*m), QStringLiteral("E--E"));
        QCOMPARE(m->sizeText(), QString());

        // Switching the language on a finished model changes notes and texts without another
        // check, so the notes of both languages must outlast the download.
        f.controller->setLanguage(QStringLiteral("tr"));
        QCOMPARE(m->notes(), (QStringList{"Daha hızlı açılış", "Altyazılar düzeltildi"}));
        QCOMPARE(m->statusText(), platform + " ZIP paketi doğrulandı. İndirme klasörünü açabilirsiniz.");
        QCOMPARE(m->checkLabel(), QStringLiteral("Güncellemeleri denetle"));
    }

    void errorTexts_data()
    {
        QTest::addColumn<DesktopUpdateStatus>("status");
        QTest::addColumn<std::optional<DesktopUpdateError>>("error");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        using S = DesktopUpdateStatus;
        using E = DesktopUpdateError;
        const QString p = updateBuildInfo().platformLabel;
        auto e = [](E v) { return std::optional<E>(v); };
        const std::optional<E> none;
        QTest::newRow("invalid en") << S::error << e(E::invalidManifest) << "en" << "The " + p + " update information is invalid or unsafe.";
        QTest::newRow("invalid tr") << S::error << e(E::invalidManifest) << "tr" << p + " güncelleme bilgileri geçersiz veya güvenli değil.";
        QTest::newRow("network en") << S::error << e(E::network) << "en" << "Could not reach the update server. Try again.";
        QTest::newRow("download en") << S::error << e(E::download) << "en" << "The " + p + " ZIP could not be downloaded or verified. Check again.";
        QTest::newRow("timeout tr") << S::error << e(E::timeout) << "tr" << "İşlem zaman aşımına uğradı. Yeniden deneyin.";
        QTest::newRow("open folder en") << S::error << e(E::openFolder) << "en" << "The download folder could not be opened. Try again.";
        // An error status may come without a recorded error; the text is then a general one that
        // names no cause.
        QTest::newRow("no error recorded") << S::error << none << "en" << "The operation could not be completed.";
        // A language that is neither English nor Turkish falls back to Turkish.
        QTest::newRow("de reads Turkish") << S::current << none << "de" << p + " uygulamanız güncel.";
        QTest::newRow("unpublished en") << S::unpublished << none << "en"
                                        << "No " + p + " release has been published yet. Check here when the first " + p + " release is ready.";
    }

    void errorTexts()
    {
        QFETCH(DesktopUpdateStatus, status);
        QFETCH(std::optional<DesktopUpdateError>, error);
        QFETCH(QString, language);
        QFETCH(QString, text);
        QCOMPARE(desktopUpdateStatusText(status, error, language), text);
    }

    void sizes_data()
    {
        QTest::addColumn<DesktopUpdateStatus>("status");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("available") << DesktopUpdateStatus::available << qint64(0) << qint64(1572864) << "1.5 MB";
        // 786432 / 1048576 = 0.75 and 1572864 / 1048576 = 1.5. The unit is written once, after the
        // total.
        QTest::newRow("half way") << DesktopUpdateStatus::downloading << qint64(786432) << qint64(1572864) << "0.8 / 1.5 MB";
        // Four bytes round down to 0.0; small packages are not lifted to 0.1.
        QTest::newRow("tiny") << DesktopUpdateStatus::downloading << qint64(0) << qint64(4) << "0.0 / 0.0 MB";
        // The status decides, not the numbers: both sizes are known here and the line is still
        // empty.
        QTest::newRow("ready shows none") << DesktopUpdateStatus::ready << qint64(1572864) << qint64(1572864) << "";
    }

    void sizes()
    {
        QFETCH(DesktopUpdateStatus, status);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QCOMPARE(desktop_update_texts::sizeLine(status, received, total), text);
    }

    void lockingCancelsAndDisablesEverything()
    {
        Fixture f;
        QVERIFY(f.updates);
        // The other model tests set no PIN and find the section allowed from the start.
        QVERIFY(lumora::test::await(f.security->setupAppPin(QStringLiteral("1234"), QStringLiteral("1234"))).ok());
        auto m = f.section();
        m->check();
        QVERIFY(idle(*m));
        f.updates->packageFault = QStringLiteral("pause-half");
        m->download();
        QVERIFY(QTest::qWaitFor([&] { return m->service()->receivedBytes() > 0; }, 60000));
        // Proves that a partial folder exists, so the empty list after locking means it was
        // deleted.
        QCOMPARE(f.partials().size(), 1);
        // The cancel has to happen inside this call, since the status is compared without waiting.
        f.security->lockSession();
        QCOMPARE(m->status(), QStringLiteral("cancelled"));
        QCOMPARE(f.partials(), QStringList());
        QVERIFY(!m->allowed());
        // Download is hidden, not just disabled, because the cancelled state offers no package;
        // check stays visible.
        QCOMPARE(buttons(*m), QStringLiteral("d---"));
        m->check(); // refused behind the lock
        QCOMPARE(m->status(), QStringLiteral("cancelled"));
    }

    void losingFocusOnlyDisablesTheButtons()
    {
        Fixture f;
        QVERIFY(f.updates);
        auto m = f.section();
        m->check();
        QVERIFY(idle(*m));
        m->download();
        // Follows download() with no event loop turn between, so the transfer is surely still
        // running.
        m->setForeground(false);
        QCOMPARE(buttons(*m), QStringLiteral("d-d-"));
        // Refused in the background like a click on the disabled button, so the download carries
        // on to "ready" below.
        m->cancel();
        QVERIFY(m->downloading());
        QVERIFY(idle(*m));
        QCOMPARE(m->status(), QStringLiteral("ready"));
        QCOMPARE(buttons(*m), QStringLiteral("d--d"));
        m->setForeground(true);
        QCOMPARE(buttons(*m), QStringLiteral("E--E"));
    }

    void leavingThePageRemovesAPartialDownload()
    {
        Fixture f;
        QVERIFY(f.updates);
        auto m = f.section();
        m->check();
        QVERIFY(idle(*m));
        f.updates->packageFault = QStringLiteral("pause-half");
        m->download();
        QVERIFY(QTest::qWaitFor([&] { return m->service()->receivedBytes() > 0; }, 60000));
        QCOMPARE(f.partials().size(), 1);
        // Destroying the model stands for leaving the page; the partial folder must be gone when
        // the destructor returns.
        m.reset();
        QCOMPARE(f.partials(), QStringList());
        // The download folder itself stays, which also shows that the empty list above was not
        // caused by a missing folder.
        QVERIFY(QDir(f.folder()).exists());
    }
};

QTEST_MAIN(TestUpdateSection)
#include "tst_update_section.moc"
