#pragma once

// The shared vocabulary of sources and catalogs. All values are immutable once built and are
// shared read-only (MediaItemPtr / CatalogPtr); a refreshed catalog is a new Catalog.

#include "iso_time.h"
#include "json.h"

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

// An optional time in 8 bytes instead of 16: the one instant no provider date can reach (times
// are bounded by kMaxInstantMs) marks absence. Reads like std::optional<Millis>.
class OptionalMillis
{
public:
    using value_type = Millis;

    constexpr OptionalMillis() noexcept = default;
    constexpr OptionalMillis(std::nullopt_t) noexcept {}
    constexpr OptionalMillis(Millis value) noexcept : m_value(value) {}
    constexpr OptionalMillis(const std::optional<Millis>& value) noexcept : m_value(value.value_or(kAbsent)) {}

    constexpr bool has_value() const noexcept { return m_value != kAbsent; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr const Millis& operator*() const noexcept { return m_value; }
    constexpr Millis value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_value;
    }
    constexpr Millis value_or(Millis fallback) const noexcept { return has_value() ? m_value : fallback; }
    constexpr Millis emplace(Millis value) noexcept { return m_value = value; }
    constexpr void reset() noexcept { m_value = kAbsent; }

    constexpr operator std::optional<Millis>() const noexcept
    {
        return has_value() ? std::optional<Millis>(m_value) : std::nullopt;
    }

    friend constexpr bool operator==(OptionalMillis a, OptionalMillis b) noexcept { return a.m_value == b.m_value; }
    friend constexpr bool operator==(OptionalMillis a, const std::optional<Millis>& b) noexcept
    {
        return a == OptionalMillis(b);
    }
    friend constexpr bool operator==(OptionalMillis a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend constexpr bool operator==(OptionalMillis a, Millis b) noexcept { return a.has_value() && a.m_value == b; }

private:
    static constexpr Millis kAbsent = std::numeric_limits<Millis>::min();
    Millis m_value = kAbsent;
};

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

// What few items carry: Xtream series and episodes (description, season, episode, last change)
// and playlist entries with #EXTVLCOPT lines (headers). Out of line so the bulk of a large
// catalog (channels and films) does not carry their 72 bytes.
struct MediaItemExtras
{
    OptionalString description;
    HeaderList headers; // a copy, so later changes of the caller's list do not leak in
    std::optional<int> season;
    std::optional<int> episode;
    OptionalMillis modifiedAt;

    bool operator==(const MediaItemExtras&) const = default;
};

struct MediaItem
{
    QString id;
    QString sourceId;
    QString name;
    QString category = QStringLiteral("Other");
    MediaKind kind = MediaKind::live;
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
