/*
 * Lets a test script both ends of an update: answers, failures and pauses are set by method name
 * on FakeChannel, and its recorded calls are read afterwards. FakeSource passes raw bytes through
 * the real manifest parser, so altered manifestMembers() also exercise its validation. The
 * builders' defaults fit together: version 20 is offered over installed version 10, SDK 24 is
 * required and 30 present, and both name the same package.
 */
#pragma once

// A fake installer channel ("lumora/update" methods and progress events) and manifest source,
// with the answers a well-behaved native side gives, for the controller and section tests.

#include "updates/update_contract.h"

#include <QHash>
#include <QStringList>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <optional>

namespace lumora::test {

inline const QString kHost = QStringLiteral("updates.example.org");

class FakeChannel : public UpdateChannel
{
    Q_OBJECT

public:
    QHash<QString, JsonValue> replies;
    QHash<QString, QString> failures; // method -> native code
    QStringList held;                 // methods that wait for release()
    QStringList calls;
    QList<JsonValue> arguments;

    // Records the call before it waits or fails, so calls lists attempts, not successes. Failure
    // and reply are looked up after the wait, so a test can still change them while a call is
    // held. A method without a reply gets a default JsonValue.
    QCoro::Task<JsonValue> invokeMethod(QString method, JsonValue argument) override
    {
        calls.append(method);
        arguments.append(argument);
        if (held.contains(method))
            co_await qCoro(this, &FakeChannel::released);
        if (failures.contains(method))
            throw UpdatePlatformError(failures.value(method));
        co_return replies.value(method);
    }
    // Resumes all calls waiting at this moment; a later call to a method still in held waits for
    // the next release.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

class FakeSource : public UpdateManifestSource
{
public:
    QByteArray manifest;
    std::optional<UpdateErrorCode> failure;
    // A set failure wins over the manifest. Without one, manifest must already hold parseable
    // JSON, as the parse result is dereferenced directly.
    QCoro::Task<UpdateManifest> fetchManifest() override
    {
        if (failure)
            throw UpdateException(*failure);
        co_return UpdateManifest::fromJson(*parseJson(manifest), kHost);
    }
};

// The date is a leap day with milliseconds and an offset, and sizeBytes equals the default of
// downloadReply().
inline JsonObject manifestMembers(qint64 versionCode = 20, qint64 minSdk = 24, QString packageName = QStringLiteral("app.lumora.tv"))
{
    return {
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("packageName"), packageName},
        {QStringLiteral("versionCode"), versionCode},
        {QStringLiteral("versionName"), QStringLiteral("1.2.0")},
        {QStringLiteral("minAndroidSdk"), minSdk},
        {QStringLiteral("sizeBytes"), 1000},
        {QStringLiteral("apkUrl"), QStringLiteral("https://") + kHost + QStringLiteral("/lumora-iptv/downloads/lumora.apk")},
        {QStringLiteral("sha256"), QString(64, u'A')},
        {QStringLiteral("publishedAt"), QStringLiteral("2024-02-29T23:59:59.123+03:00")},
        {QStringLiteral("releaseNotes"), JsonArray{JsonValue(QStringLiteral("default"))}},
    };
}

inline JsonValue appInfo(qint64 versionCode = 10, qint64 sdk = 30)
{
    return JsonObject{{QStringLiteral("packageName"), QStringLiteral("app.lumora.tv")},
                      {QStringLiteral("versionCode"), versionCode},
                      {QStringLiteral("versionName"), QStringLiteral("1.1.0")},
                      {QStringLiteral("sdkInt"), sdk}};
}

inline JsonValue downloadReply(qint64 bytes = 1000)
{
    return JsonObject{{QStringLiteral("id"), QStringLiteral("d1")},
                      {QStringLiteral("fileName"), QStringLiteral("lumora.apk")},
                      {QStringLiteral("bytes"), bytes}};
}

inline JsonValue progressEvent(qint64 received, qint64 total, const QString& state = QStringLiteral("downloading"))
{
    return JsonObject{{QStringLiteral("receivedBytes"), received}, {QStringLiteral("totalBytes"), total}, {QStringLiteral("state"), state}};
}

} // namespace lumora::test
