#pragma once

// LibraryViewModel: the state and rules of one library screen (a section of the active source, or
// the favourites view). It asks the controller for everything it shows and rebuilds on every
// controller notification; it never filters the catalog itself except for the favourites (cached
// per catalog, revision and favourites set) and the short watch history.
//
// QML: LibraryViewModel { services: AppServices; kind: 1; favorites: false }

#include "controller/library_queries.h"
#include "core/app_settings.h"
#include "ui/common/services_link.h"
#include "core/catalog_types.h"
#include "core/category_item_list.h"
#include "core/category_views.h"
#include "ui/library/library_list_models.h"

#include <QObject>
#include <QVariantMap>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lumora {

class AppController;
class AppServices;

// Digits of a count with a group separator every three digits: "," in English, "." otherwise.
QString libraryNumber(qint64 value, const QString& language);

class LibraryViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The fixed texts by name in the current language (`texts.name` in QML).
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(bool favorites READ favorites WRITE setFavorites NOTIFY favoritesChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QString country READ country NOTIFY changed)
    Q_PROPERTY(QString category READ category NOTIFY changed)
    Q_PROPERTY(bool recentAdded READ recentAdded NOTIFY changed)
    Q_PROPERTY(bool recentWatched READ recentWatched NOTIFY changed)
    Q_PROPERTY(QString selectedItem READ selectedItem NOTIFY changed)
    Q_PROPERTY(int favoritesSort READ favoritesSort NOTIFY changed)
    Q_PROPERTY(int currentSort READ currentSort NOTIFY changed)
    Q_PROPERTY(bool listView READ listView NOTIFY changed)
    Q_PROPERTY(bool restoring READ restoring NOTIFY changed)
    Q_PROPERTY(bool hasSource READ hasSource NOTIFY changed)
    Q_PROPERTY(QString language READ language NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QString countryValue READ countryValue NOTIFY changed)
    Q_PROPERTY(QString sortTooltip READ sortTooltip NOTIFY changed)
    Q_PROPERTY(QString viewToggleTooltip READ viewToggleTooltip NOTIFY changed)
    Q_PROPERTY(bool allHidden READ allHidden NOTIFY changed)
    Q_PROPERTY(bool sectionFailed READ sectionFailed NOTIFY changed)
    Q_PROPERTY(QStringList failureLines READ failureLines NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
    Q_PROPERTY(QVariantList countryOptions READ countryOptions NOTIFY changed)
    Q_PROPERTY(QVariantList sortOptions READ sortOptions NOTIFY changed)
    Q_PROPERTY(lumora::LibraryRailModel* rail READ rail CONSTANT)
    Q_PROPERTY(lumora::LibraryResultsModel* results READ results CONSTANT)

public:
    explicit LibraryViewModel(QObject* parent = nullptr);
    ~LibraryViewModel() override;

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    int kind() const { return int(m_kind); }
    void setKind(int kind);
    bool favorites() const { return m_favorites; }
    void setFavorites(bool favorites);

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    QString country() const { return m_country.value_or(QString()); }
    QString category() const { return m_category.value_or(QString()); }
    bool recentAdded() const { return m_recentAdded; }
    bool recentWatched() const { return m_recentWatched; }
    QString selectedItem() const { return m_selectedItem; }
    int favoritesSort() const { return int(m_favoritesSort); }
    int currentSort() const;
    bool listView() const;
    bool restoring() const { return m_restoring; }
    bool hasSource() const;
    QString language() const { return m_services.language(); }
    QString title() const;
    QString countText() const;
    QString countryValue() const;
    QString sortTooltip() const;
    QString viewToggleTooltip() const;
    bool allHidden() const { return m_allHidden; }
    bool sectionFailed() const { return m_sectionFailed; }
    QStringList failureLines() const { return m_failureLines; }
    QString emptyTitle() const;
    QString emptyMessage() const;
    QVariantList countryOptions() const { return m_countryOptions; }
    QVariantList sortOptions() const;
    LibraryRailModel* rail() const { return m_rail; }
    LibraryResultsModel* results() const { return m_results; }

    // Whether the section shows the "Recently added" rail entry.
    bool showsRecentAdded() const;

    // A fixed text of the screen in the current language, by name (see the table in the .cpp).
    Q_INVOKABLE QString text(const QString& name) const;
    QVariantMap texts() const;
    Q_INVOKABLE QString sortLabel(int sort) const;
    Q_INVOKABLE QString number(qint64 value) const { return libraryNumber(value, language()); }

    // Rail choices.
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void selectRecentAdded();
    Q_INVOKABLE void selectRecentWatched();
    Q_INVOKABLE void selectCategory(const QString& categoryId);
    // The rail entry of that row chosen: one of the four above, by the entry's type.
    Q_INVOKABLE void chooseRailEntry(int row);
    // "__all__" clears the country; anything else selects it. The category is cleared either way.
    Q_INVOKABLE void chooseCountry(const QString& key);
    Q_INVOKABLE void chooseSort(int sort);
    Q_INVOKABLE void toggleView();
    Q_INVOKABLE void showAll();

    // Cards: the item must belong to the active source and be visible.
    Q_INVOKABLE bool allowed(const QString& itemId) const;
    Q_INVOKABLE void toggleFavorite(const QString& itemId);
    // Opens the detail for an item when none is open and the item is allowed.
    Q_INVOKABLE bool openDetail(const QString& itemId);
    Q_INVOKABLE void closeDetail();

    // Recomputes everything from the controller (also run on every controller notification).
    void rebuild();
    // Resolves when the last "Show all" / sort save finished (tests and benchmarks).
    bool busy() const { return m_pendingSaves > 0 || m_restoring; }

Q_SIGNALS:
    void servicesChanged();
    void kindChanged();
    void favoritesChanged();
    void changed();
    // The results (and for the second, the rail) go back to the top after the frame.
    void resultsToTop();
    void railToTop();
    // The open detail's item stopped being allowed, or the screen state was reset.
    void detailDismissed();
    // A transient message to show.
    void notice(const QString& text);

private:
    // The countries and categories of the section, read once per rebuild.
    struct SectionViews
    {
        QList<CountryView> countries;
        QList<CategoryView> allCategories;  // hidden ones included
        QList<CategoryView> railCategories; // visible, of the selected country
    };

    void resetScreenState();
    void clearSelections();
    // The steps of rebuild(), in order. Those returning bool say whether the results go to the top.
    bool followActiveSource(const AppController& c);
    void dropRecentAddedWhenOff();
    SectionViews sectionViews(const AppController& c) const;
    bool dropMissingSelections(const SectionViews& views);
    void rebuildResults(AppController& c);
    void dismissDisallowedDetail();
    void updateEmptyStates(const AppController& c, const SectionViews& views);
    void rebuildCountryOptions(const SectionViews& views);
    void rebuildRail(AppController& c, const SectionViews& views);
    QCoro::Task<void> saveSort(CatalogSort sort);
    QCoro::Task<void> runShowAll();

    ServicesLink m_services;
    MediaKind m_kind = MediaKind::live;
    bool m_favorites = false;

    QString m_query;
    std::optional<QString> m_country;
    std::optional<QString> m_category;
    bool m_recentAdded = false;
    bool m_recentWatched = false;
    QString m_selectedItem;
    CatalogSort m_favoritesSort = CatalogSort::aToZ;
    std::optional<QString> m_lastSourceId;
    bool m_seenSource = false;
    bool m_restoring = false;
    int m_pendingSaves = 0;

    // derived
    bool m_allHidden = false;
    bool m_sectionFailed = false;
    QStringList m_failureLines;
    QVariantList m_countryOptions;
    bool m_rebuilding = false;
    FavoritesQuery m_favoritesQuery;

    LibraryRailModel* m_rail;
    LibraryResultsModel* m_results;
};

} // namespace lumora
