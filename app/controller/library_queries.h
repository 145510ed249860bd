#pragma once

// Library lists the controller's memoised queries do not keep themselves: the visible favourites
// (across sections) and the watch history filtered like the results. Screens take these lists
// as they are; they do not filter or sort the catalog themselves.

#include "core/app_settings.h"
#include "core/catalog_types.h"
#include "core/category_item_list.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

class AppController;

// The visible favourites of the active catalog whose names match `query` (not trimmed), in
// `sort` order. One per screen: it remembers its last answer until the catalog, its categories,
// the settings, the favourites, the query or the order change.
class FavoritesQuery
{
public:
    ItemList run(AppController& controller, const QString& query, CatalogSort sort);
    void forget() { m_valid = false; }

private:
    CatalogPtr m_catalog;
    quint64 m_revision = 0;
    QStringList m_favorites;
    ItemList m_items; // visible favourites in catalog order
    bool m_valid = false;
    QString m_query;
    CatalogSort m_sort = CatalogSort::aToZ;
    ItemList m_shown;
    bool m_shownValid = false;
};

// The recently watched items of `kind` that the filtered list would show: visible category,
// `countryCode` when given, names matching `query` (trimmed); no category filter.
ItemList recentlyWatchedMatching(const AppController& controller, MediaKind kind,
                                 const std::optional<QString>& countryCode, const QString& query);

} // namespace lumora
