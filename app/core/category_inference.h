#pragma once

// Turns free-text provider category labels ("🇹🇷 Spor", "[UK] News", "Germany | Sports") into a
// display label and, where the label names exactly one country, its country code. Also the
// category identity (ids and references) and the small validators used when stored category
// preferences are read back. All functions are pure and thread-safe; their tables are built
// once on first use.

#include "catalog_types.h"
#include "json.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>
#include <optional>

namespace lumora {

struct CategoryInference
{
    QString label;                      // never empty when produced by inferCategory
    std::optional<QString> countryCode; // a key of the country table

    bool operator==(const CategoryInference&) const = default;
};

// One category of one source and section. Episodes belong to `series`.
struct CategoryRef
{
    QString sourceId;
    QString id;
    MediaKind kind = MediaKind::live;

    bool operator==(const CategoryRef&) const = default;
};

size_t qHash(const CategoryRef& ref, size_t seed = 0) noexcept;

// The key under which a category without a country is stored and filtered.
const QString& unknownCountryKey();
// The country key of an optional code: the code itself, or "unknown".
QString countryKey(const std::optional<QString>& code);

// The display label and country of a provider label. `providerCountryCode` is the code the
// provider attached to the category's items (normalised here; an invalid one counts as absent);
// when valid it always wins over what the label says.
CategoryInference inferCategory(QStringView label,
                                const std::optional<QString>& providerCountryCode = std::nullopt);

// Whether a label puts this character between a code tag and the rest ("UK: ", "DE • ").
bool isLabelTagSeparator(char16_t c);

// Trimmed, upper-cased, "UK" read as "GB"; a code of the country table or nothing.
std::optional<QString> normalizedCountryCode(QStringView code);
std::optional<QString> normalizedCountryCode(const QString& code);
std::optional<QString> normalizedCountryCode(const std::optional<QString>& code);

// "m3u:" + the lower-case hex SHA-256 of the trimmed label's UTF-8, or "uncategorized" when
// the trimmed label is empty.
QString categoryIdForLabel(QStringView label);

// The category an item belongs to: its categoryId, else the id of its category label.
CategoryRef categoryReference(const MediaItem& item);

// Decoration (blanks, | : / - – — brackets, ★ ☆ ✦ •) stripped from both ends and trimmed;
// "General" when nothing is left.
QString displayLabel(QStringView text);

// A user-given label made safe to store: text only, control characters turned into spaces,
// trimmed, at most 120 code points; nothing when empty or not text.
std::optional<QString> safeLabel(const JsonValue& value);
std::optional<QString> safeLabel(QStringView text);
std::optional<QString> safeLabel(const QString& text);

// "unknown" or an exact (upper-case) key of the country table.
bool validCountryKey(QStringView key);

// Text of 1 to 256 UTF-16 code units.
bool validId(const JsonValue& value);
bool validId(QStringView id);
bool validId(const QString& id);

} // namespace lumora

template <> struct std::hash<lumora::CategoryRef>
{
    size_t operator()(const lumora::CategoryRef& ref) const noexcept { return lumora::qHash(ref); }
};
