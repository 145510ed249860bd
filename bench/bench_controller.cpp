// Start-up with a saved catalog, headless: a controller over in-memory stores and a real
// encrypted cache file holding N items (250,000 by default). Reports the time from initialize()
// to the catalog adopted on screen (no network: the saved catalog is not due), the first
// unfiltered and searched visible-item queries, and the resident memory the catalog adds. The
// file is written by a child process beforehand.
//
//   bench_controller [items=250000] [repetitions=3] [folder=/tmp/lumora-bench-controller]

#include "bench_catalog.h"
#include "bench_common.h"
#include "core/huge_page_heap.h"
#include "controller/app_controller.h"
#include "storage/preferences_store.h"
#include "storage/secure_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <vector>

using namespace lumora;

namespace {

using lumora::bench::benchSource;
using lumora::bench::buildCatalog;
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
    lumora::restartWithHugePageHeap(argv); // as the application runs
    const int items = argc > 1 ? std::atoi(argv[1]) : 250'000;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 3;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/tmp/lumora-bench-controller");
    const SourceConfig source = benchSource();

    const auto keys = std::make_shared<StaticCatalogCacheKeyProvider>(QByteArray(32, '\x11'));
    // The cache file is written by a child process, so the catalog built for it leaves no freed
    // pages behind in the process that measures the start-up.
    const pid_t writer = fork();
    if (writer < 0) {
        std::perror("fork");
        return 1;
    }
    if (writer == 0) {
        QCoreApplication app(argc, argv);
        QDir(folder).removeRecursively();
        auto cache = std::make_shared<FileCatalogCache>(keys, folder);
        CatalogPtr catalog = buildCatalog(items, source.id);
        bool written = false;
        auto write = [&]() -> QCoro::Task<void> {
            co_await cache->write(source, catalog, QDateTime::currentMSecsSinceEpoch());
            written = true;
        };
        auto running = write();
        spinUntil([&] { return written; });
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    if (waitpid(writer, &status, 0) != writer || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "writing the cache file failed\n");
        return 1;
    }

    QCoreApplication app(argc, argv);
    const long rssStart = residentKb();
    auto cache = std::make_shared<FileCatalogCache>(keys, folder);

    std::vector<double> startMs, startCpuMs, firstQueryMs, searchMs;
    long rssBefore = 0, rssAfter = 0, rssFirst = 0;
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
        const double cpuBefore = lumora::bench::cpuSeconds();
        timer.start();
        auto init = controller.initialize();
        spinUntil([&] { return bool(controller.catalog()); });
        startMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        startCpuMs.push_back((lumora::bench::cpuSeconds() - cpuBefore) * 1000);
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
        if (r == 0)
            rssFirst = rssAfter;
        std::printf("run %d: start-to-adopted %.1f ms (CPU %.1f ms), first movie list (%lld items, newest) %.1f ms, "
                    "search (%lld hits) %.1f ms, RSS %ld -> %ld KiB\n",
                    r + 1, startMs.back(), startCpuMs.back(), (long long)all.size(), firstQueryMs.back(), (long long)found.size(),
                    searchMs.back(), rssBefore, rssAfter);
    }
    std::printf("P5 items=%d start-to-adopted median %.1f ms (process CPU %.1f ms)\n", items, median(startMs),
                median(startCpuMs));
    std::printf("P6 first movie list median %.1f ms, first search median %.1f ms\n", median(firstQueryMs),
                median(searchMs));
    // The first run is the application's situation: one controller, one catalog read. Later runs
    // also hold what the allocator kept of the controllers before them.
    std::printf("P7 resident memory with the catalog in the controller: %ld KiB after the first start "
                "(program start %ld KiB, +%ld KiB); %ld KiB after the last\n",
                rssFirst, rssStart, rssFirst - rssStart, rssAfter);
    std::printf("MediaItem %zu bytes, with its shared block %zu bytes\n", sizeof(MediaItem),
                sizeof(MediaItem) + 16);
    QDir(folder).removeRecursively();
    return 0;
}
