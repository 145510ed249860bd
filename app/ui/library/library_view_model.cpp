/*
 * Turns the user's choices (kind, country, category, recent lists, search, sort) and the
 * controller's catalogue into the rows, rail and texts the library screen shows. Setters and
 * actions change the selection fields and then call rebuild(), which drops selections that no
 * longer hold, fills the results and rail models, derives the empty states and emits changed().
 * The text getters are computed on demand from those fields and the current language. Settings
 * writes and bulk unhiding run as coroutines, which touch the model after an await only once a
 * QPointer shows it still exists.
 */
#include "ui/library/library_view_model.h"

#include "core/bilingual.h"
#include "core/log_categories.h"
#include "core/redact.h"

#include "controller/app_controller.h"
#include "controller/library_queries.h"
#include "core/country_table.h"
#include "core/text_fold.h"
#include "ui/common/app_services.h"
#include "ui/library/library_text_table.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace lumora {

// Groups digits in threes with a comma for English and a dot for other languages. For 1234567 a
// separator follows the digits that have 6 and 3 digits left after them, giving 1,234,567 or
// 1.234.567.
QString libraryNumber(qint64 value, const QString& language)
{
    // The sign is taken off first because the loop counts characters: with "-123456" a separator
    // would land right after the minus, since six characters follow it.
    const QString digits = QString::number(value < 0 ? -value : value);
    const QChar separator = isEnglish(language) ? QLatin1Char(',') : QLatin1Char('.');
    QString out;
    // Room for the digits, the separators and a possible minus, so the appends need no further
    // allocation.
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (value < 0)
        out += QLatin1Char('-');
    for (qsizetype i = 0; i < digits.size(); ++i) {
        out += digits[i];
        // Digits still to come after this one; zero at the last digit, which therefore gets no
        // trailing separator.
        const qsizetype rest = digits.size() - 1 - i;
        if (rest > 0 && rest % 3 == 0)
            out += separator;
    }
    return out;
}

namespace {

// The screen's fixed texts; QML asks for them by name.
constexpr FixedText kTexts[] = {
    {u"searchHintWide", u"Kütüphanende ara…", u"Search your library…"},
    {u"searchHint", u"Ara…", u"Search…"},
    {u"clearSearch", u"Aramayı temizle", u"Clear search"},
    {u"organize", u"Kategorileri düzenle", u"Organize categories"},
    {u"guideGrid", u"Yayın akışı tablosu", u"Guide grid"},
    {u"countryCaption", u"ÜLKE", u"COUNTRY"},
    {u"countryAccessible", u"Ülke seçimi", u"Country selection"},
    {u"allCountries", u"Tüm ülkeler", u"All countries"},
    {u"countryPickerTitle", u"Ülke seç", u"Choose a country"},
    {u"cardHint", u"Favori için OK tuşunu basılı tutun", u"Hold OK to toggle favorite"},
    {u"failureHeading", u"Bazı bölümler yüklenemedi", u"Some sections could not be loaded"},
    {u"showAll", u"Tümünü göster", u"Show all"},
    {u"railAll", u"Tümü", u"All"},
    {u"railRecent", u"Son eklenenler", u"Recently added"},
    {u"railWatched", u"Son izlenenler", u"Recently watched"},
    {u"close", u"Kapat", u"Close"},
};

// The order in which sortOptions() offers the choices. The values given to QML are the enum's own
// integers, so rearranging this list changes the menu but not what chooseSort() receives.
constexpr CatalogSort kSortOrder[] = {CatalogSort::provider, CatalogSort::aToZ, CatalogSort::zToA,
                                      CatalogSort::newest, CatalogSort::oldest};

} // namespace

// Both list models are children of this object and are destroyed with it.
LibraryViewModel::LibraryViewModel(QObject* parent)
    : QObject(parent), m_rail(new LibraryRailModel(this)), m_results(new LibraryResultsModel(this))
{
}

LibraryViewModel::~LibraryViewModel() = default;

// Looks the name up on each call in the language of the moment; an unknown name gives an empty
// string.
QString LibraryViewModel::text(const QString& name) const
{
    return fixedText(kTexts, name, isEnglish(language()));
}

QVariantMap LibraryViewModel::texts() const
{
    return fixedTexts(kTexts, isEnglish(language()));
}

// --- inputs -------------------------------------------------------------------------------------

void LibraryViewModel::setServices(AppServices* services)
{
    // Nothing below runs when reset() reports no change, so setting the same services again keeps
    // the user's selections and adds no second connection.
    if (!m_services.reset(services))
        return;
    m_results->setController(m_services.controller());
    m_services.connect(&AppServices::controllerChanged, this, &LibraryViewModel::rebuild);
    // Makes the next rebuild() only record the active source. The screen state is reset right
    // here, so treating the source as a switch would clear it a second time.
    m_seenSource = false;
    resetScreenState();
    Q_EMIT servicesChanged();
    rebuild();
}

void LibraryViewModel::setKind(int kind)
{
    // An integer outside live to series falls back to live before the comparison, so an invalid
    // value while live is shown changes nothing.
    const MediaKind value = kind >= 0 && kind <= int(MediaKind::series) ? MediaKind(kind) : MediaKind::live;
    if (value == m_kind)
        return;
    m_kind = value;
    // The new kind is stored before the reset and the list is built after it, so rebuild() never
    // combines the new kind with the old country, category or query.
    resetScreenState();
    Q_EMIT kindChanged();
    rebuild();
}

void LibraryViewModel::setFavorites(bool favorites)
{
    if (favorites == m_favorites)
        return;
    m_favorites = favorites;
    resetScreenState();
    Q_EMIT favoritesChanged();
    rebuild();
}

// Used when the screen becomes a different one: new services, another kind, or favourites on or
// off. Clears the search as well as the selections, but leaves the favourites sort as it is.
// Callers must follow it with rebuild(), since the models still hold the old rows.
void LibraryViewModel::resetScreenState()
{
    // Read before the clearing below, because the signal is sent after it: a handler of
    // detailDismissed then finds all the fields already reset, and no signal goes out when no
    // detail was open.
    const bool hadDetail = !m_selectedItem.isEmpty();
    m_country.reset();
    m_category.reset();
    m_recentAdded = false;
    m_recentWatched = false;
    m_selectedItem.clear();
    m_query.clear();
    m_favoritesQuery.forget();
    if (hadDetail)
        Q_EMIT detailDismissed();
    Q_EMIT railToTop();
    Q_EMIT resultsToTop();
}

// The milder reset for a change of active source: the search text stays and no scrolling is
// requested here. followActiveSource() reports the need to scroll to rebuild() instead, which
// signals it once the new rows are in place.
void LibraryViewModel::clearSelections()
{
    const bool hadDetail = !m_selectedItem.isEmpty();
    m_country.reset();
    m_category.reset();
    m_recentAdded = false;
    m_recentWatched = false;
    m_selectedItem.clear();
    if (hadDetail)
        Q_EMIT detailDismissed();
}

// Stores the text untrimmed, so adding a space counts as a new query. Country, category and recent
// selections stay and narrow the search; an open detail stays too as long as its item is allowed.
void LibraryViewModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT resultsToTop();
    rebuild();
}

// --- derived values -----------------------------------------------------------------------------

bool LibraryViewModel::hasSource() const
{
    auto* c = m_services.controller();
    return c && c->activeId().has_value();
}

// Decides both whether the rail has the entry and whether the selection may persist:
// dropRecentAddedWhenOff() uses the same answer, so the screen can't stay on a list whose rail
// entry is gone.
bool LibraryViewModel::showsRecentAdded() const
{
    auto* c = m_services.controller();
    if (!c || m_favorites)
        return false;
    switch (m_kind) {
    case MediaKind::live:
        return true;
    case MediaKind::movie:
        return c->settings().showRecentMovies;
    case MediaKind::series:
        return c->settings().showRecentSeries;
    default:
        return false;
    }
}

// Favourites keep their own sort in this object, while the three kinds read theirs from the
// controller's settings. Without a controller the answer is provider order.
int LibraryViewModel::currentSort() const
{
    if (m_favorites)
        return int(m_favoritesSort);
    auto* c = m_services.controller();
    if (!c)
        return int(CatalogSort::provider);
    const AppSettings& s = c->settings();
    return int(m_kind == MediaKind::live ? s.liveSort : m_kind == MediaKind::movie ? s.movieSort : s.seriesSort);
}

bool LibraryViewModel::listView() const
{
    auto* c = m_services.controller();
    return c && c->settings().catalogListView;
}

QString LibraryViewModel::title() const
{
    if (m_favorites)
        return m_services.t(u"Favoriler", u"Favorites");
    switch (m_kind) {
    case MediaKind::live:
        return m_services.t(u"Canlı TV", u"Live TV");
    case MediaKind::movie:
        return m_services.t(u"Filmler", u"Movies");
    default:
        return m_services.t(u"Diziler", u"Series");
    }
}

// Counts the rows in the results model, so the search and selections are reflected and the value
// is current only after rebuild(). 1234 live rows in English read "1,234 channels"; favourites say
// "titles" for every kind.
QString LibraryViewModel::countText() const
{
    const QString unit = (m_kind == MediaKind::live && !m_favorites) ? m_services.t(u"kanal", u"channels")
                                                                      : m_services.t(u"içerik", u"titles");
    return number(m_results->count()) + QLatin1Char(' ') + unit;
}

QString LibraryViewModel::countryValue() const
{
    if (!m_country)
        return text(QStringLiteral("allCountries"));
    return countryLabel(*m_country, language());
}

QString LibraryViewModel::sortLabel(int sort) const
{
    // There is no default case, so a compiler can warn when an enumerator lacks a label. An
    // integer matching no case reaches the empty return below.
    switch (CatalogSort(sort)) {
    case CatalogSort::provider:
        return m_services.t(u"Sağlayıcı sırası", u"Provider order");
    case CatalogSort::aToZ:
        return QStringLiteral("A–Z");
    case CatalogSort::zToA:
        return QStringLiteral("Z–A");
    case CatalogSort::newest:
        return m_services.t(u"Yeniden eskiye", u"Newest first");
    case CatalogSort::oldest:
        return m_services.t(u"Eskiden yeniye", u"Oldest first");
    }
    return {};
}

QString LibraryViewModel::sortTooltip() const
{
    return m_services.t(u"Sırala", u"Sort") + QStringLiteral(": ") + sortLabel(currentSort());
}

QString LibraryViewModel::viewToggleTooltip() const
{
    return listView() ? m_services.t(u"Katalog görünümü", u"Catalog view") : m_services.t(u"Liste görünümü", u"List view");
}

QVariantList LibraryViewModel::sortOptions() const
{
    QVariantList out;
    const int current = currentSort();
    for (CatalogSort sort : kSortOrder) {
        out.append(QVariantMap{{QStringLiteral("value"), int(sort)},
                               {QStringLiteral("label"), sortLabel(int(sort))},
                               {QStringLiteral("checked"), int(sort) == current}});
    }
    return out;
}

// The checks run from the most specific cause to the plainest, and the first match wins.
// emptyMessage() tests its first three causes in the same order, which keeps heading and
// explanation about the same thing.
QString LibraryViewModel::emptyTitle() const
{
    if (m_allHidden)
        return m_services.t(u"Kategorilerin gizli", u"Your categories are hidden");
    if (m_sectionFailed)
        return m_services.t(u"Bu bölüm yüklenemedi", u"This section could not be loaded");
    if (m_favorites)
        return m_services.t(u"Sevdiklerine yer aç", u"Make room for your favorites");
    // A search that found nothing names what was searched for.
    if (!m_query.trimmed().isEmpty())
        return m_services.t(u"“%1” için sonuç yok", u"No results for “%1”").arg(m_query.trimmed());
    return m_services.t(u"Burada henüz içerik yok", u"Nothing here yet");
}

QString LibraryViewModel::emptyMessage() const
{
    if (m_allHidden)
        return m_services.t(u"Düzenle panelinden görünürlüğü değiştirebilir veya tümünü geri getirebilirsiniz.",
                   u"Change visibility in Organize, or bring all categories back.");
    if (m_sectionFailed)
        return m_services.t(u"Diğer bölümlerdeki içerikleri izleyebilir veya kaynağı yenileyebilirsiniz.",
                   u"You can watch available titles in other sections or refresh the source.");
    if (m_favorites)
        return m_services.t(u"Favoriye eklediğiniz görünür içerikler burada yer alır.",
                   u"Your visible favorite titles will appear here.");
    if (!m_query.isEmpty() || m_country || m_category)
        return m_services.t(u"Aramanızı veya ülke ve kategori seçiminizi değiştirin.",
                   u"Try another search, country or category.");
    return m_services.t(u"Bu kaynak bu kategoride içerik sağlamıyor.", u"This source has no titles in this section.");
}

// --- lists --------------------------------------------------------------------------------------

// --- the build ----------------------------------------------------------------------------------

void LibraryViewModel::rebuild()
{
    // Signals sent during a build, such as detailDismissed, can lead a handler back here. The
    // nested call is dropped, not queued, so the models are not refilled halfway through.
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    AppController* c = m_services.controller();
    // Passed on at each build because controllerChanged leads straight here, and the results model
    // must not keep the previous controller.
    m_results->setController(c);
    m_results->setLanguage(language());

    // With no controller the outputs are emptied, but the selections and the query are left alone.
    // A controller that arrives later with the same active source continues from them.
    if (!c) {
        m_results->setItems({});
        m_rail->setEntries({});
        m_allHidden = m_sectionFailed = false;
        m_failureLines.clear();
        m_countryOptions.clear();
        m_rebuilding = false;
        Q_EMIT changed();
        return;
    }

    bool toTop = followActiveSource(*c);
    dropRecentAddedWhenOff();
    // One snapshot serves all later steps, so the validation, the empty states, the country list
    // and the rail judge the same categories.
    const SectionViews views = sectionViews(*c);
    // The call stands on the left of the || on purpose: with toTop first, short-circuiting would
    // skip the check whenever the source had just changed.
    toTop = dropMissingSelections(views) || toTop;
    rebuildResults(*c);
    dismissDisallowedDetail();
    updateEmptyStates(*c, views);
    rebuildCountryOptions(views);
    rebuildRail(*c, views);

    // Released before the signals, so a handler that changes a selection in response gets a real
    // rebuild.
    m_rebuilding = false;
    if (toTop)
        Q_EMIT resultsToTop();
    Q_EMIT changed();
}

// Returns whether the list should scroll to the top. The first source seen is only recorded; a
// later different id, including going to or from no active source, clears the selections that
// belonged to the old one.
bool LibraryViewModel::followActiveSource(const AppController& c)
{
    bool toTop = false;
    if (!m_seenSource || c.activeId() != m_lastSourceId) {
        if (m_seenSource) {
            clearSelections();
            toTop = true;
        }
        m_seenSource = true;
        m_lastSourceId = c.activeId();
    }
    return toTop;
}

// The setting can be turned off, or favourites opened, while this list is shown. Falling back to
// the full list also closes the detail opened from it.
void LibraryViewModel::dropRecentAddedWhenOff()
{
    if (m_recentAdded && !showsRecentAdded()) {
        const bool hadDetail = !m_selectedItem.isEmpty();
        m_recentAdded = m_recentWatched = false;
        m_selectedItem.clear();
        if (hadDetail)
            Q_EMIT detailDismissed();
    }
}

// Collects what the section offers. allCategories is asked for with the flag set and feeds the
// empty states, while railCategories comes from the call without it and is narrowed by country.
// Favourites have no rail or country picker, so they get empty lists.
LibraryViewModel::SectionViews LibraryViewModel::sectionViews(const AppController& c) const
{
    SectionViews views;
    if (m_favorites)
        return views;
    views.countries = c.countriesFor(m_kind);
    views.allCategories = c.categoriesFor(m_kind, true);
    // The rail shows the categories of the selected country (which may be about to go).
    const bool countryPresent = m_country && std::any_of(views.countries.cbegin(), views.countries.cend(),
                                                         [&](const CountryView& v) { return v.code == *m_country; });
    for (const auto& view : c.categoriesFor(m_kind)) {
        // A selected country that is no longer listed counts as no selection, so the rail gets the
        // categories of all countries. The test order also keeps an empty m_country from being
        // dereferenced.
        if (!countryPresent || view.countryKey() == *m_country)
            views.railCategories.append(view);
    }
    return views;
}

// Returns true when something was dropped, so the caller scrolls to the top. If only the country
// vanished, the category is checked against the unfiltered rail list from sectionViews() and
// survives when it is still there.
bool LibraryViewModel::dropMissingSelections(const SectionViews& views)
{
    bool toTop = false;
    if (m_country) {
        const bool present = std::any_of(views.countries.cbegin(), views.countries.cend(),
                                         [&](const CountryView& v) { return v.code == *m_country; });
        if (!present) {
            m_country.reset();
            toTop = true;
        }
    }
    if (m_category) {
        const bool present = std::any_of(views.railCategories.cbegin(), views.railCategories.cend(),
                                         [&](const CategoryView& v) { return v.ref.id == *m_category; });
        if (!present) {
            m_category.reset();
            toTop = true;
        }
    }
    return toTop;
}

void LibraryViewModel::rebuildResults(AppController& c)
{
    ItemList results;
    if (m_favorites)
        results = m_favoritesQuery.run(c, m_query, m_favoritesSort);
    else if (m_recentWatched)
        results = recentlyWatchedMatching(c, m_kind, m_country, m_query);
    else
        results = c.visibleItemsFor(m_kind, m_country, m_recentAdded, m_category, m_query);
    // When the list is the very same, the rows keep their delegates and would go on showing old
    // favourite marks, so those are refreshed separately. Replaced rows need no such step.
    if (!m_results->setItems(results))
        m_results->refreshFavorites();
}

// An open detail must not outlive its item's right to be shown: it closes when the item is gone,
// hidden or from another source.
void LibraryViewModel::dismissDisallowedDetail()
{
    if (!m_selectedItem.isEmpty() && !allowed(m_selectedItem)) {
        m_selectedItem.clear();
        Q_EMIT detailDismissed();
    }
}

void LibraryViewModel::updateEmptyStates(const AppController& c, const SectionViews& views)
{
    const CatalogPtr& catalog = c.catalog();
    // The emptiness test is needed because all_of is true for an empty list; a section without
    // categories would otherwise claim that they are all hidden.
    m_allHidden = !m_favorites && !views.allCategories.isEmpty() &&
                  std::all_of(views.allCategories.cbegin(), views.allCategories.cend(),
                              [](const CategoryView& v) { return v.effectivelyHidden; });
    // A recorded failure alone is not enough: if the section still has categories, the screen
    // shows them and the failure appears only among the lines below.
    m_sectionFailed = !m_favorites && catalog && catalog->optionalFailures.count(m_kind) > 0 &&
                      views.allCategories.isEmpty();
    // These lines cover every failed section of the catalogue, whatever kind is on screen, and are
    // filled for favourites too.
    m_failureLines.clear();
    if (catalog) {
        for (const auto& [section, failure] : catalog->optionalFailures) {
            const QString prefix = section == MediaKind::movie ? m_services.t(u"Filmler", u"Movies")
                                                               : m_services.t(u"Diziler", u"Series");
            m_failureLines.append(prefix + QStringLiteral(": ") + failure.messageFor(language()));
        }
    }
}

void LibraryViewModel::rebuildCountryOptions(const SectionViews& views)
{
    m_countryOptions.clear();
    if (m_favorites)
        return;
    // The first entry stands for no country. Its key is the one chooseCountry() turns back into an
    // empty selection, so both places must change together, and its count is an invalid QVariant
    // because no number is given.
    m_countryOptions.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("__all__")},
                                        {QStringLiteral("label"), text(QStringLiteral("allCountries"))},
                                        {QStringLiteral("count"), QVariant()},
                                        {QStringLiteral("leading"), QString()},
                                        {QStringLiteral("selected"), !m_country.has_value()}});
    for (const auto& view : views.countries) {
        m_countryOptions.append(QVariantMap{{QStringLiteral("key"), view.code},
                                            {QStringLiteral("label"), view.labelFor(language())},
                                            {QStringLiteral("count"), view.count},
                                            {QStringLiteral("leading"), view.flag()},
                                            {QStringLiteral("selected"), m_country == view.code}});
    }
}

// The rail, with duplicate labels told apart by country while no country is selected.
void LibraryViewModel::rebuildRail(AppController& c, const SectionViews& views)
{
    QList<LibraryRailEntry> entries;
    if (m_favorites) {
        m_rail->setEntries(std::move(entries));
        return;
    }
    const QString lang = language();
    // Sums the categories on the rail, so with a country selected the "All" entry counts that
    // country alone. The label tally made in the same pass finds the names that need telling
    // apart.
    qint64 total = 0;
    QHash<QString, int> labelCounts;
    for (const auto& view : views.railCategories) {
        total += view.count;
        labelCounts[view.labelFor(lang)] += 1;
    }
    LibraryRailEntry all;
    all.type = LibraryRailEntry::Type::all;
    all.key = QStringLiteral("category-all");
    all.label = text(QStringLiteral("railAll"));
    all.countText = number(total);
    // Exactly one of "All", the recent lists and a category is meant to be selected; "All" is what
    // remains when the others are unset.
    all.selected = !m_recentAdded && !m_recentWatched && !m_category;
    entries.append(all);
    if (showsRecentAdded()) {
        LibraryRailEntry recent;
        recent.type = LibraryRailEntry::Type::recentAdded;
        recent.key = QStringLiteral("category-recent");
        recent.label = text(QStringLiteral("railRecent"));
        // Counted for the selected country but without category or query, so the number stays put
        // while the user types a search.
        recent.countText = number(c.visibleItemsFor(m_kind, m_country, true).size());
        recent.selected = m_recentAdded;
        entries.append(recent);
    }
    {
        // The watched list comes for the whole kind, so the country is applied here through each
        // item's category. An item without a category is counted only while no country is
        // selected.
        qint64 watched = 0;
        for (const auto& item : c.recentlyWatchedFor(m_kind)) {
            if (!m_country) {
                ++watched;
                continue;
            }
            const auto view = c.categoryFor(*item);
            if (view && view->countryKey() == *m_country)
                ++watched;
        }
        LibraryRailEntry entry;
        entry.type = LibraryRailEntry::Type::recentWatched;
        entry.key = QStringLiteral("category-watched");
        entry.label = text(QStringLiteral("railWatched"));
        entry.countText = number(watched);
        entry.selected = m_recentWatched;
        entries.append(entry);
    }
    for (const auto& view : views.railCategories) {
        LibraryRailEntry entry;
        entry.type = LibraryRailEntry::Type::category;
        entry.key = QStringLiteral("category-") + view.ref.id;
        entry.categoryId = view.ref.id;
        entry.label = view.labelFor(lang);
        entry.countText = number(view.count);
        entry.tooltip = entry.label;
        // Runs only without a selected country. Two categories labelled "News" both have a tally
        // of 2, so one with code AB and 1200 items shows "AB · 1.200" in Turkish, and its tooltip
        // adds the country's name.
        if (!m_country && labelCounts.value(entry.label) > 1) {
            const QString code = view.countryCode ? *view.countryCode : m_services.t(u"Diğer", u"Other");
            entry.countText = code + QStringLiteral(" · ") + number(view.count);
            entry.tooltip = entry.label + QStringLiteral(" · ") + countryLabel(view.countryKey(), lang);
        }
        entry.selected = !m_recentAdded && !m_recentWatched && m_category == view.ref.id;
        entries.append(entry);
    }
    m_rail->setEntries(std::move(entries));
}

// --- actions ------------------------------------------------------------------------------------

void LibraryViewModel::chooseRailEntry(int row)
{
    const QList<LibraryRailEntry>& entries = m_rail->entries();
    if (row < 0 || row >= entries.size())
        return;
    // A copy, because the selection calls end in rebuild(), which replaces the rail's entries; a
    // reference into that list would not survive it.
    const LibraryRailEntry entry = entries.at(row);
    switch (entry.type) {
    case LibraryRailEntry::Type::all:
        selectAll();
        return;
    case LibraryRailEntry::Type::recentAdded:
        selectRecentAdded();
        return;
    case LibraryRailEntry::Type::recentWatched:
        selectRecentWatched();
        return;
    case LibraryRailEntry::Type::category:
        selectCategory(entry.categoryId);
        return;
    }
}

// An empty id means no category, so this shares the path that also leaves the recent lists and
// closes an open detail.
void LibraryViewModel::selectAll()
{
    selectCategory(QString());
}

// Sets one recent flag and clears the other along with the category, because rebuildResults() and
// the rail rely on these choices excluding each other. The country stays and narrows the list.
void LibraryViewModel::selectRecentAdded()
{
    m_recentAdded = true;
    m_recentWatched = false;
    m_category.reset();
    Q_EMIT resultsToTop();
    rebuild();
}

void LibraryViewModel::selectRecentWatched()
{
    m_recentWatched = true;
    m_recentAdded = false;
    m_category.reset();
    Q_EMIT resultsToTop();
    rebuild();
}

// Besides switching category, closes an open detail. The recent flags must go too:
// rebuildResults() tests m_recentWatched before it looks at the category.
void LibraryViewModel::selectCategory(const QString& categoryId)
{
    m_category = categoryId.isEmpty() ? std::nullopt : std::optional<QString>(categoryId);
    m_recentAdded = m_recentWatched = false;
    if (!m_selectedItem.isEmpty()) {
        m_selectedItem.clear();
        Q_EMIT detailDismissed();
    }
    Q_EMIT resultsToTop();
    rebuild();
}

// The category is dropped because the rail is about to list another country's categories. The
// recent flags stay, so "Recently added" can be viewed per country.
void LibraryViewModel::chooseCountry(const QString& key)
{
    if (key == QLatin1String("__all__") || key.isEmpty())
        m_country.reset();
    else
        m_country = key;
    m_category.reset();
    Q_EMIT railToTop();
    Q_EMIT resultsToTop();
    rebuild();
}

void LibraryViewModel::chooseSort(int sort)
{
    // Guards the casts below against integers from QML. The bound takes oldest as the highest
    // enumerator, so one added after it would be refused until this line follows.
    if (sort < 0 || sort > int(CatalogSort::oldest))
        return;
    if (m_favorites) {
        m_favoritesSort = CatalogSort(sort);
        Q_EMIT resultsToTop();
        rebuild();
        return;
    }
    saveSort(CatalogSort(sort));
}

// Stores the sort for the kind shown at the moment of the call. The kind is read before the await,
// so moving to another section during the write does not redirect it.
QCoro::Task<void> LibraryViewModel::saveSort(CatalogSort sort)
{
    AppController* c = m_services.controller();
    if (!c)
        co_return;
    // The model can be destroyed while the write is pending; this pointer then turns null and the
    // code after the await leaves without touching members.
    QPointer<LibraryViewModel> self(this);
    AppSettings::Changes changes;
    if (m_kind == MediaKind::live)
        changes.liveSort = sort;
    else if (m_kind == MediaKind::movie)
        changes.movieSort = sort;
    else
        changes.seriesSort = sort;
    // A counter and not a flag, because saves can overlap: two quick choices raise it to 2, and it
    // returns to 0 only when both have finished.
    ++m_pendingSaves;
    bool failed = false;
    try {
        co_await c->updateSettings(c->settings().copyWith(changes));
    } catch (const std::exception& e) {
        qCWarning(lcUi).noquote() << "library setting not saved:" << redactedWhat(e);
        failed = true;
    }
    if (!self)
        co_return;
    --m_pendingSaves;
    if (failed)
        Q_EMIT notice(m_services.t(u"Sıralama kaydedilemedi.", u"Could not save the sorting preference."));
    Q_EMIT resultsToTop();
    Q_EMIT changed();
}

void LibraryViewModel::toggleView()
{
    AppController* c = m_services.controller();
    if (!c)
        return;
    AppSettings::Changes changes;
    changes.catalogListView = !c->settings().catalogListView;
    // The lambda captures nothing and takes all it needs as parameters: a coroutine copies its
    // parameters into its frame, while captures live in the lambda object, which is gone once
    // toggleView() returns.
    auto run = [](QPointer<LibraryViewModel> self, AppController* c, AppSettings settings) -> QCoro::Task<void> {
        try {
            co_await c->updateSettings(settings);
        } catch (const std::exception& e) {
            qCWarning(lcUi).noquote() << "list view setting not saved:" << redactedWhat(e);
            // The setting stays changed in memory; the controller reports the failed write.
        }
        if (self)
            Q_EMIT self->changed();
    };
    run(QPointer<LibraryViewModel>(this), c, c->settings().copyWith(changes));
}

void LibraryViewModel::showAll()
{
    // One restore at a time, and only with an active source, whose id runShowAll() dereferences
    // without a further check.
    if (m_restoring || !hasSource())
        return;
    runShowAll();
}

QCoro::Task<void> LibraryViewModel::runShowAll()
{
    AppController* c = m_services.controller();
    // Copied before the first await, so the country changes are addressed to the source that was
    // active at the start.
    const QString sourceId = *c->activeId();
    QPointer<LibraryViewModel> self(this);
    m_restoring = true;
    Q_EMIT changed();

    // QCoro tasks start when they are called, so all changes are under way before the first is
    // awaited, and the kind and the lists are read before this function first suspends.
    std::vector<QCoro::Task<void>> tasks;
    for (const auto& country : c->countriesFor(m_kind, true)) {
        if (country.hidden)
            tasks.push_back(c->setCountryHidden(country.code, false, m_kind, sourceId));
    }
    for (const auto& view : c->categoriesFor(m_kind, true)) {
        // Looks at the category's own flag, not at effectivelyHidden, which the empty state uses.
        if (!view.hidden)
            continue;
        // Starts from the existing override so that its other fields are kept; only the hidden
        // flag changes.
        CategoryOverride override = view.override;
        override.hidden = false;
        tasks.push_back(c->updateCategory(view.ref, override));
    }
    bool failed = false;
    // The try sits inside the loop so that one failed change does not keep the rest from being
    // awaited; m_restoring is lowered only after all have ended.
    for (auto& task : tasks) {
        try {
            co_await task;
        } catch (const std::exception& e) {
            qCWarning(lcUi).noquote() << "library change not saved:" << redactedWhat(e);
            failed = true;
        }
    }
    if (!self)
        co_return;
    m_restoring = false;
    // After a failure the country and category selections stay. The rebuild below runs either way,
    // so changes that did succeed become visible.
    if (failed) {
        Q_EMIT notice(m_services.t(u"Kategoriler geri getirilemedi. Tekrar deneyin.",
                          u"Could not restore categories. Please try again."));
    } else {
        m_country.reset();
        m_category.reset();
        Q_EMIT railToTop();
        Q_EMIT resultsToTop();
    }
    rebuild();
}

// The gate for opening a detail, keeping it open and toggling a favourite: the item must exist,
// belong to the active source and be visible. An empty id or a missing controller gives false.
bool LibraryViewModel::allowed(const QString& itemId) const
{
    AppController* c = m_services.controller();
    if (!c || !m_services || itemId.isEmpty())
        return false;
    const MediaItemPtr item = m_services->itemById(itemId);
    return item && c->activeId() && item->sourceId == *c->activeId() && c->isItemVisible(*item);
}

void LibraryViewModel::toggleFavorite(const QString& itemId)
{
    if (!allowed(itemId))
        return;
    const MediaItemPtr item = m_services->itemById(itemId);
    if (!item)
        return;
    // Toggled before isFavorite() is asked, so the notice names the new state and not the old one.
    m_services.controller()->toggleFavorite(item);
    // A star is small and a hold has no other echo: say what changed.
    Q_EMIT notice(m_services.controller()->isFavorite(*item)
                      ? m_services.t(u"Favorilere eklendi: ", u"Added to favorites: ") + item->name
                      : m_services.t(u"Favorilerden çıkarıldı: ", u"Removed from favorites: ") + item->name);
}

// Returns whether the detail was opened. While one is open a second is refused, even for the same
// item, so closeDetail() has to come first.
bool LibraryViewModel::openDetail(const QString& itemId)
{
    if (!m_selectedItem.isEmpty() || !allowed(itemId))
        return false;
    m_selectedItem = itemId;
    Q_EMIT changed();
    return true;
}

// Closing on request emits only changed(); detailDismissed is kept for the cases where the model
// itself takes the detail away.
void LibraryViewModel::closeDetail()
{
    if (m_selectedItem.isEmpty())
        return;
    m_selectedItem.clear();
    Q_EMIT changed();
}

} // namespace lumora
