// Category library: rebuild, preferences (edits, stored form, restore limits), counts, country
// views and the access filter.

#include "category_fixture.h"

#include "core/category_library.h"

#include <QTest>

using namespace lumora;
using namespace lumora::testing;

namespace {

QStringList labels(const QList<CategoryView>& views)
{
    QStringList out;
    for (const CategoryView& v : views)
        out.append(v.label);
    return out;
}

// Renders each country as code:count, with a trailing h when it is hidden. The count is of items,
// not categories: the one German category of sample() holds two items and gives DE:2, or DE:2h
// once hidden.
QStringList codes(const QList<CountryView>& views)
{
    QStringList out;
    for (const CountryView& v : views)
        out.append(QStringLiteral("%1:%2%3").arg(v.code).arg(v.count).arg(v.hidden ? QStringLiteral("h") : QString()));
    return out;
}

// Expects text that parses. Documents from a data table are parsed and verified in the test itself
// instead, so that a bad row fails as that row.
JsonValue parsed(const char* text)
{
    auto value = parseJson(QByteArrayView(text));
    Q_ASSERT(value);
    return *value;
}

// The tests compare text and not values, so the order in which members are written is part of what
// they pin down.
QByteArray jsonOf(const CategoryLibrary& library)
{
    return toJsonText(library.toJson());
}

// Three live categories (one German, one French, one without a country) and one movie category.
CatalogPtr sample()
{
    // The live ids come in the order 10, 20, 30, while their labels sort as Infos, Misc,
    // Nachrichten, that is 20, 30, 10. A test can therefore tell sorting by label from plain
    // catalog order.
    return catalog({
        {"1", "Das Erste", "Nachrichten", MediaKind::live, "10", "DE"},
        {"2", "ZDF", "Nachrichten", MediaKind::live, "10", "DE"},
        {"3", "TF1", "Infos", MediaKind::live, "20", "FR"},
        {"4", "Weather", "Misc", MediaKind::live, "30"},
        {"5", "Film", "Action", MediaKind::movie, "40"},
    });
}

} // namespace

// Every test builds its own library, so no state passes from one to the next and they can run
// alone. Qt Test pairs restoreIgnoresWrongShapes_data() with the test of the same name through the
// _data suffix and runs that test once per row.
class TestCategoryLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rebuildGroupsItemsIntoCategories();
    void mixedProviderCountriesKeepProviderLabel();
    void itemsOfOtherSourcesAndEpisodesFormNoCategory();
    void newCategoriesAppendAfterUserOrder();
    void reorderPutsGivenIdsFirst();
    void updateCategoryRulesAndIgnoredRequests();
    void hidingUnknownCountryHidesCountrylessCategories();
    void hiddenCountryViews();
    void accessFilterCounts();
    void resetRestoresDefaults();
    void removeActiveSourceClearsViews();
    void toJsonForm();
    void restoreRoundTrip();
    void restoreIgnoresWrongShapes_data();
    void restoreIgnoresWrongShapes();
    void restoreLimits();
    void restoreOverrideFields();
    void labelForTranslatesOnlyTheFallback();
};

void TestCategoryLibrary::rebuildGroupsItemsIntoCategories()
{
    // Same category id, different texts: one category, labelled from the first item.
    auto c = catalog({
        {"a", "A", "Sport", MediaKind::live, "7"},
        {"b", "B", "Sports Extra", MediaKind::live, "7"},
        {"c", "C", "News"},
        {"d", "D", "News"},
    });
    CategoryLibrary library;
    // The revision starts at 0 and a rebuild moves it to 1. Later tests use this counter to tell
    // an ignored request from an accepted one.
    QCOMPARE(library.revision(), 0u);
    library.rebuild(c, QStringLiteral("s1"));
    QCOMPARE(library.revision(), 1u);
    const auto all = library.categoriesFor(MediaKind::live, true);
    QCOMPARE(labels(all), (QStringList{"News", "Sport"}));
    // Items C and D carry no category id, so their category gets an id derived from the text News.
    // Both have the same text, hence one category with two items.
    QCOMPARE(all[0].ref.id, categoryIdForLabel(u"News"));
    QCOMPARE(all[0].count, 2);
    QCOMPARE(all[1].providerLabel, QStringLiteral("Sport"));
    QCOMPARE(all[1].count, 2);
    QVERIFY(library.categoriesFor(MediaKind::movie).isEmpty());
    // Episodes have no categories of their own, not even in the full list that the second argument
    // asks for.
    QVERIFY(library.categoriesFor(MediaKind::episode, true).isEmpty());

    // Item b says Sports Extra but has category id 7, so it leads to the category labelled Sport.
    // The reference consists of source, id and kind; the text plays no part in it.
    const auto view = library.categoryFor(*c->items[1]);
    QVERIFY(view);
    QCOMPARE(view->ref, (CategoryRef{"s1", "7", MediaKind::live}));
}

void TestCategoryLibrary::mixedProviderCountriesKeepProviderLabel()
{
    // Category 1 gets DE from one item and AT from the other. With two different codes it ends up
    // without a country: neither the first item nor the flag in the label decides, and the label
    // keeps its flag.
    auto c = catalog({
        {"1", "One", QStringLiteral("🇩🇪 Sport"), MediaKind::live, "1", "DE"},
        {"2", "Two", QStringLiteral("🇩🇪 Sport"), MediaKind::live, "1", "at"},
        {"3", "Three", "Kids", MediaKind::live, "2", " uk "},
    });
    CategoryLibrary library;
    library.rebuild(c, QStringLiteral("s1"));
    const auto all = library.categoriesFor(MediaKind::live, true);
    QCOMPARE(all.size(), 2);
    const auto mixed = library.categoryFor(*c->items[0]);
    QCOMPARE(mixed->label, QStringLiteral("🇩🇪 Sport"));
    QCOMPARE(mixed->countryCode, std::nullopt);
    // A single provider code wins, normalised ("uk" is GB).
    QCOMPARE(library.categoryFor(*c->items[2])->countryCode, QStringLiteral("GB"));
}

void TestCategoryLibrary::itemsOfOtherSourcesAndEpisodesFormNoCategory()
{
    // Item 2 belongs to s2, while the library is rebuilt for s1. The episode and the series share
    // the text Drama, so the series list also shows that the episode adds no second entry.
    auto c = catalog({
        {"1", "One", "News"},
        {"2", "Two", "Other source", MediaKind::live, std::nullopt, std::nullopt, "s2"},
        {"3", "Ep", "Drama", MediaKind::episode},
        {"4", "Show", "Drama", MediaKind::series},
    });
    CategoryLibrary library;
    library.rebuild(c, QStringLiteral("s1"));
    QCOMPARE(labels(library.categoriesFor(MediaKind::live, true)), QStringList{"News"});
    QCOMPARE(labels(library.categoriesFor(MediaKind::series, true)), QStringList{"Drama"});
    // An episode resolves to its series' category.
    QCOMPARE(library.categoryFor(*c->items[2])->ref.kind, MediaKind::series);
    // An item of another source resolves to no category at all, even though it is in the catalog
    // that was passed in.
    QVERIFY(!library.categoryFor(*c->items[1]));

    // Without a source nothing is derived.
    library.rebuild(c, std::nullopt);
    // The catalog is the same as before, so the empty results come from the missing source alone.
    // They also show that a rebuild replaces the earlier views.
    QVERIFY(library.categoriesFor(MediaKind::live, true).isEmpty());
    QVERIFY(library.countriesFor(MediaKind::live, true).isEmpty());
    QVERIFY(library.visibleItemsFor(MediaKind::live).isEmpty());
}

void TestCategoryLibrary::newCategoriesAppendAfterUserOrder()
{
    CategoryLibrary library;
    library.rebuild(catalog({{"1", "x", "Zebra"}, {"2", "y", "Alpha"}, {"3", "z", "alpha"}}), QStringLiteral("s1"));
    // Plain code-unit order: upper case before lower case.
    QCOMPARE(labels(library.categoriesFor(MediaKind::live)), (QStringList{"Alpha", "Zebra", "alpha"}));
    // These items have no category id, so the test has to derive the id from the label in the same
    // way as the library does.
    const QString zebra = categoryIdForLabel(u"Zebra");
    library.reorderCategories(QStringLiteral("s1"), MediaKind::live, {zebra});
    // Only Zebra was named. Alpha and alpha follow in the sequence they had before.
    QCOMPARE(labels(library.categoriesFor(MediaKind::live)), (QStringList{"Zebra", "Alpha", "alpha"}));

    // A refresh brings "Beta" and "Aardvark": both after every known category, alphabetically.
    library.rebuild(catalog({{"1", "x", "Zebra"}, {"4", "b", "Beta"}, {"2", "y", "Alpha"}, {"5", "a", "Aardvark"}}),
                    QStringLiteral("s1"));
    QCOMPARE(labels(library.categoriesFor(MediaKind::live)), (QStringList{"Zebra", "Alpha", "Aardvark", "Beta"}));
    // "alpha" is gone from the catalog but keeps its place in the stored order.
    const auto order = library.toJson()[u"sources"][u"s1"][u"live"][u"order"].array();
    // The stored order is Zebra, Alpha, alpha, Aardvark, Beta: five ids for the four categories
    // shown above. Index 2 is the one that has no item left.
    QCOMPARE(order.size(), size_t(5));
    QCOMPARE(order[2].toString(), categoryIdForLabel(u"alpha"));
}

void TestCategoryLibrary::reorderPutsGivenIdsFirst()
{
    CategoryLibrary library;
    library.rebuild(catalog({{"1", "a", "A", MediaKind::live, "a"},
                             {"2", "b", "B", MediaKind::live, "b"},
                             {"3", "c", "C", MediaKind::live, "c"},
                             {"4", "d", "D", MediaKind::live, "d"}}),
                    QStringLiteral("s1"));
    // Unknown ids are dropped, repeats count once, omitted ids follow in their old sequence.
    library.reorderCategories(QStringLiteral("s1"), MediaKind::live, {"c", "zz", "a", "c"});
    // Trace of c, zz, a, c: c is taken, zz is unknown, a is taken, the second c is a repeat. The
    // omitted b and d are then appended, which gives C, A, B, D.
    QCOMPARE(labels(library.categoriesFor(MediaKind::live)), (QStringList{"C", "A", "B", "D"}));
    const auto before = library.revision();
    // Episodes have no order to change, so the request must leave the revision as it was.
    library.reorderCategories(QStringLiteral("s1"), MediaKind::episode, {"d"});
    QCOMPARE(library.revision(), before);
}

void TestCategoryLibrary::updateCategoryRulesAndIgnoredRequests()
{
    CategoryLibrary library;
    library.rebuild(sample(), QStringLiteral("s1"));
    const CategoryRef news{"s1", "10", MediaKind::live};

    auto rev = library.revision();
    // Three references that match no category: an unknown id, the episode kind, and a source other
    // than the active one. Each must be ignored without raising the revision.
    library.updateCategory({"s1", "999", MediaKind::live}, edit(QStringLiteral("X")));
    library.updateCategory({"s1", "10", MediaKind::episode}, edit(QStringLiteral("X")));
    library.updateCategory({"s2", "10", MediaKind::live}, edit(QStringLiteral("X")));
    QCOMPARE(library.revision(), rev);

    // Label cleaned, code normalised; manual mode moves the category to another country.
    library.updateCategory(news, edit(QStringLiteral("  Haber\n "), QStringLiteral(" uk"), false,
                                  CountryAssignmentMode::manual));
    // sample() builds a new catalog on each call, so this item is not the object that was given to
    // rebuild(). The lookup works from the item's fields, and the view is copied before the
    // temporary catalog goes away.
    auto view = *library.categoryFor(*sample()->items[0]);
    QCOMPARE(view.label, QStringLiteral("Haber"));
    QCOMPARE(view.countryCode, QStringLiteral("GB"));
    // The override itself holds GB, so the code is normalised when it is stored and not just when
    // it is shown.
    QCOMPARE(view.override.countryCode, QStringLiteral("GB"));

    // A blank or control-only name stores no label: the inferred label shows again.
    library.updateCategory(news, edit(QStringLiteral("\t\x01 "), std::nullopt, false, CountryAssignmentMode::automatic));
    view = *library.categoryFor(*sample()->items[0]);
    QCOMPARE(view.label, QStringLiteral("Nachrichten"));
    QCOMPARE(view.override.label, std::nullopt);
    QCOMPARE(view.countryCode, QStringLiteral("DE"));

    // Automatic mode ignores a stored code; manual without a code means "unknown".
    library.updateCategory(news, edit(std::nullopt, QStringLiteral("FR"), false, CountryAssignmentMode::automatic));
    QCOMPARE(library.categoryFor(*sample()->items[0])->countryCode, QStringLiteral("DE"));
    // An edit replaces the whole override instead of merging into it. If the FR of the call before
    // were kept, manual mode would now show FR and not an empty country.
    library.updateCategory(news, edit(std::nullopt, std::nullopt, false, CountryAssignmentMode::manual));
    QCOMPARE(library.categoryFor(*sample()->items[0])->countryCode, std::nullopt);
    QCOMPARE(library.categoryFor(*sample()->items[0])->countryKey(), QStringLiteral("unknown"));

    // Hidden: out of the visible list, still in the full one with its full count.
    library.updateCategory(news, edit(std::nullopt, std::nullopt, true, CountryAssignmentMode::automatic));
    QCOMPARE(labels(library.categoriesFor(MediaKind::live)), (QStringList{"Infos", "Misc"}));
    const auto all = library.categoriesFor(MediaKind::live, true);
    QCOMPARE(labels(all), (QStringList{"Infos", "Misc", "Nachrichten"}));
    QCOMPARE(all[2].count, 2);
    // The first flag is the category's own setting, the second is the outcome after its country is
    // taken into account. Here both are set because the category itself was hidden.
    QVERIFY(all[2].hidden && all[2].effectivelyHidden);
    QCOMPARE(ids(library.visibleItemsFor(MediaKind::live)), (QStringList{"3", "4"}));
    // The category is still known after the catalog lost it: edits keep working.
    library.rebuild(catalog({{"3", "TF1", "Infos", MediaKind::live, "20", "FR"}}), QStringLiteral("s1"));
    // Read after the rebuild, so that the difference of one below comes from the edit alone.
    rev = library.revision();
    library.updateCategory(news, edit(QStringLiteral("Later")));
    QCOMPARE(library.revision(), rev + 1);
    QCOMPARE(library.categoryOverride(news).label, QStringLiteral("Later"));
}

void TestCategoryLibrary::hidingUnknownCountryHidesCountrylessCategories()
{
    CategoryLibrary library;
    library.rebuild(sample(), QStringLiteral("s1"));
    // The key unknown stands for categories that have no country. In the live section that is
    // Misc, id 30.
    library.setCountryHidden(QStringLiteral("s1"), MediaKind::live, QStringLiteral("unknown"), true);
    QCOMPARE(labels(library.categoriesFor(MediaKind::live)), (QStringList{"Infos", "Nachrichten"}));
    const auto all = library.categoriesFor(MediaKind::live, true);
    QCOMPARE(all.size(), 3);
    // Index 1 is Misc. Its own flag stays clear and it is hidden through its country only, which
    // is why showing the country again further down brings it back without an edit.
    QVERIFY(!all[1].hidden);
    QVERIFY(all[1].effectivelyHidden);
    QCOMPARE(ids(library.visibleItemsFor(MediaKind::live)), (QStringList{"1", "2", "3"}));

    // Invalid keys and episodes are ignored.
    const auto rev = library.revision();
    // This call takes a country key as it is and does not normalise it: de and UK are refused,
    // although updateCategory() accepts a lower-case uk with spaces and stores GB.
    library.setCountryHidden(QStringLiteral("s1"), MediaKind::live, QStringLiteral("de"), true);
    library.setCountryHidden(QStringLiteral("s1"), MediaKind::live, QStringLiteral("UK"), true);
    library.setCountryHidden(QStringLiteral("s1"), MediaKind::episode, QStringLiteral("DE"), true);
    QCOMPARE(library.revision(), rev);

    library.setCountryHidden(QStringLiteral("s1"), MediaKind::live, QStringLiteral("unknown"), false);
    QCOMPARE(library.categoriesFor(MediaKind::live).size(), 3);
}

void TestCategoryLibrary::hiddenCountryViews()
{
    CategoryLibrary library;
    library.rebuild(sample(), QStringLiteral("s1"));
    // Countries ascending, "unknown" last.
    QCOMPARE(codes(library.countriesFor(MediaKind::live)), (QStringList{"DE:2", "FR:1", "unknown:1"}));
    // Countries are worked out per kind: the movie section has just the Action category, which has
    // no country, so neither DE nor FR appears here.
    QCOMPARE(codes(library.countriesFor(MediaKind::movie)), QStringList{"unknown:1"});

    library.setCountryHidden(QStringLiteral("s1"), MediaKind::live, QStringLiteral("DE"), true);
    QCOMPARE(codes(library.countriesFor(MediaKind::live)), (QStringList{"FR:1", "unknown:1"}));
    QCOMPARE(codes(library.countriesFor(MediaKind::live, true)), (QStringList{"DE:2h", "FR:1", "unknown:1"}));
    // Hiding DE takes away items 1 and 2 together with their category. Item 5 is a movie and never
    // belonged to this list.
    QCOMPARE(ids(library.visibleItemsFor(MediaKind::live)), (QStringList{"3", "4"}));

    library.reorderCountries(QStringLiteral("s1"), MediaKind::live, {"unknown", "DE"});
    // The hidden DE can still be moved and keeps its new place. FR was not named, so it follows
    // the two that were.
    QCOMPARE(codes(library.countriesFor(MediaKind::live, true)), (QStringList{"unknown:1", "DE:2h", "FR:1"}));

    // A country whose only category is hidden drops out of the visible countries only.
    library.updateCategory({"s1", "20", MediaKind::live}, edit(std::nullopt, std::nullopt, true));
    // Category 20 is the only French one and is now hidden itself, while DE is still hidden as a
    // country. That leaves unknown as the one visible entry.
    QCOMPARE(codes(library.countriesFor(MediaKind::live)), QStringList{"unknown:1"});
    QCOMPARE(library.countriesFor(MediaKind::live, true).size(), 3);
    QCOMPARE(library.countriesFor(MediaKind::live)[0].labelFor(u"en"), QStringLiteral("Unknown"));
    QCOMPARE(library.countriesFor(MediaKind::live)[0].flag(), QStringLiteral("🌐"));
    // Index 1 is DE because of the reorder above. The label follows the language passed in, and
    // the flag is derived from the code.
    QCOMPARE(library.countriesFor(MediaKind::live, true)[1].flag(), QStringLiteral("🇩🇪"));
    QCOMPARE(library.countriesFor(MediaKind::live, true)[1].labelFor(u"tr"), QStringLiteral("Almanya"));
}

void TestCategoryLibrary::accessFilterCounts()
{
    CategoryLibrary library;
    auto c = sample();
    library.rebuild(c, QStringLiteral("s1"));
    int calls = 0;
    // The filter takes effect at once, without another rebuild. It lets items 1 and 5 through,
    // refuses 2 and 3, and throws for 4. The exception must not reach the caller; it counts as a
    // refusal.
    library.setAccessFilter([&](const MediaItem& item) {
        ++calls;
        if (item.id == u"4")
            throw std::runtime_error("broken");
        return item.id != u"3" && item.id != u"2";
    });
    // "Infos" (only item rejected) and "Misc" (filter throws) leave the visible list ...
    QCOMPARE(labels(library.categoriesFor(MediaKind::live)), QStringList{"Nachrichten"});
    // Nachrichten holds items 1 and 2, and 2 is refused. The visible list therefore counts 1,
    // while the full list below still counts 2.
    QCOMPARE(library.categoriesFor(MediaKind::live)[0].count, 1);
    // ... but stay in the full one with their full counts.
    const auto all = library.categoriesFor(MediaKind::live, true);
    QCOMPARE(labels(all), (QStringList{"Infos", "Misc", "Nachrichten"}));
    QCOMPARE(all[2].count, 2);
    QCOMPARE(codes(library.countriesFor(MediaKind::live)), QStringList{"DE:1"});
    QCOMPARE(codes(library.countriesFor(MediaKind::live, true)), (QStringList{"DE:2", "FR:1", "unknown:1"}));
    QCOMPARE(ids(library.visibleItemsFor(MediaKind::live)), QStringList{"1"});
    QVERIFY(!library.isItemVisible(*c->items[2]));
    QVERIFY(!library.isItemVisible(*c->items[3]));
    QVERIFY(library.isItemVisible(*c->items[0]));

    // An edit recomputes views but not the counts: the filter is not asked again for them.
    calls = 0;
    library.updateCategory({"s1", "40", MediaKind::movie}, edit(QStringLiteral("Aksiyon")));
    QCOMPARE(calls, 0);
    QCOMPARE(library.categoriesFor(MediaKind::live)[0].count, 1);

    // An empty function removes the filter, so all three live categories and all four live items
    // are visible again.
    library.setAccessFilter({});
    QCOMPARE(library.categoriesFor(MediaKind::live).size(), 3);
    QCOMPARE(library.visibleItemsFor(MediaKind::live).size(), 4);
}

void TestCategoryLibrary::resetRestoresDefaults()
{
    CategoryLibrary library;
    library.rebuild(sample(), QStringLiteral("s1"));
    // The live section gets an edited label and a hidden flag, a new country order and a hidden
    // country, so the reset has something to undo in each. The movie edit is the control that must
    // survive.
    library.updateCategory({"s1", "30", MediaKind::live}, edit(QStringLiteral("AAA"), std::nullopt, true));
    library.reorderCountries(QStringLiteral("s1"), MediaKind::live, {"unknown"});
    library.setCountryHidden(QStringLiteral("s1"), MediaKind::live, QStringLiteral("FR"), true);
    library.updateCategory({"s1", "40", MediaKind::movie}, edit(QStringLiteral("Aksiyon")));

    library.reset(QStringLiteral("s1"), MediaKind::live);
    // Misc is back under its provider label and visible, and the full country list below has no h
    // mark and is in ascending order again.
    QCOMPARE(labels(library.categoriesFor(MediaKind::live)), (QStringList{"Infos", "Misc", "Nachrichten"}));
    QCOMPARE(codes(library.countriesFor(MediaKind::live, true)), (QStringList{"DE:2", "FR:1", "unknown:1"}));
    // Other sections keep their preferences.
    QCOMPARE(library.categoriesFor(MediaKind::movie)[0].label, QStringLiteral("Aksiyon"));
}

void TestCategoryLibrary::removeActiveSourceClearsViews()
{
    CategoryLibrary library;
    // Preferences for s2 can exist without a rebuild for it, so they are brought in by a restore.
    // Both ids are passed as known sources, since an entry whose source is not listed is dropped.
    library.restore(parsed(R"({"version":1,"sources":{"s2":{"live":{"order":["x"]}}}})"), {"s1", "s2"});
    library.rebuild(sample(), QStringLiteral("s1"));
    library.removeSource(QStringLiteral("s2"));
    // Removing a source that is not the active one deletes its stored preferences and leaves the
    // current views alone.
    QCOMPARE(library.categoriesFor(MediaKind::live).size(), 3);
    QVERIFY(library.toJson()[u"sources"].find(u"s2") == nullptr);
    library.removeSource(QStringLiteral("s1"));
    // Removing the active source empties the views at once, with no rebuild in between, and no
    // source is active afterwards.
    QVERIFY(library.categoriesFor(MediaKind::live, true).isEmpty());
    QVERIFY(library.visibleItemsFor(MediaKind::live).isEmpty());
    QCOMPARE(library.sourceId(), std::nullopt);
    QCOMPARE(jsonOf(library), QByteArray(R"({"version":1,"sources":{}})"));
}

void TestCategoryLibrary::toJsonForm()
{
    CategoryLibrary library;
    QCOMPARE(jsonOf(library), QByteArray(R"({"version":1,"sources":{}})"));
    library.rebuild(sample(), QStringLiteral("s1"));
    library.updateCategory({"s1", "20", MediaKind::live},
                           {QStringLiteral("Fr"), QStringLiteral("DE"), true, CountryAssignmentMode::automatic});
    library.updateCategory({"s1", "10", MediaKind::live}, edit(std::nullopt, std::nullopt, false, CountryAssignmentMode::manual));
    library.setCountryHidden(QStringLiteral("s1"), MediaKind::live, QStringLiteral("FR"), true);
    // Overrides are written in the order they were made, 20 before 10. A missing label is left
    // out. The country code is written in manual mode, as null when there is none, but not in
    // automatic mode, so the DE given for 20 does not appear. The order 20, 30, 10 follows the
    // labels Infos, Misc, Nachrichten. The series section is written although the catalog has no
    // series.
    const QByteArray expected =
        R"({"version":1,"sources":{"s1":{"live":{"overrides":{"20":{"label":"Fr","hidden":true,"countryMode":"automatic"},)"
        R"("10":{"hidden":false,"countryMode":"manual","countryCode":null}},"order":["20","30","10"],)"
        R"("countryOrder":["DE","FR","unknown"],"hiddenCountries":["FR"]},)"
        R"("movie":{"overrides":{},"order":["40"],"countryOrder":["unknown"],"hiddenCountries":[]},)"
        R"("series":{"overrides":{},"order":[],"countryOrder":[],"hiddenCountries":[]}}}})";
    QCOMPARE(jsonOf(library), expected);
}

void TestCategoryLibrary::restoreRoundTrip()
{
    CategoryLibrary first;
    first.rebuild(sample(), QStringLiteral("s1"));
    first.updateCategory({"s1", "30", MediaKind::live},
                         {QStringLiteral("Wetter"), QStringLiteral("AT"), false, CountryAssignmentMode::manual});
    first.reorderCategories(QStringLiteral("s1"), MediaKind::live, {"30"});
    first.setCountryHidden(QStringLiteral("s1"), MediaKind::live, QStringLiteral("FR"), true);
    const QByteArray stored = jsonOf(first);

    CategoryLibrary second;
    second.restore(*parseJson(QByteArrayView(stored)), {"s1"});
    // Compared before the rebuild, so the restored preferences alone must give back the same text,
    // with no catalog to help.
    QCOMPARE(jsonOf(second), stored);
    second.rebuild(sample(), QStringLiteral("s1"));
    // A rebuild with the same content must add nothing: each category and country is already in
    // the stored order, and the moved 30 stays first.
    QCOMPARE(jsonOf(second), stored);
    QCOMPARE(second.categoriesFor(MediaKind::live, true), first.categoriesFor(MediaKind::live, true));
    QCOMPARE(second.countriesFor(MediaKind::live, true), first.countriesFor(MediaKind::live, true));
}

void TestCategoryLibrary::restoreIgnoresWrongShapes_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray empty = R"({"version":1,"sources":{}})";
    QTest::newRow("not an object") << QByteArray("[1]") << empty;
    // The s1 section in this row and the next is valid, so the version alone causes the rejection.
    // The number 2 and the text "1" both count as wrong.
    QTest::newRow("version 2") << QByteArray(R"({"version":2,"sources":{"s1":{"live":{"order":["a"]}}}})") << empty;
    QTest::newRow("version as text") << QByteArray(R"({"version":"1","sources":{"s1":{"live":{"order":["a"]}}}})") << empty;
    QTest::newRow("sources array") << QByteArray(R"({"version":1,"sources":[{"live":{}}]})") << empty;
    QTest::newRow("unknown source") << QByteArray(R"({"version":1,"sources":{"gone":{"live":{"order":["a"]}}}})") << empty;
    QTest::newRow("source not an object") << QByteArray(R"({"version":1,"sources":{"s1":[]}})") << empty;
    // As a JSON number 1.0 equals 1 and is written back as 1. Only the movie section was given, so
    // only that one comes out; a restore does not fill in the other kinds.
    QTest::newRow("version 1.0 accepted")
        << QByteArray(R"({"version":1.0,"sources":{"s1":{"movie":{"order":["a"]}}}})")
        << QByteArray(R"({"version":1,"sources":{"s1":{"movie":{"overrides":{},"order":["a"],"countryOrder":[],"hiddenCountries":[]}}}})");
    // The live value is an object, so the section stays and each member of the wrong type becomes
    // empty. The episode section and the series value, which is a number, are dropped altogether.
    QTest::newRow("wrong member types skipped")
        << QByteArray(R"({"version":1,"sources":{"s1":{"live":{"overrides":[],"order":{"a":1},"countryOrder":"DE","hiddenCountries":5},"episode":{"order":["x"]},"series":3}}})")
        << QByteArray(R"({"version":1,"sources":{"s1":{"live":{"overrides":{},"order":[],"countryOrder":[],"hiddenCountries":[]}}}})");
    // The empty override id and the non-object bad go. The entry ok stays, but its hidden is false
    // because 1 is not a boolean. The order loses 1, the empty text, null and the second a. The
    // country order loses de, UK, the repeated DE and 7, and XX is no accepted code.
    QTest::newRow("invalid elements dropped")
        << QByteArray(R"({"version":1,"sources":{"s1":{"live":{"overrides":{"":{"hidden":true},"ok":{"hidden":1},"bad":"x"},)"
                      R"("order":["a",1,"",null,"a","b"],"countryOrder":["de","DE","UK","unknown","DE",7],"hiddenCountries":["XX","FR"]}}}})")
        << QByteArray(R"({"version":1,"sources":{"s1":{"live":{"overrides":{"ok":{"hidden":false,"countryMode":"automatic"}},)"
                      R"("order":["a","b"],"countryOrder":["DE","unknown"],"hiddenCountries":["FR"]}}}})");
}

void TestCategoryLibrary::restoreIgnoresWrongShapes()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, expected);
    CategoryLibrary library;
    // The first restore leaves an order behind. Where a row expects an empty result, this shows
    // that a rejected document still clears earlier preferences instead of keeping them.
    library.restore(parsed(R"({"version":1,"sources":{"s1":{"live":{"order":["old"]}}}})"), {"s1"});
    const auto value = parseJson(QByteArrayView(document));
    // The rows test the shape of a document, not its syntax, so each one has to parse.
    QVERIFY(value);
    library.restore(*value, {"s1", "s2"});
    QCOMPARE(jsonOf(library), expected);
}

void TestCategoryLibrary::restoreLimits()
{
    JsonObject overrides;
    JsonArray order;
    // Gives 10005 overrides with ids 0 to 10004, five more than are kept. The order has the same
    // length, but its last two entries wrap round to 0 and 1 and so are repeats.
    for (int i = 0; i < 10005; ++i) {
        overrides.emplace_back(QString::number(i), JsonValue(JsonObject{{"hidden", JsonValue(true)}}));
        order.emplace_back(QString::number(i % 10003));
    }
    // Invalid ids do not count towards the limit of order ids; a 256-unit id is still valid.
    order.insert(order.begin(), JsonValue(QString(257, u'x')));
    // Both inserts go to the front, so the order starts with the valid 256-unit id, then the
    // 257-unit one, then 0, 1 and so on.
    order.insert(order.begin(), JsonValue(QString(256, u'y')));
    JsonObject live{{"overrides", JsonValue(std::move(overrides))}, {"order", JsonValue(std::move(order))}};
    JsonObject source{{"live", JsonValue(std::move(live))}};
    JsonObject sources{{"s1", JsonValue(std::move(source))}};
    const JsonValue document(JsonObject{{"version", JsonValue(1)}, {"sources", JsonValue(std::move(sources))}});

    CategoryLibrary library;
    library.restore(document, {"s1"});
    const JsonValue stored = library.toJson()[u"sources"][u"s1"][u"live"];
    // The first 10000 entries are kept in document order, 0 to 9999, and the rest is cut off.
    QCOMPARE(stored[u"overrides"].object().size(), size_t(10000));
    QCOMPARE(stored[u"overrides"].object().back().first, QStringLiteral("9999"));
    const JsonArray& restoredOrder = stored[u"order"].array();
    // 10000 valid ids taken (the long one and 0..9998), no repeats among them.
    QCOMPARE(restoredOrder.size(), size_t(10000));
    QCOMPARE(restoredOrder[0].toString(), QString(256, u'y'));
    // One slot goes to the long valid id and 9999 go to 0 to 9998. If the 257-unit id took a slot
    // as well, the last one would be 9997.
    QCOMPARE(restoredOrder.back().toString(), QStringLiteral("9998"));
    QVERIFY(library.categoryOverride({"s1", "9999", MediaKind::live}).hidden);
    // This id was beyond the limit, so the lookup gives the default, which is not hidden, although
    // the document had set it to true.
    QVERIFY(!library.categoryOverride({"s1", "10000", MediaKind::live}).hidden);
}

void TestCategoryLibrary::restoreOverrideFields()
{
    CategoryLibrary library;
    library.restore(parsed(R"({"version":1,"sources":{"s1":{"live":{"overrides":{)"
                           R"("a":{"label":" Haber\u0007 ","hidden":true,"countryMode":"Manual","countryCode":"de"},)"
                           R"("b":{"label":7,"hidden":"true","countryMode":"manual","countryCode":" uk "},)"
                           R"("c":{"label":"","countryMode":"manual","countryCode":"ZZ"}}}}}})"),
                    {"s1"});
    const CategoryOverride a = library.categoryOverride({"s1", "a", MediaKind::live});
    QCOMPARE(a.label, QStringLiteral("Haber"));
    QVERIFY(a.hidden);
    QCOMPARE(a.countryMode, CountryAssignmentMode::automatic); // wrong case
    // The code is kept in the override although the mode fell back to automatic, and it is
    // normalised from de.
    QCOMPARE(a.countryCode, QStringLiteral("DE"));
    const CategoryOverride b = library.categoryOverride({"s1", "b", MediaKind::live});
    QCOMPARE(b.label, std::nullopt);
    // The text "true" is not a boolean, so the flag stays at its default.
    QVERIFY(!b.hidden);
    QCOMPARE(b.countryMode, CountryAssignmentMode::manual);
    QCOMPARE(b.countryCode, QStringLiteral("GB"));
    const CategoryOverride c = library.categoryOverride({"s1", "c", MediaKind::live});
    QCOMPARE(c.label, std::nullopt);
    // ZZ is not accepted as a country, so the entry ends up with no code.
    QCOMPARE(c.countryCode, std::nullopt);
    // The document has no movie section. The lookup then gives a default override, and the live
    // entry with the same id does not leak into it.
    QVERIFY(library.categoryOverride({"s1", "a", MediaKind::movie}).isDefault());
}

void TestCategoryLibrary::labelForTranslatesOnlyTheFallback()
{
    // The first text holds nothing but spaces, a bar and a star, which leaves no usable label, so
    // the fallback General takes its place. The second item has General as its real provider text.
    auto c = catalog({{"1", "x", QStringLiteral(" | ★ "), MediaKind::live, "1"}, {"2", "y", "General", MediaKind::live, "2"}});
    CategoryLibrary library;
    library.rebuild(c, QStringLiteral("s1"));
    const auto fallback = *library.categoryFor(*c->items[0]);
    QCOMPARE(fallback.label, QStringLiteral("General"));
    QCOMPARE(fallback.labelFor(u"tr"), QStringLiteral("Genel"));
    QCOMPARE(fallback.labelFor(u"en"), QStringLiteral("General"));
    // A provider label that reads General is translated just like the fallback.
    QCOMPARE(library.categoryFor(*c->items[1])->labelFor(u"tr"), QStringLiteral("Genel"));
    // The same word is now a label set by the user. It has to appear as typed in every language,
    // so Turkish no longer gives Genel.
    library.updateCategory(fallback.ref, edit(QStringLiteral("General")));
    QCOMPARE(library.categoryFor(*c->items[0])->labelFor(u"tr"), QStringLiteral("General"));
}

// Runs the tests with a core application and no GUI. The moc include below is needed because the
// Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCategoryLibrary)
#include "tst_category_library.moc"
