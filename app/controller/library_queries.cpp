/*
 * Answers two list questions for screens: which favourites to show and which watched items match
 * the current filter. The favourites query keeps two results, one built on the other: the visible
 * favourites in catalog order, then that list narrowed by the search and sorted. A new catalog,
 * revision or favourites list rebuilds both, while a new search or order redoes just the second.
 * The history function keeps nothing and filters the controller's list on each call.
 */
#include "controller/library_queries.h"

#include "controller/app_controller.h"
#include "core/category_item_list.h"
#include "core/text_fold.h"

#include <QSet>

namespace lumora {

ItemList FavoritesQuery::run(AppController& c, const QString& query, CatalogSort sort)
{
    // Both counters go into one number, so a step in either makes the stored list stale.
    const quint64 revision = c.categoryLibrary().revision() + quint64(c.settingsRevision());
    if (!m_valid || m_catalog != c.catalog() || m_revision != revision || m_favorites != c.favorites()) {
        m_catalog = c.catalog();
        m_revision = revision;
        m_favorites = c.favorites();
        m_valid = true;
        QList<MediaItemPtr> items;
        if (m_catalog && !m_favorites.isEmpty()) {
            const QSet<QString> wanted(m_favorites.cbegin(), m_favorites.cend());
            for (const auto& item : m_catalog->items) {
                if (item && wanted.contains(item->id) && c.isItemVisible(*item))
                    items.append(item);
            }
        }
        m_items = ItemList(std::move(items));
        // The shown list came from the previous favourites; left valid, an unchanged search would
        // still return it.
        m_shownValid = false;
    }
    if (m_shownValid && m_query == query && m_sort == sort)
        return m_shown;
    ItemList list = m_items;
    const SearchNeedle needle(query);
    if (!needle.isEmpty()) {
        QList<MediaItemPtr> kept;
        for (const auto& item : list) {
            if (needle.foundIn(lowerCasedName(item->name)))
                kept.append(item);
        }
        list = ItemList(std::move(kept));
    }
    // The needle is passed on so that exact matches can move ahead of the sorted rest.
    m_shown = exactMatchesFirst(c.sortItems(list, sort), needle);
    m_query = query;
    m_sort = sort;
    m_shownValid = true;
    return m_shown;
}

ItemList recentlyWatchedMatching(const AppController& c, MediaKind kind, const std::optional<QString>& countryCode,
                                 const QString& query)
{
    // Decided per watched item instead of collecting the ids of a list that may hold 250k items.
    const SearchNeedle needle(trimmed(query));
    QList<MediaItemPtr> kept;
    for (const auto& item : c.recentlyWatchedFor(kind)) {
        // An item without a category is dropped, just like one in a hidden category.
        const auto view = c.categoryFor(*item);
        if (!view || view->effectivelyHidden)
            continue;
        if (countryCode && view->countryKey() != *countryCode)
            continue;
        if (!needle.isEmpty() && !needle.foundIn(lowerCasedName(item->name)))
            continue;
        kept.append(item);
    }
    return exactMatchesFirst(ItemList(std::move(kept)), needle);
}

} // namespace lumora
