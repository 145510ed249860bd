/*
 * Finds an item by id among the current catalog's items and those kept one by one in a hash. Both
 * sides carry stamps from one growing counter, and where both know an id the newer stamp wins. The
 * catalog side is searched through a table of positions that is built at the first lookup and
 * dropped whenever the catalog changes.
 */
#include "controller/known_items.h"

#include <bit>

namespace lumora {

void KnownItems::adoptCatalog(const CatalogPtr& catalog)
{
    if (catalog == m_catalog) {
        // A new stamp alone puts the catalog's items ahead of those inserted since it was last
        // adopted; the table still fits.
        m_catalogStamp = ++m_stamp;
        return;
    }
    const CatalogPtr previous = std::move(m_catalog);
    // The replaced items keep their old stamp, so an item inserted after that catalog came is not
    // overwritten by them.
    const quint64 previousStamp = m_catalogStamp;
    m_catalog = catalog;
    m_catalogStamp = ++m_stamp;
    m_table.clear();
    m_table.shrink_to_fit();
    m_tableBuilt = false;
    if (!previous)
        return;
    // The replaced catalog's items stay known unless the new one has their ids.
    for (const MediaItemPtr& item : previous->items) {
        if (!m_catalog || positionOf(item->id) < 0)
            keepInHash(item, previousStamp);
    }
}

void KnownItems::insert(const MediaItemPtr& item)
{
    if (item)
        m_items.insert(item->id, Entry{item, ++m_stamp});
}

MediaItemPtr KnownItems::value(const QString& id) const
{
    const auto it = m_items.constFind(id);
    // With the catalog at stamp 5, an item inserted at 6 wins here; adopting the catalog again at
    // 7 makes the catalog's own item win.
    if (it != m_items.constEnd() && it->stamp > m_catalogStamp)
        return it->item;
    if (const qsizetype at = positionOf(id); at >= 0)
        return m_catalog->items.at(at);
    return it != m_items.constEnd() ? it->item : nullptr;
}

void KnownItems::removeSource(const QString& sourceId)
{
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (it->item->sourceId == sourceId)
            it = m_items.erase(it);
        else
            ++it;
    }
    if (!m_catalog)
        return;
    bool touched = false, others = false;
    for (const MediaItemPtr& item : m_catalog->items) {
        (item->sourceId == sourceId ? touched : others) = true;
        if (touched && others)
            break;
    }
    if (!touched)
        return;
    // Rare: a catalog mixing sources keeps the others' items one by one.
    if (others) {
        for (const MediaItemPtr& item : m_catalog->items) {
            if (item->sourceId != sourceId)
                keepInHash(item, m_catalogStamp);
        }
    }
    m_catalog.reset();
    m_table.clear();
    m_table.shrink_to_fit();
    m_tableBuilt = false;
}

void KnownItems::keepInHash(const MediaItemPtr& item, quint64 stamp)
{
    auto it = m_items.find(item->id);
    if (it == m_items.end())
        m_items.insert(item->id, Entry{item, stamp});
    else if (it->stamp <= stamp) // a later item of the same catalog replaces an earlier one
        *it = Entry{item, stamp};
}

qsizetype KnownItems::positionOf(const QString& id) const
{
    if (!m_catalog || m_catalog->items.isEmpty())
        return -1;
    if (!m_tableBuilt)
        buildTable();
    // The table size is a power of two, so the mask wraps the probe: in 8 slots, slot 7 is
    // followed by 0. Free slots always remain, which ends the search for an unknown id.
    const size_t mask = m_table.size() - 1;
    for (size_t slot = size_t(qHash(id)) & mask;; slot = (slot + 1) & mask) {
        const quint32 entry = m_table[slot];
        if (entry == 0)
            return -1;
        if (m_catalog->items.at(entry - 1)->id == id)
            return qsizetype(entry - 1);
    }
}

void KnownItems::buildTable() const
{
    const auto& items = m_catalog->items;
    // At least twice as many slots as items, plus two: 3 items give 8 slots, 1000 give 2048. Zero
    // marks a free slot, so positions are stored plus one.
    m_table.assign(std::bit_ceil(size_t(items.size()) * 2 + 2), 0);
    const size_t mask = m_table.size() - 1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString& id = items.at(i)->id;
        for (size_t slot = size_t(qHash(id)) & mask;; slot = (slot + 1) & mask) {
            quint32& entry = m_table[slot];
            if (entry == 0 || items.at(entry - 1)->id == id) {
                entry = quint32(i + 1); // the last item with an id wins, as in a hash filled in order
                break;
            }
        }
    }
    m_tableBuilt = true;
}

} // namespace lumora
