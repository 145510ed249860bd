#pragma once

// CategoryLibrary: for the active source, which categories exist in each section, what they are
// called, which country each belongs to, their order and visibility, how many items each holds,
// and the visible-item queries every list on screen is built from. It also owns the user's
// per-source category preferences and their stored form ("categoryPreferences" of the
// preferences document).
//
// Single-threaded (UI thread). Every accepted edit ends in a full rebuild; the item walk runs
// only when the catalog object or the source changes. Items are never copied: the library keeps
// the catalog's shared item list, per-kind index vectors and one buffer of lower-cased names,
// and answers queries with ItemLists over the catalog's items.

#include "app_settings.h"
#include "catalog_types.h"
#include "category_inference.h"
#include "category_item_list.h"
#include "category_views.h"
#include "json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace lumora {

class CategoryLibrary
{
public:
    // Decides whether an item may be shown at all (parental restrictions). May throw: a failing
    // filter counts as "not allowed".
    using AccessFilter = std::function<bool(const MediaItem&)>;

    // Bounds on what `restore` reads, so a damaged or hostile document stays cheap.
    static constexpr qsizetype kMaxRestoredOverrides = 10000;
    static constexpr qsizetype kMaxRestoredOrderIds = 10000;

    CategoryLibrary();
    ~CategoryLibrary();
    CategoryLibrary(const CategoryLibrary&) = delete;
    CategoryLibrary& operator=(const CategoryLibrary&) = delete;

    // --- derivation ----------------------------------------------------------------------------
    // Recomputes every view for the catalog and source (either may be absent). The item walk
    // runs only when the catalog object or the source id differs from the previous call.
    void rebuild(CatalogPtr catalog, std::optional<QString> sourceId);

    // --- stored preferences --------------------------------------------------------------------
    JsonValue toJson() const;
    // Replaces all preferences by what `value` holds for the given sources. Never fails.
    void restore(const JsonValue& value, const QSet<QString>& sourceIds);

    // --- edits (invalid requests are ignored without a rebuild) -----------------------------------
    void updateCategory(const CategoryRef& ref, const CategoryOverride& override);
    void reorderCategories(const QString& sourceId, MediaKind kind, const QStringList& ids);
    void reorderCountries(const QString& sourceId, MediaKind kind, const QStringList& keys);
    void setCountryHidden(const QString& sourceId, MediaKind kind, const QString& key, bool hidden);
    void reset(const QString& sourceId, MediaKind kind);
    void removeSource(const QString& sourceId);
    void setAccessFilter(AccessFilter filter);

    CategoryOverride categoryOverride(const CategoryRef& ref) const;

    // --- queries -------------------------------------------------------------------------------
    // Display order. Without includeHidden only displayable categories, with `count` = items
    // that pass the access filter; with it every category and its total count.
    QList<CategoryView> categoriesFor(MediaKind kind, bool includeHidden = false) const;
    // The user's country order. Without includeHidden only countries with a displayable
    // category (count = their displayable items); with it every country and its total.
    QList<CountryView> countriesFor(MediaKind kind, bool includeHidden = false) const;
    std::optional<CategoryView> categoryFor(const MediaItem& item) const;
    bool isItemVisible(const MediaItem& item) const;
    // Visible items of the active source in catalog order, optionally restricted to a category
    // id, a country key ("unknown" included) and a search text matched against the name.
    // Repeating the previous query of a kind returns the cached list (isSameAs holds).
    ItemList visibleItemsFor(MediaKind kind, const std::optional<QString>& categoryId = std::nullopt,
                             const std::optional<QString>& countryCode = std::nullopt,
                             QStringView query = {}) const;
    // `sortItems` that reuses the library's lower-cased names when the list is one of its own.
    ItemList sortItems(const ItemList& items, CatalogSort sort) const;
    // `exactMatchesFirst` (core/category_item_list.h) that reuses the library's lower-cased names.
    ItemList exactMatchesFirst(const ItemList& items, const SearchNeedle& needle) const;

    // Grows by one at the end of every rebuild; part of the controller's memo key.
    quint64 revision() const { return m_revision; }
    const CatalogPtr& catalog() const { return m_catalog; }
    const std::optional<QString>& sourceId() const { return m_sourceId; }
    bool hasAccessFilter() const { return bool(m_filter); }

private:
    // Whether every entry of `items` is one of this library's catalog positions.
    bool holds(const ItemList& items) const;
    struct SectionPreferences;
    struct SourcePreferences;
    struct Descriptor;
    struct QueryCache
    {
        std::optional<QString> countryCode;
        std::optional<QString> categoryId;
        QString query;
        ItemList items;
    };

    static int sectionIndex(MediaKind kind); // -1 for episodes
    SectionPreferences& prefs(const QString& sourceId, MediaKind kind);
    const SectionPreferences* findPrefs(const QString& sourceId, MediaKind kind) const;
    bool known(const CategoryRef& ref) const;
    bool allowed(const MediaItem& item) const;
    QString categoryIdOf(const MediaItem& item) const;
    CategoryRef referenceOf(const MediaItem& item) const;
    int viewIndexOf(const CategoryRef& ref) const;

    void walkCatalog();
    void recount();
    void buildViews();
    const std::vector<ItemList::Index>& basePositions(int section) const;

    // preferences, in insertion order of sources
    std::vector<SourcePreferences> m_preferences;

    // the active catalog
    CatalogPtr m_catalog;
    std::optional<QString> m_sourceId;
    QList<MediaItemPtr> m_items;                          // the catalog's items (shared)
    std::array<std::vector<ItemList::Index>, 3> m_itemsByKind; // catalog positions
    std::vector<qint32> m_descriptorOf;                   // per catalog position, -1 when skipped
    std::vector<char16_t> m_names;                        // lower-cased names, back to back
    std::vector<qsizetype> m_nameStart;                   // per catalog position, + end
    std::vector<bool> m_nameFolds; // the search fold changes the lower-cased name
    std::vector<Descriptor> m_descriptors;
    QHash<CategoryRef, int> m_descriptorIndex;
    mutable QHash<QString, QString> m_labelIds;           // label -> derived category id

    // access filter and counts
    AccessFilter m_filter;
    bool m_countsStale = true;
    std::vector<qint64> m_visibleCounts;                  // per descriptor
    std::vector<bool> m_allowed;                          // per catalog position, when fresh
    bool m_allowedFresh = false;

    // views (only with an active source); indices follow m_descriptors
    bool m_hasViews = false;
    std::vector<CategoryView> m_views;
    std::array<QList<CategoryView>, 3> m_allViews;
    std::array<QList<CategoryView>, 3> m_visibleViews;
    std::array<QList<CountryView>, 3> m_countryViews;
    std::array<QList<CountryView>, 3> m_visibleCountryViews;

    // query caches, emptied by every rebuild
    mutable std::array<std::optional<std::vector<ItemList::Index>>, 3> m_basePositions;
    mutable std::array<std::optional<ItemList>, 3> m_baseItems;
    mutable std::array<std::optional<QueryCache>, 3> m_lastQuery;

    quint64 m_revision = 0;
};

} // namespace lumora
