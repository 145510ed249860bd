#pragma once

// The service graph of the settings tests, with a media bridge backend that keeps recordings in
// memory, records every call, can fail a method with a bridge code and can hold a method until
// released.

#include "common/services_fixture.h"
#include "task_wait.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <vector>

namespace lumora::test {

struct FakeRecording
{
    QString id;
    QString fileName;
    qint64 bytes = 0;
    bool pending = false;
    bool active = false;
    Millis createdAt = 0;
    QString errorCode;
};

class FakeMediaBackend : public QObject, public MediaBridgeBackend
{
    Q_OBJECT

public:
    std::vector<FakeRecording> recordings;
    QStringList calls;                   // method names in call order
    QList<JsonValue> arguments;          // their arguments
    QHash<QString, QString> failures;    // method -> bridge code, thrown by every call
    QStringList held;                    // methods that wait for release()
    JsonValue folderAnswer;              // chooseRecordingFolder result (null = cancelled)
    QString finalizeError;               // a finalize that keeps the recording waiting with this code
    QString resolvedId;                  // resolveRecordingPlayback answers this id when set

    int count(const QString& method) const { return int(calls.count(method)); }
    void release() { Q_EMIT released(); }

    QCoro::Task<JsonValue> invoke(QString method, JsonValue args) override
    {
        calls.append(method);
        arguments.append(args);
        if (held.contains(method))
            co_await qCoro(this, &FakeMediaBackend::released);
        if (failures.contains(method))
            throw MediaBridgeException(failures.value(method));
        const QString id = args[u"id"].toString();
        if (method == QLatin1String("listRecordings")) {
            JsonArray list;
            for (const auto& r : recordings)
                list.push_back(toMap(r));
            co_return JsonValue(std::move(list));
        }
        if (method == QLatin1String("chooseRecordingFolder"))
            co_return folderAnswer;
        if (method == QLatin1String("finalizeRecording")) {
            FakeRecording* r = find(id);
            if (!r)
                throw MediaBridgeException(QStringLiteral("recording_missing"));
            if (finalizeError.isEmpty()) {
                r->pending = false;
                r->errorCode.clear();
            } else {
                r->errorCode = finalizeError;
            }
            co_return toMap(*r);
        }
        if (method == QLatin1String("discardPendingRecording")) {
            std::erase_if(recordings, [&](const FakeRecording& r) { return r.id == id; });
            co_return JsonValue();
        }
        if (method == QLatin1String("resolveRecordingPlayback")) {
            co_return JsonValue(JsonObject{{QStringLiteral("id"), resolvedId.isEmpty() ? id : resolvedId},
                                           {QStringLiteral("uri"), QStringLiteral("file:///recordings/") + id + ".mkv"},
                                           {QStringLiteral("positionMs"), 0}});
        }
        throw MediaBridgeException(QStringLiteral("unsupported_platform"));
    }

Q_SIGNALS:
    void released();

private:
    FakeRecording* find(const QString& id)
    {
        for (auto& r : recordings) {
            if (r.id == id)
                return &r;
        }
        return nullptr;
    }
    static JsonValue toMap(const FakeRecording& r)
    {
        JsonObject map{{QStringLiteral("id"), r.id},
                       {QStringLiteral("fileName"), r.fileName},
                       {QStringLiteral("createdAt"), qint64(r.createdAt)},
                       {QStringLiteral("bytes"), qint64(r.bytes)},
                       {QStringLiteral("pending"), r.pending},
                       {QStringLiteral("active"), r.active}};
        if (!r.errorCode.isEmpty())
            map.emplace_back(QStringLiteral("errorCode"), r.errorCode);
        return JsonValue(std::move(map));
    }
};

struct SettingsUiFixture : ServicesFixture
{
    FakeMediaBackend backend;

    SettingsUiFixture()
    {
        media = std::make_unique<LumoraMediaBridge>(&backend);
        rebuild();
    }

    // As the composition root starts them: the security document is read before any screen asks
    // for a PIN (an unread one counts as locked).
    void start()
    {
        lumora::test::await(security->initialize());
        lumora::test::await(controller->initialize());
    }
    void addSources(const QStringList& ids)
    {
        for (const auto& id : ids) {
            setPlaylist(id, {id + QStringLiteral(" One"), id + QStringLiteral(" Two")});
            lumora::test::await(controller->addSource(source(id)));
        }
    }
    void setFolder(const QString& uri, const QString& label)
    {
        AppSettings::Changes changes;
        changes.recordingFolderUri = std::optional<QString>(uri);
        changes.recordingFolderLabel = std::optional<QString>(label);
        lumora::test::await(controller->updateSettings(controller->settings().copyWith(changes)));
    }
};

} // namespace lumora::test
