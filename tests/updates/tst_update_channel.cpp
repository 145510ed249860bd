// The installer-channel update path against a fake channel: the manifest's address and date
// rules, the error mapping of native failures, the answer shapes the bridge accepts, and the
// controller's state machine (stale replies dropped, a shared installed-info request, a
// malformed progress event failing the download, install results and what they forget).

#include "update_channel_fakes.h"

#include "updates/update_controller.h"

#include "task_wait.h"

#include <QTest>

#include <qcoro/qcorotask.h>

using namespace lumora;
using namespace lumora::test;

// QTest::addColumn and QFETCH identify column types through Qt's meta-type system, so the non-Qt
// types used as columns below are declared to it. The macro has to stand at global scope, outside
// the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<UpdateErrorCode>)
Q_DECLARE_METATYPE(UpdateErrorCode)
Q_DECLARE_METATYPE(JsonValue)

namespace {

// Gives a copy of the members with one of them changed. A key already there keeps its position and
// only its value is replaced; a key not there is appended, which is how a data row can add a
// member the base manifest lacks. It cannot remove a member.
JsonValue with(JsonObject members, const QString& key, JsonValue value)
{
    for (auto& member : members)
        if (member.first == key) {
            member.second = std::move(value);
            // Moving the whole list out while the loop still refers to it works only because the
            // function returns at once; the loop must not take another step after this.
            return JsonValue(std::move(members));
        }
    members.emplace_back(key, std::move(value));
    return JsonValue(std::move(members));
}

// Turns acceptance or refusal into a value that QCOMPARE can check: no value means the manifest
// was accepted, otherwise the code it was refused with. Only UpdateException is caught, so a
// different exception type escapes and fails the test instead of passing for a refusal.
std::optional<UpdateErrorCode> refusal(const JsonValue& json)
{
    try {
        UpdateManifest::fromJson(json, kHost);
        return std::nullopt;
    } catch (const UpdateException& e) {
        return e.code();
    }
}

// A controller wired to a fake channel and a fake manifest source, with answers that let check,
// download and install succeed. Each test builds its own and overrides only what it is about.
// Member order matters: the controller holds a pointer to the channel, so it is declared last and
// destroyed first. The source is shared, so a test can still change its manifest or failure after
// the controller is built.
struct Flow
{
    FakeChannel channel;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::unique_ptr<UpdateController> controller;

    Flow()
    {
        // Replies are keyed by native method name, and a test may replace one at any time before
        // the call that uses it.
        channel.replies[QStringLiteral("getAppInfo")] = appInfo();
        channel.replies[QStringLiteral("downloadUpdate")] = downloadReply();
        channel.replies[QStringLiteral("installUpdate")] = JsonObject{{QStringLiteral("status"), QStringLiteral("installer_opened")}};
        source->manifest = toJsonText(JsonValue(manifestMembers()));
        controller = std::make_unique<UpdateController>(&channel, source);
    }
    // Waits for the task to finish. Tests that need to look at the state halfway call the
    // controller directly, keep the task and await it later.
    void run(QCoro::Task<void> task) { lumora::test::await(std::move(task)); }
    UpdateStatus status() const { return controller->status(); }
    // Reduces the controller's error to its code, with no value when there is no error, so both
    // cases can be compared in one QCOMPARE.
    std::optional<UpdateErrorCode> error() const
    {
        return controller->error() ? std::optional(controller->error()->code()) : std::nullopt;
    }
    // Checked and downloaded: status ready.
    void toReady()
    {
        // The order is required, since the download works from the manifest that the check found.
        // Neither result is verified here; a failed step shows up in the caller's own comparisons.
        run(controller->checkForUpdates());
        run(controller->downloadUpdate());
    }
};

} // namespace

// Slots ending in _data supply the rows for the slot of the same name without the suffix. The
// class has no fields, so tests share no state and can run alone or in any order.
class TestUpdateChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row changes a single member of a manifest that is otherwise accepted, so a refusal can
    // only come from that member.
    void manifestRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<JsonValue>("value");
        QTest::addColumn<bool>("valid");
        // Scheme and host are kept apart from the folder so that a row can put a port between
        // them.
        const QString base = QStringLiteral("https://") + kHost;
        const QString dir = QStringLiteral("/lumora-iptv/downloads/");
        auto url = [](const QString& text) { return JsonValue(text); };
        // An unknown member is tolerated, so a manifest may carry additional fields without being
        // refused.
        QTest::newRow("as published") << "extra" << JsonValue(true) << true;
        QTest::newRow("www alias") << "apkUrl" << url("https://www." + kHost + dir + "a.apk") << true;
        QTest::newRow("upper-case host") << "apkUrl" << url("https://" + kHost.toUpper() + dir + "a.apk") << true;
        // 443 is the default port of https, so naming it leaves the address the same; another port
        // is refused even on the right host.
        QTest::newRow("port 443") << "apkUrl" << url(base + ":443" + dir + "a.apk") << true;
        QTest::newRow("port 8443") << "apkUrl" << url(base + ":8443" + dir + "a.apk") << false;
        QTest::newRow("user info") << "apkUrl" << url("https://me@" + kHost + dir + "a.apk") << false;
        QTest::newRow("http") << "apkUrl" << url("http://" + kHost + dir + "a.apk") << false;
        QTest::newRow("other host") << "apkUrl" << url("https://evil.example" + dir + "a.apk") << false;
        // Once decoded, %2F would become a path separator and split the file name into two
        // segments. Hex digits may be written in either case, hence the paired rows here and for
        // the backslash.
        QTest::newRow("encoded slash") << "apkUrl" << url(base + dir + "a%2Fb.apk") << false;
        QTest::newRow("encoded slash lower") << "apkUrl" << url(base + dir + "a%2fb.apk") << false;
        QTest::newRow("encoded backslash") << "apkUrl" << url(base + dir + "a%5Cb.apk") << false;
        QTest::newRow("encoded backslash lower") << "apkUrl" << url(base + dir + "a%5cb.apk") << false;
        // "zz" is not a pair of hex digits, so the percent sign does not begin a valid escape.
        QTest::newRow("bare percent") << "apkUrl" << url(base + dir + "a%zz.apk") << false;
        // Resolved, this would be /lumora-iptv/a.apk, outside the downloads folder. The next row
        // does the same with encoded dots and would end at /lumora-iptv/x/a.apk.
        QTest::newRow("dot-dot segment") << "apkUrl" << url(base + dir + "../a.apk") << false;
        QTest::newRow("encoded dot-dot") << "apkUrl" << url(base + dir + "%2e%2e/x/a.apk") << false;
        // The extension counts only at the end of the name, so an APK in the middle is not enough.
        // The next row shows that its letter case does not matter.
        QTest::newRow("APK.zip") << "apkUrl" << url(base + dir + "a.APK.zip") << false;
        QTest::newRow("upper APK") << "apkUrl" << url(base + dir + "a.APK") << true;
        QTest::newRow("nothing after folder") << "apkUrl" << url(base + dir) << false;
        QTest::newRow("fragment") << "apkUrl" << url(base + dir + "a.apk#x") << false;
        // 2024 is a leap year, so February ends on the 29th. The date must be refused, not rolled
        // over to 1 March.
        QTest::newRow("february 30") << "publishedAt" << JsonValue(QStringLiteral("2024-02-30T10:00:00Z")) << false;
        // Some ISO 8601 readers take 24:00:00 as midnight of the following day; here it is
        // refused.
        QTest::newRow("hour 24") << "publishedAt" << JsonValue(QStringLiteral("2024-02-01T24:00:00Z")) << false;
        QTest::newRow("no zone") << "publishedAt" << JsonValue(QStringLiteral("2024-02-01T10:00:00")) << false;
        QTest::newRow("offset 24h") << "publishedAt" << JsonValue(QStringLiteral("2024-02-01T10:00:00+24:00")) << false;
        QTest::newRow("nanoseconds") << "publishedAt" << JsonValue(QStringLiteral("2024-02-01T10:00:00.123456789Z")) << true;
        QTest::newRow("package one part") << "packageName" << JsonValue(QStringLiteral("lumora")) << false;
        QTest::newRow("version name control") << "versionName" << JsonValue(QStringLiteral("1.0\n")) << false;
        QTest::newRow("sdk 1001") << "minAndroidSdk" << JsonValue(qint64(1001)) << false;
        // 512 * 1024 * 1024 = 536870912, and the limit is inclusive: exactly this size passes,
        // while one byte more in the next row does not.
        QTest::newRow("size 512 MiB") << "sizeBytes" << JsonValue(qint64(536870912)) << true;
        QTest::newRow("size over") << "sizeBytes" << JsonValue(qint64(536870913)) << false;
        // The key stays in the object with a default-constructed value, because with() can only
        // replace or append.
        QTest::newRow("notes missing") << "releaseNotes" << JsonValue() << false;
        // Parentheses select the count-and-value constructor, giving 51 equal notes; braces would
        // mean a list of elements instead.
        QTest::newRow("51 notes") << "releaseNotes" << JsonValue(JsonArray(51, JsonValue(QStringLiteral("x")))) << false;
        QTest::newRow("translation tag pt-BR")
            << "releaseNotesTranslations" << JsonValue(JsonObject{{QStringLiteral("pt-BR"), JsonArray{}}}) << true;
        QTest::newRow("translation tag upper")
            << "releaseNotesTranslations" << JsonValue(JsonObject{{QStringLiteral("PT"), JsonArray{}}}) << false;
        // Eleven notes of 2000 characters make 22000 in total, which is over the 20000 named in
        // the row.
        QTest::newRow("translations over 20000")
            << "releaseNotesTranslations"
            << JsonValue(JsonObject{{QStringLiteral("en"), JsonArray(11, JsonValue(QString(2000, u'e')))}}) << false;
    }

    void manifestRules()
    {
        QFETCH(QString, key);
        QFETCH(JsonValue, value);
        QFETCH(bool, valid);
        // Refusals must all carry the same code, invalidManifest, whichever member caused them.
        QCOMPARE(refusal(with(manifestMembers(), key, value)),
                 valid ? std::nullopt : std::optional(UpdateErrorCode::invalidManifest));
    }

    void dateIsKeptInUtc()
    {
        const auto manifest = UpdateManifest::fromJson(JsonValue(manifestMembers()), kHost);
        // QDateTime compares moments in time, so this line alone would also accept a value kept in
        // another zone. The text comparison below is what pins the UTC form with its Z and three
        // millisecond digits.
        QCOMPARE(manifest.publishedAt(), QDateTime(QDate(2024, 2, 29), QTime(20, 59, 59, 123), Qt::UTC));
        QCOMPARE(manifest.sha256(), QString(64, u'a'));
        const JsonValue json = manifest.toJson();
        QCOMPARE(json[u"publishedAt"].toString(), QStringLiteral("2024-02-29T20:59:59.123Z"));
        QVERIFY(!json.find(u"releaseNotesTranslations")); // only when there are some
        // JsonObject keeps its members in order, so the position of schemaVersion in the written
        // manifest can be checked.
        QCOMPARE(json.object().front().first, QStringLiteral("schemaVersion"));
    }

    // The search goes from the full tag to its language part and then to English. With pt-BR, pt
    // and en on offer, pt-BR matches directly, pt-PT falls back to pt, and de, which has neither,
    // gets en.
    void releaseNotesFallBack_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full tag") << "pt-BR" << "br";
        QTest::newRow("language part") << "pt-PT" << "pt";
        QTest::newRow("english") << "de" << "en";
    }

    void releaseNotesFallBack()
    {
        QFETCH(QString, tag);
        QFETCH(QString, expected);
        const JsonValue translations = JsonObject{{QStringLiteral("pt-BR"), JsonArray{JsonValue(QStringLiteral("br"))}},
                                                  {QStringLiteral("pt"), JsonArray{JsonValue(QStringLiteral("pt"))}},
                                                  {QStringLiteral("en"), JsonArray{JsonValue(QStringLiteral("en"))}}};
        const auto manifest = UpdateManifest::fromJson(with(manifestMembers(), "releaseNotesTranslations", translations), kHost);
        QCOMPARE(manifest.releaseNotesFor(tag), QStringList{expected});
        // A manifest without translations answers every tag with its plain release notes, so the
        // same rows are also run against one.
        const auto plain = UpdateManifest::fromJson(JsonValue(manifestMembers()), kHost);
        QCOMPARE(plain.releaseNotesFor(tag), QStringList{QStringLiteral("default")});
    }

    // Native codes are strings, and several may share one UpdateErrorCode: both mismatch rows for
    // signature and version become download.
    void nativeCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<UpdateErrorCode>("mapped");
        using E = UpdateErrorCode;
        QTest::newRow("cancelled") << "cancelled" << E::cancelled;
        QTest::newRow("timeout") << "timeout" << E::timeout;
        QTest::newRow("untrusted_url") << "untrusted_url" << E::invalidManifest;
        QTest::newRow("update_unavailable") << "update_unavailable" << E::notReady;
        QTest::newRow("signature_mismatch") << "signature_mismatch" << E::download;
        QTest::newRow("version_mismatch") << "version_mismatch" << E::download;
        QTest::newRow("not_foreground") << "not_foreground" << E::notForeground;
        QTest::newRow("package_mismatch") << "package_mismatch" << E::incompatiblePackage;
        QTest::newRow("sdk_unsupported") << "sdk_unsupported" << E::incompatibleAndroid;
        // A code that is not known takes the fallback passed by the caller, which is install in
        // this test. No other row expects install, so a mapping that got lost would be noticed.
        QTest::newRow("unknown") << "whatever" << E::install;
    }

    void nativeCodes()
    {
        QFETCH(QString, code);
        QFETCH(UpdateErrorCode, mapped);
        // make_exception_ptr wraps the error without throwing it; platformError takes the failure
        // as an exception pointer.
        QCOMPARE(platformError(std::make_exception_ptr(UpdatePlatformError(code)), UpdateErrorCode::install).code(), mapped);
    }

    void otherFailures()
    {
        // A missing channel means unsupported whatever the fallback is, and an UpdateException
        // keeps its own code. Only an unrelated exception takes the fallback, checked here with
        // network to show that the argument is really used.
        QCOMPARE(platformError(std::make_exception_ptr(UpdateChannelMissing()), UpdateErrorCode::install).code(),
                 UpdateErrorCode::unsupported);
        QCOMPARE(platformError(std::make_exception_ptr(UpdateException(UpdateErrorCode::timeout)), UpdateErrorCode::install).code(),
                 UpdateErrorCode::timeout);
        QCOMPARE(platformError(std::make_exception_ptr(std::runtime_error("x")), UpdateErrorCode::network).code(),
                 UpdateErrorCode::network);
        QCOMPARE(UpdateException(UpdateErrorCode::notReady).messageFor(QStringLiteral("en")),
                 QStringLiteral("The update server is not ready yet."));
        QCOMPARE(UpdateException(UpdateErrorCode::notReady).messageFor(QStringLiteral("tr")),
                 QStringLiteral("Güncelleme sunucusu henüz hazır değil."));
        // There is no German text, so the English one is returned.
        QCOMPARE(UpdateException(UpdateErrorCode::notReady).messageFor(QStringLiteral("de")),
                 QStringLiteral("The update server is not ready yet."));
        QCOMPARE(UpdateException(UpdateErrorCode::incompatibleAndroid).toString(), QStringLiteral("UpdateException(incompatibleAndroid)"));
    }

    void progressEvents_data()
    {
        QTest::addColumn<JsonValue>("event");
        QTest::addColumn<bool>("valid");
        QTest::newRow("downloading") << progressEvent(10, 100) << true;
        // A total of 0 stands for an unknown size, so 10 bytes received does not count as more
        // than the total. With a known total, as in the next row, 200 of 100 is refused.
        QTest::newRow("total unknown") << progressEvent(10, 0) << true;
        QTest::newRow("more than total") << progressEvent(200, 100) << false;
        QTest::newRow("unknown state") << progressEvent(1, 2, QStringLiteral("paused")) << false;
        QTest::newRow("negative") << progressEvent(-1, 2) << false;
        QTest::newRow("not a map") << JsonValue(JsonArray{}) << false;
    }

    void progressEvents()
    {
        QFETCH(JsonValue, event);
        QFETCH(bool, valid);
        // A malformed event gives an empty result here. Failing the download because of it is the
        // controller's part, tested in malformedProgressFailsTheDownload.
        QCOMPARE(LumoraUpdateBridge::progressFrom(event).has_value(), valid);
    }

    // The offered manifest has version code 20 and minimum SDK 24. Installed code 10 is therefore
    // older and gives available, 20 is equal and gives current, and SDK 23 is one below the
    // minimum and gives incompatibleAndroid.
    void checkOutcomes_data()
    {
        QTest::addColumn<qint64>("installedCode");
        QTest::addColumn<qint64>("sdk");
        QTest::addColumn<QString>("packageName");
        QTest::addColumn<std::optional<UpdateErrorCode>>("sourceFailure");
        QTest::addColumn<QString>("status");
        QTest::addColumn<std::optional<UpdateErrorCode>>("error");
        using E = UpdateErrorCode;
        // A typed empty optional, because the streamed value has to match the type of its column;
        // a bare std::nullopt has a type of its own.
        const std::optional<E> none;
        QTest::newRow("newer") << qint64(10) << qint64(30) << "app.lumora.tv" << none << "available" << none;
        QTest::newRow("same") << qint64(20) << qint64(30) << "app.lumora.tv" << none << "current" << none;
        QTest::newRow("other package") << qint64(10) << qint64(30) << "app.other" << none << "error" << std::optional(E::incompatiblePackage);
        QTest::newRow("old android") << qint64(10) << qint64(23) << "app.lumora.tv" << none << "error" << std::optional(E::incompatibleAndroid);
        QTest::newRow("not published") << qint64(10) << qint64(30) << "app.lumora.tv" << std::optional(E::notReady) << "error"
                                       << std::optional(E::notReady);
    }

    void checkOutcomes()
    {
        QFETCH(qint64, installedCode);
        QFETCH(qint64, sdk);
        QFETCH(QString, packageName);
        QFETCH(std::optional<UpdateErrorCode>, sourceFailure);
        QFETCH(QString, status);
        QFETCH(std::optional<UpdateErrorCode>, error);
        Flow f;
        f.channel.replies[QStringLiteral("getAppInfo")] = appInfo(installedCode, sdk);
        f.source->manifest = toJsonText(JsonValue(manifestMembers(20, 24, packageName)));
        f.source->failure = sourceFailure;
        f.run(f.controller->checkForUpdates());
        QCOMPARE(updateStatusName(f.status()), status);
        QCOMPARE(f.error(), error);
        // The manifest is kept exactly when the check ends without an error, so also for current.
        // One that parsed well but does not fit the package or the Android version is not kept.
        QCOMPARE(f.controller->manifest().has_value(), !error);
    }

    void installedInfoIsAskedOnce()
    {
        Flow f;
        // A held method records the call but withholds its answer until release(), which leaves
        // the request in flight while the next lines run.
        f.channel.held = {QStringLiteral("getAppInfo")};
        auto load = f.controller->loadInstalledAppInfo();
        auto check = f.controller->checkForUpdates();
        // QCoro tasks start running when they are called, so both operations have reached their
        // wait by now. A count of 1 shows that the check joined the request already in flight
        // instead of sending its own.
        QCOMPARE(f.channel.calls.count(QStringLiteral("getAppInfo")), 1);
        f.channel.release();
        lumora::test::await(std::move(check));
        lumora::test::await(std::move(load));
        QCOMPARE(f.status(), UpdateStatus::available);
        QCOMPARE(f.channel.calls.count(QStringLiteral("getAppInfo")), 1);
        QCOMPARE(f.controller->installedInfo()->versionName, QStringLiteral("1.1.0"));
    }

    void unsupportedAppInfo()
    {
        Flow f;
        f.channel.replies[QStringLiteral("getAppInfo")] = JsonValue(QStringLiteral("not a map"));
        f.run(f.controller->loadInstalledAppInfo());
        QCOMPARE(f.status(), UpdateStatus::error);
        QCOMPARE(f.error(), std::optional(UpdateErrorCode::unsupported));
        // The failure is not kept: the next check asks again.
        f.channel.replies[QStringLiteral("getAppInfo")] = appInfo();
        f.run(f.controller->checkForUpdates());
        // One call came from the failed load and one from the check; a count of 1 would mean the
        // failure had been remembered as the answer.
        QCOMPARE(f.channel.calls.count(QStringLiteral("getAppInfo")), 2);
        QCOMPARE(f.status(), UpdateStatus::available);
    }

    // An operation whose controller was destroyed while it waited ends at that wait.
    void destroyedControllerEndsItsWaits()
    {
        Flow f;
        f.run(f.controller->checkForUpdates());
        f.channel.held = {QStringLiteral("downloadUpdate")};
        auto download = f.controller->downloadUpdate();
        // The download is suspended on the held reply at this point. Releasing the reply
        // afterwards wakes it with its controller gone, and it must end with OwnerGone instead of
        // touching the destroyed object.
        f.controller.reset();
        f.channel.release();
        // The flag is needed because a task that returned normally would otherwise leave the try
        // block unnoticed.
        bool ended = false;
        try {
            lumora::test::await(std::move(download), 10000);
        } catch (const OwnerGone&) {
            ended = true;
        }
        QVERIFY(ended);
    }

    void downloadWithProgress()
    {
        Flow f;
        f.run(f.controller->checkForUpdates());
        f.channel.held = {QStringLiteral("downloadUpdate")};
        auto download = f.controller->downloadUpdate();
        // The status changes before the native side has answered, since the task runs up to its
        // first wait within the call.
        QCOMPARE(f.status(), UpdateStatus::downloading);
        // The signal is delivered synchronously, so the progress can be read on the next line: 500
        // of 1000 bytes is 0.5.
        Q_EMIT f.channel.progressEvent(progressEvent(500, 1000));
        QCOMPARE(f.controller->progress()->fraction(), std::optional(0.5));
        f.channel.release();
        lumora::test::await(std::move(download));
        QCOMPARE(f.status(), UpdateStatus::ready);
        QCOMPARE(f.controller->downloadedUpdate()->id, QStringLiteral("d1"));
        // The hash handed to the native side is the one from the checked manifest.
        QCOMPARE(f.channel.arguments.last()[u"sha256"].toString(), QString(64, u'a'));
        // The subscription ended with the download.
        Q_EMIT f.channel.progressEvent(progressEvent(1, 1000));
        QCOMPARE(f.controller->progress()->receivedBytes, 500);
    }

    void malformedProgressFailsTheDownload()
    {
        Flow f;
        f.run(f.controller->checkForUpdates());
        f.channel.held = {QStringLiteral("downloadUpdate")};
        auto download = f.controller->downloadUpdate();
        Q_EMIT f.channel.progressEvent(progressEvent(200, 100));
        // The error is set by the event itself, while the native reply is still held back.
        QCOMPARE(f.status(), UpdateStatus::error);
        QCOMPARE(f.error(), std::optional(UpdateErrorCode::download));
        f.channel.release(); // the late reply is dropped
        lumora::test::await(std::move(download));
        // The released reply describes a good download and would lead to ready if it were
        // accepted, so the state is checked again after it has arrived.
        QCOMPARE(f.status(), UpdateStatus::error);
        QVERIFY(!f.controller->downloadedUpdate());
    }

    // An empty native code means the call succeeds and the reply itself is judged, as with 999
    // bytes where the other rows have 1000. A native cancel goes back to available, so the update
    // can be downloaded again, yet the cancelled code is still reported.
    void downloadFailures_data()
    {
        QTest::addColumn<QString>("nativeCode");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<UpdateErrorCode>("error");
        QTest::newRow("size differs") << "" << qint64(999) << "error" << UpdateErrorCode::download;
        QTest::newRow("native cancel") << "cancelled" << qint64(1000) << "available" << UpdateErrorCode::cancelled;
        QTest::newRow("hash") << "hash_mismatch" << qint64(1000) << "error" << UpdateErrorCode::download;
    }

    void downloadFailures()
    {
        QFETCH(QString, nativeCode);
        QFETCH(qint64, bytes);
        QFETCH(QString, status);
        QFETCH(UpdateErrorCode, error);
        Flow f;
        f.run(f.controller->checkForUpdates());
        // The reply is replaced after the check and before the download, the only call that reads
        // it.
        f.channel.replies[QStringLiteral("downloadUpdate")] = downloadReply(bytes);
        if (!nativeCode.isEmpty())
            f.channel.failures[QStringLiteral("downloadUpdate")] = nativeCode;
        f.run(f.controller->downloadUpdate());
        QCOMPARE(updateStatusName(f.status()), status);
        QCOMPARE(f.error(), std::optional(error));
    }

    void lateReplyAfterCancelIsDropped()
    {
        Flow f;
        f.run(f.controller->checkForUpdates());
        f.channel.held = {QStringLiteral("downloadUpdate")};
        auto download = f.controller->downloadUpdate();
        // Cancelling finishes while the download reply is still held, and the status returns to
        // available without waiting for it.
        f.run(f.controller->cancelDownload());
        QCOMPARE(f.status(), UpdateStatus::available);
        QVERIFY(f.channel.calls.contains(QStringLiteral("cancelDownload")));
        f.channel.release();
        lumora::test::await(std::move(download));
        // The late reply reports success, but it belongs to the cancelled download, so it may
        // neither make the status ready nor leave a downloaded update behind.
        QCOMPARE(f.status(), UpdateStatus::available);
        QVERIFY(!f.controller->downloadedUpdate());
    }

    // Failures that concern the file itself, a wrong hash or another package, make the controller
    // forget the download. A missing permission, an app not in the foreground or an unknown status
    // leave the file usable, so it is kept and a retry needs no new download.
    void install_data()
    {
        QTest::addColumn<JsonValue>("reply");
        QTest::addColumn<QString>("nativeCode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("keepsDownload");
        const auto status = [](const char* s) { return JsonValue(JsonObject{{QStringLiteral("status"), QString::fromLatin1(s)}}); };
        QTest::newRow("installer opened") << status("installer_opened") << "" << "ready" << true;
        QTest::newRow("permission") << status("permission_required") << "" << "permission" << true;
        QTest::newRow("odd status") << status("done") << "" << "error" << true;
        // The reply would mean success, so the outcome of this row and the two below comes from
        // the native failure alone.
        QTest::newRow("hash mismatch") << status("installer_opened") << "hash_mismatch" << "error" << false;
        QTest::newRow("other package") << status("installer_opened") << "package_mismatch" << "error" << false;
        QTest::newRow("not foreground") << status("installer_opened") << "not_foreground" << "error" << true;
    }

    void install()
    {
        QFETCH(JsonValue, reply);
        QFETCH(QString, nativeCode);
        QFETCH(QString, status);
        QFETCH(bool, keepsDownload);
        Flow f;
        // The check and download run with the default answers first; the install reply and failure
        // are set only afterwards.
        f.toReady();
        f.channel.replies[QStringLiteral("installUpdate")] = reply;
        if (!nativeCode.isEmpty())
            f.channel.failures[QStringLiteral("installUpdate")] = nativeCode;
        f.run(f.controller->installUpdate());
        QCOMPARE(updateStatusName(f.status()), status);
        QCOMPARE(f.controller->downloadedUpdate().has_value(), keepsDownload);
        QCOMPARE(f.channel.arguments.last()[u"id"].toString(), QStringLiteral("d1"));
        // The installing flag has to be cleared on each of these outcomes, failures included.
        QVERIFY(!f.controller->isInstalling());
    }

    void permissionThenRetry()
    {
        Flow f;
        f.toReady();
        f.channel.replies[QStringLiteral("installUpdate")] = JsonObject{{QStringLiteral("status"), QStringLiteral("permission_required")}};
        f.run(f.controller->installUpdate());
        QCOMPARE(f.status(), UpdateStatus::permission);
        f.run(f.controller->openInstallPermissionSettings());
        QCOMPARE(f.channel.calls.last(), QStringLiteral("allowInstallPermission"));
        f.channel.replies[QStringLiteral("installUpdate")] = JsonObject{{QStringLiteral("status"), QStringLiteral("installer_opened")}};
        // The second attempt starts from the permission status and reuses the kept download, with
        // no new check or download in between.
        f.run(f.controller->installUpdate());
        QCOMPARE(f.status(), UpdateStatus::ready);
    }

    void disposeAsksTheNativeSideToCancel()
    {
        Flow f;
        f.run(f.controller->checkForUpdates());
        f.channel.held = {QStringLiteral("downloadUpdate")};
        auto download = f.controller->downloadUpdate();
        int changes = 0;
        // Connected only after the download has begun, so the change to downloading is not
        // counted. From here on dispose, the late reply and a further check must all stay silent.
        connect(f.controller.get(), &UpdateController::changed, this, [&] { ++changes; });
        f.controller->dispose();
        // The cancel request goes out within dispose() itself, before any reply is released.
        QCOMPARE(f.channel.calls.last(), QStringLiteral("cancelDownload"));
        f.channel.release();
        lumora::test::await(std::move(download));
        // An operation called after dispose must still come to an end, just without emitting
        // changed.
        f.run(f.controller->checkForUpdates());
        QCOMPARE(changes, 0);
    }
};

// Runs the tests under a QCoreApplication, which gives the awaited tasks an event loop without
// needing a display. The moc output is included below because the Q_OBJECT class is defined in a
// source file, not in a header.
QTEST_GUILESS_MAIN(TestUpdateChannel)
#include "tst_update_channel.moc"
