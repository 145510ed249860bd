/*
 * Validates an update manifest against this build and the origin it must come from. Bytes pass
 * through strict UTF-8 decoding and JSON parsing to the field checks, and a broken rule throws
 * invalidManifest, so a caller gets a complete manifest or none. The origin's base text has two
 * uses: it forms the manifest address and it is the prefix required of the package address.
 */
#include "updates/desktop_update_manifest.h"

#include "updates/build_info.h"
#include "updates/manifest_rules.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace lumora {

namespace {

// Also handed to the manifest_rules helpers, so a rule broken there ends in the same exception as
// one broken here.
[[noreturn]] void invalid()
{
    throw DesktopUpdateException(DesktopUpdateError::invalidManifest);
}

const QRegularExpression& versionPattern()
{
    // Each part has one to five digits and no leading zero: "1.10.0" passes, while "1.02.0" and
    // "1.2" do not. Anchoring makes the whole text count, not just a piece of it.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(
        QStringLiteral(R"((0|[1-9][0-9]{0,4})\.(0|[1-9][0-9]{0,4})\.(0|[1-9][0-9]{0,4}))")));
    return re;
}

const QRegularExpression& shaPattern()
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[a-fA-F0-9]{64}")));
    return re;
}

const QRegularExpression& packageNamePattern()
{
    // The class has no slash or percent sign, so a match is a bare file name that cannot lead into
    // another folder. The first character must be a letter or digit, which rules out names
    // starting with a dot.
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([A-Za-z0-9][A-Za-z0-9._+-]{0,160}\.zip)")));
    return re;
}

bool matches(const QRegularExpression& re, const QString& text)
{
    return re.match(text).hasMatch();
}

qint64 integerIn(const JsonValue& value, qint64 low, qint64 high)
{
    return manifest_rules::integerIn(value, low, high, invalid);
}

const QString& stringOf(const JsonValue& value)
{
    return manifest_rules::stringOf(value, invalid);
}

constexpr int kMaxNotes = 30;
constexpr int kMaxNoteLength = 1000;

QStringList noteList(const JsonValue& value)
{
    // The count is checked before any note is read: 30 notes pass, 31 are refused.
    if (!value.isArray() || value.array().size() > size_t(kMaxNotes))
        invalid();
    QStringList notes;
    for (const JsonValue& note : value.array()) {
        const QString& text = stringOf(note);
        if (text.size() > kMaxNoteLength || manifest_rules::hasControl(text, true))
            invalid();
        notes.append(text);
    }
    return notes;
}

QUrl checkedPackageUrl(const QString& text, const UpdateOrigin& origin)
{
    // Compared as text so that the host is matched case-sensitively and nothing (a user part,
    // a port, a query or a fragment) can hide between the parts.
    const QString prefix = origin.baseText() + updateBuildInfo().packagesPath;
    // The packages path ends in a slash, so what follows the prefix must be just the file name.
    // With "/lumora-iptv/downloads/linux/", the rest "a.zip" passes and "old/a.zip" fails.
    if (!text.startsWith(prefix) || !matches(packageNamePattern(), text.mid(prefix.size())))
        invalid();
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        invalid();
    return url;
}

} // namespace

QString statusName(DesktopUpdateStatus status)
{
    switch (status) {
    case DesktopUpdateStatus::idle: return QStringLiteral("idle");
    case DesktopUpdateStatus::checking: return QStringLiteral("checking");
    case DesktopUpdateStatus::unpublished: return QStringLiteral("unpublished");
    case DesktopUpdateStatus::current: return QStringLiteral("current");
    case DesktopUpdateStatus::available: return QStringLiteral("available");
    case DesktopUpdateStatus::downloading: return QStringLiteral("downloading");
    case DesktopUpdateStatus::ready: return QStringLiteral("ready");
    case DesktopUpdateStatus::cancelled: return QStringLiteral("cancelled");
    case DesktopUpdateStatus::error: return QStringLiteral("error");
    }
    // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
    // when a new status has no name.
    return {};
}

QString errorName(DesktopUpdateError error)
{
    switch (error) {
    case DesktopUpdateError::invalidManifest: return QStringLiteral("invalidManifest");
    case DesktopUpdateError::network: return QStringLiteral("network");
    case DesktopUpdateError::download: return QStringLiteral("download");
    case DesktopUpdateError::timeout: return QStringLiteral("timeout");
    case DesktopUpdateError::openFolder: return QStringLiteral("openFolder");
    }
    return {};
}

UpdateOrigin UpdateOrigin::standard()
{
    UpdateOrigin origin;
    origin.m_base = QStringLiteral("https://") + updateBuildInfo().updateHost;
    return origin;
}

std::optional<UpdateOrigin> UpdateOrigin::fromBase(const QString& base)
{
    QString text = base;
    if (text.endsWith(u'/'))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery()
        || url.hasFragment())
        return std::nullopt;
    UpdateOrigin origin;
    origin.m_base = scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
    // port() gives -1 only when none was written. An explicit ":443" is therefore kept, and
    // package addresses must then carry it too.
    if (url.port() != -1)
        origin.m_base += u':' + QString::number(url.port());
    origin.m_override = true;
    return origin;
}

QUrl UpdateOrigin::manifestUrl() const
{
    return QUrl(m_base + updateBuildInfo().manifestPath);
}

DesktopUpdateManifest DesktopUpdateManifest::fromJson(const JsonValue& object, const UpdateOrigin& origin)
{
    if (!object.isObject())
        invalid();
    const UpdateBuildInfo& build = updateBuildInfo();
    // Equal limits accept schema version 1 alone; the returned number is not needed.
    integerIn(object[u"schemaVersion"], 1, 1);
    if (stringOf(object[u"platform"]) != build.platform || stringOf(object[u"architecture"]) != build.architecture)
        invalid();

    DesktopUpdateManifest manifest;
    manifest.m_versionName = stringOf(object[u"versionName"]);
    if (!matches(versionPattern(), manifest.m_versionName))
        invalid();
    manifest.m_versionCode = integerIn(object[u"versionCode"], 1, 2147483647);
    // The lower limit also keeps the size above zero, which the service relies on when it divides
    // by it for the progress.
    manifest.m_sizeBytes = integerIn(object[u"sizeBytes"], kPackageMinBytes, kPackageMaxBytes);
    const QString& sha = stringOf(object[u"sha256"]);
    if (!matches(shaPattern(), sha))
        invalid();
    manifest.m_sha256 = sha.toLower(); // ASCII hex only, so no locale question
    manifest.m_zipUrl = checkedPackageUrl(stringOf(object[u"zipUrl"]), origin);

    if (const JsonValue& notes = object[u"releaseNotes"]; !notes.isNull())
        manifest.m_releaseNotes = noteList(notes);
    if (const JsonValue& translations = object[u"releaseNotesTranslations"]; !translations.isNull()) {
        if (!translations.isObject() || translations.object().size() > 2)
            invalid();
        for (const auto& [language, notes] : translations.object()) {
            if (language != QLatin1String("en") && language != QLatin1String("tr"))
                invalid();
            // null: no notes in that language, so the reader falls back to the next choice.
            if (!notes.isNull())
                manifest.m_translations.insert(language, noteList(notes));
        }
    }
    return manifest;
}

QStringList DesktopUpdateManifest::releaseNotesFor(const QString& language) const
{
    // An empty list counts as a translation: "tr": [] yields no notes at all, whereas "tr": null
    // was never stored and falls through to English.
    if (const auto it = m_translations.constFind(language); it != m_translations.cend())
        return *it;
    if (const auto it = m_translations.constFind(QStringLiteral("en")); it != m_translations.cend())
        return *it;
    return m_releaseNotes;
}

QString DesktopUpdateManifest::packageFileName() const
{
    // Built from the checked version fields, not from the name in the package address. Version
    // 0.3.6 with code 5011 on linux gives "Lumora-linux-0.3.6+5011.zip".
    return QStringLiteral("Lumora-") + updateBuildInfo().platform + u'-' + m_versionName + u'+'
        + QString::number(m_versionCode) + QStringLiteral(".zip");
}

// The result leaves out schemaVersion, platform and architecture, which fromJson checks, so it is
// meant for display and not for parsing again.
JsonValue DesktopUpdateManifest::toJson() const
{
    const auto notes = [](const QStringList& list) {
        JsonArray out;
        for (const QString& note : list)
            out.emplace_back(note);
        return JsonValue(std::move(out));
    };
    JsonObject translations;
    for (auto it = m_translations.cbegin(); it != m_translations.cend(); ++it)
        translations.emplace_back(it.key(), notes(it.value()));
    return JsonValue(JsonObject{
        {QStringLiteral("versionName"), m_versionName},
        {QStringLiteral("versionCode"), m_versionCode},
        {QStringLiteral("zipUrl"), m_zipUrl.toString(QUrl::FullyEncoded)},
        {QStringLiteral("sizeBytes"), m_sizeBytes},
        {QStringLiteral("sha256"), m_sha256},
        {QStringLiteral("releaseNotes"), notes(m_releaseNotes)},
        {QStringLiteral("releaseNotesTranslations"), JsonValue(std::move(translations))},
    });
}

DesktopUpdateManifest parseDesktopUpdateManifest(QByteArrayView body, const UpdateOrigin& origin)
{
    // A byte-order mark stays a character, so JSON refuses it as the original reader would.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Decoding happens during the conversion to QString, so hasError() means something only after
    // this line. Because the decoder is stateless, a character cut off at the end is an error too.
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        invalid();
    const std::optional<JsonValue> json = parseJson(QStringView(text));
    if (!json || !json->isObject())
        invalid();
    return DesktopUpdateManifest::fromJson(*json, origin);
}

} // namespace lumora
