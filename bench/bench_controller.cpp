// Start-up with a saved catalog, headless: a controller over in-memory stores and a real
// encrypted cache file holding N items (250,000 by default). Reports the time from initialize()
// to the catalog adopted on screen (no network: the saved catalog is not due), the first
// unfiltered and searched visible-item queries, and the resident memory the catalog adds.
//
//   bench_controller [items=250000] [repetitions=3] [folder=/tmp/lumora-bench-controller]

#include "bench_common.h"
#include "app_controller.h"
#include "storage/preferences_store.h"
#include "storage/secure_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumora;

namespace {

using lumora::bench::median;

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

CatalogPtr buildCatalog(int count, const QString& sourceId)
{
    static const char* const kWords[] = {"Kuzey", "Night", "Deniz", "River", "Golden", "Aşk", "Storm", "Yol"};
    Catalog catalog;
    catalog.items.reserve(count);
    for (int i = 0; i < count; ++i) {
        MediaItem item;
        const int section = i % 10; // 40% live, 40% movies, 20% series
        item.kind = section < 4 ? MediaKind::live : section < 8 ? MediaKind::movie : MediaKind::series;
        item.sourceId = sourceId;
        item.providerId = QString::number(i);
        item.id = sourceId + QLatin1Char(':') + mediaKindName(item.kind) + QLatin1Char(':') + *item.providerId;
        item.name = QString::fromUtf8(kWords[i % 8]) + QLatin1Char(' ') + QString::fromUtf8(kWords[(i / 8) % 8]) +
                    QLatin1Char(' ') + QString::number(i);
        item.categoryId = QString::number(i % 600);
        item.category = QStringLiteral("TR | Category %1").arg(i % 600);
        item.streamUrl = QStringLiteral("http://line.example.net:8080/%1/%2.ts").arg(section).arg(i);
        item.logoUrl = QStringLiteral("http://img.example.net/logo/%1.png").arg(i % 5000);
        item.addedAt = 1'700'000'000'000LL + Millis(i) * 1000;
        item.firstObservedAt = 1'714'589'400'000LL;
        catalog.items.append(makeItem(std::move(item)));
    }
    return makeCatalog(std::move(catalog));
}

void spinUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(0);
    if (!done())
        loop.exec();
}


} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long rssStart = residentKb();
    const int items = argc > 1 ? std::atoi(argv[1]) : 250'000;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 3;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/tmp/lumora-bench-controller");
    QDir(folder).removeRecursively();

    SourceConfig source;
    source.id = QStringLiteral("bench");
    source.name = QStringLiteral("Bench");
    source.kind = SourceKind::xtream;
    source.url = QStringLiteral("http://127.0.0.1:9"); // never contacted
    source.username = QStringLiteral("u");
    source.password = QStringLiteral("p");

    auto cache = std::make_shared<FileCatalogCache>(std::make_shared<StaticCatalogCacheKeyProvider>(QByteArray(32, '\x11')),
                                                    folder);
    {
        CatalogPtr catalog = buildCatalog(items, source.id);
        bool written = false;
        auto write = [&]() -> QCoro::Task<void> {
            co_await cache->write(source, catalog, QDateTime::currentMSecsSinceEpoch());
            written = true;
        };
        auto running = write();
        spinUntil([&] { return written; });
    }

    std::vector<double> startMs, firstQueryMs, searchMs;
    long rssBefore = 0, rssAfter = 0;
    for (int r = 0; r < repetitions; ++r) {
        auto secure = std::make_shared<MemorySecureStore>();
        auto prefs = std::make_shared<MemoryPreferencesStore>();
        secure->values().insert(QString::fromUtf16(kSourcesDocumentKey), encodeSourcesDocument({source}));
        prefs->values().insert(QString::fromUtf16(kPreferencesDocumentKey),
                               QStringLiteral("{\"dailyCatalogReuseMigration\":true,\"activeId\":\"bench\"}"));
        AppControllerDeps deps;
        deps.store = std::make_shared<PersistentAppStore>(secure, prefs);
        deps.cache = cache;
        rssBefore = residentKb();
        AppController controller(std::move(deps));
        QElapsedTimer timer;
        timer.start();
        auto init = controller.initialize();
        spinUntil([&] { return bool(controller.catalog()); });
        startMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        spinUntil([&] { return controller.idle(); });
        if (!controller.catalog() || controller.catalog()->items.size() != items || controller.error()) {
            std::fprintf(stderr, "catalog not adopted from the cache\n");
            return 1;
        }
        timer.restart();
        const auto all = controller.visibleItemsFor(MediaKind::movie, std::nullopt, false);
        firstQueryMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        const auto found = controller.visibleItemsFor(MediaKind::movie, std::nullopt, false, std::nullopt,
                                                      QStringLiteral("deniz river"));
        searchMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        rssAfter = residentKb();
        std::printf("run %d: start-to-adopted %.1f ms, first movie list (%lld items, newest) %.1f ms, "
                    "search (%lld hits) %.1f ms, RSS %ld -> %ld KiB\n",
                    r + 1, startMs.back(), (long long)all.size(), firstQueryMs.back(), (long long)found.size(),
                    searchMs.back(), rssBefore, rssAfter);
    }
    std::printf("P5 items=%d start-to-adopted median %.1f ms\n", items, median(startMs));
    std::printf("P6 first movie list median %.1f ms, first search median %.1f ms\n", median(firstQueryMs),
                median(searchMs));
    // The catalog built for writing the cache file is freed before the runs, but the allocator keeps
    // its pages, so the growth over the program start is the honest upper bound.
    std::printf("P7 resident memory with the catalog in the controller: %ld KiB (program start %ld KiB, "
                "+%ld KiB)\n",
                rssAfter, rssStart, rssAfter - rssStart);
    QDir(folder).removeRecursively();
    return 0;
}
