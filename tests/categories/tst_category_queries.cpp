// Visible-item queries (filters, search, caches), item visibility outside the active source and
// the item orders.

#include "category_fixture.h"

#include "core/category_library.h"
#include "core/text_fold.h"

#include <QLocale>
#include <QTest>

using namespace lumora;
using namespace lumora::testing;

namespace {

// Checks the answers of CategoryLibrary and the free search and sort helpers against small
// catalogs with known ids. Each test builds its own catalog or item list, and the class has no
// fields, so no result depends on an earlier test; the one process-wide setting touched, the
// default locale, is put back. A library is given a catalog and an active source through rebuild
// before it is queried, and later edits must show up in the next query. Expected lists give ids in
// order, so they check ranking as well as content.
CatalogPtr mixed()
{
    return catalog({
        {"1", QStringLiteral("Çay Saati"), "Belgesel", MediaKind::live, "b", "TR"},
        {"2", QStringLiteral("Cay Time"), "Docs", MediaKind::live, "d", "GB"},
        {"3", QStringLiteral("İZLE TV"), "Belgesel", MediaKind::live, "b", "TR"},
        {"4", QStringLiteral("Haber"), "Misc", MediaKind::live, "m"},
        {"5", QStringLiteral("Film izle"), "Action", MediaKind::movie, "a"},
        {"6", QStringLiteral("Other"), "Docs", MediaKind::live, "d", "GB", "s2"},
    });
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name has a _data partner runs once per
// row of that partner. The row columns and the QFETCH names and types must match, or the run
// aborts at the fetch.
class TestCategoryQueries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filters_data();
    void filters();
    void cachedAnswers();
    void cachesInvalidatedByRebuild();
    void isItemVisibleOutsideActiveSource();
    void sortOrders_data();
    void sortOrders();
    void librarySortMatchesGenericSort();
    void itemListBasics();
    void searchRule_data();
    void searchRule();
    void exactMatchesFirst_data();
    void exactMatchesFirst();
};

void TestCategoryQueries::filters_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    // The kind travels as int so that the column needs no metatype for the enum; filters() casts
    // it back.
    const int live = int(MediaKind::live);
    // Item 5 is missing because it is a movie, item 6 because it belongs to source s2 while s1 is
    // active. The same two exclusions hold for the live rows below.
    QTest::newRow("base list") << live << QString() << QString() << QString() << QStringList{"1", "2", "3", "4"};
    QTest::newRow("blank query is no query") << live << QString() << QString() << QStringLiteral(" \t") << QStringList{"1", "2", "3", "4"};
    QTest::newRow("upper-case query finds lower-case") << live << QString() << QString() << QStringLiteral("ÇAY SA")
                                                       << QStringList{"1"};
    QTest::newRow("letters folded both ways") << live << QString() << QString() << QStringLiteral("çay")
                                              << QStringList{"1", "2"};
    QTest::newRow("plain query finds the letter") << live << QString() << QString() << QStringLiteral("cay s")
                                                  << QStringList{"1"};
    // "Film izle" also contains the query, but it is a movie, so a live search must not return it.
    QTest::newRow("dotted capital I found by i") << live << QString() << QString() << QStringLiteral("izle")
                                                 << QStringList{"3"};
    QTest::newRow("dotted capital I in the query") << int(MediaKind::movie) << QString() << QString()
                                                   << QStringLiteral("  İZLE ") << QStringList{"5"};
    // Matching is not tied to word starts: "cay time" contains "y t" across the space, while "çay
    // saati" has "y s" there.
    QTest::newRow("substring anywhere") << live << QString() << QString() << QStringLiteral("y t") << QStringList{"2"};
    QTest::newRow("country") << live << QString() << QStringLiteral("TR") << QString() << QStringList{"1", "3"};
    // The word unknown selects items without a country code; in this catalog that is item 4.
    QTest::newRow("country unknown") << live << QString() << QStringLiteral("unknown") << QString() << QStringList{"4"};
    QTest::newRow("category") << live << QStringLiteral("d") << QString() << QString() << QStringList{"2"};
    QTest::newRow("category and country disagree") << live << QStringLiteral("d") << QStringLiteral("TR") << QString()
                                                   << QStringList{};
    // The filters are combined with and: category b and country TR leave items 1 and 3, and "tv"
    // then leaves 3.
    QTest::newRow("all three") << live << QStringLiteral("b") << QStringLiteral("TR") << QStringLiteral("tv")
                               << QStringList{"3"};
    // Category a exists, but only among the movies, so a live request for it gives an empty list
    // instead of falling back to the base list.
    QTest::newRow("category of another kind") << live << QStringLiteral("a") << QString() << QString() << QStringList{};
    QTest::newRow("episodes have no list") << int(MediaKind::episode) << QString() << QString() << QString()
                                           << QStringList{};
}

void TestCategoryQueries::filters()
{
    QFETCH(int, kind);
    QFETCH(QString, category);
    QFETCH(QString, country);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    CategoryLibrary library;
    library.rebuild(mixed(), QStringLiteral("s1"));
    // A null QString in a row stands for no filter. The test is isNull and not isEmpty, so an
    // empty but non-null string would reach the library as a real filter value.
    const auto opt = [](const QString& s) { return s.isNull() ? std::nullopt : std::optional<QString>(s); };
    QCOMPARE(ids(library.visibleItemsFor(MediaKind(kind), opt(category), opt(country), query)), expected);
}

void TestCategoryQueries::cachedAnswers()
{
    CategoryLibrary library;
    library.rebuild(mixed(), QStringLiteral("s1"));
    const ItemList base = library.visibleItemsFor(MediaKind::live);
    // isSameAs asks whether two lists are the same stored result, not whether they hold equal
    // items; further down, two lists with equal ids are still not the same.
    QVERIFY(base.isSameAs(library.visibleItemsFor(MediaKind::live)));
    // A query of spaces normalises to nothing, so this must hit the base list and not create a
    // filtered copy.
    QVERIFY(base.isSameAs(library.visibleItemsFor(MediaKind::live, std::nullopt, std::nullopt, u"   ")));

    const ItemList tr = library.visibleItemsFor(MediaKind::live, std::nullopt, QStringLiteral("TR"));
    // The same key after normalisation is answered from the cache.
    QVERIFY(tr.isSameAs(library.visibleItemsFor(MediaKind::live, std::nullopt, QStringLiteral("TR"), u" ")));
    // Another kind keeps its own entry.
    library.visibleItemsFor(MediaKind::movie, std::nullopt, std::nullopt, u"film");
    QVERIFY(tr.isSameAs(library.visibleItemsFor(MediaKind::live, std::nullopt, QStringLiteral("TR"))));
    // One entry per kind: alternating recomputes, with the same content.
    const ItemList query = library.visibleItemsFor(MediaKind::live, std::nullopt, std::nullopt, u"ÇAY");
    // The search for "ÇAY" has just taken the single live entry, so this country request is
    // computed anew.
    const ItemList again = library.visibleItemsFor(MediaKind::live, std::nullopt, QStringLiteral("TR"));
    QVERIFY(!tr.isSameAs(again));
    QCOMPARE(ids(again), ids(tr));
    // The request for TR in between displaced the "ÇAY" result, so even an equivalent query gets a
    // new list.
    QVERIFY(!query.isSameAs(library.visibleItemsFor(MediaKind::live, std::nullopt, std::nullopt, u"çay")));
}

void TestCategoryQueries::cachesInvalidatedByRebuild()
{
    CategoryLibrary library;
    auto c = mixed();
    library.rebuild(c, QStringLiteral("s1"));
    // Both results are fetched before any edit so that the caches are filled; otherwise the checks
    // below could pass without any invalidation taking place.
    const ItemList base = library.visibleItemsFor(MediaKind::live);
    const ItemList tr = library.visibleItemsFor(MediaKind::live, std::nullopt, QStringLiteral("TR"));
    const auto revision = library.revision();

    // Moving "Docs" to Türkiye by hand changes the country answer at once.
    library.updateCategory({"s1", "d", MediaKind::live}, edit(std::nullopt, QStringLiteral("tr"), false,
                                                           CountryAssignmentMode::manual));
    // The revision must grow with an edit, so a caller that remembers the old number can tell that
    // its results are out of date.
    QVERIFY(library.revision() > revision);
    // Item 2 carries GB itself, yet the manual country of its category wins. The code was given as
    // "tr" and is found as "TR", and the item appears at its catalog position, between 1 and 3.
    QCOMPARE(ids(library.visibleItemsFor(MediaKind::live, std::nullopt, QStringLiteral("TR"))),
             (QStringList{"1", "2", "3"}));
    // The base list would hold the same items after this edit, but its cached object is still
    // replaced.
    QVERIFY(!base.isSameAs(library.visibleItemsFor(MediaKind::live)));
    // Results already handed out stay as they were.
    QCOMPARE(ids(tr), (QStringList{"1", "3"}));

    // A new access filter drops items from every cached answer.
    library.setAccessFilter([](const MediaItem& item) { return item.id != u"1"; });
    // Item 2 stays in the TR answer, which shows that the new filter did not undo the earlier
    // manual assignment.
    QCOMPARE(ids(library.visibleItemsFor(MediaKind::live, std::nullopt, QStringLiteral("TR"))), (QStringList{"2", "3"}));
    QCOMPARE(ids(library.visibleItemsFor(MediaKind::live)), (QStringList{"2", "3", "4"}));

    // Hiding a category removes its items from the lists.
    library.updateCategory({"s1", "b", MediaKind::live}, edit(std::nullopt, std::nullopt, true));
    // Category b holds items 1 and 3. The filter had already removed 1, so hiding the category
    // takes out 3 as well.
    QCOMPARE(ids(library.visibleItemsFor(MediaKind::live)), (QStringList{"2", "4"}));

    // A new catalog object with the same source replaces everything.
    library.rebuild(catalog({{"9", "Nine", "Misc", MediaKind::live, "m"}}), QStringLiteral("s1"));
    // The access filter outlives nothing visible here: id 9 passes it either way, so this checks
    // just that no item of the old catalog remains.
    QCOMPARE(ids(library.visibleItemsFor(MediaKind::live)), QStringList{"9"});
    // The variable c still holds the first catalog, so its item can be dereferenced, but the
    // library must no longer know a category for it.
    QVERIFY(!library.categoryFor(*c->items[0]));
}

void TestCategoryQueries::isItemVisibleOutsideActiveSource()
{
    CategoryLibrary library;
    // Preferences are restored before the catalog arrives. They cover just the live section of s2:
    // category d is set to FR by hand, x is hidden, and the countries FR and TR are hidden.
    library.restore(*parseJson(QByteArrayView(
                        R"({"version":1,"sources":{"s2":{"live":{"overrides":{"d":{"hidden":false,"countryMode":"manual","countryCode":"FR"},)"
                        R"("x":{"hidden":true,"countryMode":"automatic"}},"hiddenCountries":["FR","TR"]}}}})")),
                    {"s1", "s2"});
    auto c = mixed();
    library.rebuild(c, QStringLiteral("s1"));
    // Builds single items of s2, which is never the active source here, so their visibility has to
    // come from the stored preferences and the item's own fields.
    auto other = [](QString category, std::optional<QString> id, std::optional<QString> code, MediaKind kind = MediaKind::live) {
        return item({"o", "Other", std::move(category), kind, std::move(id), std::move(code), "s2"});
    };
    // Manual country FR is hidden for s2.
    QVERIFY(!library.isItemVisible(*other("Docs", "d", "GB")));
    // Hidden override.
    QVERIFY(!library.isItemVisible(*other("Anything", "x", std::nullopt)));
    // Inferred country from the item: TR hidden, GB not.
    QVERIFY(!library.isItemVisible(*other("Spor", "y", "tr")));
    // Category y has no stored override, so the item's code decides. The check before it uses "tr"
    // in lower case and must still match the hidden TR.
    QVERIFY(library.isItemVisible(*other("Sport", "y", "GB")));
    // A section without preferences hides nothing.
    QVERIFY(library.isItemVisible(*other("Spor", "y", "TR", MediaKind::movie)));
    // Source s3 has no stored preferences, so TR, hidden for s2, does not hide this item.
    QVERIFY(library.isItemVisible(*item({"z", "Z", "Spor", MediaKind::live, "y", "TR", "s3"})));
    // Items of the active source follow their view, episodes their series' category.
    QVERIFY(library.isItemVisible(*c->items[0]));
    // The first item is in category b of s1, so hiding that category must reach single-item checks
    // as well as the lists.
    library.updateCategory({"s1", "b", MediaKind::live}, edit(std::nullopt, std::nullopt, true));
    QVERIFY(!library.isItemVisible(*c->items[0]));
}

void TestCategoryQueries::sortOrders_data()
{
    QTest::addColumn<int>("sort");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("provider") << int(CatalogSort::provider) << QStringList{"3", "2", "5", "4", "1", "6"};
    // 'alpha'/'Alpha' tie on the lower-cased name: the id decides.
    QTest::newRow("aToZ") << int(CatalogSort::aToZ) << QStringList{"2", "3", "4", "5", "6", "1"};
    // The exact reverse of aToZ, ties included: 3 now comes before 2 and 5 before 4, so the id
    // tie-break is reversed too.
    QTest::newRow("zToA") << int(CatalogSort::zToA) << QStringList{"1", "6", "5", "4", "3", "2"};
    // Dated first; equal dates and the undated ones by name ascending in both orders.
    QTest::newRow("newest") << int(CatalogSort::newest) << QStringList{"5", "1", "2", "3", "4", "6"};
    // Items 2 and 3 share the date 1000 and keep ascending id order, as in newest. Items 4 and 6
    // have no date and stay last in both directions, so this is not newest reversed.
    QTest::newRow("oldest") << int(CatalogSort::oldest) << QStringList{"2", "3", "1", "5", "4", "6"};
}

void TestCategoryQueries::sortOrders()
{
    QFETCH(int, sort);
    QFETCH(QStringList, expected);
    auto c = catalog({
        {"3", "Alpha", "A", MediaKind::movie, std::nullopt, std::nullopt, "s1", 1000},
        {"2", "alpha", "A", MediaKind::movie, std::nullopt, std::nullopt, "s1", 1000},
        {"5", "beta", "A", MediaKind::movie, std::nullopt, std::nullopt, "s1", 5000},
        {"4", "Beta", "A", MediaKind::movie},
        {"1", "zulu", "A", MediaKind::movie, std::nullopt, std::nullopt, "s1", 2000},
        {"6", "Charlie", "A", MediaKind::movie},
    });
    // The input order, 3 2 5 4 1 6, differs from the result of each real sort, so a sort that did
    // nothing would fail.
    const ItemList sorted = sortItems(ItemList(c->items), CatalogSort(sort));
    QCOMPARE(ids(sorted), expected);
}

void TestCategoryQueries::librarySortMatchesGenericSort()
{
    // Names with non-ASCII letters and dotted capitals use the general lower-casing in both paths.
    Catalog c;
    const QStringList names = {"Zeta", "ÇAY", "çay", "İstanbul", "istanbul", "Émile", "apple", "Apple", "_x", "Ω"};
    // Ids repeat every 7 items and names every 10, which produces full ties. Items 6 and 27 are
    // "apple" and "Apple", both with id "6" and both undated, so only their input order separates
    // them.
    for (int i = 0; i < 40; ++i) {
        MediaItem item;
        item.id = QString::number(i % 7); // repeated ids: stability decides
        item.sourceId = QStringLiteral("s1");
        item.name = names[i % names.size()];
        item.kind = MediaKind::movie;
        // Every third item keeps its default date; the others share four values from 0 to 3000, so
        // the date orders often have to fall back to the name.
        if (i % 3)
            item.extras.edit().modifiedAt = Millis(i % 4) * 1000;
        c.items.append(makeItem(std::move(item)));
    }
    auto cat = makeCatalog(std::move(c));
    CategoryLibrary library;
    library.rebuild(cat, QStringLiteral("s1"));
    const ItemList base = library.visibleItemsFor(MediaKind::movie);
    QCOMPARE(base.size(), 40);
    for (CatalogSort sort : {CatalogSort::aToZ, CatalogSort::zToA, CatalogSort::newest, CatalogSort::oldest}) {
        const ItemList fast = library.sortItems(base, sort);
        // The free function gets a fresh list made from the items, so it works without the
        // library's view of them.
        const ItemList slow = sortItems(ItemList(base.toList()), sort);
        // Whole entries are compared and not ids, because the repeated ids would hide two tied
        // items that changed places.
        QCOMPARE(fast.toList(), slow.toList());
    }
    // Provider order is the order the base list already has, so the same list comes back without a
    // copy.
    QVERIFY(library.sortItems(base, CatalogSort::provider).isSameAs(base));
}

void TestCategoryQueries::itemListBasics()
{
    auto c = mixed();
    const ItemList whole(c->items);
    QCOMPARE(whole.size(), 6);
    QCOMPARE(whole.toList(), c->items);
    // The indices are positions in the pool, and their order is the order of the list: 4 picks the
    // fifth item, id 5, and 0 the first, id 1.
    const ItemList picked(c->items, std::make_shared<const std::vector<ItemList::Index>>(std::vector<ItemList::Index>{4, 0}));
    QCOMPARE(ids(picked), (QStringList{"5", "1"}));
    // poolIndex turns a position in the list back into one in the pool, here 0 into 4.
    QCOMPARE(picked.poolIndex(0), 4u);
    QVERIFY(!picked.isSameAs(whole));
    QVERIFY(ItemList().isEmpty());
    // Trimming also covers U+FEFF, which Unicode does not count as white space, and the no-break
    // space. Lower-casing İ gives i plus a combining dot, which is dropped, leaving "izle".
    QCOMPARE(normalizedSearchQuery(u"\uFEFF İZLE \u00A0"), QStringLiteral("izle"));
    // A lone combining dot leaves nothing, so it counts as an empty query. QCOMPARE treats null
    // and empty strings as equal, so callers should not rely on either one.
    QCOMPARE(normalizedSearchQuery(u"\u0307"), QString());
}

void TestCategoryQueries::searchRule_data()
{
    // `exact`: the query as typed (lower-cased, the dot of İ dropped) occurs in the name; `found`:
    // the search finds it. Every exact row is also found: the fold only widens the search.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<bool>("found");
    QTest::newRow("dotted capital by plain i") << QStringLiteral("İZLE Kanalı") << QStringLiteral("izle") << true << true;
    QTest::newRow("plain name by dotted capital") << QStringLiteral("izle kanalı") << QStringLiteral("İZLE") << true << true;
    QTest::newRow("capitals by lower case") << QStringLiteral("ÇAY SAATİ") << QStringLiteral("çay saati") << true << true;
    QTest::newRow("cedilla by plain c") << QStringLiteral("Çocuk Kanalı") << QStringLiteral("cocuk") << false << true;
    QTest::newRow("dotless i by plain i") << QStringLiteral("Yıldız TV") << QStringLiteral("yildiz") << false << true;
    QTest::newRow("dotless i by capital I") << QStringLiteral("Yıldız TV") << QStringLiteral("YILDIZ") << false << true;
    QTest::newRow("umlaut by plain u") << QStringLiteral("Türkiye") << QStringLiteral("tur") << false << true;
    QTest::newRow("breve by plain g") << QStringLiteral("Dağ Evi") << QStringLiteral("dag") << false << true;
    QTest::newRow("accent by plain e") << QStringLiteral("Café Fénix") << QStringLiteral("cafe fenix") << false << true;
    QTest::newRow("stacked accents") << QStringLiteral("Việt Nam") << QStringLiteral("viet") << false << true;
    // The name spells the letter as c plus a combining cedilla, so the fold has to drop marks that
    // stand as separate characters too.
    QTest::newRow("decomposed name") << QStringLiteral("C\u0327ocuk") << QStringLiteral("cocuk") << false << true;
    QTest::newRow("letter in the query") << QStringLiteral("Cocuk") << QStringLiteral("çocuk") << false << true;
    QTest::newRow("dotless capital name") << QStringLiteral("ISTANBUL") << QStringLiteral("ıstanbul") << false << true;
    QTest::newRow("ascii query in mixed name") << QStringLiteral("Müzik İstasyonu") << QStringLiteral("istasyon") << true << true;
    // Folding removes marks but does not expand letters: ß does not become ss, so this pair is not
    // found at all.
    QTest::newRow("sharp s stays") << QStringLiteral("Straße") << QStringLiteral("strasse") << false << false;
    QTest::newRow("other scripts as typed") << QStringLiteral("Новости 24") << QStringLiteral("новости") << true << true;
    QTest::newRow("different word") << QStringLiteral("Çocuk") << QStringLiteral("kanal") << false << false;
}

void TestCategoryQueries::searchRule()
{
    QFETCH(QString, name);
    QFETCH(QString, query);
    QFETCH(bool, exact);
    QFETCH(bool, found);
    // Both sides go through the same form. Preparing just one would leave the dot of İ or the
    // capitals on the other and miss real matches.
    QCOMPARE(exactSearchForm(name).contains(exactSearchForm(query)), exact);
    // The whole-text form, the kept lower-cased names and the prepared query must agree: views use
    // the first, the category library the second, the pickers and lists the third.
    QCOMPARE(searchForm(name).contains(searchForm(query)), found);
    // The name must already be lower-cased and the query normalised here, whereas SearchNeedle
    // below takes the query as typed and prepares it itself.
    QCOMPARE(lowerNameMatches(lowerCasedName(name), normalizedSearchQuery(query)), found);
    const SearchNeedle needle(query);
    QCOMPARE(needle.foundIn(lowerCasedName(name)), found);
    QCOMPARE(needle.exactlyIn(lowerCasedName(name)), exact);
    CategoryLibrary library;
    library.rebuild(catalog({{"1", name, "Docs", MediaKind::live, "d"}}), QStringLiteral("s1"));
    // A one-item catalog turns the library's answer into a yes or no, so its size can be compared
    // with the expected flag.
    QCOMPARE(library.visibleItemsFor(MediaKind::live, std::nullopt, std::nullopt, query).size(), found ? 1 : 0);
    // A Turkish default locale changes nothing.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const bool inTurkish = searchForm(name).contains(searchForm(query));
    // The locale is restored before the comparison because a failing QCOMPARE returns from the
    // function at once and would leave the Turkish default in place for later rows.
    QLocale::setDefault(before);
    QCOMPARE(inTurkish, found);
}

void TestCategoryQueries::exactMatchesFirst_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    // Catalog order: 1 "Çay Saati", 2 "Cay Time", 3 "İZLE TV", 4 "Haber".
    QTest::newRow("plain query: plain name first") << QStringLiteral("cay") << QStringList{"2", "1"};
    QTest::newRow("query with the letter: that name first") << QStringLiteral("ÇAY") << QStringList{"1", "2"};
    // Items 1, 2 and 4 all contain a plain a, so none is preferred and the catalog order stays.
    QTest::newRow("all exact keep their order") << QStringLiteral("a") << QStringList{"1", "2", "4"};
    QTest::newRow("dotted capital is exact") << QStringLiteral("izle") << QStringList{"3"};
}

void TestCategoryQueries::exactMatchesFirst()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    CategoryLibrary library;
    library.rebuild(mixed(), QStringLiteral("s1"));
    const SearchNeedle needle(query);
    // Ranking only reorders a result that has already been searched, so the list and the needle
    // must come from the same query.
    const ItemList found = library.visibleItemsFor(MediaKind::live, std::nullopt, std::nullopt, query);
    // The library's kept names and the generic path rank alike.
    QCOMPARE(ids(library.exactMatchesFirst(found, needle)), expected);
    // The namespace is needed: inside this class the plain name would find the test slot
    // exactMatchesFirst and not the free function.
    QCOMPARE(ids(lumora::exactMatchesFirst(ItemList(found.toList()), needle)), expected);
}

// The tests use no windows, so the main function creates a QCoreApplication and runs without a
// display.
QTEST_GUILESS_MAIN(TestCategoryQueries)
#include "tst_category_queries.moc"
