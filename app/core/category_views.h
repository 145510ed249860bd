#pragma once

// The user's edits of one category and the derived, read-only descriptions of categories and
// countries that every list on screen is built from. Produced by CategoryLibrary.

#include "category_inference.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace lumora {

enum class CountryAssignmentMode { automatic, manual };

QString countryAssignmentModeName(CountryAssignmentMode mode);

// What the user changed about one category. The default value stands for "never edited".
struct CategoryOverride
{
    std::optional<QString> label;       // the user's display name
    std::optional<QString> countryCode; // used only in manual mode; absent there means "unknown"
    bool hidden = false;
    CountryAssignmentMode countryMode = CountryAssignmentMode::automatic;

    bool operator==(const CategoryOverride&) const = default;
    bool isDefault() const { return *this == CategoryOverride{}; }
};

struct CategoryView
{
    CategoryRef ref;
    QString providerLabel;              // the provider's text of the first item seen
    QString label;                      // user label, else the inferred one
    std::optional<QString> countryCode; // manual code, else the inferred one
    bool hidden = false;
    bool effectivelyHidden = false;     // hidden itself or its country is hidden
    qint64 count = 0;
    CategoryOverride override;

    bool operator==(const CategoryView&) const = default;

    // Only the automatic fallback "General" is translated; a user label is shown as typed.
    QString labelFor(QStringView language) const;
    // The code, or "unknown".
    QString countryKey() const { return lumora::countryKey(countryCode); }
};

struct CountryView
{
    QString code; // a country code or "unknown"
    bool hidden = false;
    qint64 count = 0;

    bool operator==(const CountryView&) const = default;

    QString labelFor(QStringView language) const;
    QString flag() const;
};

} // namespace lumora
