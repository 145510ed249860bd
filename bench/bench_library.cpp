// P6: visible-item queries over a 250k-item catalog.
//  - first (un-memoised) search keystroke: visibleItemsFor with a query, base list already built
//  - the same from cold (first query right after a rebuild, base list included)
//  - a keystroke as the controller answers it (exact matches put first)
//  - category switch and country switch (base list built, filter not cached)
//  - rebuild of the whole catalog (item walk) and a preference edit (views only)
// Usage: bench_library [items] [repetitions]. Prints medians in milliseconds.

#include "bench_common.h"
#include "core/huge_page_heap.h"
#include "core/category_library.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace lumora;

namespace {

using lumora::bench::median;


template <typename F> double timeMs(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

CatalogPtr makeCatalog250k(int count)
{
    static const char* words[] = {"news", "sport", "film", "kids", "music", "Haber", "Spor", "Çocuk", "Belgesel",
                                  "drama", "action", "comedy", "İZLE", "world", "live", "HD", "FHD", "plus"};
    static const char* countries[] = {"TR", "DE", "GB", "FR", "US", "NL", "IT", "ES", nullptr, nullptr};
    QRandomGenerator rng(42);
    Catalog c;
    c.items.reserve(count);
    for (int i = 0; i < count; ++i) {
        MediaItem item;
        const int kindPick = i % 10;
        item.kind = kindPick < 6 ? MediaKind::live : kindPick < 9 ? MediaKind::movie : MediaKind::series;
        item.sourceId = QStringLiteral("1700000000000000");
        item.id = item.sourceId + QStringLiteral(":%1:%2").arg(mediaKindName(item.kind)).arg(i);
        const int category = int(rng.bounded(600));
        const char* country = countries[category % 10];
        item.categoryId = QString::number(category);
        item.category = QStringLiteral("%1 | %2 %3").arg(country ? country : "VIP", words[category % 18]).arg(category);
        if (country)
            item.countryCode = QString::fromLatin1(country);
        item.name = QStringLiteral("%1 %2 %3 %4")
                        .arg(QString::fromUtf8(words[rng.bounded(18)]), QString::fromUtf8(words[rng.bounded(18)]))
                        .arg(i)
                        .arg(QString::fromUtf8(words[rng.bounded(18)]));
        if (i % 3)
            item.addedAt = Millis(1600000000000) + Millis(rng.bounded(100000000)) * 1000;
        c.items.append(makeItem(std::move(item)));
    }
    return makeCatalog(std::move(c));
}

} // namespace

int main(int argc, char** argv)
{
    lumora::restartWithHugePageHeap(argv); // as the application runs
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 250000;
    const int reps = argc > 2 ? std::atoi(argv[2]) : 15;
    const QString source = QStringLiteral("1700000000000000");
    const CatalogPtr catalog = makeCatalog250k(count);
    std::printf("catalog: %d items (live 60%%, movie 30%%, series 10%%), 600 categories\n", count);

    CategoryLibrary library;
    std::vector<double> rebuild, edit, query, ranked, coldQuery, category, country, sortAz;
    qsizetype sink = 0;
    const QStringList queries = {"spor", "İZLE", "news 1", "çocuk", "a", "film 12"};
    for (int r = 0; r < reps; ++r) {
        library.rebuild(nullptr, source);
        rebuild.push_back(timeMs([&] { library.rebuild(catalog, source); }));
        // cold: first query after a rebuild (base list computed inside)
        coldQuery.push_back(timeMs([&] {
            sink += library.visibleItemsFor(MediaKind::live, std::nullopt, std::nullopt, queries[r % queries.size()]).size();
        }));
        // warm base list, un-memoised filtered query (a new keystroke)
        query.push_back(timeMs([&] {
            sink += library.visibleItemsFor(MediaKind::live, std::nullopt, std::nullopt,
                                            queries[(r + 1) % queries.size()]).size();
        }));
        // the same keystroke as the controller answers it: exact matches put first
        ranked.push_back(timeMs([&] {
            const QString& q = queries[(r + 2) % queries.size()];
            const ItemList found = library.visibleItemsFor(MediaKind::live, std::nullopt, std::nullopt, q);
            sink += library.exactMatchesFirst(found, SearchNeedle(q)).size();
        }));
        const QString categoryId = QString::number(r * 37 % 600);
        category.push_back(timeMs([&] { sink += library.visibleItemsFor(MediaKind::live, categoryId).size(); }));
        const QString countryKey = r % 2 ? QStringLiteral("TR") : QStringLiteral("unknown");
        country.push_back(
            timeMs([&] { sink += library.visibleItemsFor(MediaKind::live, std::nullopt, countryKey).size(); }));
        const ItemList movies = library.visibleItemsFor(MediaKind::movie);
        sortAz.push_back(timeMs([&] { sink += library.sortItems(movies, CatalogSort::aToZ).size(); }));
        edit.push_back(timeMs([&] {
            library.updateCategory({source, QString::number(r % 600), MediaKind::live},
                                   {QStringLiteral("Edited %1").arg(r), std::nullopt, false, CountryAssignmentMode::automatic});
        }));
    }
    std::printf("rebuild (item walk)                 median %8.2f ms\n", median(rebuild));
    std::printf("edit (views only)                   median %8.2f ms\n", median(edit));
    std::printf("search keystroke, base list cached  median %8.2f ms\n", median(query));
    std::printf("search keystroke, exact matches first median %6.2f ms\n", median(ranked));
    std::printf("search keystroke, right after rebuild median %6.2f ms\n", median(coldQuery));
    std::printf("category switch                     median %8.2f ms\n", median(category));
    std::printf("country switch                      median %8.2f ms\n", median(country));
    std::printf("aToZ sort of all movies (%lld)      median %8.2f ms\n", qlonglong(library.visibleItemsFor(MediaKind::movie).size()), median(sortAz));
    std::printf("(checksum %lld)\n", qlonglong(sink));
    return 0;
}
