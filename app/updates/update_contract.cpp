/*
 * Turns untrusted update data into checked values: the manifest JSON, the package address, the
 * publication date and the replies of the platform channel. UpdateManifest::fromJson runs each
 * field through a check that throws invalidManifest, so a manifest it returns has passed them all.
 * LumoraUpdateBridge sends such a manifest back out through toJson and judges each reply it uses
 * before building a result from it. Failures travel as UpdateException, whose code messageFor
 * turns into a text for the user; platformError maps other exceptions onto the same codes.
 */
#include "updates/update_contract.h"

#include "updates/manifest_rules.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <stdexcept>

namespace lumora {

namespace {

using manifest_rules::hasControl;

// It never returns, so code after a failed test may rely on the rule, as fromJson does when it
// dereferences the parsed date.
[[noreturn]] void invalid()
{
    throw UpdateException(UpdateErrorCode::invalidManifest);
}

const QRegularExpression& anchored(const char* pattern, QRegularExpression::PatternOptions options = {})
{
    // One compiled expression per pattern text; the patterns below are literals.
    static thread_local QHash<const char*, QRegularExpression> cache;
    // The key is the pointer, not the characters it points to, so a pattern must stay alive and
    // unchanged, as literals do. The cache is per thread and needs no lock. A later insertion may
    // move the entries, so use the returned reference at once.
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.insert(pattern, QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)), options));
    return *it;
}

bool matches(const char* pattern, const QString& text, QRegularExpression::PatternOptions options = {})
{
    return anchored(pattern, options).match(text).hasMatch();
}

bool isHex(QChar c)
{
    // ASCII digits only; QChar::isDigit() would also accept digits of other scripts.
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// At least two parts joined by dots, each starting with a letter: "a.b1" passes, "app" and "a.1b"
// do not.
const char* kPackagePattern = R"([A-Za-z][A-Za-z0-9_]*(\.[A-Za-z][A-Za-z0-9_]*)+)";

// Binds the shared check to invalid(). The shared code reads the value right after calling refuse,
// so refuse must throw.
qint64 integerIn(const JsonValue& value, qint64 low, qint64 high)
{
    return manifest_rules::integerIn(value, low, high, invalid);
}

const QString& stringOf(const JsonValue& value)
{
    return manifest_rules::stringOf(value, invalid);
}

constexpr qsizetype kNotesTotal = 20000;

// Checks one list of notes and adds its length to *total when given, so that a caller can limit
// several lists together. Lengths are UTF-16 code units.
QStringList noteList(const JsonValue& value, qsizetype* total = nullptr)
{
    if (!value.isArray() || value.array().size() > 50)
        invalid();
    QStringList notes;
    qsizetype sum = 0;
    for (const JsonValue& note : value.array()) {
        const QString& text = stringOf(note);
        if (text.size() > 2000 || hasControl(text, true))
            invalid();
        sum += text.size();
        notes.append(text);
    }
    // The single limits alone would admit 50 * 2000 = 100000 units; eleven notes of 2000 make
    // 22000 and fail here.
    if (sum > kNotesTotal)
        invalid();
    if (total)
        *total += sum;
    return notes;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts lazily, during this assignment, so hasError() means something only
    // afterwards.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString updateStatusName(UpdateStatus status)
{
    // Indexed by the enumerator's value: the names must stay in the enum's order, and a new status
    // needs its name at the same position.
    static const char* names[] = {"idle", "checking", "available", "downloading", "ready", "permission", "current", "error"};
    return QString::fromLatin1(names[int(status)]);
}

QString updateErrorName(UpdateErrorCode code)
{
    // Bound to the order of UpdateErrorCode in the same way.
    static const char* names[] = {"notReady",   "network",  "timeout",   "invalidManifest", "incompatiblePackage",
                                  "incompatibleAndroid", "download", "install", "cancelled", "unsupported",
                                  "notForeground"};
    return QString::fromLatin1(names[int(code)]);
}

QString UpdateException::messageFor(const QString& language) const
{
    // Only the exact tag "tr" reads Turkish; anything else, "tr-TR" included, reads English.
    const bool tr = language == QLatin1String("tr");
    auto pick = [tr](const char16_t* turkish, const char16_t* english) {
        return QString::fromUtf16(tr ? turkish : english);
    };
    switch (m_code) {
    case UpdateErrorCode::notReady:
        return pick(u"Güncelleme sunucusu henüz hazır değil.", u"The update server is not ready yet.");
    case UpdateErrorCode::network:
        return pick(u"Güncelleme sunucusuna bağlanılamadı. İnternet bağlantınızı kontrol edip yeniden deneyin.",
                    u"Could not reach the update server. Check your connection and try again.");
    case UpdateErrorCode::timeout:
        return pick(u"Güncelleme sunucusu zamanında yanıt vermedi. Yeniden deneyin.",
                    u"The update server took too long to respond. Try again.");
    case UpdateErrorCode::invalidManifest:
        return pick(u"Güncelleme bilgileri geçersiz veya güvenli değil. Daha sonra yeniden deneyin.",
                    u"The update information is invalid or unsafe. Try again later.");
    case UpdateErrorCode::incompatiblePackage:
        return pick(u"Bu güncelleme yüklü uygulama ile eşleşmiyor.", u"This update does not match the installed application.");
    case UpdateErrorCode::incompatibleAndroid:
        return pick(u"Bu güncelleme daha yeni bir Android sürümü gerektiriyor.",
                    u"This update requires a newer Android version.");
    case UpdateErrorCode::download:
        return pick(u"Güncelleme indirilemedi veya doğrulanamadı. Yeniden kontrol edip deneyin.",
                    u"The update could not be downloaded or verified. Check again and retry.");
    case UpdateErrorCode::install:
        return pick(u"Android yükleyicisi açılamadı. Yeniden deneyin.", u"The Android installer could not be opened. Try again.");
    case UpdateErrorCode::cancelled:
        return pick(u"Güncelleme indirmesi iptal edildi.", u"The update download was cancelled.");
    case UpdateErrorCode::unsupported:
        return pick(u"Uygulama içi güncelleme bu cihazda kullanılamıyor.", u"In-app updates are not available on this device.");
    case UpdateErrorCode::notForeground:
        return pick(u"Uygulamaya dönüp yüklemeyi yeniden başlatın.", u"Return to the app and retry installation.");
    }
    return {};
}

QString UpdateException::toString() const
{
    return QStringLiteral("UpdateException(") + updateErrorName(m_code) + u')';
}

std::optional<double> UpdateProgress::fraction() const
{
    // A total of 0 passes progressFrom, so this guards the division. 512 of 1024 bytes give 0.5.
    if (totalBytes < 1)
        return std::nullopt;
    return std::clamp(double(receivedBytes) / double(totalBytes), 0.0, 1.0);
}

QUrl checkedUpdateUri(const QString& text, bool package, const QString& updateHost)
{
    if (text.isEmpty() || text.size() > 2048 || hasControl(text, false))
        invalid();
    // Each percent sign needs two hex digits after it. In "a%2" the sign is at 1 and the size is
    // 3, so 1 + 2 >= 3 refuses it before at() could read past the end.
    for (qsizetype i = text.indexOf(u'%'); i >= 0; i = text.indexOf(u'%', i + 1)) {
        if (i + 2 >= text.size() || !isHex(text.at(i + 1)) || !isHex(text.at(i + 2)))
            invalid();
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString host = url.host().toLower();
    if (!url.isValid() || url.scheme() != QLatin1String("https")
        || (host != updateHost && host != QStringLiteral("www.") + updateHost) || !url.userInfo().isEmpty()
        || (url.port() != -1 && url.port() != 443) || url.hasFragment() || text.contains(u'#'))
        invalid();
    // hasControl saw only literal characters; this finds the same ones percent-encoded, and
    // encoded slashes and backslashes, which would change the path's segments once decoded.
    static const QRegularExpression encodedSeparator(QStringLiteral("%0[0-9a-f]|%1[0-9a-f]|%7f|%5c|%2f"),
                                                     QRegularExpression::CaseInsensitiveOption);
    if (text.contains(u'\\') || encodedSeparator.match(text).hasMatch())
        invalid();
    if (package) {
        // The path is decoded as bytes and then as strict UTF-8, so malformed sequences are
        // refused and not replaced silently.
        const QString raw = url.path(QUrl::FullyEncoded);
        const auto decoded = strictUtf8(QByteArray::fromPercentEncoding(raw.toUtf8()));
        if (!decoded)
            invalid();
        // The size comparison refuses the bare folder; the suffix may be in either case.
        const QString prefix = QStringLiteral("/lumora-iptv/downloads/");
        if (!decoded->startsWith(prefix) || decoded->size() == prefix.size()
            || !decoded->endsWith(QLatin1String(".apk"), Qt::CaseInsensitive))
            invalid();
        // Both forms are searched for dot segments, since "%2e%2e" may become ".." only by
        // decoding, and such a segment could lead out of the folder tested above.
        for (const QString& path : {raw, *decoded}) {
            for (const QStringView segment : QStringView(path).split(u'/'))
                if (segment == u"." || segment == u"..")
                    invalid();
        }
    }
    return url;
}

// Parses a date with time and a mandatory zone into UTC, or returns nothing. For example,
// "2024-05-01T10:00:00.5+03:00" becomes 07:00:00.500 UTC on the same day.
std::optional<QDateTime> parseUpdateDate(const QString& text)
{
    if (text.size() > 64)
        return std::nullopt;
    // Groups 1 to 6 are date and time, 7 the fraction with its dot, 8 the whole zone, 9 and 10 the
    // hours and minutes of the offset.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        R"(([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(\.[0-9]{1,9})?(Z|[+-]([0-9]{2}):([0-9]{2})))")));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto n = [&](int i) { return m.captured(i).toInt(); };
    const QDate date(n(1), n(2), n(3));
    // The pattern fixes only the number of digits, so ranges are tested here. Year 0000 and second
    // 60 are refused.
    if (n(1) < 1 || !date.isValid() || n(4) > 23 || n(5) > 59 || n(6) > 59)
        return std::nullopt;
    int millis = 0;
    // Padding before cutting gives milliseconds for any length: ".5" becomes "500", ".123456789"
    // becomes "123", cut and not rounded.
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        millis = (fraction.mid(1) + QStringLiteral("00")).left(3).toInt();
    qint64 offsetSeconds = 0;
    if (m.captured(8) != QLatin1String("Z")) {
        if (n(9) > 23 || n(10) > 59)
            return std::nullopt;
        offsetSeconds = (qint64(n(9)) * 3600 + n(10) * 60) * (m.captured(8).startsWith(u'-') ? -1 : 1);
    }
    // The fields are first read as if they were UTC, then the offset is taken off: +03:00 is 10800
    // seconds, so 10:00 turns into 07:00.
    const QDateTime local(date, QTime(n(4), n(5), n(6), millis), Qt::UTC);
    return local.addSecs(-offsetSeconds);
}

// Builds the manifest field by field and throws at the first broken rule, so a caller never gets a
// half-filled one. Keys not read here are ignored.
UpdateManifest UpdateManifest::fromJson(const JsonValue& object, const QString& updateHost)
{
    if (!object.isObject())
        invalid();
    // Called for the check alone; any schema version but 1 ends here.
    integerIn(object[u"schemaVersion"], 1, 1);
    UpdateManifest m;
    m.m_packageName = stringOf(object[u"packageName"]);
    if (m.m_packageName.size() > 255 || !matches(kPackagePattern, m.m_packageName))
        invalid();
    // The upper limit is the largest signed 32-bit integer.
    m.m_versionCode = integerIn(object[u"versionCode"], 1, 2147483647);
    m.m_versionName = stringOf(object[u"versionName"]);
    if (m.m_versionName.isEmpty() || m.m_versionName.size() > 128 || hasControl(m.m_versionName, false))
        invalid();
    m.m_minAndroidSdk = integerIn(object[u"minAndroidSdk"], 1, 1000);
    m.m_sizeBytes = integerIn(object[u"sizeBytes"], 1, kApkMaxBytes);
    m.m_apkUrl = checkedUpdateUri(stringOf(object[u"apkUrl"]), true, updateHost);
    const QString& sha = stringOf(object[u"sha256"]);
    if (!matches("[a-fA-F0-9]{64}", sha))
        invalid();
    // Either case is accepted but lower case is stored, so toJson writes one form.
    m.m_sha256 = sha.toLower();
    const auto published = parseUpdateDate(stringOf(object[u"publishedAt"]));
    if (!published)
        invalid();
    m.m_publishedAt = *published;
    m.m_releaseNotes = noteList(object[u"releaseNotes"]);
    // Translations are optional: null skips them, while any other value that is not an object is
    // refused.
    if (const JsonValue& translations = object[u"releaseNotesTranslations"]; !translations.isNull()) {
        if (!translations.isObject() || translations.object().size() > 10)
            invalid();
        // The lists share one limit: each may hold up to 20000 units by itself, but two of 15000
        // together fail.
        qsizetype total = 0;
        for (const auto& [tag, notes] : translations.object()) {
            if (tag.size() > 32 || !matches("[a-z]{2,3}(-[A-Za-z0-9]{2,8})*", tag))
                invalid();
            m.m_translations.insert(tag, noteList(notes, &total));
        }
        if (total > kNotesTotal)
            invalid();
    }
    return m;
}

QStringList UpdateManifest::releaseNotesFor(const QString& languageTag) const
{
    // Goes from the exact tag to its language to English: "de-AT" tries "de-AT", "de", "en" and
    // then the untranslated notes. The first key found wins even if its list is empty. Tags are
    // compared with their case.
    for (const QString& key : {languageTag, languageTag.section(u'-', 0, 0), QStringLiteral("en")}) {
        if (const auto it = m_translations.constFind(key); it != m_translations.cend())
            return *it;
    }
    return m_releaseNotes;
}

// Writes the manifest under the keys that fromJson reads; downloadUpdate sends the result over the
// channel. A key renamed in one of the two must be renamed in the other.
JsonValue UpdateManifest::toJson() const
{
    const auto list = [](const QStringList& notes) {
        JsonArray out;
        for (const QString& note : notes)
            out.emplace_back(note);
        return JsonValue(std::move(out));
    };
    // The date is written in UTC with milliseconds whatever zone it arrived in: 10:00:00+03:00
    // leaves as 07:00:00.000Z.
    JsonObject out{
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("packageName"), m_packageName},
        {QStringLiteral("versionCode"), m_versionCode},
        {QStringLiteral("versionName"), m_versionName},
        {QStringLiteral("minAndroidSdk"), m_minAndroidSdk},
        {QStringLiteral("apkUrl"), m_apkUrl.toString(QUrl::FullyEncoded)},
        {QStringLiteral("sha256"), m_sha256},
        {QStringLiteral("sizeBytes"), m_sizeBytes},
        {QStringLiteral("publishedAt"), m_publishedAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))},
        {QStringLiteral("releaseNotes"), list(m_releaseNotes)},
    };
    // Without translations the key is left out, which keeps an empty object from being sent.
    if (!m_translations.isEmpty()) {
        JsonObject translations;
        for (auto it = m_translations.cbegin(); it != m_translations.cend(); ++it)
            translations.emplace_back(it.key(), list(it.value()));
        out.emplace_back(QStringLiteral("releaseNotesTranslations"), JsonValue(std::move(translations)));
    }
    return JsonValue(std::move(out));
}

// Rethrows the stored exception to sort it by type. The pointer must not be null, as
// std::rethrow_exception requires.
UpdateException platformError(std::exception_ptr error, UpdateErrorCode fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const UpdateException& e) {
        // Already carries a code, so the fallback does not replace it.
        return e;
    } catch (const UpdatePlatformError& e) {
        // Several platform codes share one error: a wrong hash, size or signature, for instance,
        // all become download, and the user reads the same text.
        static const QHash<QString, UpdateErrorCode> codes = {
            {QStringLiteral("cancelled"), UpdateErrorCode::cancelled},
            {QStringLiteral("timeout"), UpdateErrorCode::timeout},
            {QStringLiteral("invalid_manifest"), UpdateErrorCode::invalidManifest},
            {QStringLiteral("untrusted_url"), UpdateErrorCode::invalidManifest},
            {QStringLiteral("update_unavailable"), UpdateErrorCode::notReady},
            {QStringLiteral("hash_mismatch"), UpdateErrorCode::download},
            {QStringLiteral("size_mismatch"), UpdateErrorCode::download},
            {QStringLiteral("signature_mismatch"), UpdateErrorCode::download},
            {QStringLiteral("invalid_apk"), UpdateErrorCode::download},
            {QStringLiteral("update_missing"), UpdateErrorCode::download},
            {QStringLiteral("version_mismatch"), UpdateErrorCode::download},
            {QStringLiteral("unsupported"), UpdateErrorCode::unsupported},
            {QStringLiteral("not_foreground"), UpdateErrorCode::notForeground},
            {QStringLiteral("package_mismatch"), UpdateErrorCode::incompatiblePackage},
            {QStringLiteral("sdk_unsupported"), UpdateErrorCode::incompatibleAndroid},
        };
        // A code missing from the table becomes the caller's fallback.
        return UpdateException(codes.value(e.code, fallback));
    } catch (const UpdateChannelMissing&) {
        return UpdateException(UpdateErrorCode::unsupported);
    } catch (...) {
        return UpdateException(fallback);
    }
}

// --- bridge ----------------------------------------------------------------------------------

namespace {

// Returns a reference to its argument, so callers keep the reply in a named local while they read
// it. The runtime_error thrown here carries no update code; platformError turns it into the
// fallback.
const JsonValue& mapOf(const JsonValue& result)
{
    if (!result.isObject())
        throw std::runtime_error("Invalid update bridge response.");
    return result;
}

// Unlike the manifest checks, this and intIn answer with a bool, so each bridge method can throw
// its own code.
bool boundedText(const JsonValue& value, qsizetype maxLength)
{
    return value.isString() && !value.toString().isEmpty() && value.toString().size() <= maxLength
        && !hasControl(value.toString(), false);
}

bool intIn(const JsonValue& value, qint64 low, qint64 high)
{
    return value.isInt() && value.toInt() >= low && value.toInt() <= high;
}

} // namespace

QCoro::Task<InstalledAppInfo> LumoraUpdateBridge::getAppInfo()
{
    const JsonValue reply = co_await m_channel->invokeMethod(QStringLiteral("getAppInfo"), JsonValue());
    const JsonValue& info = mapOf(reply);
    const JsonValue& name = info[u"packageName"];
    // A single bad field rejects the whole reply as unsupported. The version code may use the full
    // 64-bit range here, wider than the manifest allows.
    if (!boundedText(name, 255) || !matches(kPackagePattern, name.toString()) || !intIn(info[u"versionCode"], 1, INT64_MAX)
        || !boundedText(info[u"versionName"], 128) || !intIn(info[u"sdkInt"], 1, 1000))
        throw UpdateException(UpdateErrorCode::unsupported);
    co_return InstalledAppInfo{name.toString(), info[u"versionCode"].toInt(), info[u"versionName"].toString(),
                               info[u"sdkInt"].toInt()};
}

QCoro::Task<DownloadedUpdate> LumoraUpdateBridge::downloadUpdate(UpdateManifest manifest)
{
    // The JSON is built anew from the checked fields, so the other side does not receive keys that
    // fromJson ignored.
    const JsonValue reply = co_await m_channel->invokeMethod(QStringLiteral("downloadUpdate"), manifest.toJson());
    const JsonValue& result = mapOf(reply);
    const JsonValue& fileName = result[u"fileName"];
    // The file name is checked but not returned. Separators are refused so that it stays a plain
    // name and not a path.
    if (!boundedText(result[u"id"], 256) || !boundedText(fileName, 255) || fileName.toString().contains(u'/')
        || fileName.toString().contains(u'\\') || !intIn(result[u"bytes"], 1, kApkMaxBytes))
        throw UpdateException(UpdateErrorCode::download);
    co_return DownloadedUpdate{result[u"id"].toString(), result[u"bytes"].toInt()};
}

QCoro::Task<void> LumoraUpdateBridge::cancelDownload()
{
    // The reply is not examined; an exception from the call still reaches the awaiting caller.
    co_await m_channel->invokeMethod(QStringLiteral("cancelDownload"), JsonValue());
}

// The id is taken by value, so the coroutine owns its copy while it is suspended.
QCoro::Task<UpdateInstallResult> LumoraUpdateBridge::installUpdate(QString id)
{
    const JsonValue reply =
        co_await m_channel->invokeMethod(QStringLiteral("installUpdate"), JsonValue(JsonObject{{QStringLiteral("id"), id}}));
    const QString status = mapOf(reply)[u"status"].toString();
    // Both known answers count as results: a missing permission is a step for the user, not a
    // failure. Any other status throws install.
    if (status == QLatin1String("installer_opened"))
        co_return UpdateInstallResult::installerOpened;
    if (status == QLatin1String("permission_required"))
        co_return UpdateInstallResult::permissionRequired;
    throw UpdateException(UpdateErrorCode::install);
}

QCoro::Task<void> LumoraUpdateBridge::allowInstallPermission()
{
    co_await m_channel->invokeMethod(QStringLiteral("allowInstallPermission"), JsonValue());
}

// A malformed event gives nothing instead of throwing, so one bad progress report need not end a
// download.
std::optional<UpdateProgress> LumoraUpdateBridge::progressFrom(const JsonValue& event)
{
    static const QStringList states = {QStringLiteral("downloading"), QStringLiteral("verifying"), QStringLiteral("complete"),
                                       QStringLiteral("cancelled"), QStringLiteral("error")};
    if (!event.isObject() || !intIn(event[u"receivedBytes"], 0, kApkMaxBytes) || !intIn(event[u"totalBytes"], 0, kApkMaxBytes)
        || !event[u"state"].isString() || !states.contains(event[u"state"].toString()))
        return std::nullopt;
    const qint64 received = event[u"receivedBytes"].toInt();
    const qint64 total = event[u"totalBytes"].toInt();
    // A total of 0 is accepted with any received count, and fraction() then has no value.
    // Otherwise received may not exceed it: 5 of 4 is dropped, 4 of 4 passes.
    if (total != 0 && total < received)
        return std::nullopt;
    return UpdateProgress{received, total, event[u"state"].toString()};
}

} // namespace lumora
