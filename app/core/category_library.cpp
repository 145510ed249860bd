/*
 * Keeps the user's category preferences per source and section, and combines them with the active
 * catalog into ready-made category, country and item lists. An edit changes the stored preferences
 * and then calls `rebuild`, which runs up to three stages in a fixed order: the item walk collects
 * facts per category, the recount applies the access filter, and the view stage merges both with
 * the preferences. Categories are numbered by the walk, and that number indexes the descriptors,
 * the counts and the views alike, so the three must come from the same walk. Queries read the
 * finished views and fill caches lazily, which the next rebuild empties. Building views also
 * writes: newly seen categories and countries are appended to the stored orders.
 */
#include "category_library.h"

#include "core/log_categories.h"
#include "core/redact.h"
#include "core/text_fold.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace lumora {

namespace {

// The sequence must agree with `sectionIndex`: `buildViews` reads `kSections[s]` for the
// descriptors whose section is `s`, so a mismatch would apply one section's preferences to
// another.
constexpr std::array<MediaKind, 3> kSections = {MediaKind::live, MediaKind::movie, MediaKind::series};

// Insertion-ordered set of texts.
struct OrderedSet
{
    // Both members hold the same keys: `list` gives the sequence, `set` answers membership without
    // a scan. Change them together, or `append` and `remove` start to disagree with what is
    // listed.
    QStringList list;
    QSet<QString> set;

    bool contains(const QString& key) const { return set.contains(key); }
    void append(const QString& key)
    {
        if (!set.contains(key)) {
            set.insert(key);
            list.append(key);
        }
    }
    void remove(const QString& key)
    {
        if (set.remove(key))
            list.removeOne(key);
    }
    // The given keys that are already present, first and without repeats, then the others in
    // their previous sequence.
    void reorder(const QStringList& requested)
    {
        // With list a, b, c, d and the request c, x, a, c the result is c, a, b, d: x is not
        // present and the second c is a repeat. The outcome is a permutation of the old list, so
        // `set` needs no update.
        QStringList next;
        QSet<QString> taken;
        for (const QString& key : requested) {
            if (set.contains(key) && !taken.contains(key)) {
                taken.insert(key);
                next.append(key);
            }
        }
        for (const QString& key : std::as_const(list)) {
            if (!taken.contains(key))
                next.append(key);
        }
        list = std::move(next);
    }
};

// Plain substring search over UTF-16 units. The needle must hold at least one unit, because
// `nd[0]` is read and `n - 1` is used as a length; `visibleItemsFor` calls it only after checking
// for an empty needle.
bool containsNeedle(const char16_t* hay, qsizetype hayLength, QStringView needle)
{
    const qsizetype n = needle.size();
    if (n > hayLength)
        return false;
    const char16_t* nd = reinterpret_cast<const char16_t*>(needle.utf16());
    const char16_t first = nd[0];
    // Last start at which the needle still fits: with 5 units of text and a needle of 3 it is `hay
    // + 2`, giving three starts to try. The length bounds the search because names lie back to
    // back without terminators.
    const char16_t* last = hay + (hayLength - n);
    for (const char16_t* p = hay; p <= last; ++p) {
        // The first unit is compared alone to avoid most `memcmp` calls. For a needle of one unit
        // the remaining length is 0 and `memcmp` reports equality, so the first unit decides.
        if (*p == first && std::memcmp(p + 1, nd + 1, size_t(n - 1) * sizeof(char16_t)) == 0)
            return true;
    }
    return false;
}

} // namespace

struct CategoryLibrary::SectionPreferences
{
    // The vector keeps insertion order for `toJson`, and `overrideIndex` maps an id to its
    // position in it. Single entries are not erased, which is what keeps the stored positions
    // valid; an erase would have to renumber the index.
    std::vector<std::pair<QString, CategoryOverride>> overrides;
    QHash<QString, qsizetype> overrideIndex;
    OrderedSet order;
    OrderedSet countryOrder;
    OrderedSet hiddenCountries;

    // Null means no override is stored. The pointer leads into the vector, so it must not be kept
    // across a `setOverride` that adds an entry.
    const CategoryOverride* findOverride(const QString& id) const
    {
        const auto it = overrideIndex.constFind(id);
        return it == overrideIndex.cend() ? nullptr : &overrides[size_t(*it)].second;
    }
    // A replaced override keeps its place.
    void setOverride(const QString& id, CategoryOverride value)
    {
        const auto it = overrideIndex.constFind(id);
        if (it != overrideIndex.cend()) {
            overrides[size_t(*it)].second = std::move(value);
            return;
        }
        // The size before `emplace_back` is the position the new entry will take, so the index has
        // to be filled first.
        overrideIndex.insert(id, qsizetype(overrides.size()));
        overrides.emplace_back(id, std::move(value));
    }
};

struct CategoryLibrary::SourcePreferences
{
    QString sourceId;
    // Searched linearly: callers of `prefs` pass only kinds that have a section, so there are at
    // most three entries.
    std::vector<std::pair<MediaKind, SectionPreferences>> sections; // insertion order
};

// What the catalog alone says about one category, before any preference is applied. Keeping this
// apart from `CategoryView` lets an edit rebuild the views without walking the items again.
struct CategoryLibrary::Descriptor
{
    CategoryRef ref;
    QString label;
    QStringList countryCodes; // distinct, insertion order
    qint64 count = 0;
    CategoryInference inference;
    int section = 0;
};

// Defined here because the header only declares the nested structs, and creating or destroying the
// vectors of them needs the complete types.
CategoryLibrary::CategoryLibrary() = default;
CategoryLibrary::~CategoryLibrary() = default;

// The result indexes every per-section array. Callers must check for -1 before using it as an
// index; episodes have no section of their own.
int CategoryLibrary::sectionIndex(MediaKind kind)
{
    switch (kind) {
    case MediaKind::live:
        return 0;
    case MediaKind::movie:
        return 1;
    case MediaKind::series:
        return 2;
    case MediaKind::episode:
        break;
    }
    return -1;
}

// --- preferences ---------------------------------------------------------------------------------

CategoryLibrary::SectionPreferences& CategoryLibrary::prefs(const QString& sourceId, MediaKind kind)
{
    // Finds the entry or creates it, so merely asking leaves an empty section behind; use
    // `findPrefs` for reading. The returned reference lies inside nested vectors and holds only
    // until a source or section is added or erased.
    auto source = std::find_if(m_preferences.begin(), m_preferences.end(),
                               [&](const SourcePreferences& s) { return s.sourceId == sourceId; });
    if (source == m_preferences.end()) {
        m_preferences.push_back({sourceId, {}});
        source = std::prev(m_preferences.end());
    }
    for (auto& [k, section] : source->sections) {
        if (k == kind)
            return section;
    }
    source->sections.emplace_back(kind, SectionPreferences{});
    return source->sections.back().second;
}

const CategoryLibrary::SectionPreferences* CategoryLibrary::findPrefs(const QString& sourceId,
                                                                      MediaKind kind) const
{
    for (const SourcePreferences& source : m_preferences) {
        if (source.sourceId != sourceId)
            continue;
        for (const auto& [k, section] : source.sections) {
            if (k == kind)
                return &section;
        }
        // `prefs` adds a source only when its id is absent, so ids are unique and a later entry
        // cannot match.
        return nullptr;
    }
    return nullptr;
}

CategoryOverride CategoryLibrary::categoryOverride(const CategoryRef& ref) const
{
    if (const SectionPreferences* p = findPrefs(ref.sourceId, ref.kind)) {
        if (const CategoryOverride* o = p->findOverride(ref.id))
            return *o;
    }
    // A category without a stored override gets a default-constructed one, so callers need not
    // tell the two apart.
    return {};
}

bool CategoryLibrary::known(const CategoryRef& ref) const
{
    // A category counts as known if it is in the current views or was ever recorded in the stored
    // order. The second test lets edits reach categories of an inactive source, or ones that have
    // left the catalog.
    if (viewIndexOf(ref) >= 0)
        return true;
    const SectionPreferences* p = findPrefs(ref.sourceId, ref.kind);
    return p && p->order.contains(ref.id);
}

JsonValue CategoryLibrary::toJson() const
{
    JsonObject sources;
    sources.reserve(m_preferences.size());
    for (const SourcePreferences& source : m_preferences) {
        JsonObject sections;
        for (const auto& [kind, p] : source.sections) {
            JsonObject overrides;
            overrides.reserve(p.overrides.size());
            for (const auto& [id, o] : p.overrides) {
                JsonObject member;
                if (o.label)
                    member.emplace_back(QStringLiteral("label"), JsonValue(*o.label));
                member.emplace_back(QStringLiteral("hidden"), JsonValue(o.hidden));
                member.emplace_back(QStringLiteral("countryMode"),
                                    JsonValue(countryAssignmentModeName(o.countryMode)));
                // In manual mode a missing country is written as null, which keeps "manually set
                // to no country" distinct from automatic. In automatic mode the code is left out,
                // since it is not consulted there.
                if (o.countryMode == CountryAssignmentMode::manual) {
                    member.emplace_back(QStringLiteral("countryCode"),
                                        o.countryCode ? JsonValue(*o.countryCode) : JsonValue(nullptr));
                }
                overrides.emplace_back(id, JsonValue(std::move(member)));
            }
            const auto texts = [](const QStringList& list) {
                JsonArray out;
                out.reserve(size_t(list.size()));
                for (const QString& s : list)
                    out.emplace_back(s);
                return JsonValue(std::move(out));
            };
            JsonObject section;
            section.emplace_back(QStringLiteral("overrides"), JsonValue(std::move(overrides)));
            section.emplace_back(QStringLiteral("order"), texts(p.order.list));
            section.emplace_back(QStringLiteral("countryOrder"), texts(p.countryOrder.list));
            section.emplace_back(QStringLiteral("hiddenCountries"), texts(p.hiddenCountries.list));
            sections.emplace_back(mediaKindName(kind), JsonValue(std::move(section)));
        }
        sources.emplace_back(source.sourceId, JsonValue(std::move(sections)));
    }
    JsonObject root;
    // `restore` accepts exactly this number and otherwise ends up with no preferences, so the two
    // must change together.
    root.emplace_back(QStringLiteral("version"), JsonValue(1));
    root.emplace_back(QStringLiteral("sources"), JsonValue(std::move(sources)));
    return JsonValue(std::move(root));
}

void CategoryLibrary::restore(const JsonValue& value, const QSet<QString>& sourceIds)
{
    // Clearing comes first, so a document that fails the checks below leaves empty preferences,
    // not the previous ones. The views are not recomputed here and show the restored state only
    // after the next `rebuild`.
    m_preferences.clear();
    const JsonValue* version = value.find(u"version");
    const JsonValue* sources = value.find(u"sources");
    if (!version || !version->isNumber() || version->toDouble() != 1.0 || !sources || !sources->isObject())
        return;
    for (const auto& [sourceId, sourceValue] : sources->object()) {
        // Sources outside the given set are dropped, and so disappear from the next `toJson`.
        if (!sourceIds.contains(sourceId) || !sourceValue.isObject())
            continue;
        for (MediaKind kind : kSections) {
            const JsonValue* sectionValue = sourceValue.find(mediaKindName(kind));
            if (!sectionValue || !sectionValue->isObject())
                continue;
            // Reached only once the section is known to be an object, so absent or malformed
            // sections create no entry.
            SectionPreferences& p = prefs(sourceId, kind);
            if (const JsonValue* overrides = sectionValue->find(u"overrides"); overrides && overrides->isObject()) {
                const JsonObject& members = overrides->object();
                // The limit counts members looked at, including those skipped as invalid: with
                // 12000 members, the last 2000 are not read whatever the earlier ones held.
                const size_t limit = std::min(members.size(), size_t(kMaxRestoredOverrides));
                for (size_t i = 0; i < limit; ++i) {
                    const auto& [id, o] = members[i];
                    if (!validId(QStringView(id)) || !o.isObject())
                        continue;
                    CategoryOverride restored;
                    restored.label = safeLabel(o[u"label"]);
                    // Anything but a real boolean true, including a missing member, reads as not
                    // hidden.
                    restored.hidden = o[u"hidden"].isBool() && o[u"hidden"].toBool();
                    const JsonValue& mode = o[u"countryMode"];
                    // Only the exact text "manual" selects manual mode; other values and types
                    // fall back to the inferred country.
                    restored.countryMode = mode.isString() && mode.toString() == u"manual"
                                               ? CountryAssignmentMode::manual
                                               : CountryAssignmentMode::automatic;
                    if (const JsonValue& code = o[u"countryCode"]; code.isString())
                        restored.countryCode = normalizedCountryCode(code.toString());
                    // If an id occurs twice, the later value wins but stays at the place of the
                    // first.
                    p.setOverride(id, std::move(restored));
                }
            }
            if (const JsonValue* order = sectionValue->find(u"order"); order && order->isArray()) {
                // Counts accepted ids, unlike the override limit above. Repeats count too, even
                // though `append` then ignores them.
                qsizetype taken = 0;
                for (const JsonValue& id : order->array()) {
                    if (taken == kMaxRestoredOrderIds)
                        break;
                    if (!validId(id))
                        continue;
                    ++taken;
                    p.order.append(id.toString());
                }
            }
            // Both country lists share this reading: keys that are not valid text are skipped one
            // by one, and repeats collapse in `append`.
            const auto keys = [](const JsonValue* array, OrderedSet& into) {
                if (!array || !array->isArray())
                    return;
                for (const JsonValue& key : array->array()) {
                    if (key.isString() && validCountryKey(key.toString()))
                        into.append(key.toString());
                }
            };
            keys(sectionValue->find(u"countryOrder"), p.countryOrder);
            keys(sectionValue->find(u"hiddenCountries"), p.hiddenCountries);
        }
    }
}

// --- edits -----------------------------------------------------------------------------------------

void CategoryLibrary::updateCategory(const CategoryRef& ref, const CategoryOverride& override)
{
    // Without the `known` test an edit for a made-up id would be stored and saved for a category
    // that was never seen.
    if (sectionIndex(ref.kind) < 0 || !known(ref))
        return;
    // The override is replaced as a whole, not merged, so callers pass every field. Label and
    // country go through the same cleaning as in `restore`, so edited and restored values have the
    // same form.
    CategoryOverride stored;
    stored.label = override.label ? safeLabel(QStringView(*override.label)) : std::nullopt;
    stored.hidden = override.hidden;
    stored.countryMode = override.countryMode;
    stored.countryCode = normalizedCountryCode(override.countryCode);
    prefs(ref.sourceId, ref.kind).setOverride(ref.id, std::move(stored));
    // Same catalog and source, so the item walk is skipped and just the views are rebuilt. Handing
    // over the members works because `rebuild` takes its arguments by value.
    rebuild(m_catalog, m_sourceId);
}

void CategoryLibrary::reorderCategories(const QString& sourceId, MediaKind kind, const QStringList& ids)
{
    if (sectionIndex(kind) < 0)
        return;
    // Ids not yet in the stored order are ignored and ids missing from the request follow behind,
    // so a partial list, such as the visible categories alone, loses nothing.
    prefs(sourceId, kind).order.reorder(ids);
    rebuild(m_catalog, m_sourceId);
}

void CategoryLibrary::reorderCountries(const QString& sourceId, MediaKind kind, const QStringList& keys)
{
    if (sectionIndex(kind) < 0)
        return;
    // Works on country keys as the category order does on ids. Keys enter the order through
    // `buildViews` or `restore`, so a request cannot introduce new ones.
    prefs(sourceId, kind).countryOrder.reorder(keys);
    rebuild(m_catalog, m_sourceId);
}

void CategoryLibrary::setCountryHidden(const QString& sourceId, MediaKind kind, const QString& key, bool hidden)
{
    if (sectionIndex(kind) < 0 || !validCountryKey(key))
        return;
    // The key may belong to no current category; it is kept and takes effect once such a category
    // appears.
    OrderedSet& set = prefs(sourceId, kind).hiddenCountries;
    if (hidden)
        set.append(key);
    else
        set.remove(key);
    rebuild(m_catalog, m_sourceId);
}

void CategoryLibrary::reset(const QString& sourceId, MediaKind kind)
{
    for (SourcePreferences& source : m_preferences) {
        if (source.sourceId != sourceId)
            continue;
        // The whole section goes: overrides, both orders and hidden countries. If the source is
        // active, the rebuild below creates the section afresh and fills its orders in default
        // sequence.
        std::erase_if(source.sections, [&](const auto& s) { return s.first == kind; });
    }
    rebuild(m_catalog, m_sourceId);
}

void CategoryLibrary::removeSource(const QString& sourceId)
{
    std::erase_if(m_preferences, [&](const SourcePreferences& s) { return s.sourceId == sourceId; });
    // The active source must be let go as well. Rebuilding with it would make `buildViews` call
    // `prefs` and recreate the entry just erased.
    if (m_sourceId == sourceId)
        rebuild(nullptr, std::nullopt);
    else
        rebuild(m_catalog, m_sourceId);
}

void CategoryLibrary::setAccessFilter(AccessFilter filter)
{
    m_filter = std::move(filter);
    // Catalog and source stay the same here, so without this flag `rebuild` would skip the recount
    // and keep the counts of the previous filter. An empty filter lifts the restriction.
    m_countsStale = true;
    rebuild(m_catalog, m_sourceId);
}

// --- derivation ------------------------------------------------------------------------------------

bool CategoryLibrary::allowed(const MediaItem& item) const
{
    // An empty function means no restriction; calling it would throw `std::bad_function_call`.
    if (!m_filter)
        return true;
    try {
        return m_filter(item);
    } catch (const std::exception& e) {
        // Hidden when in doubt. Said once: the check runs for every item of a list.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            qCWarning(lcSecurity).noquote() << "access filter failed, items hidden:" << redactedWhat(e);
        return false;
    }
}

QString CategoryLibrary::categoryIdOf(const MediaItem& item) const
{
    // An id supplied with the item takes precedence over one derived from its label. `walkCatalog`
    // must follow the same rule, or lookups here would miss the categories it registered.
    if (item.categoryId)
        return *item.categoryId;
    // Hashing the label is the costly part of a reference; labels repeat across items.
    const auto it = m_labelIds.constFind(item.category);
    // Filled by the item walk only. A label from elsewhere is hashed on each call and not
    // remembered.
    if (it != m_labelIds.cend())
        return *it;
    return categoryIdForLabel(item.category);
}

CategoryRef CategoryLibrary::referenceOf(const MediaItem& item) const
{
    // An episode is looked up as a series, so it shares the visibility and category of the series
    // section.
    return {item.sourceId, categoryIdOf(item), item.kind == MediaKind::episode ? MediaKind::series : item.kind};
}

int CategoryLibrary::viewIndexOf(const CategoryRef& ref) const
{
    // `rebuild` empties `m_views` before it fills them again, while the descriptor index may still
    // hold entries. Without this check a found index could point past the end of the views.
    if (!m_hasViews)
        return -1;
    return m_descriptorIndex.value(ref, -1);
}

void CategoryLibrary::rebuild(CatalogPtr catalog, std::optional<QString> sourceId)
{
    // Must be computed before the members are overwritten. Catalogs are compared by object, not
    // content, so one altered in place would not trigger a new walk.
    const bool changed = catalog.get() != m_catalog.get() || sourceId != m_sourceId;
    m_catalog = std::move(catalog);
    m_sourceId = std::move(sourceId);

    // Views and caches are dropped on every rebuild, even for a pure preference edit, because one
    // hidden category already changes which positions are visible.
    m_hasViews = false;
    m_views.clear();
    for (int s = 0; s < 3; ++s) {
        m_allViews[size_t(s)].clear();
        m_visibleViews[size_t(s)].clear();
        m_countryViews[size_t(s)].clear();
        m_visibleCountryViews[size_t(s)].clear();
        m_basePositions[size_t(s)].reset();
        m_baseItems[size_t(s)].reset();
        m_lastQuery[size_t(s)].reset();
    }
    m_allowedFresh = false;

    // The stages depend on each other: the walk renumbers the categories, which makes the old
    // counts meaningless, and `buildViews` reads both.
    if (changed)
        walkCatalog();
    if (changed || m_countsStale) {
        recount();
        m_countsStale = false;
    }
    // Without a source the views stay empty, and no preferences are created.
    if (m_sourceId)
        buildViews();
    // Raised even when nothing differs, so an equal revision guarantees that no rebuild happened
    // in between.
    ++m_revision;
}

void CategoryLibrary::walkCatalog()
{
    m_items = m_catalog ? m_catalog->items : QList<MediaItemPtr>{};
    for (auto& list : m_itemsByKind)
        list.clear();
    m_descriptors.clear();
    m_descriptorIndex.clear();
    m_labelIds.clear();
    m_names.clear();
    const qsizetype n = m_items.size();
    // The per-position arrays run over the whole catalog, not just this source's items, so a
    // catalog position indexes them directly. `m_nameStart` has one entry more, for the end of the
    // last name.
    m_descriptorOf.assign(size_t(n), -1);
    m_nameStart.assign(size_t(n) + 1, 0);
    m_nameFolds.assign(size_t(n), false);
    // With no source nothing can match, so the shared list is released too and the arrays shrink
    // to their empty form, a lone 0 in `m_nameStart`.
    if (!m_sourceId) {
        m_items.clear();
        m_descriptorOf.clear();
        m_nameStart.assign(1, 0);
        m_nameFolds.clear();
        return;
    }
    const QString& sourceId = *m_sourceId;

    // One allocation for all names instead of repeated growth of a large buffer.
    qsizetype totalNameLength = 0;
    // Only a starting size: a lowered name may differ in length, and the insertions below still
    // grow the buffer if needed.
    for (const MediaItemPtr& item : std::as_const(m_items))
        totalNameLength += item->name.size();
    m_names.reserve(size_t(totalNameLength));

    // Remembers the outcome per raw code, including "not a usable code", so each distinct spelling
    // is normalized once.
    QHash<QString, std::optional<QString>> normalizedCodes;
    // Consecutive items mostly share a category: remember the last one.
    MediaKind lastKind = MediaKind::live;
    int lastDescriptor = -1;

    for (qsizetype i = 0; i < n; ++i) {
        // Set before the skip below, so a skipped item gets an empty range. For "Abc", a skipped
        // item and "De" the starts are 0, 3, 3 and the final end is 5; the name at `i` spans start
        // `i` to start `i + 1`.
        m_nameStart[size_t(i)] = qsizetype(m_names.size());
        const MediaItem& item = *m_items[i];
        const int section = sectionIndex(item.kind);
        if (section < 0 || item.sourceId != sourceId)
            continue;
        // Positions are added in ascending order, and this is what keeps query results in catalog
        // order.
        m_itemsByKind[size_t(section)].push_back(ItemList::Index(i));

        QString id;
        if (item.categoryId) {
            id = *item.categoryId;
        } else {
            auto it = m_labelIds.constFind(item.category);
            if (it == m_labelIds.cend())
                it = m_labelIds.insert(item.category, categoryIdForLabel(item.category));
            id = *it;
        }
        int d;
        // The kind is compared as well as the id, since live and movie sections may use the same
        // id for different categories. An index is remembered, not a pointer, because adding a
        // descriptor can move the vector.
        if (lastDescriptor >= 0 && lastKind == item.kind && m_descriptors[size_t(lastDescriptor)].ref.id == id) {
            d = lastDescriptor;
        } else {
            CategoryRef ref{sourceId, id, item.kind};
            d = m_descriptorIndex.value(ref, -1);
            if (d < 0) {
                d = int(m_descriptors.size());
                // The index entry copies `ref` before it is moved into the descriptor; the other
                // way round an emptied key would be stored.
                m_descriptorIndex.insert(ref, d);
                Descriptor created;
                created.ref = std::move(ref);
                // The first item of a category names it; a later item with the same id but another
                // label changes nothing.
                created.label = item.category;
                created.section = section;
                m_descriptors.push_back(std::move(created));
            }
            lastDescriptor = d;
            lastKind = item.kind;
        }
        // Taken after a possible `push_back`, which may reallocate and would invalidate an earlier
        // reference.
        Descriptor& descriptor = m_descriptors[size_t(d)];
        ++descriptor.count;
        if (item.countryCode) {
            auto it = normalizedCodes.constFind(*item.countryCode);
            if (it == normalizedCodes.cend())
                it = normalizedCodes.insert(*item.countryCode, normalizedCountryCode(*item.countryCode));
            // Codes are compared in normalized form, so two spellings of one country count once
            // and do not make the category look mixed.
            if (*it && !descriptor.countryCodes.contains(**it))
                descriptor.countryCodes.append(**it);
        }
        m_descriptorOf[size_t(i)] = d;

        // Lower-cased name, appended in place; ASCII without the case tables.
        const QString& name = item.name;
        bool ascii = true;
        for (const QChar c : name) {
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            for (const QChar c : name) {
                const char16_t u = c.unicode();
                m_names.push_back((u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u);
            }
        } else {
            const QString lower = lowerInvariant(name);
            const auto* data = reinterpret_cast<const char16_t*>(lower.utf16());
            m_names.insert(m_names.end(), data, data + lower.size());
            // ASCII names keep the initial false. The flag later chooses between the plain search
            // and the folding one, so it must describe the lowered text stored here.
            m_nameFolds[size_t(i)] = searchFoldChanges(lower);
        }
    }
    // Closes the range of the last item, whose length is read as start `i + 1` minus start `i`.
    m_nameStart[size_t(n)] = qsizetype(m_names.size());

    // Runs after the loop because the full set of codes is known only then. With no code or a
    // single one, inference gets the label plus that code; with two or more the label stays as it
    // is and no country is assigned.
    for (Descriptor& descriptor : m_descriptors) {
        if (descriptor.countryCodes.size() < 2) {
            const std::optional<QString> code = descriptor.countryCodes.isEmpty()
                                                    ? std::nullopt
                                                    : std::optional<QString>(descriptor.countryCodes.first());
            descriptor.inference = inferCategory(descriptor.label, code);
        } else {
            // The provider itself mixes countries in this category.
            descriptor.inference = CategoryInference{descriptor.label, std::nullopt};
        }
    }
}

void CategoryLibrary::recount()
{
    m_visibleCounts.assign(m_descriptors.size(), 0);
    // Every item counts, so the totals are copied without touching the items. `m_allowed` may stay
    // empty because `basePositions` checks for a filter before reading it.
    if (!m_filter) {
        for (size_t d = 0; d < m_descriptors.size(); ++d)
            m_visibleCounts[d] = m_descriptors[d].count;
        m_allowed.clear();
        return;
    }
    m_allowed.assign(size_t(m_items.size()), false);
    // These lists hold only positions with a descriptor, so `m_descriptorOf[p]` is never -1 here.
    for (const auto& positions : m_itemsByKind) {
        for (const ItemList::Index p : positions) {
            if (allowed(*m_items[p])) {
                m_allowed[p] = true;
                ++m_visibleCounts[size_t(m_descriptorOf[p])];
            }
        }
    }
    // Tells `basePositions` that the flags belong to this rebuild and spare a second filter call
    // per item.
    m_allowedFresh = true;
}

void CategoryLibrary::buildViews()
{
    const QString& sourceId = *m_sourceId;
    m_views.assign(m_descriptors.size(), CategoryView{});
    m_hasViews = true;

    std::array<std::vector<int>, 3> bySection;
    for (size_t d = 0; d < m_descriptors.size(); ++d)
        bySection[size_t(m_descriptors[d].section)].push_back(int(d));

    for (int s = 0; s < 3; ++s) {
        // The writing accessor is needed: the orders are extended below, and those additions
        // become part of what `toJson` stores.
        SectionPreferences& p = prefs(sourceId, kSections[size_t(s)]);
        std::vector<int>& members = bySection[size_t(s)];

        for (const int d : members) {
            const Descriptor& descriptor = m_descriptors[size_t(d)];
            CategoryView& view = m_views[size_t(d)];
            view.ref = descriptor.ref;
            view.providerLabel = descriptor.label;
            view.override = categoryOverride(descriptor.ref);
            // In manual mode a missing or invalid code means no country; the inferred one is not
            // used as a fallback.
            view.countryCode = view.override.countryMode == CountryAssignmentMode::manual
                                   ? normalizedCountryCode(view.override.countryCode)
                                   : descriptor.inference.countryCode;
            view.label = view.override.label ? *view.override.label : descriptor.inference.label;
            view.hidden = view.override.hidden;
            // `countryKey` depends on `countryCode`, so this has to follow its assignment.
            // `hidden` keeps the user's own choice, while this flag also covers a hidden country.
            view.effectivelyHidden = view.hidden || p.hiddenCountries.contains(view.countryKey());
            view.count = descriptor.count;
        }

        // New categories go after everything the user has seen, alphabetically among themselves.
        std::vector<int> fresh;
        for (const int d : members) {
            if (!p.order.contains(m_views[size_t(d)].ref.id))
                fresh.push_back(d);
        }
        // Compared by code unit and case-sensitively on the displayed label, so "Zoo" comes before
        // "art". Equal labels fall back to the id, making the result independent of catalog order.
        std::sort(fresh.begin(), fresh.end(), [&](int a, int b) {
            const CategoryView& va = m_views[size_t(a)];
            const CategoryView& vb = m_views[size_t(b)];
            if (const int c = QStringView(va.label).compare(QStringView(vb.label)); c != 0)
                return c < 0;
            return QStringView(va.ref.id).compare(QStringView(vb.ref.id)) < 0;
        });
        // With stored order c1, c2 and new categories c9 "B" and c7 "A", the order becomes c1, c2,
        // c7, c9. Ids missing from the catalog keep their place for their return, and a place once
        // given is not sorted again.
        for (const int d : fresh)
            p.order.append(m_views[size_t(d)].ref.id);

        // Gives the comparator a lookup in place of a list search. Every member id is in the order
        // by now, so the default value of `position.value` does not come into play.
        QHash<QString, qsizetype> position;
        position.reserve(p.order.list.size());
        for (qsizetype i = 0; i < p.order.list.size(); ++i)
            position.insert(p.order.list[i], i);
        std::stable_sort(members.begin(), members.end(), [&](int a, int b) {
            return position.value(m_views[size_t(a)].ref.id) < position.value(m_views[size_t(b)].ref.id);
        });

        QList<CategoryView>& all = m_allViews[size_t(s)];
        QList<CategoryView>& visible = m_visibleViews[size_t(s)];
        QHash<QString, qint64> totals;
        QHash<QString, qint64> visibleTotals;
        for (const int d : members) {
            const CategoryView& view = m_views[size_t(d)];
            all.append(view);
            const QString key = view.countryKey();
            totals[key] += view.count;
            const qint64 allowedCount = m_visibleCounts[size_t(d)];
            // A category with 20 items of which the filter passes 5 is listed with 20 in the full
            // list and 5 in the visible one; with none passing, it is absent from the latter. The
            // country totals follow the same split.
            if (!view.effectivelyHidden && allowedCount > 0) {
                CategoryView shown = view;
                shown.count = allowedCount;
                visible.append(std::move(shown));
                visibleTotals[key] += allowedCount;
            }
        }

        QStringList freshKeys;
        for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
            if (!p.countryOrder.contains(it.key()))
                freshKeys.append(it.key());
        }
        // The hash yields its keys in no fixed sequence, so they are sorted before being appended;
        // otherwise the stored country order could vary between runs.
        std::sort(freshKeys.begin(), freshKeys.end(),
                  [](const QString& a, const QString& b) { return QStringView(a).compare(QStringView(b)) < 0; });
        for (const QString& key : std::as_const(freshKeys))
            p.countryOrder.append(key);

        // Countries without a category at present are skipped but keep their place. A visible
        // entry can state false for hidden, because categories of hidden countries were left out
        // of `visibleTotals`.
        for (const QString& key : std::as_const(p.countryOrder.list)) {
            if (const auto it = totals.constFind(key); it != totals.cend())
                m_countryViews[size_t(s)].append({key, p.hiddenCountries.contains(key), *it});
            if (const auto it = visibleTotals.constFind(key); it != visibleTotals.cend())
                m_visibleCountryViews[size_t(s)].append({key, false, *it});
        }
    }
}

// --- queries ---------------------------------------------------------------------------------------

QList<CategoryView> CategoryLibrary::categoriesFor(MediaKind kind, bool includeHidden) const
{
    const int s = sectionIndex(kind);
    if (s < 0)
        return {};
    // The lists are finished by `rebuild`, and `QList` shares its data implicitly, so returning
    // one does not copy the entries.
    return includeHidden ? m_allViews[size_t(s)] : m_visibleViews[size_t(s)];
}

QList<CountryView> CategoryLibrary::countriesFor(MediaKind kind, bool includeHidden) const
{
    const int s = sectionIndex(kind);
    if (s < 0)
        return {};
    return includeHidden ? m_countryViews[size_t(s)] : m_visibleCountryViews[size_t(s)];
}

std::optional<CategoryView> CategoryLibrary::categoryFor(const MediaItem& item) const
{
    // The result comes from `m_views`, so its `count` is the total, not the number that passes the
    // filter.
    if (!m_hasViews)
        return std::nullopt;
    const int d = viewIndexOf(referenceOf(item));
    if (d < 0)
        return std::nullopt;
    return m_views[size_t(d)];
}

bool CategoryLibrary::isItemVisible(const MediaItem& item) const
{
    // The access filter comes first, and no preference can override its refusal.
    if (m_filter && !allowed(item))
        return false;
    const CategoryRef ref = referenceOf(item);
    if (const int d = viewIndexOf(ref); d >= 0)
        return !m_views[size_t(d)].effectivelyHidden;
    // Not part of the current views (another source): the stored preferences alone decide.
    const SectionPreferences* p = findPrefs(ref.sourceId, ref.kind);
    // No stored section means nothing was hidden there.
    if (!p)
        return true;
    const CategoryOverride* stored = p->findOverride(ref.id);
    const CategoryOverride o = stored ? *stored : CategoryOverride{};
    if (o.hidden)
        return false;
    // There is no descriptor to consult, so the country is inferred from this item's own label and
    // code.
    const std::optional<QString> country = o.countryMode == CountryAssignmentMode::manual
                                               ? normalizedCountryCode(o.countryCode)
                                               : inferCategory(item.category, item.countryCode).countryCode;
    // Going through `countryKey` gives items without a country a key too, so hiding that group
    // works here as well.
    return !p->hiddenCountries.contains(countryKey(country));
}

const std::vector<ItemList::Index>& CategoryLibrary::basePositions(int s) const
{
    // Computed on first use after a rebuild. The returned reference stays valid until the next
    // rebuild resets the cache.
    auto& cached = m_basePositions[size_t(s)];
    if (cached)
        return *cached;
    std::vector<ItemList::Index> positions;
    if (m_hasViews) {
        const auto& all = m_itemsByKind[size_t(s)];
        positions.reserve(all.size());
        for (const ItemList::Index p : all) {
            if (m_views[size_t(m_descriptorOf[p])].effectivelyHidden)
                continue;
            // The flags are usable only if the recount ran in this rebuild. After a preference
            // edit it is skipped, and the filter is asked again for each item that is not hidden.
            if (m_filter && !(m_allowedFresh ? bool(m_allowed[p]) : allowed(*m_items[p])))
                continue;
            positions.push_back(p);
        }
    }
    cached = std::move(positions);
    return *cached;
}

ItemList CategoryLibrary::visibleItemsFor(MediaKind kind, const std::optional<QString>& categoryId,
                                          const std::optional<QString>& countryCode, QStringView query) const
{
    const int s = sectionIndex(kind);
    if (s < 0 || !m_hasViews)
        return {};
    const QString needle = normalizedSearchQuery(query);

    auto& base = m_baseItems[size_t(s)];
    // The unrestricted list is built once and handed out repeatedly, so callers see the same list
    // until the next rebuild.
    if (!base) {
        base = ItemList(m_items, std::make_shared<const std::vector<ItemList::Index>>(basePositions(s)));
    }
    if (!categoryId && !countryCode && needle.isEmpty())
        return *base;

    auto& last = m_lastQuery[size_t(s)];
    // One remembered query per section. It compares the normalized text, so inputs that normalize
    // alike share the entry.
    if (last && last->countryCode == countryCode && last->categoryId == categoryId && last->query == needle)
        return last->items;

    // Decide category and country once per category, not per item.
    std::vector<char> wanted(m_descriptors.size(), 0);
    for (size_t d = 0; d < m_descriptors.size(); ++d) {
        const CategoryView& view = m_views[d];
        if (m_descriptors[d].section != s)
            continue;
        // The key is compared, not the code, so categories without a country can be asked for as
        // well.
        if (countryCode && view.countryKey() != *countryCode)
            continue;
        if (categoryId && view.ref.id != *categoryId)
            continue;
        wanted[d] = 1;
    }
    auto result = std::make_shared<std::vector<ItemList::Index>>();
    const char16_t* names = m_names.data();
    // Hidden and disallowed items are already gone from these positions, so asking for a hidden
    // category by id gives an empty list.
    for (const ItemList::Index p : basePositions(s)) {
        if (!wanted[size_t(m_descriptorOf[p])])
            continue;
        if (!needle.isEmpty()) {
            const qsizetype start = m_nameStart[p];
            const qsizetype length = m_nameStart[p + 1] - start;
            // A name the fold would not change can be searched as stored, which is the cheap path;
            // the others need the matcher that folds.
            const bool match = m_nameFolds[p]
                                   ? lowerNameMatches(QStringView(names + start, length), needle)
                                   : containsNeedle(names + start, length, needle);
            if (!match)
                continue;
        }
        result->push_back(p);
    }
    ItemList items(m_items, std::move(result));
    last = QueryCache{countryCode, categoryId, needle, items};
    return items;
}

bool CategoryLibrary::holds(const ItemList& items) const
{
    // Same storage and same size mean the list's indexes are positions in this catalog. An empty
    // library claims no list, which also avoids matching on two null pointers.
    bool ours = !m_items.isEmpty() && items.pool().constData() == m_items.constData() &&
                items.pool().size() == m_items.size();
    for (qsizetype i = 0; ours && i < items.size(); ++i)
        ours = m_descriptorOf[items.poolIndex(i)] >= 0;
    return ours;
}

ItemList CategoryLibrary::exactMatchesFirst(const ItemList& items, const SearchNeedle& needle) const
{
    // For other lists the indexes mean nothing to `m_nameStart`, so the general function works
    // without the stored names.
    if (!holds(items))
        return lumora::exactMatchesFirst(items, needle);
    const char16_t* names = m_names.data();
    const bool foldsQuery = needle.foldsQuery();
    return lumora::exactMatchesFirst(items, needle, [&](ItemList::Index p) {
        // A name the fold leaves alone holds an unfolded query exactly wherever it holds it.
        if (!m_nameFolds[p] && !foldsQuery)
            return true;
        return needle.exactlyIn(QStringView(names + m_nameStart[p], m_nameStart[p + 1] - m_nameStart[p]));
    });
}

ItemList CategoryLibrary::sortItems(const ItemList& items, CatalogSort sort) const
{
    // Catalog order is the order the lists already have, so the list is returned as it is.
    if (sort == CatalogSort::provider)
        return items;
    if (!holds(items))
        return lumora::sortItems(items, sort);
    const char16_t* names = m_names.data();
    // The view points into `m_names`, which the next item walk clears, so it must not be kept
    // beyond the sort.
    return lumora::sortItems(items, sort, [&](ItemList::Index p) {
        return QStringView(names + m_nameStart[p], m_nameStart[p + 1] - m_nameStart[p]);
    });
}

} // namespace lumora
