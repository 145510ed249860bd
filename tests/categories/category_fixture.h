#pragma once

// Small catalogs for the category library tests.

#include "core/catalog_types.h"
#include "core/category_views.h"

#include <initializer_list>

namespace lumora::testing {

struct ItemSpec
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

inline MediaItemPtr item(const ItemSpec& spec)
{
    MediaItem item;
    item.id = spec.id;
    item.sourceId = spec.sourceId;
    item.name = spec.name;
    item.category = spec.category;
    item.kind = spec.kind;
    item.categoryId = spec.categoryId;
    item.countryCode = spec.countryCode;
    item.addedAt = spec.addedAt;
    return makeItem(std::move(item));
}

inline CatalogPtr catalog(std::initializer_list<ItemSpec> specs)
{
    Catalog c;
    for (const ItemSpec& spec : specs)
        c.items.append(item(spec));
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
