#pragma once

// Immutable item lists that share their items instead of copying them, the item orders of
// `CatalogSort` and the search rule. A list is a pool (usually the catalog's own item list,
// shared implicitly) plus an optional index vector that selects and orders pool entries, so
// filtering or sorting 250k items copies 4-byte indices, never items.

#include "app_settings.h"
#include "catalog_types.h"
#include "text_fold.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace lumora {

class ItemList
{
public:
    using Index = std::uint32_t;

    ItemList() = default;
    // The whole list in its own order.
    explicit ItemList(QList<MediaItemPtr> items) : m_pool(std::move(items)) {}
    // The entries of `pool` at the positions in `order`, in that sequence.
    ItemList(QList<MediaItemPtr> pool, std::shared_ptr<const std::vector<Index>> order)
        : m_pool(std::move(pool)), m_order(std::move(order))
    {
    }

    qsizetype size() const { return m_order ? qsizetype(m_order->size()) : m_pool.size(); }
    bool isEmpty() const { return size() == 0; }
    const MediaItemPtr& at(qsizetype i) const { return m_order ? m_pool.at((*m_order)[size_t(i)]) : m_pool.at(i); }
    const MediaItemPtr& operator[](qsizetype i) const { return at(i); }
    // Position of entry i in the pool.
    Index poolIndex(qsizetype i) const { return m_order ? (*m_order)[size_t(i)] : Index(i); }

    const QList<MediaItemPtr>& pool() const { return m_pool; }
    QList<MediaItemPtr> toList() const;

    // True when both are the very same list (same pool buffer and same index vector); used to
    // tell a cached answer from a recomputed one.
    bool isSameAs(const ItemList& other) const
    {
        return m_pool.constData() == other.m_pool.constData() && m_pool.size() == other.m_pool.size() &&
               m_order == other.m_order;
    }

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = MediaItemPtr;
        using difference_type = qsizetype;
        using pointer = const MediaItemPtr*;
        using reference = const MediaItemPtr&;

        const_iterator() = default;
        const_iterator(const ItemList* list, qsizetype i) : m_list(list), m_i(i) {}
        reference operator*() const { return m_list->at(m_i); }
        pointer operator->() const { return &m_list->at(m_i); }
        const_iterator& operator++() { ++m_i; return *this; }
        const_iterator operator++(int) { auto c = *this; ++m_i; return c; }
        const_iterator& operator--() { --m_i; return *this; }
        const_iterator& operator+=(difference_type n) { m_i += n; return *this; }
        const_iterator operator+(difference_type n) const { return {m_list, m_i + n}; }
        difference_type operator-(const const_iterator& o) const { return m_i - o.m_i; }
        bool operator==(const const_iterator& o) const { return m_i == o.m_i; }
        bool operator!=(const const_iterator& o) const { return m_i != o.m_i; }

    private:
        const ItemList* m_list = nullptr;
        qsizetype m_i = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    QList<MediaItemPtr> m_pool;
    std::shared_ptr<const std::vector<Index>> m_order; // null: the whole pool in order
};

// The search form (core/text_fold.h) of the trimmed query.
QString normalizedSearchQuery(QStringView query);
// The lower-cased form kept per name for searching and the name orders (not folded).
QString lowerCasedName(QStringView name);
// Whether `needle` (already a search form, not empty) occurs in the search form of the
// lower-cased name.
bool lowerNameMatches(QStringView lowerName, QStringView needle);
// The same list with the items whose names hold the query as typed first (exact matches), then
// those the search fold alone finds; each part keeps its order.
ItemList exactMatchesFirst(const ItemList& items, const SearchNeedle& needle);
// The same, with the exact test per pool index given (callers that keep lower-cased names).
template <typename IsExact>
ItemList exactMatchesFirst(const ItemList& items, const SearchNeedle& needle, IsExact isExact)
{
    if (needle.isEmpty() || items.isEmpty())
        return items;
    auto order = std::make_shared<std::vector<ItemList::Index>>();
    order->reserve(size_t(items.size()));
    std::vector<ItemList::Index> inexact;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ItemList::Index p = items.poolIndex(i);
        if (isExact(p))
            order->push_back(p);
        else
            inexact.push_back(p);
    }
    if (inexact.empty() || order->empty())
        return items;
    order->insert(order->end(), inexact.begin(), inexact.end());
    return ItemList(items.pool(), std::move(order));
}

// The date the `newest`/`oldest` orders use: addedAt, else modifiedAt, else firstObservedAt.
std::optional<Millis> sortDate(const MediaItem& item);

// Per-entry keys for ordering: the lower-cased name of each pool entry.
using NameKeyLookup = std::function<QStringView(ItemList::Index poolIndex)>;

// The list in `sort` order: `provider` returns the list itself; the others return a new list
// over the same pool. Sorting is stable, so entries with equal keys keep their order.
ItemList sortItems(const ItemList& items, CatalogSort sort);
// The same with lower-cased names supplied by the caller (precomputed keys).
ItemList sortItems(const ItemList& items, CatalogSort sort, const NameKeyLookup& lowerNameOf);

} // namespace lumora
