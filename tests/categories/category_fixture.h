/*
 * Builds small in-memory catalogs from brace lists and reads item ids back, so a test can state
 * its input and its expected result in a few lines. Each list entry is a plain set of fields that
 * becomes one media item, and the items enter the catalog in list order.
 */
#pragma once

// Small catalogs for the category library tests.

#include "core/catalog_types.h"
#include "core/category_views.h"

#include <initializer_list>

namespace lumora::testing {

// Filled by position in the catalog literals, so the order of the members matters: a new one
// belongs at the end, with a default.
struct ItemFields
{
    QString id;
    QString name;
    QString category;
    MediaKind kind = MediaKind::live;
    std::optional<QString> categoryId = std::nullopt;
    std::optional<QString> countryCode = std::nullopt;
    QString sourceId = QStringLiteral("s1");
    std::optional<Millis> addedAt = std::nullopt;
};

// A category edit with defaults for the fields a test does not care about.
inline CategoryOverride edit(std::optional<QString> label, std::optional<QString> countryCode = std::nullopt,
                             bool hidden = false, CountryAssignmentMode mode = CountryAssignmentMode::automatic)
{
    return {std::move(label), std::move(countryCode), hidden, mode};
}

inline MediaItemPtr item(const ItemFields& fields)
{
    MediaItem item;
    item.id = fields.id;
    item.sourceId = fields.sourceId;
    item.name = fields.name;
    item.category = fields.category;
    item.kind = fields.kind;
    item.categoryId = fields.categoryId;
    item.countryCode = fields.countryCode;
    item.addedAt = fields.addedAt;
    return makeItem(std::move(item));
}

inline CatalogPtr catalog(std::initializer_list<ItemFields> list)
{
    Catalog c;
    for (const ItemFields& fields : list)
        c.items.append(item(fields));
    return makeCatalog(std::move(c));
}

inline QStringList ids(const auto& items)
{
    QStringList out;
    for (const auto& it : items)
        out.append(it->id);
    return out;
}

} // namespace lumora::testing
