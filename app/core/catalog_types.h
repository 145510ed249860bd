#pragma once

// The shared vocabulary of sources and catalogs. All values are immutable once built and are
// shared read-only (MediaItemPtr / CatalogPtr); a refreshed catalog is a new Catalog.

#include "iso_time.h"
#include "json.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <exception>
#include <limits>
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

// An optional text in the space of one QString (a std::optional<QString> takes 32 bytes, this
// 24): absence is the null QString, a present empty text is kept as a non-null empty QString.
// Reads like std::optional<QString>; the text itself is only reachable read-only, so no caller can
// turn a present text into an absent one by writing through it. Catalogs hold 250,000 items with
// eight of these each.
class OptionalString
{
public:
    using value_type = QString;

    OptionalString() noexcept = default;
    OptionalString(std::nullopt_t) noexcept {}
    OptionalString(const QString& text) : m_text(text) { markPresent(); }
    OptionalString(QString&& text) noexcept : m_text(std::move(text)) { markPresent(); }
    OptionalString(QLatin1String text) : m_text(text) { markPresent(); }
    OptionalString(const std::optional<QString>& text)
    {
        if (text) {
            m_text = *text;
            markPresent();
        }
    }
    OptionalString(std::optional<QString>&& text) noexcept
    {
        if (text) {
            m_text = std::move(*text);
            markPresent();
        }
    }

    bool has_value() const noexcept { return !m_text.isNull(); }
    explicit operator bool() const noexcept { return has_value(); }
    const QString& operator*() const noexcept { return m_text; }
    const QString* operator->() const noexcept { return &m_text; }
    const QString& value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_text;
    }
    template <typename U> QString value_or(U&& fallback) const
    {
        return has_value() ? m_text : QString(std::forward<U>(fallback));
    }
    template <typename... A> const QString& emplace(A&&... args)
    {
        m_text = QString(std::forward<A>(args)...);
        markPresent();
        return m_text;
    }
    void reset() noexcept { m_text = QString(); }
    void swap(OptionalString& other) noexcept { m_text.swap(other.m_text); }

    operator std::optional<QString>() const
    {
        return has_value() ? std::optional<QString>(m_text) : std::nullopt;
    }

    friend bool operator==(const OptionalString& a, const OptionalString& b)
    {
        return a.has_value() == b.has_value() && a.m_text == b.m_text;
    }
    friend bool operator==(const OptionalString& a, const std::optional<QString>& b)
    {
        return a.has_value() == b.has_value() && (!b || a.m_text == *b);
    }
    friend bool operator==(const OptionalString& a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend bool operator==(const OptionalString& a, const QString& b) { return a.has_value() && a.m_text == b; }
    friend bool operator==(const OptionalString& a, QStringView b) { return a.has_value() && a.m_text == b; }
    friend bool operator==(const OptionalString& a, QLatin1String b) { return a.has_value() && a.m_text == b; }

private:
    // A null QString reads as absent; a present text must never be null.
    void markPresent()
    {
        if (m_text.isNull())
            m_text = QStringLiteral("");
    }

    QString m_text;
};

// An optional number in the space of the number itself: one value the field can never take marks
// absence. Reads like std::optional<T>.
template <typename T, T Absent>
class CompactOptional
{
public:
    using value_type = T;

    constexpr CompactOptional() noexcept = default;
    constexpr CompactOptional(std::nullopt_t) noexcept {}
    constexpr CompactOptional(T value) noexcept : m_value(value) {}
    constexpr CompactOptional(const std::optional<T>& value) noexcept : m_value(value.value_or(Absent)) {}

    constexpr bool has_value() const noexcept { return m_value != Absent; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr const T& operator*() const noexcept { return m_value; }
    constexpr T value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_value;
    }
    constexpr T value_or(T fallback) const noexcept { return has_value() ? m_value : fallback; }
    constexpr T emplace(T value) noexcept { return m_value = value; }
    constexpr void reset() noexcept { m_value = Absent; }

    constexpr operator std::optional<T>() const noexcept
    {
        return has_value() ? std::optional<T>(m_value) : std::nullopt;
    }

    friend constexpr bool operator==(CompactOptional a, CompactOptional b) noexcept { return a.m_value == b.m_value; }
    friend constexpr bool operator==(CompactOptional a, const std::optional<T>& b) noexcept
    {
        return a == CompactOptional(b);
    }
    friend constexpr bool operator==(CompactOptional a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend constexpr bool operator==(CompactOptional a, T b) noexcept { return a.has_value() && a.m_value == b; }

private:
    T m_value = Absent;
};

// An optional time in 8 bytes instead of 16: no provider date reaches the least instant (times
// are bounded by kMaxInstantMs).
using OptionalMillis = CompactOptional<Millis, std::numeric_limits<Millis>::min()>;

// An optional int in 4 bytes instead of 8: the numbers the catalog keeps (channel numbers,
// archive days) never take the least int.
using OptionalInt = CompactOptional<int, std::numeric_limits<int>::min()>;

// Ordered text map: header names keep the order in which the playlist gave them.
using HeaderList = QList<std::pair<QString, QString>>;

// A value kept out of line: absent until first written, copied deeply, and read as the default
// value while absent. For fields most items leave empty, so they cost one pointer each item.
template <typename T>
class OutOfLine
{
public:
    OutOfLine() noexcept = default;
    OutOfLine(const OutOfLine& other) : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr) {}
    OutOfLine(OutOfLine&&) noexcept = default;
    OutOfLine& operator=(const OutOfLine& other)
    {
        if (this != &other)
            m_value = other.m_value ? std::make_unique<T>(*other.m_value) : nullptr;
        return *this;
    }
    OutOfLine& operator=(OutOfLine&&) noexcept = default;

    const T& get() const noexcept { return m_value ? *m_value : empty(); }
    const T* operator->() const noexcept { return &get(); }
    // The value to write into, made on first use.
    T& edit()
    {
        if (!m_value)
            m_value = std::make_unique<T>();
        return *m_value;
    }

    friend bool operator==(const OutOfLine& a, const OutOfLine& b) { return a.get() == b.get(); }

private:
    static const T& empty() noexcept
    {
        static const T value;
        return value;
    }

    std::unique_ptr<T> m_value;
};

// What few items carry: Xtream series and episodes (description, season, episode, last change),
// playlist entries with #EXTVLCOPT lines (headers) and channels with an archive (catch-up). Out of
// line so the bulk of a large catalog (channels and films) does not carry their bytes.
struct MediaItemExtras
{
    OptionalString description;
    HeaderList headers; // a copy, so later changes of the caller's list do not leak in
    std::optional<int> season;
    std::optional<int> episode;
    OptionalMillis modifiedAt;
    // Catch-up as the source describes it (core/catchup.h builds the addresses): the playlist's
    // `catchup` mode and `catchup-source` template (M3U only), and how many days back the archive
    // reaches (`catchup-days`, or Xtream's `tv_archive_duration` when `tv_archive` is 1).
    OptionalString catchupMode;
    OptionalString catchupSource;
    OptionalInt catchupDays;

    bool operator==(const MediaItemExtras&) const = default;
};

struct MediaItem
{
    QString id;
    QString sourceId;
    QString name;
    QString category = QStringLiteral("Other");
    MediaKind kind = MediaKind::live;
    // The provider's channel number (`tvg-chno`, Xtream `num` of live streams). In line: it fills
    // the padding after `kind`, while out of line it would cost every Xtream channel an extras part.
    OptionalInt channelNumber;
    OptionalString logoUrl;
    OptionalString streamUrl;
    OptionalString epgId;
    OptionalString providerId;
    OptionalString extension;
    OptionalString categoryId;
    OptionalString countryCode;
    OptionalMillis addedAt;
    OptionalMillis firstObservedAt;
    // Read as item.extras->description; written through item.extras.edit().
    OutOfLine<MediaItemExtras> extras;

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
    std::optional<QString> serverTimezone; // Xtream `server_info.timezone`, as sent (an IANA name)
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

// A channel number or day count as providers write it: decimal digits only (ASCII spaces around
// them allowed), at most INT_MAX. None for anything else ("", "-1", "1.5", "12a").
std::optional<int> parseCount(QByteArrayView text);

// Trim as the original runtime does: Unicode white space and U+FEFF at both ends.
QString trimmed(QStringView text);
bool isBlank(QStringView text);

} // namespace lumora
