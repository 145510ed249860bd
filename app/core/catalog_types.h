#pragma once

// The shared vocabulary of sources and catalogs. All values are immutable once built and are
// shared read-only (MediaItemPtr / CatalogPtr); a refreshed catalog is a new Catalog.

#include "iso_time.h"
#include "json.h"

#include <QList>
#include <QString>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace lumora {

// --- enumerations (value names are their JSON form; order matters) ---------------------------

enum class SourceKind { xtream, m3uUrl, m3uFile, demo };
enum class MediaKind { live, movie, series, episode };
enum class SourceErrorCode { invalidAddress, connection, tls, timeout, http, httpsDowngrade, responseTooLarge };

QString sourceKindName(SourceKind kind);
std::optional<SourceKind> sourceKindFromName(QStringView name);
QString mediaKindName(MediaKind kind);
std::optional<MediaKind> mediaKindFromName(QStringView name);
QString sourceErrorCodeName(SourceErrorCode code);
std::optional<SourceErrorCode> sourceErrorCodeFromName(QStringView name);

// --- SourceConfig ------------------------------------------------------------------------------

struct SourceConfig
{
    QString id;
    QString name;
    QString url;
    QString username;
    QString password; // exactly as typed; never logged
    SourceKind kind = SourceKind::m3uUrl;
    std::optional<QString> fileContent;
    std::optional<QString> epgUrl;

    bool operator==(const SourceConfig&) const = default;

    // {"id","name","kind","url","username","password"[,"fileContent"][,"epgUrl"]}
    void writeJson(JsonWriter& writer) const;
    QByteArray toJsonText() const;
    // None when "id", "name", "kind" or "url" are not texts or "kind" names no SourceKind.
    static std::optional<SourceConfig> fromJson(const JsonValue& value);
};

// --- MediaItem ---------------------------------------------------------------------------------

// Ordered text map: header names keep the order in which the playlist gave them.
using HeaderList = QList<std::pair<QString, QString>>;

struct MediaItem
{
    QString id;
    QString sourceId;
    QString name;
    QString category = QStringLiteral("Other");
    MediaKind kind = MediaKind::live;
    std::optional<QString> logoUrl;
    std::optional<QString> streamUrl;
    std::optional<QString> epgId;
    std::optional<QString> description;
    std::optional<QString> providerId;
    std::optional<QString> extension;
    std::optional<QString> categoryId;
    std::optional<QString> countryCode;
    HeaderList headers; // never absent; a copy, so later changes of the caller's list do not leak in
    std::optional<int> season;
    std::optional<int> episode;
    std::optional<Millis> addedAt;
    std::optional<Millis> modifiedAt;
    std::optional<Millis> firstObservedAt;

    bool operator==(const MediaItem&) const = default;

    // The header value for a name, or none.
    std::optional<QString> header(QStringView name) const;
};

using MediaItemPtr = std::shared_ptr<const MediaItem>;

// Builds a shared immutable item. Required values first; everything else through `with`.
inline MediaItemPtr makeItem(MediaItem item)
{
    return std::make_shared<const MediaItem>(std::move(item));
}

// --- SourceException ---------------------------------------------------------------------------

class SourceException : public std::exception
{
public:
    explicit SourceException(QString message, std::optional<SourceErrorCode> code = std::nullopt,
                             std::optional<int> statusCode = std::nullopt);

    const QString& message() const { return m_message; }
    std::optional<SourceErrorCode> code() const { return m_code; }
    std::optional<int> statusCode() const { return m_statusCode; }

    // The text to show: Turkish when language is "tr", English otherwise; the message itself when
    // there is no code.
    QString messageFor(const QString& language) const;
    static QString textFor(SourceErrorCode code, std::optional<int> statusCode, const QString& language);

    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    std::optional<SourceErrorCode> m_code;
    std::optional<int> m_statusCode;
    QByteArray m_what;
};

// --- Catalog -----------------------------------------------------------------------------------

struct Catalog
{
    QList<MediaItemPtr> items; // provider order
    std::optional<QString> epgUrl;
    std::optional<QString> accountStatus;
    std::optional<QString> accountExpires;
    std::map<MediaKind, SourceException> optionalFailures;
};

using CatalogPtr = std::shared_ptr<const Catalog>;

inline CatalogPtr makeCatalog(Catalog catalog)
{
    return std::make_shared<const Catalog>(std::move(catalog));
}

// --- provider dates ----------------------------------------------------------------------------

// Dates as providers send them: seconds or milliseconds since the epoch as numbers or texts,
// or ISO-8601 texts (a "YYYY-MM-DD hh:mm[:ss]" text without zone counts as UTC).
std::optional<Millis> parseProviderDate(const JsonValue& value);
std::optional<Millis> parseProviderDate(QStringView text);

// Trim as the original runtime does: Unicode white space and U+FEFF at both ends.
QString trimmed(QStringView text);
bool isBlank(QStringView text);

} // namespace lumora
