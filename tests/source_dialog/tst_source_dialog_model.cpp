// The source page's view-model without rendering: the validation texts in both languages, the
// playlist file limits through a fake picker, the built configuration, and submitting against the
// controller over the loopback fake provider.

#include "common/services_fixture.h"
#include "fake_file_picker.h"
#include "task_wait.h"
#include "ui/sources/source_dialog_model.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString kNameTr = QStringLiteral("Kaynağınıza bir ad verin.");
const QString kNameEn = QStringLiteral("Give your source a name.");
const QString kAddressTr = QStringLiteral("Geçerli bir HTTP veya HTTPS adresi girin.");
const QString kAddressEn = QStringLiteral("Enter a valid HTTP or HTTPS address.");
const QString kUserTr = QStringLiteral("Kullanıcı adınızı girin.");
const QString kUserEn = QStringLiteral("Enter your username.");
const QString kPasswordTr = QStringLiteral("Parolanızı girin.");
const QString kPasswordEn = QStringLiteral("Enter your password.");
const QString kPickerFailedEn = QStringLiteral("Could not open the file picker. Please try again.");
const QString kKnownTooLargeEn = QStringLiteral("The file could not be read or exceeds 20 MB.");
const QString kKnownTooLargeTr = QStringLiteral("Dosya okunamadı veya 20 MB sınırını aşıyor.");
const QString kReadTooLargeEn = QStringLiteral("The file exceeds 20 MB.");
const QString kReadTooLargeTr = QStringLiteral("Dosya 20 MB sınırını aşıyor.");

// Field errors in a fixed order, for comparing a whole form at once.
QStringList fieldErrors(const SourceDialogModel& model)
{
    return {model.nameError(), model.urlError(), model.usernameError(), model.passwordError(), model.epgError()};
}

qint64 nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

class TestSourceDialogModel : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_files;

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_files.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write test file");
        return file.fileName();
    }
    QString sizedFile(const QString& name, qint64 size)
    {
        QFile file(m_files.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            qFatal("cannot size test file");
        return file.fileName();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_files.isValid()); }

    void validation_data()
    {
        QTest::addColumn<int>("kindIndex");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("epg");
        // name, address, user name, password, guide: Turkish then English
        QTest::addColumn<QStringList>("turkish");
        QTest::addColumn<QStringList>("english");

        const QString url = QStringLiteral("http://provider.example:8080");
        const QStringList none{{}, {}, {}, {}, {}};
        auto only = [](int field, const QString& text) {
            QStringList errors{{}, {}, {}, {}, {}};
            errors[field] = text;
            return errors;
        };
        QTest::newRow("xtream complete") << 0 << "Home" << url << "u" << "p" << "" << none << none;
        QTest::newRow("blank name") << 0 << " \t " << url << "u" << "p" << "" << only(0, kNameTr) << only(0, kNameEn);
        QTest::newRow("name of BOM only") << 0 << "\uFEFF" << url << "u" << "p" << "" << only(0, kNameTr)
                                          << only(0, kNameEn);
        QTest::newRow("ftp scheme") << 0 << "Home" << "ftp://provider.example" << "u" << "p" << ""
                                    << only(1, kAddressTr) << only(1, kAddressEn);
        QTest::newRow("upper-case scheme passes") << 0 << "Home" << "HTTPS://PROVIDER.EXAMPLE" << "u" << "p" << ""
                                                  << none << none;
        QTest::newRow("user info before host") << 0 << "Home" << "http://me:secret@provider.example" << "u" << "p"
                                               << "" << only(1, kAddressTr) << only(1, kAddressEn);
        QTest::newRow("no host") << 0 << "Home" << "http://" << "u" << "p" << "" << only(1, kAddressTr)
                                 << only(1, kAddressEn);
        QTest::newRow("empty address") << 0 << "Home" << "" << "u" << "p" << "" << only(1, kAddressTr)
                                       << only(1, kAddressEn);
        QTest::newRow("address with spaces around passes") << 0 << "Home" << "  " + url + " " << "u" << "p" << ""
                                                           << none << none;
        QTest::newRow("user name of spaces") << 0 << "Home" << url << "   " << "p" << "" << only(2, kUserTr)
                                             << only(2, kUserEn);
        QTest::newRow("empty password") << 0 << "Home" << url << "u" << "" << "" << only(3, kPasswordTr)
                                        << only(3, kPasswordEn);
        QTest::newRow("password of spaces passes") << 0 << "Home" << url << "u" << "   " << "" << none << none;
        QTest::newRow("everything missing") << 0 << "" << "" << "" << "" << ""
                                            << QStringList{kNameTr, kAddressTr, kUserTr, kPasswordTr, {}}
                                            << QStringList{kNameEn, kAddressEn, kUserEn, kPasswordEn, {}};
        QTest::newRow("xtream ignores a hidden bad guide") << 0 << "Home" << url << "u" << "p" << "ftp://g" << none
                                                           << none;
        QTest::newRow("m3u address with guide") << 1 << "List" << url << "" << "" << "https://guide.example/x.xml"
                                                << none << none;
        QTest::newRow("m3u blank guide is optional") << 1 << "List" << url << "" << "" << "   " << none << none;
        QTest::newRow("m3u bad guide") << 1 << "List" << url << "" << "" << "ftp://guide.example"
                                       << only(4, kAddressTr) << only(4, kAddressEn);
        QTest::newRow("m3u guide with user info") << 1 << "List" << url << "" << "" << "http://a@guide.example"
                                                  << only(4, kAddressTr) << only(4, kAddressEn);
        QTest::newRow("file ignores hidden address and credentials") << 2 << "File" << "ftp://x" << "" << "" << ""
                                                                     << none << none;
    }

    void validation()
    {
        QFETCH(int, kindIndex);
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, epg);
        QFETCH(QStringList, turkish);
        QFETCH(QStringList, english);

        ServicesFixture f; // never initialised: a complete form fails at the controller at once
        SourceDialogModel model;
        model.setServices(f.services.get());
        model.setKindIndex(kindIndex);
        model.setName(name);
        model.setUrl(url);
        model.setUsername(user);
        model.setPassword(password);
        model.setEpgUrl(epg);

        const bool complete = turkish == QStringList{{}, {}, {}, {}, {}};
        const bool started = model.submit();
        QCOMPARE(fieldErrors(model), turkish);
        f.controller->setLanguage(QStringLiteral("en"));
        QCOMPARE(fieldErrors(model), english);
        // The file kind still needs its file, so no row of it starts.
        QCOMPARE(started, complete && kindIndex != 2);
        QVERIFY(f.provider.requests().isEmpty());
    }

    void addressIsCheckedWhileTypedAndHintFollowsScheme()
    {
        ServicesFixture f;
        SourceDialogModel model;
        model.setServices(f.services.get());
        QSignalSpy errors(&model, &SourceDialogModel::fieldErrorsChanged);
        QCOMPARE(model.urlError(), QString()); // nothing typed yet
        const QString secureHint = QStringLiteral("Sağlayıcının verdiği URL’yi HTTP/HTTPS ve portuyla aynen girin.");
        QCOMPARE(model.urlHint(), secureHint);

        model.setUrl(QStringLiteral("htt"));
        QCOMPARE(model.urlError(), kAddressTr);
        model.setUrl(QStringLiteral("  HTTP://tv.example:8000"));
        QCOMPARE(model.urlError(), QString());
        QCOMPARE(model.urlHint(), QStringLiteral("HTTP bağlantısı şifrelenmez. Sağlayıcının verdiği HTTP/HTTPS "
                                                 "adresini ve portunu değiştirmeyin."));
        f.controller->setLanguage(QStringLiteral("en"));
        QCOMPARE(model.urlHint(),
                 QStringLiteral("HTTP is unencrypted. Keep the provider’s original HTTP/HTTPS scheme and port."));
        model.setUrl(QStringLiteral("https://tv.example"));
        QCOMPARE(model.urlHint(),
                 QStringLiteral("Enter the provider’s original URL, including its HTTP/HTTPS scheme and port."));
        model.setUrl(QString());
        QCOMPARE(model.urlError(), kAddressEn);
        QVERIFY(errors.count() >= 3);
    }

    void switchingKindKeepsValuesAndClearsTheError()
    {
        ServicesFixture f;
        FakeFilePicker picker;
        picker.next = {PickedFile::Status::failed, {}};
        SourceDialogModel model;
        model.setServices(f.services.get());
        model.setFilePicker(&picker);
        QCOMPARE(model.kindIndex(), 0);
        QVERIFY(model.obscurePassword());
        model.setName(QStringLiteral("Home"));
        model.setUrl(QStringLiteral("http://tv.example"));
        model.setUsername(QStringLiteral("me"));
        QVERIFY(!model.submit()); // password missing
        QCOMPARE(model.passwordError(), kPasswordTr);

        model.setKindIndex(2);
        QVERIFY(model.showsFile() && model.showsGuide());
        QVERIFY(!model.showsAddress() && !model.showsCredentials());
        QCOMPARE(model.passwordError(), QString()); // its field is gone
        model.pick();
        QCOMPARE(model.error(), QStringLiteral("Dosya seçici açılamadı. Tekrar deneyin."));

        QSignalSpy errorChanged(&model, &SourceDialogModel::errorChanged);
        model.setKindIndex(0);
        QCOMPARE(model.error(), QString());
        QCOMPARE(errorChanged.count(), 1);
        QCOMPARE(model.name(), QStringLiteral("Home"));
        QCOMPARE(model.url(), QStringLiteral("http://tv.example"));
        QCOMPARE(model.username(), QStringLiteral("me"));

        model.setKindIndex(3); // the demo is not offered
        model.setKindIndex(-1);
        QCOMPARE(model.kindIndex(), 0);
    }

    void nameIsLimitedTo80Units()
    {
        SourceDialogModel model;
        model.setName(QString(100, QLatin1Char('x')));
        QCOMPARE(model.name().size(), 80);
    }

    void focusOrder_data()
    {
        QTest::addColumn<int>("kindIndex");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("target");

        QTest::newRow("close up stays") << 0 << "source-close" << -1 << "source-close";
        QTest::newRow("submit down stays") << 0 << "source-submit" << 1 << "source-submit";
        QTest::newRow("type down to name") << 0 << "source-type" << 1 << "source-name";
        QTest::newRow("xtream name to address") << 0 << "source-name" << 1 << "source-url";
        QTest::newRow("xtream address to user") << 0 << "source-url" << 1 << "source-user";
        QTest::newRow("xtream toggle to submit") << 0 << "source-password-toggle" << 1 << "source-submit";
        QTest::newRow("xtream submit up to toggle") << 0 << "source-submit" << -1 << "source-password-toggle";
        QTest::newRow("m3u address to guide") << 1 << "source-url" << 1 << "source-epg";
        QTest::newRow("m3u submit up to guide") << 1 << "source-submit" << -1 << "source-epg";
        QTest::newRow("file name to file button") << 2 << "source-name" << 1 << "source-file";
        QTest::newRow("file button to guide") << 2 << "source-file" << 1 << "source-epg";
        QTest::newRow("hidden control is not found") << 2 << "source-user" << 1 << "";
        QTest::newRow("unknown key") << 0 << "shell-nav-0" << 1 << "";
    }

    void focusOrder()
    {
        QFETCH(int, kindIndex);
        QFETCH(QString, key);
        QFETCH(int, step);
        QFETCH(QString, target);
        SourceDialogModel model;
        model.setKindIndex(kindIndex);
        QCOMPARE(model.moveTarget(key, step), target);
    }

    void entryNodesPerKind()
    {
        QCOMPARE(source_form::entryNodes(SourceKind::xtream),
                 (QStringList{"source-close", "source-type", "source-name", "source-url", "source-user",
                              "source-password", "source-password-toggle", "source-submit"}));
        QCOMPARE(source_form::entryNodes(SourceKind::m3uUrl),
                 (QStringList{"source-close", "source-type", "source-name", "source-url", "source-epg",
                              "source-submit"}));
        QCOMPARE(source_form::entryNodes(SourceKind::m3uFile),
                 (QStringList{"source-close", "source-type", "source-name", "source-file", "source-epg",
                              "source-submit"}));
    }

    void pickingFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("kept");

        QTest::newRow("25 MB, size known") << "25mb.m3u" << "en" << kKnownTooLargeEn << false;
        QTest::newRow("25 MB, size known, Turkish") << "25mb.m3u" << "tr" << kKnownTooLargeTr << false;
        QTest::newRow("one byte over the limit") << "over.m3u" << "en" << kKnownTooLargeEn << false;
        QTest::newRow("exactly 20 MB") << "limit.m3u" << "en" << "" << true;
        // A device reports no size and never ends: reading stops at the limit.
        QTest::newRow("endless device") << "/dev/zero" << "en" << kReadTooLargeEn << false;
        QTest::newRow("endless device, Turkish") << "/dev/zero" << "tr" << kReadTooLargeTr << false;
        QTest::newRow("missing file") << "missing.m3u" << "en" << kPickerFailedEn << false;
    }

    void pickingFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, language);
        QFETCH(QString, error);
        QFETCH(bool, kept);

        QString path = file.startsWith(QLatin1Char('/')) ? file : m_files.filePath(file);
        if (file == QLatin1String("25mb.m3u"))
            sizedFile(file, 25LL * 1024 * 1024);
        else if (file == QLatin1String("over.m3u"))
            sizedFile(file, source_form::kMaxFileBytes + 1);
        else if (file == QLatin1String("limit.m3u"))
            writeFile(file, QByteArray(source_form::kMaxFileBytes, 'a'));

        ServicesFixture f;
        f.controller->setLanguage(language);
        FakeFilePicker picker;
        picker.choose(path);
        SourceDialogModel model;
        model.setServices(f.services.get());
        model.setFilePicker(&picker);
        model.setKindIndex(2);
        model.pick();
        QVERIFY(model.picking());
        QTRY_VERIFY_WITH_TIMEOUT(!model.picking(), 20000);
        QCOMPARE(model.error(), error);
        QCOMPARE(model.hasFile(), kept);
        if (kept) {
            QCOMPARE(model.fileContent()->size(), source_form::kMaxFileBytes);
            QCOMPARE(model.fileName(), file);
        }
        if (!file.startsWith(QLatin1Char('/')))
            QFile::remove(m_files.filePath(file));
    }

    void pickedFileIsDecodedAndNothingChosenKeepsIt()
    {
        const QString path = writeFile(QStringLiteral("list.m3u8"), "#EXTM3U\n#EXTINF:-1,Caf\xc3\xa9 \xff\xfe\n");
        ServicesFixture f;
        FakeFilePicker picker;
        SourceDialogModel model;
        model.setServices(f.services.get());
        model.setFilePicker(&picker);
        model.setKindIndex(2);

        // An earlier failure is replaced once a file is read.
        picker.next = {PickedFile::Status::failed, {}};
        model.pick();
        QVERIFY(!model.error().isEmpty());
        picker.choose(path);
        model.pick();
        QTRY_VERIFY(model.hasFile());
        QCOMPARE(model.fileName(), QStringLiteral("list.m3u8"));
        // Not UTF-8 as a whole, so the whole file reads as Windows-1254 (0xFF is ÿ, 0xFE is ş).
        QCOMPARE(*model.fileContent(), QStringLiteral("#EXTM3U\n#EXTINF:-1,Caf\u00C3\u00A9 \u00FF\u015F\n"));
        QCOMPARE(model.error(), QString());

        picker.next = {PickedFile::Status::nothingChosen, {}};
        model.pick();
        QVERIFY(!model.picking());
        QCOMPARE(model.fileName(), QStringLiteral("list.m3u8"));
        QCOMPARE(picker.calls, 3);
    }

    void readingStopsAtTheLimitWithoutKnownSize()
    {
        QByteArray bytes(source_form::kMaxFileBytes, 'x');
        QBuffer exact(&bytes);
        QVERIFY(exact.open(QIODevice::ReadOnly));
        const auto ok = source_form::readPlaylist(exact, std::nullopt);
        QCOMPARE(int(ok.status), int(source_form::FileRead::Status::ok));
        QCOMPARE(ok.text.size(), source_form::kMaxFileBytes);

        bytes.append('x');
        QBuffer over(&bytes);
        QVERIFY(over.open(QIODevice::ReadOnly));
        QCOMPARE(int(source_form::readPlaylist(over, std::nullopt).status),
                 int(source_form::FileRead::Status::readTooLarge));
        // Nothing past the limit plus one chunk was taken from the device.
        QVERIFY(over.pos() <= source_form::kMaxFileBytes + source_form::kReadChunkBytes);
    }

    void pageClosedWhilePicking()
    {
        FakeFilePicker picker;
        picker.holdAnswer = true;
        picker.choose(writeFile(QStringLiteral("late.m3u"), "#EXTM3U\n"));
        auto model = std::make_unique<SourceDialogModel>();
        model->setFilePicker(&picker);
        model->setKindIndex(2);
        model->pick();
        model->pick(); // one dialog at a time
        QCOMPARE(picker.calls, 1);
        model.reset();
        picker.release(); // answers a page that is gone: nothing happens
        QCOMPARE(picker.calls, 1);
    }

    void dialogPickerAnswersOnceAndFailsWithoutDialog()
    {
        DialogSourceFilePicker picker;
        QCOMPARE(picker.nameFilters(), QStringList{QStringLiteral("Playlists (*.m3u *.m3u8 *.txt)")});
        // Nothing shows a dialog: a failure instead of waiting forever.
        std::optional<PickedFile> answer;
        picker.pickPlaylistFile([&](PickedFile picked) { answer = picked; });
        QVERIFY(answer && answer->status == PickedFile::Status::failed);

        int opened = 0;
        connect(&picker, &DialogSourceFilePicker::openRequested, this, [&] { ++opened; });
        answer.reset();
        picker.pickPlaylistFile([&](PickedFile picked) { answer = picked; });
        QCOMPARE(opened, 1);
        QVERIFY(picker.pending() && !answer);
        picker.accept(QUrl(QStringLiteral("https://remote.example/list.m3u"))); // not a local file
        QVERIFY(answer && answer->status == PickedFile::Status::failed);
        picker.reject(); // late answers are dropped
        QVERIFY(answer->status == PickedFile::Status::failed);

        // A dialog closed with OK but no selection chose nothing.
        answer.reset();
        picker.pickPlaylistFile([&](PickedFile picked) { answer = picked; });
        picker.accept(QUrl());
        QVERIFY(answer && answer->status == PickedFile::Status::nothingChosen);

        answer.reset();
        picker.pickPlaylistFile([&](PickedFile picked) { answer = picked; });
        picker.accept(QUrl::fromLocalFile(QStringLiteral("/tmp/a.m3u")));
        QVERIFY(answer && answer->status == PickedFile::Status::chosen);
        QCOMPARE(answer->file.toLocalFile(), QStringLiteral("/tmp/a.m3u"));
    }

    void builtConfigurationPerKind()
    {
        SourceDialogModel model;
        model.setName(QStringLiteral("  Home  "));
        model.setUrl(QStringLiteral(" http://tv.example:8080/ "));
        model.setUsername(QStringLiteral("  me "));
        model.setPassword(QStringLiteral("  a+b  "));
        model.setEpgUrl(QStringLiteral(" https://guide.example/x.xml "));

        const qint64 before = nowMicros();
        SourceConfig xtream = model.buildConfig();
        const qint64 after = nowMicros();
        bool numeric = false;
        const qint64 id = xtream.id.toLongLong(&numeric);
        QVERIFY(numeric && id >= before && id <= after);
        QCOMPARE(xtream.name, QStringLiteral("Home"));
        QCOMPARE(xtream.kind, SourceKind::xtream);
        QCOMPARE(xtream.url, QStringLiteral("http://tv.example:8080/"));
        QCOMPARE(xtream.username, QStringLiteral("me"));
        QCOMPARE(xtream.password, QStringLiteral("  a+b  ")); // exactly as typed
        QCOMPARE(xtream.epgUrl, std::nullopt);                // its field is not on the Xtream form
        QCOMPARE(xtream.fileContent, std::nullopt);

        model.setKindIndex(1);
        const SourceConfig m3u = model.buildConfig();
        QCOMPARE(m3u.kind, SourceKind::m3uUrl);
        QCOMPARE(m3u.url, QStringLiteral("http://tv.example:8080/"));
        QVERIFY(m3u.username.isEmpty() && m3u.password.isEmpty());
        QCOMPARE(m3u.epgUrl, std::optional<QString>(QStringLiteral("https://guide.example/x.xml")));

        model.setKindIndex(2);
        model.setEpgUrl(QStringLiteral("   "));
        const SourceConfig file = model.buildConfig();
        QCOMPARE(file.kind, SourceKind::m3uFile);
        QVERIFY(file.url.isEmpty());
        QCOMPARE(file.epgUrl, std::nullopt);
    }

    void submitAddsTheSourceAndSignalsTheClose()
    {
        ServicesFixture f;
        f.setPlaylist(QStringLiteral("a"), {QStringLiteral("One"), QStringLiteral("Two")});
        f.delays.insert(f.path(QStringLiteral("a")), 300);
        lumora::test::await(f.controller->initialize());

        SourceDialogModel model;
        model.setServices(f.services.get());
        model.setKindIndex(1);
        model.setName(QStringLiteral(" News "));
        model.setUrl(QStringLiteral(" ") + f.source(QStringLiteral("a")).url);
        model.setEpgUrl(QStringLiteral("https://guide.example/epg.xml"));
        QSignalSpy added(&model, &SourceDialogModel::added);

        QVERIFY(model.submit());
        QVERIFY(model.busy());
        QVERIFY(!model.submit()); // a second press while busy starts nothing
        model.setName(QStringLiteral("changed"));
        model.setKindIndex(0);
        QCOMPARE(model.name(), QStringLiteral(" News ")); // the form is frozen while busy
        QCOMPARE(model.moveTarget(QStringLiteral("source-name"), 1), QString());

        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 20000);
        QVERIFY(!model.busy());
        QCOMPARE(model.error(), QString());
        QCOMPARE(f.hitsOf(QStringLiteral("a")), 1);
        const QList<SourceConfig> sources = f.controller->sources();
        QCOMPARE(sources.size(), 1);
        QCOMPARE(sources[0].name, QStringLiteral("News"));
        QCOMPARE(sources[0].url, f.source(QStringLiteral("a")).url);
        QCOMPARE(sources[0].epgUrl, std::optional<QString>(QStringLiteral("https://guide.example/epg.xml")));
        QCOMPARE(f.controller->activeId(), std::optional<QString>(sources[0].id));
    }

    void submitAPickedFile()
    {
        ServicesFixture f;
        lumora::test::await(f.controller->initialize());
        FakeFilePicker picker;
        picker.choose(writeFile(QStringLiteral("local.m3u"), "#EXTM3U\n#EXTINF:-1,Local\nhttp://media.example/l.ts\n"));
        SourceDialogModel model;
        model.setServices(f.services.get());
        model.setFilePicker(&picker);
        model.setKindIndex(2);
        model.setName(QStringLiteral("Local"));
        QVERIFY(!model.submit());
        QCOMPARE(model.error(), QStringLiteral("Önce bir M3U dosyası seçin."));
        QVERIFY(f.controller->sources().isEmpty());

        model.pick();
        QTRY_VERIFY(model.hasFile());
        QSignalSpy added(&model, &SourceDialogModel::added);
        QVERIFY(model.submit());
        QTRY_COMPARE(added.count(), 1);
        const QList<SourceConfig> sources = f.controller->sources();
        QCOMPARE(sources.size(), 1);
        QCOMPARE(sources[0].kind, SourceKind::m3uFile);
        QVERIFY(sources[0].url.isEmpty());
        QCOMPARE(sources[0].fileContent, model.fileContent());
        QVERIFY(f.provider.requests().isEmpty());
    }

    void failuresShowInlineAndReenableTheForm_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");

        QTest::newRow("xtream login refused") << "auth" << "tr"
                                              << "Authentication failed. Check your username and password.";
        QTest::newRow("server down, Turkish") << "down" << "tr"
                                              << SourceException::textFor(SourceErrorCode::http, 503, "tr");
        QTest::newRow("server down, English") << "down" << "en"
                                              << SourceException::textFor(SourceErrorCode::http, 503, "en");
        QTest::newRow("storage not ready") << "uninitialised" << "en" << "Secure storage is not ready. Reopen the app.";
    }

    void failuresShowInlineAndReenableTheForm()
    {
        QFETCH(QString, case_);
        QFETCH(QString, language);
        QFETCH(QString, expected);

        ServicesFixture f;
        f.provider.addRoute("GET", QStringLiteral("/xt/"), [](const fake::HttpRequest&, fake::HttpResponse* response) {
            response->send(200, R"({"user_info":{"auth":0},"server_info":{}})");
        });
        f.networkDown = case_ == QLatin1String("down");
        if (case_ != QLatin1String("uninitialised"))
            lumora::test::await(f.controller->initialize());
        f.controller->setLanguage(language);

        SourceDialogModel model;
        model.setServices(f.services.get());
        model.setName(QStringLiteral("Account"));
        if (case_ == QLatin1String("auth")) {
            model.setUrl(f.provider.url(QStringLiteral("/xt")));
            model.setUsername(QStringLiteral("me"));
            model.setPassword(QStringLiteral("wrong"));
        } else {
            model.setKindIndex(1);
            model.setUrl(f.source(QStringLiteral("b")).url);
        }
        QSignalSpy added(&model, &SourceDialogModel::added);
        model.submit();
        QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 20000);
        QCOMPARE(model.error(), expected);
        QCOMPARE(added.count(), 0);
        QVERIFY(f.controller->sources().isEmpty());
        // Editing works again, and the next try clears the old message.
        model.setName(QStringLiteral("Again"));
        QCOMPARE(model.name(), QStringLiteral("Again"));
    }

    void pageClosedWhileAdding()
    {
        ServicesFixture f;
        f.setPlaylist(QStringLiteral("slow"), {QStringLiteral("One")});
        f.delays.insert(f.path(QStringLiteral("slow")), 200);
        lumora::test::await(f.controller->initialize());
        auto model = std::make_unique<SourceDialogModel>();
        model->setServices(f.services.get());
        model->setKindIndex(1);
        model->setName(QStringLiteral("Slow"));
        model->setUrl(f.source(QStringLiteral("slow")).url);
        QVERIFY(model->submit());
        model.reset();
        // The controller still finishes the addition; the gone page is left alone.
        QTRY_COMPARE_WITH_TIMEOUT(f.controller->sources().size(), 1, 20000);
    }
};

QTEST_GUILESS_MAIN(TestSourceDialogModel)
#include "tst_source_dialog_model.moc"
