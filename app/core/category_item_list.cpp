/*
 * Puts list entries in name, date or exact-match order and prepares the text that searches
 * compare. Sorting gathers one small key record per entry, sorts the records, then writes their
 * pool positions into a new index vector. The short form of the sort first builds the lower-cased
 * names and then hands them to the form that takes a lookup. Callbacks receive pool positions, not
 * list positions, so a filtered list needs a mapping between the two.
 */
#include "category_item_list.h"

#include "text_fold.h"

#include <algorithm>
#include <string_view>

namespace lumora {

QList<MediaItemPtr> ItemList::toList() const
{
    if (!m_order)
        return m_pool;
    QList<MediaItemPtr> out;
    out.reserve(size());
    for (Index i : *m_order)
        out.append(m_pool.at(i));
    return out;
}

QString lowerCasedName(QStringView name)
{
    return lowerInvariant(name);
}

QString normalizedSearchQuery(QStringView query)
{
    return searchForm(trimmed(query));
}

bool lowerNameMatches(QStringView lowerName, QStringView needle)
{
    return foldedContains(lowerName, needle);
}

ItemList exactMatchesFirst(const ItemList& items, const SearchNeedle& needle)
{
    if (needle.isEmpty())
        return items;
    // A null item counts as inexact, so it moves behind the exact matches instead of being
    // dereferenced.
    return exactMatchesFirst(items, needle, [&](ItemList::Index p) {
        const MediaItemPtr& item = items.pool().at(p);
        return item && needle.exactlyIn(lowerCasedName(item->name));
    });
}

std::optional<Millis> sortDate(const MediaItem& item)
{
    if (item.addedAt)
        return item.addedAt;
    if (item.extras->modifiedAt)
        return item.extras->modifiedAt;
    return item.firstObservedAt;
}

namespace {

struct SortEntry
{
    ItemList::Index pool;
    QStringView name;
    const QString* id;
    Millis date;
    bool dated;
};

std::u16string_view units(QStringView text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

// Plain code-unit order of the lower-cased names, then of the ids.
int compareByName(const SortEntry& a, const SortEntry& b)
{
    if (const int c = units(a.name).compare(units(b.name)); c != 0)
        return c;
    return units(*a.id).compare(units(*b.id));
}

} // namespace

ItemList sortItems(const ItemList& items, CatalogSort sort)
{
    if (sort == CatalogSort::provider)
        return items;
    // Keys live as long as this call; computed once per entry, not per comparison.
    std::vector<QString> names(size_t(items.size()));
    // Maps a pool position back to its place in names, which holds only the list's own entries.
    // With a pool of five and order {4, 1}, slot[4] is 0 and slot[1] is 1.
    std::vector<ItemList::Index> slot(size_t(items.pool().size()), 0);
    for (qsizetype i = 0; i < items.size(); ++i) {
        names[size_t(i)] = lowerCasedName(items.at(i)->name);
        slot[items.poolIndex(i)] = ItemList::Index(i);
    }
    return sortItems(items, sort, [&](ItemList::Index p) { return QStringView(names[slot[p]]); });
}

ItemList sortItems(const ItemList& items, CatalogSort sort, const NameKeyLookup& lowerNameOf)
{
    if (sort == CatalogSort::provider)
        return items;
    // The entries borrow names and ids, so the text behind lowerNameOf must stay alive and unmoved
    // until sorting ends.
    std::vector<SortEntry> entries;
    entries.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const MediaItem& item = *items.at(i);
        const ItemList::Index p = items.poolIndex(i);
        const auto date = sortDate(item);
        // The 0 for a missing date is only a filler: byDate compares dates only when both entries
        // have one.
        entries.push_back({p, lowerNameOf(p), &item.id, date.value_or(0), date.has_value()});
    }
    const auto byDate = [](const SortEntry& a, const SortEntry& b, bool newestFirst) {
        if (a.dated != b.dated)
            return a.dated; // dated entries first in both orders
        if (a.dated && a.date != b.date)
            return newestFirst ? a.date > b.date : a.date < b.date;
        // Equal dates and undated pairs fall back to ascending name, then id, whichever way the
        // dates run.
        return compareByName(a, b) < 0;
    };
    switch (sort) {
    case CatalogSort::aToZ:
        std::stable_sort(entries.begin(), entries.end(),
                         [](const SortEntry& a, const SortEntry& b) { return compareByName(a, b) < 0; });
        break;
    case CatalogSort::zToA:
        // Swapping the arguments reverses the id tie-break too, while entries equal in both name
        // and id still keep their incoming order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const SortEntry& a, const SortEntry& b) { return compareByName(b, a) < 0; });
        break;
    case CatalogSort::newest:
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const SortEntry& a, const SortEntry& b) { return byDate(a, b, true); });
        break;
    case CatalogSort::oldest:
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const SortEntry& a, const SortEntry& b) { return byDate(a, b, false); });
        break;
    case CatalogSort::provider:
        break;
    }
    auto order = std::make_shared<std::vector<ItemList::Index>>();
    order->reserve(entries.size());
    for (const SortEntry& e : entries)
        order->push_back(e.pool);
    return ItemList(items.pool(), std::move(order));
}

} // namespace lumora
