#pragma once

// Category identities for parental locks and the adult-title test.

#include "core/catalog_types.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace lumora {

// One lockable category, built on demand from the catalog (never stored).
struct SecurityCategory
{
    QString key;
    QString sourceId;
    QString name;                       // category title of the first item seen
    MediaKind kind = MediaKind::live;   // live, movie or series (episodes count as series)
    int count = 0;
    bool adult = false;

    bool operator==(const SecurityCategory&) const = default;
};

// Compact JSON array [source id, "live"|"movie"|"series", category] where category is the
// trimmed category id, or the trimmed title when the id is absent or blank.
QString securityCategoryKey(const MediaItem& item);

// Decodes to exactly three strings (source id not empty, a known kind) and is the canonical
// compact encoding of that list, so one category has exactly one accepted key.
bool isValidSecurityCategoryKey(QStringView key);

// Whole-token "18+", "+18" (white space allowed around the plus), "adult", "xxx" or "yetiskin"
// after lower-casing and folding the Turkish dotted/dotless i and ş.
bool isAdultCategoryTitle(QStringView text);

// One entry per category key in first-seen order of the items, then sorted by kind (live,
// movie, series) and lower-cased name; stable.
QList<SecurityCategory> securityCategoryCandidates(const QList<MediaItemPtr>& items);

} // namespace lumora
