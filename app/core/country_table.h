#pragma once

// The fixed table of countries and territories a category can belong to: 249 rows keyed by
// upper-case ISO 3166-1 alpha-2 codes in ascending order, each with an English and a Turkish
// name. It is the single authority on which country codes exist ("UK" is not one; the
// normalisers in category_inference.h map it to "GB").

#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>

namespace lumora {

struct CountryNames
{
    QString english;
    QString turkish;

    bool operator==(const CountryNames&) const = default;
};

struct CountryRow
{
    QString code;
    CountryNames names;
};

// All rows in table order (ascending code). Built once on first use, never changes.
std::span<const CountryRow> countryTable();

// The codes in table order: 249 entries, "AD" … "ZW".
const QStringList& countryCodes();

// Exact, case-sensitive key lookup ("de" and "UK" are not keys). Null when absent.
const CountryRow* findCountry(QStringView code);
inline bool isCountryCode(QStringView code)
{
    return findCountry(code) != nullptr;
}
// The same after locale-independent upper-casing (not trimmed; "UK" still finds nothing).
const CountryRow* findCountryUpperCased(QStringView code);

// Two regional-indicator symbols for a code of the table (upper-cased first, not trimmed);
// "🌐" for anything else, including "unknown" and "UK".
QString countryFlag(QStringView code);

// The row's Turkish name when language is "tr", its English name otherwise; "Bilinmeyen" /
// "Unknown" for a code that is not in the table (including the key "unknown"). The code is
// upper-cased first.
QString countryLabel(QStringView code, QStringView language);

} // namespace lumora
