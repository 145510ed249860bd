/*
 * Turns typed calls for external playback and recording into a method name plus a JSON argument
 * map, hands them to the backend through invoke(), and builds records from the JSON that comes
 * back. A missing backend surfaces as MediaBridgeException with a code, while a result of the
 * wrong shape generally surfaces as MediaBridgeResultError, so callers can tell the two apart. A
 * playback address is the exception: a malformed one is reported with a bridge code as well. Codes
 * become readable text in mediaErrorText(), which the calls themselves don't use. The backend
 * pointer is borrowed and has to outlive the calls made through it.
 */
#include "playback/media_bridge.h"

#include "core/bilingual.h"

#include <cmath>

namespace lumora {

// m_what is built from toString(), which reads m_code, so m_code has to be initialised first; the
// field order in the class ensures that, and swapping the two fields would break it. Keeping the
// bytes in a member lets what() return a pointer that lives as long as the exception. For the code
// "busy" it reads MediaBridgeException(busy).
MediaBridgeException::MediaBridgeException(QString code)
    : m_code(std::move(code)), m_what(toString().toUtf8())
{
}

// Scans the table for an exact match and falls back to a general sentence when no row has the
// code. A new code therefore works without a row, but shows only the general text.
QString mediaErrorText(const QString& code, const QString& language)
{
    struct Text
    {
        const char* code;
        const char* english;
        const char* turkish;
    };
    // Two codes may share one text, as recording_missing and recording_untrusted do, so a shown
    // message can't be mapped back to its code.
    static const Text texts[] = {
        {"folder_required", "Choose a recording folder in Settings first.",
         "Önce Ayarlar bölümünden kayıt klasörünü seçin."},
        {"permission_revoked",
         "Folder access was lost. Choose the folder again in Settings. Your pending recording is kept.",
         "Klasör izni kayboldu. Ayarlardan klasörü yeniden seçin. Bekleyen kayıt korunuyor."},
        {"storage_full", "Storage is full. Recording stopped; any captured data is kept.",
         "Depolama doldu. Kayıt durduruldu; alınan görüntü korunuyor."},
        {"no_picker", "This device has no folder picker. Enable or install a system Files app.",
         "Bu cihazda klasör seçici yok. Sistem Dosyalar uygulamasını etkinleştirin veya yükleyin."},
        {"missing_player", "The selected player is not installed. Opening the internal player.",
         "Seçilen oynatıcı kurulu değil. Dahili oynatıcı açılıyor."},
        {"no_recording_player", "No installed video player can open this recording.",
         "Cihazda bu kaydı açabilecek bir video oynatıcı bulunamadı."},
        {"recording_missing", "This recording is missing or cannot be opened safely.",
         "Bu kayıt bulunamadı veya güvenle açılamıyor."},
        {"recording_untrusted", "This recording is missing or cannot be opened safely.",
         "Bu kayıt bulunamadı veya güvenle açılamıyor."},
        {"headers_unsupported",
         "This stream needs request headers the selected player cannot receive. Opening the internal player.",
         "Bu yayın, seçilen oynatıcıya aktarılamayan bağlantı başlıkları gerektiriyor. Dahili oynatıcı açılıyor."},
        {"empty_recording", "No playable recording data was received. No video was saved.",
         "Oynatılabilir kayıt verisi alınamadı. Video kaydedilmedi."},
        {"verification_failed",
         "The saved copy could not be verified. The original is kept; retry from Settings.",
         "Kaydedilen kopya doğrulanamadı. Asıl dosya korunuyor; Ayarlardan yeniden deneyin."},
        {"unsupported_platform", "This feature is available in the Android and Windows applications.",
         "Bu özellik Android ve Windows uygulamalarında kullanılabilir."},
        {"recording_not_supported", "This stream cannot be recorded by the current player.",
         "Bu yayın mevcut oynatıcıyla kaydedilemiyor."},
        {"recording_start_failed", "Recording could not start. Playback can continue.",
         "Kayıt başlatılamadı. İzlemeye devam edebilirsiniz."},
        {"recording_stop_failed",
         "The recording is kept on this device. Reopen the app, then retry saving it from My recordings.",
         "Kayıt cihazda korunuyor. Uygulamayı yeniden açıp Kayıtlarım bölümünden kaydetmeyi deneyin."},
        // The captured part of a recording stopped by a write error is saved; say so.
        {"recording_write_failed",
         "The recording stopped because the stream could not be written. What was captured has been saved.",
         "Yayın yazılamadığı için kayıt durdu. Alınan kısım kaydedildi."},
        {"busy", "A recording operation is already in progress.", "Bir kayıt işlemi zaten devam ediyor."},
    };
    for (const Text& text : texts) {
        // Codes are plain ASCII, while the Turkish texts hold other letters and must be decoded as
        // UTF-8. Mind the order: t() takes Turkish before English, the reverse of the fields in
        // Text.
        if (code == QLatin1String(text.code))
            return t(language, QString::fromUtf8(text.turkish), QString::fromUtf8(text.english));
    }
    return t(language,
             QStringLiteral("İşlem tamamlanamadı. Bekleyen kayıt korunuyor; Ayarlardan yeniden deneyin."),
             QStringLiteral("The operation could not finish. Any pending recording is kept; retry from Settings."));
}

// --- records from result maps ---------------------------------------------------------------

namespace {

// Checked first by the record builders so that a null or list result fails with the record's name,
// not with a complaint about its first key.
const JsonValue& requireMap(const JsonValue& map, const char* what)
{
    if (!map.isObject())
        throw MediaBridgeResultError(std::string(what) + ": result is not a map");
    return map;
}

// Absent, null and non-text values all throw, but an empty text passes: only the type is checked,
// not the content.
QString requireText(const JsonValue& map, QStringView key)
{
    const JsonValue* v = map.find(key);
    if (!v || !v->isString())
        throw MediaBridgeResultError("missing or non-text \"" + key.toString().toStdString() + '"');
    return v->toString();
}

// Text or absent (null counts as absent); anything else is a shape error.
std::optional<QString> optionalText(const JsonValue& map, QStringView key)
{
    const JsonValue* v = map.find(key);
    if (!v || v->isNull())
        return std::nullopt;
    if (!v->isString())
        throw MediaBridgeResultError("non-text \"" + key.toString().toStdString() + '"');
    return v->toString();
}

// More lenient than optionalText(): a value of the wrong type yields nullopt, not an error.
// Callers that want a shape error have to test the type themselves before calling, as
// RecordingFile::fromMap does.
std::optional<qint64> optionalNumber(const JsonValue& map, QStringView key)
{
    const JsonValue* v = map.find(key);
    if (!v || !v->isNumber())
        return std::nullopt;
    const double d = v->toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    // Integers are taken directly, since a trip through double would lose exactness above 2^53.
    // Fractions are cut toward zero: 1500.9 gives 1500 and -2.7 gives -2.
    return v->isInt() ? v->toInt() : qint64(std::trunc(d));
}

// Only a real JSON true counts; an absent key, null, the number 1 or the text "true" all read as
// false and raise no error.
bool isTrue(const JsonValue& map, QStringView key)
{
    const JsonValue* v = map.find(key);
    return v && v->isBool() && v->toBool();
}

} // namespace

RecordingFile RecordingFile::fromMap(const JsonValue& map)
{
    requireMap(map, "recording");
    RecordingFile file;
    file.id = requireText(map, u"id");
    file.fileName = requireText(map, u"fileName");
    // optionalNumber() would quietly turn a text into 0 here, so a present value of the wrong type
    // is refused beforehand. Absent and null are accepted and become 0.
    if (const JsonValue* b = map.find(u"bytes"); b && !b->isNull() && !b->isNumber())
        throw MediaBridgeResultError("non-numeric \"bytes\"");
    file.bytes = optionalNumber(map, u"bytes").value_or(0);
    file.pending = isTrue(map, u"pending");
    if (const JsonValue* c = map.find(u"createdAt"); c && !c->isNull() && !c->isNumber())
        throw MediaBridgeResultError("non-numeric \"createdAt\"");
    // The value is in milliseconds since the Unix epoch. Without one the date is the epoch itself,
    // which is still a valid QDateTime, so isValid() can't tell a missing date.
    file.createdAt = QDateTime::fromMSecsSinceEpoch(optionalNumber(map, u"createdAt").value_or(0));
    optionalText(map, u"uri"); // validated, not kept
    file.active = isTrue(map, u"active");
    file.errorCode = optionalText(map, u"errorCode");
    return file;
}

RecordingDraft RecordingDraft::fromMap(const JsonValue& map)
{
    requireMap(map, "draft");
    // Braced initialisers run left to right, so a map lacking both keys is reported for "id".
    RecordingDraft draft{requireText(map, u"id"), requireText(map, u"path")};
    // Required as part of the result's shape, though the draft doesn't keep it.
    requireText(map, u"fileName");
    return draft;
}

RecordingFolder RecordingFolder::fromMap(const JsonValue& map)
{
    requireMap(map, "folder");
    // The default label replaces only an absent or null one. An empty text is kept as it is, and a
    // non-text label throws.
    return RecordingFolder{requireText(map, u"uri"), optionalText(map, u"label").value_or(QStringLiteral("Lumora"))};
}

// Every failed check throws the same code, so the caller learns that the answer was refused but
// not why. The file is not opened or looked up here; only the form of the address and the id are
// examined.
RecordingPlayback RecordingPlayback::fromDesktopIndex(const QString& requestedId, const JsonValue& map)
{
    const MediaBridgeException untrusted(QStringLiteral("recording_untrusted"));
    if (!map.isObject())
        throw untrusted;
    const JsonValue* uriValue = map.find(u"uri");
    const JsonValue* idValue = map.find(u"id");
    // The answer has to carry the id that was asked for, so a result for another recording is
    // never played under this one's name.
    if (!uriValue || !uriValue->isString() || !idValue || !idValue->isString() || idValue->toString() != requestedId)
        throw untrusted;
    // StrictMode leaves a malformed address invalid where the default mode would try to repair it;
    // isValid() below then rejects it. The path is percent-decoded so that the checks see real
    // characters, for example a NUL written as %00.
    const QUrl uri(uriValue->toString(), QUrl::StrictMode);
    const QString path = uri.path(QUrl::FullyDecoded);
#ifdef Q_OS_WIN
    // A drive path such as /C:/clips/a.ts passes. The size test comes first and keeps the index
    // accesses in range: /C: has three characters and fails there.
    const bool localPath = path.size() > 3 && path[0] == u'/' && path[1].isLetter() && path[2] == u':' && path[3] == u'/';
#else
    const bool localPath = path.startsWith(u'/') && !path.contains(QChar(0));
#endif
    // The authority test turns away network shares, whose address names a host before the path.
    if (!uri.isValid() || uri.scheme() != QLatin1String("file") || !uri.authority().isEmpty() || !localPath
        || uri.hasQuery() || uri.hasFragment())
        throw untrusted;
    qint64 resume = 0;
    // A missing or unusable position is no reason to refuse playback: it starts from 0. Negative
    // values are raised to 0 as well, so -200 gives 0 and 1500.9 gives 1500.
    if (const JsonValue* p = map.find(u"positionMs"); p && p->isNumber() && std::isfinite(p->toDouble()))
        resume = std::max<qint64>(0, p->isInt() ? p->toInt() : qint64(std::trunc(p->toDouble())));
    return RecordingPlayback{uri, resume};
}

ExternalLaunchResult ExternalLaunchResult::fromMap(const JsonValue& map)
{
    requireMap(map, "launch");
    ExternalLaunchResult result;
    result.launched = isTrue(map, u"launched");
    // Both times stay optional so that a player that reported nothing can be told apart from one
    // that stopped at 0.
    result.positionMs = optionalNumber(map, u"positionMs");
    result.durationMs = optionalNumber(map, u"durationMs");
    result.completed = isTrue(map, u"completed");
    result.errorCode = optionalText(map, u"errorCode");
    return result;
}

RecordingHealth RecordingHealth::fromMap(const JsonValue& map)
{
    requireMap(map, "health");
    const JsonValue* bytes = map.find(u"bytes");
    const JsonValue* available = map.find(u"availableBytes");
    // "bytes" must be present and numeric although only the free space is kept; a result without
    // it is treated as malformed.
    if (!bytes || !bytes->isNumber() || !available || !available->isNumber())
        throw MediaBridgeResultError("health without numeric \"bytes\" and \"availableBytes\"");
    return RecordingHealth{*optionalNumber(map, u"availableBytes")};
}

// --- calls ----------------------------------------------------------------------------------

QCoro::Task<JsonValue> LumoraMediaBridge::invoke(QString method, JsonValue arguments)
{
    // This is a coroutine, so the exception is stored in the task and reaches the caller at
    // co_await, just like one thrown by the backend.
    if (!m_backend)
        throw MediaBridgeException(QStringLiteral("unsupported_platform"));
    co_return co_await m_backend->invoke(std::move(method), std::move(arguments));
}

namespace {

JsonValue idArgs(const QString& id)
{
    return JsonObject{{QStringLiteral("id"), id}};
}

} // namespace

QCoro::Task<ExternalLaunchResult> LumoraMediaBridge::launchExternal(QString url, QString title, QString backend,
                                                                    HeaderList headers, qint64 positionMs)
{
    // Pairs are appended in the order given, and a repeated header name is not merged here.
    JsonObject headerMap;
    for (auto& [name, value] : headers)
        headerMap.emplace_back(name, value);
    const JsonValue result = co_await invoke(QStringLiteral("launchExternal"),
                                             JsonObject{{QStringLiteral("url"), url},
                                                        {QStringLiteral("title"), title},
                                                        {QStringLiteral("backend"), backend},
                                                        {QStringLiteral("headers"), std::move(headerMap)},
                                                        {QStringLiteral("positionMs"), positionMs}});
    co_return ExternalLaunchResult::fromMap(result);
}

QCoro::Task<std::optional<RecordingFolder>> LumoraMediaBridge::chooseRecordingFolder(std::optional<QString> initialUri)
{
    // The key is sent even without a starting folder, with null as its value, so the backend sees
    // the same set of keys each time.
    const JsonValue result = co_await invoke(
        QStringLiteral("chooseRecordingFolder"),
        JsonObject{{QStringLiteral("initialUri"), initialUri ? JsonValue(*initialUri) : JsonValue()}});
    // Null is a normal answer meaning that no folder came back, so it is not a shape error.
    if (result.isNull())
        co_return std::nullopt;
    co_return RecordingFolder::fromMap(result);
}

QCoro::Task<RecordingDraft> LumoraMediaBridge::prepareRecording(QString folderUri, QString title)
{
    const JsonValue result = co_await invoke(
        QStringLiteral("prepareRecording"),
        JsonObject{{QStringLiteral("folderUri"), folderUri}, {QStringLiteral("title"), title}});
    co_return RecordingDraft::fromMap(result);
}

QCoro::Task<std::vector<RecordingFile>> LumoraMediaBridge::listRecordings()
{
    const JsonValue result = co_await invoke(QStringLiteral("listRecordings"));
    std::vector<RecordingFile> files;
    // Null is read as an empty list, while any other non-list result throws.
    if (result.isNull())
        co_return files;
    if (!result.isArray())
        throw MediaBridgeResultError("listRecordings: result is not a list");
    files.reserve(result.array().size());
    // One malformed entry throws and fails the whole call; no partial list is returned.
    for (const JsonValue& entry : result.array())
        files.push_back(RecordingFile::fromMap(entry));
    co_return files;
}

QCoro::Task<> LumoraMediaBridge::markWriterStopped(QString id)
{
    co_await invoke(QStringLiteral("markWriterStopped"), idArgs(id));
}

QCoro::Task<RecordingHealth> LumoraMediaBridge::inspectRecording(QString id)
{
    co_return RecordingHealth::fromMap(co_await invoke(QStringLiteral("inspectRecording"), idArgs(id)));
}

QCoro::Task<RecordingFile> LumoraMediaBridge::finalizeRecording(QString id, std::optional<QString> folderUri)
{
    // A null folderUri tells the backend that the caller named no folder.
    const JsonValue result = co_await invoke(
        QStringLiteral("finalizeRecording"),
        JsonObject{{QStringLiteral("id"), id},
                   {QStringLiteral("folderUri"), folderUri ? JsonValue(*folderUri) : JsonValue()}});
    co_return RecordingFile::fromMap(result);
}

QCoro::Task<bool> LumoraMediaBridge::discardEmptyRecording(QString id)
{
    const JsonValue result = co_await invoke(QStringLiteral("discardEmptyRecording"), idArgs(id));
    // Null counts as "not discarded", but a value of any other type than bool throws, so a number
    // is never taken for a yes.
    if (result.isNull())
        co_return false;
    if (!result.isBool())
        throw MediaBridgeResultError("discardEmptyRecording: result is not a bool");
    co_return result.toBool();
}

QCoro::Task<> LumoraMediaBridge::discardPendingRecording(QString id)
{
    co_await invoke(QStringLiteral("discardPendingRecording"), idArgs(id));
}

QCoro::Task<RecordingPlayback> LumoraMediaBridge::resolveRecordingPlayback(QString id)
{
    // The id is used twice: to ask for the address, and again to check that the answer belongs to
    // it.
    const JsonValue result = co_await invoke(QStringLiteral("resolveRecordingPlayback"), idArgs(id));
    co_return RecordingPlayback::fromDesktopIndex(id, result);
}

QCoro::Task<> LumoraMediaBridge::saveRecordingProgress(QString id, qint64 positionMs, qint64 durationMs,
                                                       bool clearPreviousIfShort)
{
    co_await invoke(QStringLiteral("saveRecordingProgress"),
                    JsonObject{{QStringLiteral("id"), id},
                               {QStringLiteral("positionMs"), positionMs},
                               {QStringLiteral("durationMs"), durationMs},
                               {QStringLiteral("clearPreviousIfShort"), clearPreviousIfShort}});
}

} // namespace lumora
