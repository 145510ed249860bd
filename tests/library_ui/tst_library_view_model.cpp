// The library screen's rules without rendering: rail entries and counts, duplicate-label
// suffixes, resets, favourites, watch history with search, empty states and the failure notice,
// "Show all", sort saving, the detail dialog's access rule and episodes, and the guide's times.

#include "library_ui_fixture.h"

#include "ui/library/channel_now_next.h"
#include "ui/library/detail_model.h"
#include "ui/library/guide_model.h"
#include "ui/library/library_layout.h"
#include "ui/library/library_view_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>

using namespace lumora;
using namespace lumora::test;
using lumora::test::await;

namespace {

// Keys come back in rail order, so a comparison against a list checks the position of the entries
// as well as their presence.
QStringList railKeys(const LibraryViewModel& vm)
{
    QStringList keys;
    for (const auto& entry : vm.rail()->entries())
        keys << entry.key;
    return keys;
}

// Gives the entry with this key, or null when the rail has none. The pointer refers into the
// rail's own entries, so callers read it at once and look it up again after each change of
// country, category or language.
const LibraryRailEntry* railEntry(const LibraryViewModel& vm, const QString& key)
{
    for (const auto& entry : vm.rail()->entries()) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

// Names are read in display order, which lets one comparison cover filtering and sorting together.
QStringList resultNames(const LibraryViewModel& vm)
{
    QStringList names;
    for (const auto& item : vm.results()->items())
        names << item->name;
    return names;
}

// Builds the rail key of a category from its id, so for an id of x the key is "category-x". An
// empty optional gives an empty string; tests that need a real key check the optional first with
// QVERIFY.
QString railKeyOf(const std::optional<CategoryView>& view)
{
    return view ? QStringLiteral("category-") + view->ref.id : QString();
}

// News from Turkey (3) and Britain (2), News without a country (1), Sports from Turkey (2).
QList<Entry> newsPlaylist()
{
    return {{"TR Haber 1", "[TR] News"}, {"TR Haber 2", "[TR] News"}, {"TR Haber 3", "[TR] News"},
            {"BBC One", "[UK] News"},    {"BBC Two", "[UK] News"},    {"Local", "News"},
            {"Spor 1", "[TR] Sports"},   {"Spor 2", "[TR] Sports"}};
}

// A library view-model whose two list models are checked by the model tester on every change.
struct CheckedLibrary
{
    // Must stay the first member: the two testers below take its models in their initialisers, and
    // members are built in declaration order. Destruction runs the other way, so the testers go
    // before the models they watch.
    LibraryViewModel vm;
    QAbstractItemModelTester results{vm.results(), QAbstractItemModelTester::FailureReportingMode::QtTest};
    QAbstractItemModelTester rail{vm.rail(), QAbstractItemModelTester::FailureReportingMode::QtTest};

    // The services arrive in the constructor body, when both testers are already attached, so the
    // first filling of the rail and the results is checked too.
    explicit CheckedLibrary(LibraryFixture& f) { vm.setServices(f.services.get()); }
};

// Runs the event loop until the view-model's pending work has ended, for at most 20 seconds. On a
// timeout the macro records the failure and returns from this helper only, so the calling test
// still goes on to its next line.
void waitIdle(LibraryViewModel& vm)
{
    QTRY_VERIFY_WITH_TIMEOUT(!vm.busy(), 20000);
}

} // namespace

// Qt Test runs the private slots in declaration order, and calls a slot with a matching "_data"
// function once per row of that table. The tests share no fixture: each one that needs a
// controller builds its own, so a hidden category or a changed language doesn't reach the next
// test. The time zone set in initTestCase is the one thing that holds for the whole run.
class TestLibraryViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Guide times are local: a fixed zone three hours east of UTC without daylight saving.
        qputenv("TZ", "Europe/Istanbul");
        // Makes the C library take up the new TZ value now, before any test converts a time.
        tzset();
    }

    // The rows sit on both sides of the first separator: 999 has none and 1000 gets one. The same
    // 1234567 appears in both languages because only the separator differs, a comma in English and
    // a dot in Turkish.
    void numbersAreGroupedPerLanguage_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // The qint64 cast is needed because a value streamed into a row must have the exact type
        // of its column; a plain int literal would stop the test with a type mismatch.
        QTest::newRow("en millions") << qint64(1234567) << "en" << "1,234,567";
        QTest::newRow("tr millions") << qint64(1234567) << "tr" << "1.234.567";
        QTest::newRow("tr 12345") << qint64(12345) << "tr" << "12.345";
        QTest::newRow("three digits") << qint64(999) << "en" << "999";
        QTest::newRow("exact thousand") << qint64(1000) << "en" << "1,000";
        QTest::newRow("zero") << qint64(0) << "tr" << "0";
        QTest::newRow("six digits") << qint64(250000) << "en" << "250,000";
    }
    void numbersAreGroupedPerLanguage()
    {
        QFETCH(qint64, value);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(libraryNumber(value, language), expected);
    }

    // Follows one library through a growing set of choices: no filter, another language, one
    // country, one category, and back to everything. Each step starts from the state the step
    // before it left, so the order of the blocks matters.
    void railListsEntriesAndTellsDuplicateLabelsApart()
    {
        LibraryFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        f.addM3u(QStringLiteral("a"), newsPlaylist());
        CheckedLibrary checked(f);
        LibraryViewModel& vm = checked.vm;
        vm.setKind(int(MediaKind::live));

        // Three of these categories share the label News and differ in country alone. The lookup
        // therefore needs the country too, with nullopt standing for the category that has none.
        const auto trNews = f.categoryLabelled(MediaKind::live, QStringLiteral("News"), QStringLiteral("TR"));
        const auto gbNews = f.categoryLabelled(MediaKind::live, QStringLiteral("News"), QStringLiteral("GB"));
        const auto news = f.categoryLabelled(MediaKind::live, QStringLiteral("News"), std::nullopt);
        const auto sports = f.categoryLabelled(MediaKind::live, QStringLiteral("Sports"), QStringLiteral("TR"));
        // The optionals are dereferenced further down, so a failed lookup has to end the test
        // here.
        QVERIFY(trNews && gbNews && news && sports);

        const QStringList keys = railKeys(vm);
        QCOMPARE(keys.mid(0, 3), (QStringList{"category-all", "category-recent", "category-watched"}));
        // Three fixed entries plus the four categories of the playlist: News three times and
        // Sports once.
        QCOMPARE(keys.size(), 7);
        QVERIFY(railEntry(vm, QStringLiteral("category-all"))->selected);
        QCOMPARE(railEntry(vm, QStringLiteral("category-all"))->countText, QStringLiteral("8"));
        QCOMPARE(railEntry(vm, QStringLiteral("category-all"))->label, QStringLiteral("All"));
        QCOMPARE(railEntry(vm, QStringLiteral("category-watched"))->countText, QStringLiteral("0"));

        // Same label, no country selected: country code (or "Other") before the count.
        QCOMPARE(railEntry(vm, railKeyOf(trNews))->countText, QStringLiteral("TR · 3"));
        QCOMPARE(railEntry(vm, railKeyOf(gbNews))->countText, QStringLiteral("GB · 2"));
        QCOMPARE(railEntry(vm, railKeyOf(news))->countText, QStringLiteral("Other · 1"));
        QCOMPARE(railEntry(vm, railKeyOf(gbNews))->tooltip, QStringLiteral("News · United Kingdom"));
        // Sports occurs once, so its label is already unique and the count stands alone, without
        // "TR · " in front.
        QCOMPARE(railEntry(vm, railKeyOf(sports))->countText, QStringLiteral("2"));
        // The accessible name joins the label and the count text with a comma, so the suffix that
        // separates the News entries is part of what a screen reader gets.
        const int row = vm.rail()->rowOfKey(railKeyOf(trNews));
        QCOMPARE(vm.rail()->data(vm.rail()->index(row), LibraryRailModel::AccessibleNameRole).toString(),
                 QStringLiteral("News, TR · 3"));

        // The language is changed on the controller, not on the view-model. The rail has to pick
        // it up by itself, as the test calls no rebuild.
        f.controller->setLanguage(QStringLiteral("tr"));
        QCOMPARE(railEntry(vm, railKeyOf(news))->countText, QStringLiteral("Diğer · 1"));
        QCOMPARE(railEntry(vm, QStringLiteral("category-all"))->label, QStringLiteral("Tümü"));

        // A country selected: only its categories, and no suffixes.
        vm.chooseCountry(QStringLiteral("TR"));
        QCOMPARE(railKeys(vm), (QStringList{"category-all", "category-recent", "category-watched", railKeyOf(trNews),
                                            railKeyOf(sports)}));
        // With TR selected one News category is left, so its suffix goes. The count of "All"
        // follows the country as well: 3 News channels and 2 Sports channels make 5.
        QCOMPARE(railEntry(vm, railKeyOf(trNews))->countText, QStringLiteral("3"));
        QCOMPARE(railEntry(vm, QStringLiteral("category-all"))->countText, QStringLiteral("5"));
        QCOMPARE(vm.results()->count(), 5);

        // A category narrows the results; "All" clears it again.
        vm.selectCategory(sports->ref.id);
        QCOMPARE(resultNames(vm), (QStringList{"Spor 1", "Spor 2"}));
        QVERIFY(railEntry(vm, railKeyOf(sports))->selected);
        QVERIFY(!railEntry(vm, QStringLiteral("category-all"))->selected);
        // "__all__" is the value that stands for no country. Choosing it also drops the Sports
        // category selected above, which is why all 8 channels return and not just the 2 of
        // Sports.
        vm.chooseCountry(QStringLiteral("__all__"));
        QCOMPARE(vm.category(), QString());
        QCOMPARE(vm.results()->count(), 8);
    }

    // Sets no language at first, so the opening checks also fix Turkish as the fixture's starting
    // language. The count text must change with the language while the section stays the same.
    void countsAndTitlesFollowSectionAndLanguage()
    {
        LibraryFixture f;
        f.addM3u(QStringLiteral("a"), newsPlaylist());
        CheckedLibrary checked(f);
        LibraryViewModel& vm = checked.vm;
        QCOMPARE(vm.title(), QStringLiteral("Canlı TV"));
        QCOMPARE(vm.countText(), QStringLiteral("8 kanal"));
        f.controller->setLanguage(QStringLiteral("en"));
        QCOMPARE(vm.countText(), QStringLiteral("8 channels"));
        // Favourites form a section of their own: the count says titles instead of channels, and
        // there are neither country choices nor rail entries to filter by.
        vm.setFavorites(true);
        QCOMPARE(vm.title(), QStringLiteral("Favorites"));
        QCOMPARE(vm.countText(), QStringLiteral("0 titles"));
        QCOMPARE(vm.countryOptions().size(), 0);
        QVERIFY(vm.rail()->entries().isEmpty());
    }

    // Both sources hold the same playlist, so names and counts can't tell them apart after the
    // switch; the source id of the first result does that. Source "a" is added last and is the
    // active one when the test begins.
    void switchingSourceResetsSelections()
    {
        LibraryFixture f;
        f.addM3u(QStringLiteral("b"), newsPlaylist());
        f.addM3u(QStringLiteral("a"), newsPlaylist());
        CheckedLibrary checked(f);
        LibraryViewModel& vm = checked.vm;
        vm.chooseCountry(QStringLiteral("TR"));
        const auto sports = f.categoryLabelled(MediaKind::live, QStringLiteral("Sports"), QStringLiteral("TR"));
        // The category is chosen after the country because choosing a country clears the category.
        vm.selectCategory(sports->ref.id);
        vm.setQuery(QStringLiteral("spor"));
        QCOMPARE(vm.results()->count(), 2);

        // Created after the selections, so the calls above don't count and a signal seen here
        // stems from the switch. The check asks for at least one, as a switch may lead to more
        // than one update.
        QSignalSpy toTop(&vm, &LibraryViewModel::resultsToTop);
        await(f.controller->selectSource(QStringLiteral("b")));
        QCOMPARE(*f.controller->activeId(), QStringLiteral("b"));
        QCOMPARE(vm.country(), QString());
        QCOMPARE(vm.category(), QString());
        QVERIFY(!vm.recentAdded() && !vm.recentWatched());
        QVERIFY(toTop.count() >= 1);
        // The search text is the user's and stays.
        QCOMPARE(vm.query(), QStringLiteral("spor"));
        // Country and category are gone but "spor" still filters, so 2 of the 8 channels in source
        // b remain.
        QCOMPARE(vm.results()->count(), 2);
        QCOMPARE(vm.results()->items().at(0)->sourceId, QStringLiteral("b"));

        // The screen reused for another section starts clean, search included.
        vm.selectRecentWatched();
        // A change of section clears the search too, unlike a change of source. The watched view
        // is selected just before so that its reset is visible here.
        vm.setKind(int(MediaKind::movie));
        QCOMPARE(vm.query(), QString());
        QVERIFY(!vm.recentWatched());
    }

    // A selection can disappear because of a change made elsewhere. The view-model must then fall
    // back to all instead of showing an empty list: 8 channels less the 2 British ones leave 6,
    // and less the 2 of Sports leave 4.
    void vanishedCountryAndCategoryFallBackToAll()
    {
        LibraryFixture f;
        f.addM3u(QStringLiteral("a"), newsPlaylist());
        CheckedLibrary checked(f);
        LibraryViewModel& vm = checked.vm;
        vm.chooseCountry(QStringLiteral("GB"));
        QCOMPARE(vm.results()->count(), 2);
        // The spy starts after chooseCountry, so it records the scroll request caused by the
        // hiding and not the one from the user's own choice.
        QSignalSpy toTop(&vm, &LibraryViewModel::resultsToTop);
        await(f.controller->setCountryHidden(QStringLiteral("GB"), true, MediaKind::live, QStringLiteral("a")));
        QCOMPARE(vm.country(), QString());
        QCOMPARE(vm.results()->count(), 6);
        QVERIFY(toTop.count() >= 1);

        const auto sports = f.categoryLabelled(MediaKind::live, QStringLiteral("Sports"), QStringLiteral("TR"));
        vm.selectCategory(sports->ref.id);
        f.hideCategory(*sports);
        QCOMPARE(vm.category(), QString());
        QCOMPARE(vm.results()->count(), 4);
    }

    // Guards the sharing of lists between controller and model. The comparison uses isSameAs,
    // which asks for the very same list and not for equal contents, so copying the items on the
    // way would fail it.
    void resultsAreTheControllersListNotACopy()
    {
        LibraryFixture f;
        f.addM3u(QStringLiteral("a"), newsPlaylist());
        CheckedLibrary checked(f);
        LibraryViewModel& vm = checked.vm;
        vm.setQuery(QStringLiteral("bbc"));
        const ItemList shown = vm.results()->items();
        QVERIFY(shown.isSameAs(f.controller->visibleItemsFor(MediaKind::live, std::nullopt, false, std::nullopt,
                                                             QStringLiteral("bbc"))));

        // A notification that changes nothing keeps the rows (no model reset).
        QSignalSpy resets(vm.results(), &QAbstractItemModel::modelReset);
        QSignalSpy dataChanges(vm.results(), &QAbstractItemModel::dataChanged);
        // A favourite changes how a row looks, not which rows there are. A reset would make
        // attached views drop their scroll position and current item, so dataChanged has to do the
        // job.
        f.controller->toggleFavorite(f.itemNamed(QStringLiteral("BBC One")));
        QCOMPARE(resets.count(), 0);
        QVERIFY(dataChanges.count() >= 1);
        // "bbc" matches BBC One and BBC Two in playlist order, so row 0 is the item whose
        // favourite state was just changed.
        const QModelIndex first = vm.results()->index(0);
        QCOMPARE(vm.results()->data(first, LibraryResultsModel::NameRole).toString(), QStringLiteral("BBC One"));
        QVERIFY(vm.results()->data(first, LibraryResultsModel::FavoriteRole).toBool());
        QCOMPARE(vm.results()->data(first, LibraryResultsModel::SubtitleRole).toString(), QStringLiteral("News"));
        QCOMPARE(vm.results()->data(first, LibraryResultsModel::KindRole).toString(), QStringLiteral("live"));
    }

    // Live rows carry what is on now (with its progress) and next from the shown source's guide,
    // matched by tvg-id, else by name; they move on with the clock and follow a new guide.
    void resultsCarryNowAndNext()
    {
        LibraryFixture f;
        // The guide set-up, the rebuilt controller and its initialisation come before any source
        // is added and before the services are handed to the library, so that everything below
        // works with the rebuilt objects.
        f.keepGuides();
        f.rebuild();
        await(f.controller->initialize());
        const Millis hour = 3'600'000;
        // The quarter fixes the expected progress: 900,000 ms of 3,600,000 ms have passed, which
        // is 0.25.
        const Millis start = f.now - hour / 4; // a quarter into the first hour
        // Writes a guide time in UTC with an explicit offset, so the Istanbul zone set for the run
        // doesn't shift the programmes.
        const auto stamp = [](Millis at) {
            return QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")).toUtf8() + " +0000";
        };
        // Builds the same guide each time except for the title of the first programme on one.tr.
        // The tests below swap that title to see whether a new guide has reached the rows and the
        // header.
        const auto guide = [&](const QByteArray& first) {
            QByteArray xml = "<tv><channel id=\"one.tr\"><display-name>Bir</display-name></channel>"
                             "<channel id=\"trt1.tr\"><display-name>TRT 1</display-name></channel>";
            const QList<std::pair<QByteArray, QByteArray>> shows = {{"one.tr", first}, {"one.tr", "Öğle Filmi"}, {"trt1.tr", "Gece Kuşağı"}};
            for (int i = 0; i < shows.size(); ++i) {
                // The two one.tr programmes run back to back, at start and at start plus one hour.
                // The trt1.tr programme is third in the list but must also begin at start, so the
                // index shifts the one.tr entries only.
                const Millis from = shows[i].first == "one.tr" ? start + i * hour : start;
                xml += "<programme start=\"" + stamp(from) + "\" stop=\"" + stamp(from + hour) + "\" channel=\"" +
                       shows[i].first + "\"><title>" + shows[i].second + "</title></programme>";
            }
            return xml + "</tv>";
        };
        const QString guidePath = QStringLiteral("/list/guide.xml");
        f.playlists.insert(guidePath, guide("Sabah Haberleri"));
        // Each entry covers one way of matching. Bir has a tvg-id found in the guide. TR | TRT 1
        // HD has none and must match the display name TRT 1 despite its prefix and quality mark.
        // Nowhere has no id and no matching name, and Other has an id that the guide doesn't
        // contain.
        f.addM3u(QStringLiteral("a"),
                 {{"Bir", "News", "one.tr"}, {"TR | TRT 1 HD", "News"}, {"Nowhere", "News"}, {"Other", "News", "nope"}},
                 f.provider.url(guidePath));
        // The guide loads in the background, so the library is created only when the controller
        // has finished; otherwise the first checks could read rows without programmes.
        QTRY_VERIFY(f.controller->idle());
        CheckedLibrary checked(f);
        LibraryResultsModel& model = *checked.vm.results();
        // Looks the row up by item id on each call, which keeps the checks independent of the
        // order in which the channels are shown.
        const auto at = [&](const QString& id, int role) { return model.data(model.index(model.rowOf(id)), role); };
        const QString one = f.itemNamed(QStringLiteral("Bir"))->id;
        const QString trt = f.itemNamed(QStringLiteral("TR | TRT 1 HD"))->id;

        // Expected values at a quarter past the start. A channel without a programme has empty
        // titles and a progress of -1, which keeps it apart from a programme that has just begun
        // at 0. The TRT 1 row has a current programme but nothing after it.
        const struct
        {
            QString id;
            QString now;
            double progress;
            QString next;
        } rows[] = {
            {one, QStringLiteral("Sabah Haberleri"), 0.25, QStringLiteral("Öğle Filmi")},
            {trt, QStringLiteral("Gece Kuşağı"), 0.25, QString()},
            {f.itemNamed(QStringLiteral("Nowhere"))->id, QString(), -1, QString()},
            {f.itemNamed(QStringLiteral("Other"))->id, QString(), -1, QString()},
        };
        for (const auto& row : rows) {
            QCOMPARE(at(row.id, LibraryResultsModel::NowTitleRole).toString(), row.now);
            QCOMPARE(at(row.id, LibraryResultsModel::NowProgressRole).toDouble(), row.progress);
            QCOMPARE(at(row.id, LibraryResultsModel::NextTitleRole).toString(), row.next);
        }

        // An hour on: the next programme is on now, nothing follows it.
        f.now += hour;
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.refreshGuide();
        // One signal spans the first row to the last, not one signal per row. Its role list names
        // what changed, so views can limit their repainting.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(0).value<QModelIndex>().row(), 0);
        QCOMPARE(changes.first().at(1).value<QModelIndex>().row(), model.rowCount() - 1);
        QVERIFY(changes.first().at(2).value<QList<int>>().contains(LibraryResultsModel::NowTitleRole));
        QCOMPARE(at(one, LibraryResultsModel::NowTitleRole).toString(), QStringLiteral("Öğle Filmi"));
        QCOMPARE(at(one, LibraryResultsModel::NextTitleRole).toString(), QString());
        QCOMPARE(at(trt, LibraryResultsModel::NowTitleRole).toString(), QString());

        // A refreshed guide reaches the rows without a reset.
        f.now -= hour;
        f.playlists.insert(guidePath, guide("Yeni Bülten"));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        changes.clear();
        // Refreshing the store is all the test does here; the rows must follow through the store's
        // own notification, without a call to refreshGuide.
        QVERIFY(await(f.controller->guideStore()->refresh(*f.controller->activeSource(), f.controller->catalog())));
        QVERIFY(changes.count() >= 1);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(at(one, LibraryResultsModel::NowTitleRole).toString(), QStringLiteral("Yeni Bülten"));

        // The player's header reads the same through ChannelNowNext, and follows the guide.
        ChannelNowNext header;
        QSignalSpy headerChanges(&header, &ChannelNowNext::changed);
        header.setServices(f.services.get());
        // The header is moved from channel to channel on purpose: each new item id has to replace
        // the titles and the progress, down to the empty values for a channel without a guide.
        header.setItemId(trt);
        QCOMPARE(header.nowTitle(), QStringLiteral("Gece Kuşağı"));
        QCOMPARE(header.nowProgress(), 0.25);
        QCOMPARE(header.nextTitle(), QString());
        header.setItemId(one);
        QCOMPARE(header.nowTitle(), QStringLiteral("Yeni Bülten"));
        QCOMPARE(header.nextTitle(), QStringLiteral("Öğle Filmi"));
        header.setItemId(f.itemNamed(QStringLiteral("Nowhere"))->id);
        QCOMPARE(header.nowTitle(), QString());
        QCOMPARE(header.nowProgress(), -1.0);
        header.setItemId(one);
        // Setting the item ids above has already emitted the signal, so the spy is emptied to
        // count the refresh alone.
        headerChanges.clear();
        f.playlists.insert(guidePath, guide("Son Dakika"));
        QVERIFY(await(f.controller->guideStore()->refresh(*f.controller->activeSource(), f.controller->catalog())));
        QCOMPARE(headerChanges.count(), 1);
        QCOMPARE(header.nowTitle(), QStringLiteral("Son Dakika"));
        // Looking again with nothing changed says nothing.
        header.update();
        QCOMPARE(headerChanges.count(), 1);
    }

    // Checks the model on its own, without services, at a size where work per row would show. It
    // covers the three kinds of change: a new list, the same list again, and another view over the
    // same items.
    void resultsModelHoldsAFullCatalog()
    {
        constexpr int kItems = 250'000;
        QList<MediaItemPtr> items;
        items.reserve(kItems);
        for (int i = 0; i < kItems; ++i) {
            MediaItem item;
            item.id = QStringLiteral("a:") + QString::number(i);
            item.sourceId = QStringLiteral("a");
            item.name = QStringLiteral("Channel ") + QString::number(i);
            items.append(makeItem(std::move(item)));
        }
        LibraryResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Reads 3 at the end: for the full list, for the thinned view and for the empty list.
        // Passing the same list again, refreshing the favourites and changing the language must
        // not add to it.
        QSignalSpy counts(&model, &LibraryResultsModel::countChanged);
        const ItemList whole(items);
        QVERIFY(model.setItems(whole));
        QCOMPARE(model.rowCount(), kItems);
        QCOMPARE(model.data(model.index(kItems - 1), LibraryResultsModel::NameRole).toString(),
                 QStringLiteral("Channel 249999"));
        // The very same list keeps the rows; a view over every seventh item replaces them.
        QVERIFY(!model.setItems(whole));
        auto order = std::make_shared<std::vector<ItemList::Index>>();
        // Takes indices 0, 7, 14 and on to 249,998, which gives 35,715 rows. Row 1 therefore shows
        // the item at index 7, whose id is "a:7".
        for (int i = 0; i < kItems; i += 7)
            order->push_back(ItemList::Index(i));
        QVERIFY(model.setItems(ItemList(items, order)));
        QCOMPARE(model.rowCount(), int(order->size()));
        QCOMPARE(model.itemIdAt(1), QStringLiteral("a:7"));
        // One row past the end yields an invalid index, and the model must answer that with an
        // empty QVariant instead of reading beyond its list.
        QCOMPARE(model.data(model.index(model.rowCount()), LibraryResultsModel::NameRole), QVariant());
        // Neither call has services to ask here, so both must cope without them while the rows
        // stay as they are.
        model.refreshFavorites();
        model.setLanguage(QStringLiteral("en"));
        QVERIFY(model.setItems({}));
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(counts.count(), 3);
    }

    // The favourites view keeps its own sort order, search and cached list. The test steps through
    // them in one sitting, so the Z to A order chosen midway still holds for the last comparisons.
    void favouritesViewHasItsOwnSortAndCache()
    {
        LibraryFixture f;
        f.addM3u(QStringLiteral("a"), newsPlaylist());
        CheckedLibrary checked(f);
        LibraryViewModel& vm = checked.vm;
        vm.setFavorites(true);
        QCOMPARE(vm.emptyTitle(), QStringLiteral("Sevdiklerine yer aç"));
        // Marked in an order that is not alphabetical, so the A to Z result below can't come from
        // the order of marking.
        for (const char* name : {"Spor 2", "BBC One", "TR Haber 1"})
            f.controller->toggleFavorite(f.itemNamed(QString::fromLatin1(name)));
        QCOMPARE(resultNames(vm), (QStringList{"BBC One", "Spor 2", "TR Haber 1"}));
        QCOMPARE(vm.currentSort(), int(CatalogSort::aToZ));

        // Rebuilding with nothing changed reuses the cached list.
        const ItemList before = vm.results()->items();
        // A forced rebuild must return the identical list and not merely an equal one, since the
        // model keeps its rows only for the same list.
        vm.rebuild();
        QVERIFY(vm.results()->items().isSameAs(before));

        // The favourites sort is not saved.
        const AppSettings settings = f.controller->settings();
        vm.chooseSort(int(CatalogSort::zToA));
        QCOMPARE(resultNames(vm), (QStringList{"TR Haber 1", "Spor 2", "BBC One"}));
        QCOMPARE(f.controller->settings(), settings);

        // Search: plain lower-casing, the query not trimmed.
        vm.setQuery(QStringLiteral("BBC"));
        QCOMPARE(resultNames(vm), (QStringList{"BBC One"}));
        // No name contains a space followed by "bbc", so the untrimmed query finds nothing
        // although "BBC" found a match.
        vm.setQuery(QStringLiteral(" bbc"));
        QCOMPARE(resultNames(vm), QStringList());
        vm.setQuery(QString());

        // A hidden category removes its favourites; a new favourite shows at once.
        const auto gbNews = f.categoryLabelled(MediaKind::live, QStringLiteral("News"), QStringLiteral("GB"));
        // Removes BBC One from the list although it was marked as a favourite. The two left over
        // keep the Z to A order, and Local takes the last place when it is added.
        f.hideCategory(*gbNews);
        QCOMPARE(resultNames(vm), (QStringList{"TR Haber 1", "Spor 2"}));
        f.controller->toggleFavorite(f.itemNamed(QStringLiteral("Local")));
        QCOMPARE(resultNames(vm), (QStringList{"TR Haber 1", "Spor 2", "Local"}));
    }

    void recentlyWatchedHonoursCountryAndSearch()
    {
        LibraryFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        f.addM3u(QStringLiteral("a"), newsPlaylist());
        // Each save is awaited before the next begins, so the history has a definite order: BBC
        // One is the oldest and TR Haber 2 the newest. The list shows the newest first, the
        // reverse of this loop.
        for (const char* name : {"BBC One", "Spor 1", "TR Haber 2"})
            await(f.controller->saveResume(f.itemNamed(QString::fromLatin1(name)), 30, 0));
        CheckedLibrary checked(f);
        LibraryViewModel& vm = checked.vm;
        QCOMPARE(railEntry(vm, QStringLiteral("category-watched"))->countText, QStringLiteral("3"));
        vm.selectRecentWatched();
        QVERIFY(railEntry(vm, QStringLiteral("category-watched"))->selected);
        QCOMPARE(resultNames(vm), (QStringList{"TR Haber 2", "Spor 1", "BBC One"}));
        // Upper case finds "Spor 1", so the search in the watch history ignores case as well.
        vm.setQuery(QStringLiteral("SPOR"));
        QCOMPARE(resultNames(vm), (QStringList{"Spor 1"}));
        vm.setQuery(QString());
        vm.chooseCountry(QStringLiteral("TR"));
        // BBC One is British and drops out, in the rail's count as well as in the results below.
        QCOMPARE(railEntry(vm, QStringLiteral("category-watched"))->countText, QStringLiteral("2"));
        // Choosing a country clears the category only; the watched view stays.
        QVERIFY(vm.recentWatched());
        QCOMPARE(resultNames(vm), (QStringList{"TR Haber 2", "Spor 1"}));

        // Recently added and recently watched exclude each other, so selecting one must end the
        // other. The country stays TR, and its 5 channels were all added just now.
        vm.selectRecentAdded();
        QVERIFY(vm.recentAdded() && !vm.recentWatched());
        QCOMPARE(vm.results()->count(), 5);
        QCOMPARE(railEntry(vm, QStringLiteral("category-recent"))->countText, QStringLiteral("5"));
    }

    // The setting removes the rail entry and must also end the view if it is open; otherwise the
    // screen would keep showing a list that the rail no longer offers. The ordinary list of 5
    // films takes its place.
    void recentlyAddedDisappearsWithItsSetting()
    {
        LibraryFixture f;
        fake::XtreamFakeConfig config;
        config.vod = 5;
        f.addXtream(config);
        CheckedLibrary checked(f);
        LibraryViewModel& vm = checked.vm;
        vm.setKind(int(MediaKind::movie));
        QVERIFY(railKeys(vm).contains(QStringLiteral("category-recent")));
        vm.selectRecentAdded();
        QVERIFY(vm.recentAdded());
        // Settings are saved as a whole, so the test changes one field in a copy of the current
        // ones and leaves the rest untouched.
        AppSettings s = f.controller->settings();
        s.showRecentMovies = false;
        await(f.controller->updateSettings(s));
        QVERIFY(!vm.recentAdded());
        QVERIFY(!railKeys(vm).contains(QStringLiteral("category-recent")));
        QCOMPARE(vm.results()->count(), 5);
    }

    // Walks through the reasons for an empty list and checks the text for each. The text depends
    // on the conditions and not on the number of results, so it can be read even while channels
    // are shown.
    void emptyStatesFollowTheFirstMatchingCondition()
    {
        LibraryFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        CheckedLibrary checked(f);
        LibraryViewModel& vm = checked.vm;
        // No source at all.
        QCOMPARE(vm.emptyTitle(), QStringLiteral("Nothing here yet"));
        QCOMPARE(vm.emptyMessage(), QStringLiteral("This source has no titles in this section."));

        f.addM3u(QStringLiteral("a"), newsPlaylist());
        vm.setQuery(QStringLiteral("no such channel"));
        QCOMPARE(vm.results()->count(), 0);
        QCOMPARE(vm.emptyTitle(), QStringLiteral("No results for “no such channel”"));
        QCOMPARE(vm.emptyMessage(), QStringLiteral("Try another search, country or category."));
        vm.setQuery(QString());
        // The 8 channels are back, yet the title is the general one again: with no query and
        // nothing hidden, no special reason applies.
        QCOMPARE(vm.emptyTitle(), QStringLiteral("Nothing here yet"));

        // The movie section of an M3U source is simply empty.
        vm.setKind(int(MediaKind::movie));
        QVERIFY(!vm.allHidden() && !vm.sectionFailed());
        QCOMPARE(vm.emptyMessage(), QStringLiteral("This source has no titles in this section."));

        vm.setKind(int(MediaKind::live));
        for (const auto& view : f.controller->categoriesFor(MediaKind::live, true))
            f.hideCategory(view);
        // All categories being hidden has its own text, which comes before the general "Nothing
        // here yet" and points to the way back.
        QVERIFY(vm.allHidden());
        QCOMPARE(vm.emptyTitle(), QStringLiteral("Your categories are hidden"));
        QCOMPARE(vm.emptyMessage(), QStringLiteral("Change visibility in Organize, or bring all categories back."));
    }

    // Both series requests answer with status 500. The source must still be added with a usable
    // catalogue, and the failure is recorded under the series section alone.
    void optionalSectionFailureIsShown()
    {
        LibraryFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        fake::XtreamFakeConfig config;
        config.answers[QStringLiteral("get_series_categories")] = {500, "oops"};
        config.answers[QStringLiteral("get_series")] = {500, "oops"};
        f.addXtream(config);
        QVERIFY(f.controller->catalog());
        QVERIFY(f.controller->catalog()->optionalFailures.count(MediaKind::series));

        CheckedLibrary checked(f);
        LibraryViewModel& vm = checked.vm;
        vm.setKind(int(MediaKind::series));
        QVERIFY(vm.sectionFailed());
        QCOMPARE(vm.emptyTitle(), QStringLiteral("This section could not be loaded"));
        // Two requests failed but they belong to one section, so there is one line. It begins with
        // the section's name; the rest depends on the error, so the test checks the beginning
        // only.
        QCOMPARE(vm.failureLines().size(), 1);
        QVERIFY2(vm.failureLines().at(0).startsWith(QStringLiteral("Series: ")), qPrintable(vm.failureLines().at(0)));

        // Other sections show the notice but are not failed themselves.
        vm.setKind(int(MediaKind::movie));
        QVERIFY(!vm.sectionFailed());
        QCOMPARE(vm.failureLines().size(), 1);
        // The line is put together when it is read, or again on a language change, so a failure
        // noted earlier appears in the new language.
        f.controller->setLanguage(QStringLiteral("tr"));
        QVERIFY(vm.failureLines().at(0).startsWith(QStringLiteral("Diziler: ")));
    }

    // Hides channels in three ways, by an override that also renames, by country and by category,
    // because "Show all" has to undo each of them. What must survive is the new name.
    void showAllBringsEverythingBack()
    {
        LibraryFixture f;
        f.addM3u(QStringLiteral("a"), newsPlaylist());
        CheckedLibrary checked(f);
        LibraryViewModel& vm = checked.vm;
        // A renamed category keeps its name when it comes back.
        auto sports = f.categoryLabelled(MediaKind::live, QStringLiteral("Sports"), QStringLiteral("TR"));
        // Starts from the current override so that only the label and the hidden flag differ.
        CategoryOverride renamed = sports->override;
        renamed.label = QStringLiteral("Spor");
        renamed.hidden = true;
        await(f.controller->updateCategory(sports->ref, renamed));
        await(f.controller->setCountryHidden(QStringLiteral("GB"), true, MediaKind::live, QStringLiteral("a")));
        for (const auto& view : f.controller->categoriesFor(MediaKind::live, true))
            f.hideCategory(view);
        QVERIFY(vm.allHidden());

        vm.showAll();
        // Checked before the event loop runs again: restoring goes on after showAll returns, and
        // the flag must be set by then to turn away the second call.
        QVERIFY(vm.restoring());
        vm.showAll(); // ignored while restoring
        waitIdle(vm);
        QVERIFY(!vm.allHidden());
        QCOMPARE(vm.results()->count(), 8);
        // TR, GB and the group without a country.
        QCOMPARE(f.controller->countriesFor(MediaKind::live).size(), 3);
        // Looked up under the new label: finding it shows that the rename was kept, and the hidden
        // flag is checked separately.
        sports = f.categoryLabelled(MediaKind::live, QStringLiteral("Spor"), QStringLiteral("TR"));
        QVERIFY(sports && !sports->hidden);
    }

    // Saves succeed first and fail later within the same test, so the notices can be counted one
    // by one: none after the good save, then one for the sort and one for the restore.
    void failedSavesShowTheirNotice()
    {
        LibraryFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        f.addM3u(QStringLiteral("a"), newsPlaylist());
        CheckedLibrary checked(f);
        LibraryViewModel& vm = checked.vm;
        QSignalSpy notices(&vm, &LibraryViewModel::notice);

        vm.chooseSort(int(CatalogSort::aToZ));
        waitIdle(vm);
        QCOMPARE(f.controller->settings().liveSort, CatalogSort::aToZ);
        QCOMPARE(resultNames(vm).first(), QStringLiteral("BBC One"));
        QCOMPARE(vm.sortTooltip(), QStringLiteral("Sort: A–Z"));
        QCOMPARE(notices.count(), 0);

        // From here on, writes to the preferences fail, including those made by the fixture's own
        // helpers further down.
        f.prefs->setFailWrites(true);
        vm.chooseSort(int(CatalogSort::zToA));
        waitIdle(vm);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Could not save the sorting preference."));

        for (const auto& view : f.controller->categoriesFor(MediaKind::live, true)) {
            // The failing write makes the helper throw, and without the catch the loop would end
            // at the first category. The change in memory remains, as the check for allHidden
            // after the loop confirms.
            try {
                f.hideCategory(view);
            } catch (const SourceException&) {
                // Hidden in memory, not saved.
            }
        }
        QVERIFY(vm.allHidden());
        vm.showAll();
        waitIdle(vm);
        // A single notice covers the whole restore, although four categories were to be brought
        // back.
        QCOMPARE(notices.count(), 2);
        QCOMPARE(notices.at(1).at(0).toString(), QStringLiteral("Could not restore categories. Please try again."));
    }

    // Cards address items by id, and an id may outlive the right to use it. Each action therefore
    // checks the item again, for another source's items as well as for those whose category was
    // hidden later.
    void cardsActOnlyOnAllowedItems()
    {
        LibraryFixture f;
        f.addM3u(QStringLiteral("b"), {{"Other source", "[TR] News"}});
        // Fetched while "b" is the active source. Once "a" has been added the item belongs to an
        // inactive source, which is what the test needs.
        const MediaItemPtr foreign = f.itemNamed(QStringLiteral("Other source"));
        f.addM3u(QStringLiteral("a"), newsPlaylist());
        CheckedLibrary checked(f);
        LibraryViewModel& vm = checked.vm;
        const MediaItemPtr bbc = f.itemNamed(QStringLiteral("BBC One"));

        QVERIFY(!vm.allowed(foreign->id));
        vm.toggleFavorite(foreign->id);
        QVERIFY(!f.controller->isFavorite(*foreign));
        QVERIFY(!vm.openDetail(foreign->id));

        QVERIFY(vm.openDetail(bbc->id));
        // The second item is allowed in itself; it is refused because a detail is already open,
        // and the selection stays with the first.
        QVERIFY(!vm.openDetail(f.itemNamed(QStringLiteral("Local"))->id)); // one detail at a time
        QCOMPARE(vm.selectedItem(), bbc->id);

        // Hiding the item's category dismisses the detail.
        QSignalSpy dismissed(&vm, &LibraryViewModel::detailDismissed);
        f.hideCategory(*f.categoryLabelled(MediaKind::live, QStringLiteral("News"), QStringLiteral("GB")));
        // Exactly one signal, so the screen closes the dialog once. The selection is cleared along
        // with it, which frees the way for the next detail.
        QCOMPARE(dismissed.count(), 1);
        QCOMPARE(vm.selectedItem(), QString());
        vm.toggleFavorite(bbc->id);
        QVERIFY(!f.controller->isFavorite(*bbc));
    }

    // The detail model checks access for itself and doesn't rely on the list that opened it. When
    // the item is hidden it blanks its fields and turns its actions into calls without effect.
    void detailFollowsTheAccessRule()
    {
        LibraryFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        f.addM3u(QStringLiteral("a"), newsPlaylist());
        const MediaItemPtr bbc = f.itemNamed(QStringLiteral("BBC One"));
        LibraryDetailModel detail;
        detail.setServices(f.services.get());
        detail.setItemId(bbc->id);
        QVERIFY(detail.allowed());
        QVERIFY(detail.live());
        QCOMPARE(detail.name(), QStringLiteral("BBC One"));
        // The playlist gives no description, so the model supplies a sentence in the chosen
        // language in place of an empty text.
        QCOMPARE(detail.description(), QStringLiteral("No description available."));
        QVERIFY(detail.watchVisible());
        QSignalSpy watch(&detail, &LibraryDetailModel::watchRequested);
        QSignalSpy guide(&detail, &LibraryDetailModel::guideRequested);
        detail.watch();
        detail.openGuide();
        QCOMPARE(watch.count(), 1);
        QCOMPARE(watch.at(0).at(0).toString(), bbc->id);
        QCOMPARE(guide.count(), 1);

        QSignalSpy changed(&detail, &LibraryDetailModel::changed);
        f.hideCategory(*f.categoryLabelled(MediaKind::live, QStringLiteral("News"), QStringLiteral("GB")));
        QVERIFY(changed.count() >= 1);
        QVERIFY(!detail.allowed());
        QCOMPARE(detail.name(), QString());
        QVERIFY(!detail.watchVisible());
        // Called directly, although watchVisible is already false: the model must refuse even if a
        // button still triggers the action. Both counters stay at 1 from the calls made earlier.
        detail.watch();
        detail.openGuide();
        QCOMPARE(watch.count(), 1);
        QCOMPARE(guide.count(), 1);
    }

    // For a film the width decides: at 700 the artwork stands beside the text, at 500 it moves
    // above or below at 140. The compact form brings it back beside the text at 84 for the same
    // 500. A series keeps it beside the text even at 300.
    void detailLayoutRules_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("beside");
        QTest::addColumn<double>("artwork");
        QTest::newRow("movie wide") << int(MediaKind::movie) << 700.0 << false << true << 220.0;
        QTest::newRow("movie narrow") << int(MediaKind::movie) << 500.0 << false << false << 140.0;
        QTest::newRow("movie compact") << int(MediaKind::movie) << 500.0 << true << true << 84.0;
        QTest::newRow("live wide") << int(MediaKind::live) << 600.0 << false << true << 180.0;
        QTest::newRow("series narrow") << int(MediaKind::series) << 300.0 << false << true << 84.0;
    }
    void detailLayoutRules()
    {
        QFETCH(int, kind);
        QFETCH(double, width);
        QFETCH(bool, compact);
        QFETCH(bool, beside);
        QFETCH(double, artwork);
        LibraryFixture f;
        f.addXtream();
        const MediaItemPtr item = f.firstOfKind(MediaKind(kind));
        QVERIFY(item);
        LibraryDetailModel detail;
        detail.setServices(f.services.get());
        detail.setItemId(item->id);
        QCOMPARE(detail.artworkBeside(width, compact), beside);
        QCOMPARE(detail.artworkWidth(width, compact), artwork);
        // These rules are static and need no item, so they give the same answer for each row of
        // the table. They turn an available height or width into the size of the season browser.
        QCOMPARE(LibraryDetailModel::seasonBrowserHeight(400), 220.0);
        QCOMPARE(LibraryDetailModel::seasonBrowserHeight(1000), 360.0);
        QCOMPARE(LibraryDetailModel::seasonColumnWidth(500), 140.0);
    }

    // Covers the order in which a series is used: load, choose a season, choose an episode, watch.
    // Each step depends on the one before it, and going back a step clears what followed.
    void seriesDetailBrowsesSeasonsAndEpisodes()
    {
        LibraryFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        fake::XtreamFakeConfig config;
        config.seasons = 2;
        config.episodesPerSeason = 3;
        // The returned handle reaches the running fake provider, so its answers can be changed
        // later in the test.
        auto xtream = f.addXtream(config);
        const MediaItemPtr series = f.firstOfKind(MediaKind::series);
        QVERIFY(series);
        LibraryDetailModel detail;
        detail.setServices(f.services.get());
        detail.setItemId(series->id);
        // Read straight after the item is set, before the event loop has a chance to deliver the
        // reply.
        QCOMPARE(detail.episodesState(), LibraryDetailModel::Loading);
        QVERIFY(!detail.watchVisible()); // a series plays its episodes only
        QTRY_COMPARE(detail.episodesState(), LibraryDetailModel::Ready);
        QCOMPARE(detail.seasonNumbers(), (QList<int>{1, 2}));
        QCOMPARE(detail.seasons().at(0).toMap().value("label").toString(), QStringLiteral("Season 1"));
        // No season is chosen automatically, so the episode list stays empty even though the data
        // has arrived.
        QVERIFY(detail.episodes().isEmpty());

        detail.chooseSeason(2);
        QCOMPARE(detail.season(), 2);
        const QVariantList episodes = detail.episodes();
        QCOMPARE(episodes.size(), 3);
        const QString first = episodes.at(0).toMap().value("id").toString();
        QVERIFY(episodes.at(0).toMap().value("enabled").toBool());
        QVERIFY(detail.chooseEpisode(first));
        QVERIFY(detail.watchVisible());
        QCOMPARE(detail.watchTargetId(), first);
        QVERIFY(!detail.watchTargetName().isEmpty());
        QSignalSpy watch(&detail, &LibraryDetailModel::watchRequested);
        detail.watch();
        QCOMPARE(watch.count(), 1);
        QCOMPARE(watch.at(0).at(0).toString(), first);

        // Another season clears the episode; choosing the selected season again changes nothing.
        detail.chooseSeason(1);
        QCOMPARE(detail.episode(), QString());
        QVERIFY(!detail.watchVisible());
        QVERIFY(!detail.chooseEpisode(first)); // not of the selected season

        // A failure shows Retry, which asks again.
        xtream->answers[QStringLiteral("get_series_info")] = {500, "down"};
        // Clearing the id first makes the second call a real change of item, and so a new request
        // that meets the failing answer.
        detail.setItemId(QString());
        detail.setItemId(series->id);
        QTRY_COMPARE(detail.episodesState(), LibraryDetailModel::Failed);
        // The provider must be working again before retry, as the new request goes out with that
        // call.
        xtream->answers.remove(QStringLiteral("get_series_info"));
        detail.retry();
        QTRY_COMPARE(detail.episodesState(), LibraryDetailModel::Ready);
    }

    // Here the provider sends the episodes as one flat array without season numbers, not grouped
    // by season. They are gathered under season 1, so the season list still has something to
    // choose.
    void episodesWithoutSeasonFormSeasonOne()
    {
        LibraryFixture f;
        fake::XtreamFakeConfig config;
        config.answers[QStringLiteral("get_series_info")] = {
            200, "{\"episodes\":[{\"id\":\"901\",\"title\":\"A\",\"container_extension\":\"mp4\"},"
                 "{\"id\":\"902\",\"title\":\"B\",\"container_extension\":\"mp4\"}]}"};
        f.addXtream(config);
        LibraryDetailModel detail;
        detail.setServices(f.services.get());
        detail.setItemId(f.firstOfKind(MediaKind::series)->id);
        QTRY_COMPARE(detail.episodesState(), LibraryDetailModel::Ready);
        QCOMPARE(detail.seasonNumbers(), (QList<int>{1}));
        QCOMPARE(detail.seasons().at(0).toMap().value("label").toString(), QStringLiteral("1. sezon"));
        detail.chooseSeason(1);
        QCOMPARE(detail.episodes().size(), 2);
    }

    // Access is checked on the loaded episodes too, not just when they are requested. The test
    // waits for them to arrive and only then hides the category.
    void episodesOfHiddenCategoriesNeverShow()
    {
        LibraryFixture f;
        f.addXtream();
        const MediaItemPtr series = f.firstOfKind(MediaKind::series);
        LibraryDetailModel detail;
        detail.setServices(f.services.get());
        detail.setItemId(series->id);
        QTRY_COMPARE(detail.episodesState(), LibraryDetailModel::Ready);
        QVERIFY(!detail.seasonNumbers().isEmpty());
        // The series (and so its episodes) stops being visible: the content is empty.
        const auto view = f.controller->categoryFor(*series);
        f.hideCategory(*view);
        QVERIFY(!detail.allowed());
        QVERIFY(detail.seasonNumbers().isEmpty());
        // Refused whatever the id, since a series that isn't visible has no episodes to choose
        // from.
        QVERIFY(!detail.chooseEpisode(QStringLiteral("anything")));
    }

    // A late programme is used on purpose: it crosses midnight in local time but not in UTC, so a
    // missing conversion would show at once.
    void guideShowsLocalTimesAndTheEntryOnAir()
    {
        LibraryFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        // 20:30–21:15 UTC is 23:30–00:15 in Istanbul.
        f.playlists.insert(QStringLiteral("/list/guide.xml"),
                           "<?xml version=\"1.0\"?><tv>"
                           "<programme channel=\"bbc\" start=\"20240101190000 +0000\" stop=\"20240101203000 +0000\">"
                           "<title>Earlier</title><desc>Before</desc></programme>"
                           "<programme channel=\"bbc\" start=\"20240101203000 +0000\" stop=\"20240101211500 +0000\">"
                           "<title>Late news</title></programme></tv>");
        // Both channels name a tvg-id, but the guide has programmes for "bbc" alone. Quiet is
        // there for the empty state at the end.
        f.addM3u(QStringLiteral("a"), {{"BBC One", "[UK] News", "bbc"}, {"Quiet", "[UK] News", "quiet"}},
                 f.provider.url(QStringLiteral("/list/guide.xml")));
        GuideModel guide;
        // 20:45 UTC on that day.
        guide.setClock([] { return Millis(1704141900000); });
        guide.setServices(f.services.get());
        guide.setItemId(f.itemNamed(QStringLiteral("BBC One"))->id);
        QCOMPARE(guide.state(), GuideModel::Loading);
        QTRY_COMPARE(guide.state(), GuideModel::Ready);
        QCOMPARE(guide.channelName(), QStringLiteral("BBC One"));
        QCOMPARE(guide.entries().size(), 2);
        QVERIFY(guide.cutNote().isEmpty());
        const QVariantMap earlier = guide.entries().at(0).toMap();
        const QVariantMap late = guide.entries().at(1).toMap();
        // 19:00 and 20:30 UTC plus three hours.
        QCOMPARE(earlier.value("time").toString(), QStringLiteral("22:00 – 23:30"));
        QCOMPARE(earlier.value("description").toString(), QStringLiteral("Before"));
        QCOMPARE(late.value("time").toString(), QStringLiteral("23:30 – 00:15  ·  NOW"));
        QVERIFY(late.value("current").toBool());

        // Turkish marker, and a channel without programmes.
        EpgProgram program{QStringLiteral("bbc"), QStringLiteral("x"), {}, 1704141000000, 1704143700000};
        QCOMPARE(guideTimeLine(program, 1704141900000, false), QStringLiteral("23:30 – 00:15  ·  ŞİMDİ"));
        // The end time no longer belongs to the programme: at exactly 21:15 UTC the marker is
        // gone. Two programmes that follow each other are thus not both marked at the moment of
        // change.
        QCOMPARE(guideTimeLine(program, 1704143700000, false), QStringLiteral("23:30 – 00:15"));
        QCOMPARE(guideClockText(1704078300000), QStringLiteral("06:05")); // 03:05 UTC
        guide.setItemId(f.itemNamed(QStringLiteral("Quiet"))->id);
        QTRY_COMPARE(guide.state(), GuideModel::Empty);
        QVERIFY(guide.text(QStringLiteral("empty")).startsWith(QStringLiteral("No guide is available")));
    }

    // A guide cut by the programme limit says so, in both languages.
    void guideTellsThatItWasCut()
    {
        LibraryFixture f;
        f.controller->setLanguage(QStringLiteral("en"));
        QByteArray doc = "<tv>";
        // The loop runs to the limit inclusive and so writes one programme too many, the smallest
        // guide that gets cut.
        for (qsizetype i = 0; i <= EpgParser::kMaxPrograms; ++i)
            doc += "<programme channel=\"bbc\" start=\"20240101190000\" stop=\"20240101203000\"><title>T</title></programme>";
        doc += "</tv>";
        f.playlists.insert(QStringLiteral("/list/guide.xml"), doc);
        f.addM3u(QStringLiteral("a"), {{"BBC One", "[UK] News", "bbc"}}, f.provider.url(QStringLiteral("/list/guide.xml")));
        GuideModel guide;
        guide.setServices(f.services.get());
        guide.setItemId(f.itemNamed(QStringLiteral("BBC One"))->id);
        // Needs more than the usual waiting time, because over 100,000 programmes have to be
        // fetched and parsed first.
        QTRY_COMPARE_WITH_TIMEOUT(guide.state(), GuideModel::Ready, 20'000);
        QCOMPARE(guide.entries().size(), EpgParser::kMaxPrograms);
        QCOMPARE(guide.cutNote(), QStringLiteral("The guide is too large: only its first 100,000 programmes were read, "
                                                 "so this channel's programmes may be incomplete."));
        // The note must follow the language without loading the guide again, down to the separator
        // in the number.
        f.controller->setLanguage(QStringLiteral("tr"));
        QCOMPARE(guide.cutNote(), QStringLiteral("Rehber çok büyük: yalnızca ilk 100.000 program okundu, bu kanalın "
                                                 "programları eksik olabilir."));
    }

    // The guide's address answers 404, so loading fails each time. Retry has to return to Loading
    // at once, which shows the user that something is happening, and may then fail again.
    void guideFailureOffersRetry()
    {
        LibraryFixture f;
        f.addM3u(QStringLiteral("a"), {{"BBC One", "[UK] News", "bbc"}}, f.provider.url(QStringLiteral("/status/404")));
        GuideModel guide;
        guide.setServices(f.services.get());
        guide.setItemId(f.itemNamed(QStringLiteral("BBC One"))->id);
        QTRY_COMPARE(guide.state(), GuideModel::Failed);
        QVERIFY(guide.text(QStringLiteral("failed")).startsWith(QStringLiteral("Yayın akışı alınamadı.")));
        guide.retry();
        QCOMPARE(guide.state(), GuideModel::Loading);
        QTRY_COMPARE(guide.state(), GuideModel::Failed);
    }

    // The table pairs window sizes with the expected header form, rail width and number of
    // columns. The two rows with a 700 wide television differ in the switcher alone: it changes
    // the header from horizontal to stacked, while rail and columns stay the same.
    void layoutRules_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<bool>("tv");
        QTest::addColumn<bool>("switcher");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<double>("rail");
        QTest::addColumn<int>("columns");
        QTest::newRow("desktop 1280x800") << 1280.0 << 800.0 << false << false << false << 216.0 << 7;
        QTest::newRow("phone landscape") << 800.0 << 400.0 << false << false << true << 155.2 << 8;
        // The usable width here is 500 less 24, so 476, and the rail gets 28 percent of it,
        // 133.28. The helper computes the value so that no rounded number has to stand in the
        // table.
        QTest::newRow("small landscape, narrow") << 500.0 << 400.0 << false << false << false << humanRail(476) << 4;
        QTest::newRow("short window") << 1000.0 << 330.0 << false << false << true << 160.0 << 8;
        QTest::newRow("tv 1920") << 1920.0 << 1080.0 << true << false << true << 216.0 << 12;
        QTest::newRow("tv 700 with switcher") << 700.0 << 1080.0 << true << true << false << 160.0 << 6;
        QTest::newRow("tv 700 without switcher") << 700.0 << 1080.0 << true << false << true << 160.0 << 6;
        QTest::newRow("portrait phone") << 360.0 << 740.0 << false << false << false << 100.0 << 2;
    }
    void layoutRules()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(bool, tv);
        QFETCH(bool, switcher);
        QFETCH(bool, horizontal);
        QFETCH(double, rail);
        QFETCH(int, columns);
        QCOMPARE(LibraryLayoutRules::horizontalHeader(w, h, tv, switcher), horizontal);
        QCOMPARE(LibraryLayoutRules::railWidth(w, h, tv), rail);
        // What is left for the tiles after the rail and a gap of 8. In the 500 wide row that is
        // 476 - 133.28 - 8 = 334.72, which has to hold 4 columns.
        const double results = LibraryLayoutRules::usableWidth(w, tv) - rail - 8;
        const LibraryGrid grid = LibraryLayoutRules::grid(results, w, h, tv);
        QCOMPARE(grid.columns, columns);
        // A tile is its own width high plus one line of text at size 11 with a line height of 1.2,
        // and 12 of spacing: 25.2 more than its width.
        QCOMPARE(grid.tileHeight, grid.tileWidth + 1.2 * 11 + 12);
    }

private:
    // The rail takes 28 percent of the usable width, but no less than 100 and no more than 216.
    // For 476 that gives 133.28, for 336 it would be 94.08 and becomes 100, and for 1256 it would
    // be 351.68 and becomes 216.
    static double humanRail(double usable) { return std::clamp(usable * 0.28, 100.0, 216.0); }
};

// Starts a plain QCoreApplication, enough for the event loop these tests wait on, so they run
// without a display. The moc file is included below because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestLibraryViewModel)
#include "tst_library_view_model.moc"
