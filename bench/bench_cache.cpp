// Writes and reads back the encrypted on-disk catalog of 250,000 realistic items through
// FileCatalogCache (key request, background worker, JSON, gzip, AES-GCM, fsync, rename) and
// reports medians, a per-stage breakdown and the longest stall of the calling (UI) thread.
//
//   bench_cache [items=250000] [repetitions=5] [folder=/tmp/lumora-bench-cache] [reads]
//
// With "reads" the file is written once and only the reads repeat (no stage breakdown), which is
// quicker for read figures and for profiling the read alone.

#include "bench_common.h"
#include "core/huge_page_heap.h"
#include "core/catalog_types.h"
#include "storage/catalog_cache.h"
#include "storage/catalog_cache_format.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <vector>

using namespace lumora;

namespace {

using lumora::bench::median;
using lumora::bench::cpuSeconds;

const char* const kWords[] = {"Night", "Return", "Dark", "River", "Golden", "Empire", "Silent", "Storm",
                              "Last", "City", "Kuzey", "Güney", "Aşk", "Yol", "Deniz", "Ateş", "Kayıp",
                              "Zaman", "Ghost", "Hunter", "Winter", "Summer", "Blue", "Red", "Stone"};
const char* const kCountries[] = {"TR", "DE", "GB", "FR", "NL", "US", "IT", "ES", "PL", "AL"};
const char* const kQualities[] = {"HD", "FHD", "4K", "SD", ""};

// Builds the catalog from a fixed seed, so repeated runs of one build measure the same items.
// Every call of pick or words advances the one generator, so adding or removing a draw changes all
// items after it.
Catalog generateCatalog(int count, const QString& sourceId)
{
    std::mt19937 rnd(1);
    auto pick = [&](auto& array) { return array[rnd() % std::size(array)]; };
    auto words = [&](int n) {
        QString s;
        for (int i = 0; i < n; ++i) {
            if (i)
                s += QLatin1Char(' ');
            s += QString::fromUtf8(pick(kWords));
        }
        return s;
    };
    // Categories repeat across items, as providers send them.
    std::vector<QString> categoryNames, categoryIds;
    for (int i = 0; i < 700; ++i) {
        categoryNames.push_back(QString::fromUtf8(pick(kCountries)) + QStringLiteral(" | ") + words(2));
        categoryIds.push_back(QString::number(i + 1));
    }
    const QString server = QStringLiteral("http://line.provider-example.net:8080");
    const QString user = QStringLiteral("m.yilmaz84"), password = QStringLiteral("Xk9#p2Lq");
    const Millis observed = 1'714'589'400'000LL;

    Catalog catalog;
    catalog.items.reserve(count);
    // Shares of 24 % live, 60 % movies and the rest series: 250,000 items give 60,000, 150,000 and
    // 40,000. Taking series as the remainder makes the three add up to count whatever the
    // rounding.
    const int live = count * 6 / 25, movies = count * 15 / 25;
    for (int i = 0; i < count; ++i) {
        MediaItem item;
        item.sourceId = sourceId;
        const int category = int(rnd() % 700);
        item.category = categoryNames[size_t(category)];
        item.categoryId = categoryIds[size_t(category)];
        // A whole number of seconds after the base, up to 99,999,999 s or about 1157 days. The
        // cast comes before the multiplication to keep it in 64 bits.
        item.addedAt = 1'600'000'000'000LL + Millis(rnd() % 100'000'000) * 1000;
        item.firstObservedAt = observed;
        if (i < live) {
            // Each kind counts from its own base plus the overall index. With 250,000 items live
            // ids run from 10000 to 69999, movies from 560000 to 709999 and series from 1110000 to
            // 1149999, so the numbers do not meet.
            const QString id = QString::number(10'000 + i);
            const QString cc = QString::fromUtf8(pick(kCountries));
            item.kind = MediaKind::live;
            item.id = sourceId + QStringLiteral(":live:") + id;
            item.name = cc + QStringLiteral(": ") + words(2) + QLatin1Char(' ') + QString::fromUtf8(pick(kQualities));
            item.countryCode = cc;
            item.providerId = id;
            item.extension = QStringLiteral("ts");
            item.streamUrl = server + QStringLiteral("/live/") + user + QLatin1Char('/') + password + QLatin1Char('/') + id + QStringLiteral(".ts");
            // Four in five channels get a guide id and, below, two in three a logo, so the
            // optional fields are present in some items and absent in others.
            if (rnd() % 5)
                item.epgId = words(1).toLower() + QLatin1Char('.') + cc.toLower();
            if (rnd() % 3)
                item.logoUrl = QStringLiteral("https://logo.example.org/%1/%2.png").arg(cc.toLower()).arg(rnd() % 5000);
        } else if (i < live + movies) {
            const QString id = QString::number(500'000 + i);
            item.kind = MediaKind::movie;
            item.id = sourceId + QStringLiteral(":vod:") + id;
            item.name = words(1 + int(rnd() % 3)) + QStringLiteral(" (%1)").arg(1950 + rnd() % 75);
            item.providerId = id;
            item.extension = QStringLiteral("mkv");
            item.streamUrl = server + QStringLiteral("/movie/") + user + QLatin1Char('/') + password + QLatin1Char('/') + id + QStringLiteral(".mkv");
            // Joins 32 random bits and 16 more into a 48-bit number, printed as exactly 12 hex
            // digits with leading zeros. Such names hardly repeat, so they compress far worse than
            // the word lists do.
            item.logoUrl = QStringLiteral("https://img.example.org/t/p/w600/%1.jpg").arg(quint64(rnd()) << 16 | rnd() % 65536, 12, 16, QLatin1Char('0'));
        } else {
            const QString id = QString::number(900'000 + i);
            item.kind = MediaKind::series;
            item.id = sourceId + QStringLiteral(":series:") + id;
            item.name = words(1 + int(rnd() % 3));
            item.providerId = id;
            item.extension = QStringLiteral("ts");
            // Ten to forty words, which makes series the items with the most text.
            item.extras.edit().description = words(10 + int(rnd() % 31));
            item.extras.edit().modifiedAt = *item.addedAt + 86'400'000;
            item.logoUrl = QStringLiteral("https://img.example.org/t/p/w600/%1.jpg").arg(quint64(rnd()) << 16 | rnd() % 65536, 12, 16, QLatin1Char('0'));
        }
        catalog.items.append(makeItem(std::move(item)));
    }
    catalog.epgUrl = server + QStringLiteral("/xmltv.php?username=") + user + QStringLiteral("&password=") + password;
    catalog.accountStatus = QStringLiteral("Active");
    catalog.accountExpires = QStringLiteral("2026-01-01T00:00:00.000Z");
    return catalog;
}

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}



// The process's anonymous memory held in transparent huge pages (0 where unknown).
long long anonHugePagesKiB()
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The label is 14 characters long, so a line "AnonHugePages:   2048 kB" leaves "2048 kB"
        // after trimming, and its first part gives 2048.
        if (line.startsWith("AnonHugePages:"))
            return line.mid(14).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Counts only the thread that calls it: work on the cache's background thread and time spent
// waiting are left out.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs an awaitable while a 5 ms timer ticks on this thread; returns (seconds, longest gap).
double lastCallingThreadCpu = 0;

// Waits in an event loop on this thread, so the ticks stop whenever the operation blocks the
// thread, and the longest gap between them is the stall. `make` stays alive as a parameter until
// the wait is over, which matters when it is itself a coroutine lambda that reaches its captures
// through the closure.
template <typename Make> std::pair<double, double> timedOnLoop(Make make)
{
    const double threadStart = threadCpuSeconds();
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // Even an idle loop shows gaps of about 5 ms, the timer's interval, so a figure near that
        // means no stall. Ticks at 5, 10 and 48 ms would give 38 ms.
        worst = std::max(worst, now - last);
        last = now;
    });
    clock.start();
    ticker.start();
    QCoro::waitFor(make());
    const qint64 total = clock.nsecsElapsed();
    // Counts the stretch after the last tick too. Without it, an operation that blocks right up to
    // its end would show no stall; one that ends after 3 ms without a tick reports 3 ms.
    worst = std::max(worst, total - last);
    ticker.stop();
    // Handed over through a global that each call overwrites, so a caller has to read it before
    // timing the next operation.
    lastCallingThreadCpu = threadCpuSeconds() - threadStart;
    return {total / 1e9, worst / 1e9};
}

} // namespace

int main(int argc, char** argv)
{
    lumora::restartWithHugePageHeap(argv); // as the application runs
    QCoreApplication app(argc, argv);
    // Arguments go by position: to pass "reads", the count, the repetitions and the folder have to
    // be given too.
    const int count = argc > 1 ? std::atoi(argv[1]) : 250'000;
    const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/tmp/lumora-bench-cache");
    const bool readsOnly = argc > 4 && std::strcmp(argv[4], "reads") == 0;
    // The folder is deleted with everything in it, here and again at the end, so it must be one
    // that holds nothing else.
    QDir(folder).removeRecursively();

    SourceConfig config;
    config.id = QStringLiteral("1714589400123456");
    config.kind = SourceKind::xtream;
    config.url = QStringLiteral("http://line.provider-example.net:8080");
    config.username = QStringLiteral("m.yilmaz84");
    config.password = QStringLiteral("Xk9#p2Lq");
    // The cache's key provider and the direct seal and open calls of the stage breakdown share
    // this key.
    const QByteArray key(kCatalogCacheKeyBytes, '\x42');
    const CatalogPtr catalog = makeCatalog(generateCatalog(count, config.id));
    const QString fingerprint = catalogSourceFingerprint(config);
    FileCatalogCache cache(std::make_shared<StaticCatalogCacheKeyProvider>(key), folder);

    std::vector<double> writeMainCpu, readMainCpu, writeCpu, readCpu, writes, reads, writeStalls, readStalls, encode, seal, decode, open;
    qsizetype fileBytes = 0, gzipBytes = 0;
    if (readsOnly) {
        // Written once and outside any timing; every repetition below reads this same file.
        QCoro::waitFor(cache.write(config, catalog, 1'714'589'400'000LL));
        for (int r = 0; r < reps; ++r) {
            std::optional<CachedCatalog> back;
            const double cpu = cpuSeconds();
            // timedOnLoop returns only times, so the coroutine stores the catalog in a variable
            // outside it, where it is still available for the check below.
            auto [rd, rs] = timedOnLoop([&]() -> QCoro::Task<void> { back = co_await cache.read(config); });
            readCpu.push_back(cpuSeconds() - cpu);
            reads.push_back(rd);
            readStalls.push_back(rs);
            // A missing or incomplete catalog would make the measured time meaningless, so the run
            // stops with exit code 1.
            if (!back || back->catalog->items.size() != count) {
                std::fprintf(stderr, "read back failed\n");
                return 1;
            }
            std::printf("read %d: %.3f s (CPU %.3f s), process in 2 MiB pages: %lld MiB\n", r + 1, rd,
                        readCpu.back(), anonHugePagesKiB() / 1024);
            // Output to a pipe or file is buffered in blocks; flushing shows each repetition as it
            // ends.
            std::fflush(stdout);
        }
        std::vector<double> sorted = reads;
        std::sort(sorted.begin(), sorted.end());
        // Best and worst come from a sorted copy. The count takes reads strictly above 0.5 s, the
        // read target that the full report prints.
        std::printf("catalog cache reads, %d items, %d repetitions: median %.3f s, best %.3f s, worst %.3f s, "
                    "%d over 0.5 s; CPU median %.3f s; longest stall %.1f ms\n",
                    count, reps, median(reads), sorted.front(), sorted.back(),
                    int(std::count_if(reads.begin(), reads.end(), [](double v) { return v > 0.5; })),
                    median(readCpu), median(readStalls) * 1e3);
        QDir(folder).removeRecursively();
        return 0;
    }
    for (int r = 0; r < reps; ++r) {
        double cpu = cpuSeconds();
        auto [w, ws] = timedOnLoop([&] { return cache.write(config, catalog, 1'714'589'400'000LL); });
        writeCpu.push_back(cpuSeconds() - cpu);
        // Taken now because the timed read below overwrites it.
        writeMainCpu.push_back(lastCallingThreadCpu);
        writes.push_back(w);
        writeStalls.push_back(ws);
        std::optional<CachedCatalog> back;
        cpu = cpuSeconds();
        auto [rd, rs] = timedOnLoop([&]() -> QCoro::Task<void> { back = co_await cache.read(config); });
        readCpu.push_back(cpuSeconds() - cpu);
        readMainCpu.push_back(lastCallingThreadCpu);
        reads.push_back(rd);
        readStalls.push_back(rs);
        if (!back || back->catalog->items.size() != count) {
            std::fprintf(stderr, "read back failed\n");
            return 1;
        }
        // Lets go of the catalog before the stages. Otherwise the assignment in the decode stage
        // would release it inside the timed part and add that cost to the decode figure.
        back.reset();
        std::printf("run %d: write %.3f s, read %.3f s\n", r + 1, w, rd);
        std::fflush(stdout);

        // Stage breakdown on this thread.
        QByteArray gzip;
        // The stages run one after another on this thread, without file access, key request or
        // thread change, so their sum need not equal the write and read times above.
        encode.push_back(seconds([&] { gzip = encodeCatalogCacheStream(*catalog, fingerprint, 1'714'589'400'000LL); }));
        QByteArray sealed;
        seal.push_back(seconds([&] { sealed = *sealCatalogCacheBytes(gzip, key); }));
        // The return value is not used: the decode stage reads `sealed` itself, so this call has
        // to come first. `gzip` is a separate variable whose size is still needed below.
        open.push_back(seconds([&] { openCatalogCacheBytes(sealed, key); }));
        decode.push_back(seconds([&] { back = decodeCatalogCacheStream(sealed, config.id, fingerprint); }));
        // Both sizes are overwritten in each repetition, so the report shows those of the last
        // one.
        gzipBytes = gzip.size();
        fileBytes = QFile(cache.filePath(config.id)).size();
    }

    std::printf("catalog cache, %d items, %d repetitions (medians)\n", count, reps);
    std::printf("  file %.1f MiB (gzip %.1f MiB)\n", fileBytes / 1048576.0, gzipBytes / 1048576.0);
    // The targets here and in the next line are only printed for comparison; missing them does not
    // change the exit code.
    std::printf("  write (FileCatalogCache.write, to the file in place): %.3f s   target <= 1.0 s\n", median(writes));
    std::printf("  read  (FileCatalogCache.read, catalog in memory):    %.3f s   target <= 0.5 s\n", median(reads));
    std::printf("  process CPU time: write %.3f s, read %.3f s\n", median(writeCpu), median(readCpu));
    // Stall and thread time answer different questions: the stall is the longest single gap, while
    // the CPU time adds up all work on this thread, even when it is split into short pieces.
    std::printf("  calling thread longest stall: write %.1f ms, read %.1f ms; its CPU time: write %.1f ms, read %.1f ms\n",
                median(writeStalls) * 1e3, median(readStalls) * 1e3, median(writeMainCpu) * 1e3,
                median(readMainCpu) * 1e3);
    std::printf("  stages: JSON+gzip %.3f s, seal %.3f s, open %.3f s, inflate+parse+items %.3f s\n", median(encode),
                median(seal), median(open), median(decode));
    QDir(folder).removeRecursively();
    return 0;
}
