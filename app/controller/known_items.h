#pragma once

// Every item the controller has seen, by id: the items of the catalog on screen and those handed
// to it one by one (favourites, resumed items, episodes). A later sighting of an id replaces an
// earlier one. The catalog on screen is not copied into a hash: it is found through a compact
// position table built on first use (4 bytes a slot instead of a hash node per item), so adopting
// a 250,000-item catalog costs nothing here. Items of a catalog that is replaced stay known.
// UI thread only.

#include "core/catalog_types.h"

#include <QHash>
#include <QString>

#include <vector>

namespace lumora {

class KnownItems
{
public:
    // The catalog now on screen (may be null); its items become the latest sighting of their ids.
    void adoptCatalog(const CatalogPtr& catalog);
    void insert(const MediaItemPtr& item);
    MediaItemPtr value(const QString& id) const;
    bool contains(const QString& id) const { return bool(value(id)); }
    // Forgets every item of a source.
    void removeSource(const QString& sourceId);

private:
    struct Entry
    {
        MediaItemPtr item;
        quint64 stamp = 0;
    };

    // Catalog position of the last item with this id, or -1.
    qsizetype positionOf(const QString& id) const;
    void buildTable() const;
    void keepInHash(const MediaItemPtr& item, quint64 stamp);

    QHash<QString, Entry> m_items;    // sightings one by one, and items of replaced catalogs
    CatalogPtr m_catalog;             // the catalog on screen
    quint64 m_catalogStamp = 0;
    quint64 m_stamp = 0;
    mutable std::vector<quint32> m_table; // open addressing: catalog position + 1, 0 = free
    mutable bool m_tableBuilt = false;
};

} // namespace lumora
