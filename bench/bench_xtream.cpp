// P3: load a 250,000-item Xtream account from the loopback fake provider (fetch, decode, build
// items) and report the wall time, the process CPU time and the longest gap between event-loop
// turns on the calling thread; then, when node is installed, time JSON.parse of the same three
// answers side by side.
//
//   python3 ../shared/bench/gen_xtream.py /tmp/xtream-corpus
//   build/bench/bench_xtream [/tmp/xtream-corpus] [repetitions] [--tick MS] [--no-node] [--stages]
//
// --stages first measures, on one thread and per answer, the CPU time of the decoding (simdjson,
// huge-page advice) and of the item building, without the network (median of the repetitions).
//
// The gap probe is a precise timer of MS milliseconds (default 1). 0 makes it spin the event
// loop: that thread then competes with the workers for the cores as no idle UI thread would.

#include "bench_common.h"
#include "core/huge_page_heap.h"
#include "network/xtream_client.h"
#include "network/xtream_json.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace lumora;

namespace {

using lumora::bench::median;
using lumora::bench::cpuSeconds;



struct Run
{
    double wall = 0, cpu = 0, longestGapMs = 0;
    qsizetype items = 0;
    QString error;
};

// The catalog is handed out so that freeing it falls outside the measured span.
QCoro::Task<> loadOnce(XtreamClient& client, SourceConfig config, Run& run, std::optional<Catalog>& out, bool& done,
                       QEventLoop& loop)
{
    try {
        out = co_await client.load(config);
        run.items = out->items.size();
    } catch (const SourceException& e) {
        run.error = e.message();
    }
    done = true;
    loop.quit();
}

Run measure(XtreamClient& client, const SourceConfig& config, int tickMs)
{
    Run run;
    QElapsedTimer wall;
    QElapsedTimer sinceTick;
    qint64 longestNs = 0;
    QTimer ticker;
    ticker.setInterval(tickMs);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestNs = std::max(longestNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    bool done = false;
    const double cpu0 = cpuSeconds();
    wall.start();
    sinceTick.start();
    ticker.start();
    QEventLoop loop;
    std::optional<Catalog> catalog;
    auto task = loadOnce(client, config, run, catalog, done, loop);
    if (!done)
        loop.exec();
    ticker.stop();
    longestNs = std::max(longestNs, sinceTick.nsecsElapsed());
    run.wall = double(wall.nsecsElapsed()) / 1e9;
    run.cpu = cpuSeconds() - cpu0;
    run.longestGapMs = double(longestNs) / 1e6;
    return run;
}

void nodeSideBySide(const QString& dir, int repetitions)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        std::printf("node: not installed, no side-by-side figure\n");
        return;
    }
    // Whole answers read as text first (not timed), then JSON.parse of the three, as a peer would.
    const QString script = QStringLiteral(
        "const fs=require('fs');const d=process.argv[1];const n=+process.argv[2];"
        "const names=['get_live_streams.json','get_vod_streams.json','get_series.json'];"
        "const times=[];for(let r=0;r<n;r++){const texts=names.map(f=>fs.readFileSync(d+'/'+f,'utf8'));"
        "const t0=process.hrtime.bigint();let c=0;for(const t of texts)c+=JSON.parse(t).length;"
        "times.push(Number(process.hrtime.bigint()-t0)/1e9);if(c!==250000&&r===0)console.error('elements',c);}"
        "times.sort((a,b)=>a-b);console.log(times[Math.floor(times.length/2)].toFixed(3));");
    QProcess process;
    process.start(node, {QStringLiteral("-e"), script, dir, QString::number(repetitions)});
    process.waitForFinished(600'000);
    const QByteArray out = process.readAllStandardOutput().trimmed();
    std::printf("node JSON.parse of the three answers alone (median of %d): %s s\n", repetitions, out.constData());
}

// CPU time of the calling thread: a figure that other programs on the machine distort little.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void stages(const QString& dir, const SourceConfig& config, int repetitions)
{
    const std::pair<const char*, MediaKind> answers[] = {{"get_live_streams.json", MediaKind::live},
                                                          {"get_vod_streams.json", MediaKind::movie},
                                                          {"get_series.json", MediaKind::series}};
    for (const auto& [name, kind] : answers) {
        QFile file(dir + QLatin1Char('/') + QLatin1String(name));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.readAll();
        std::vector<double> decodeMs, buildMs;
        qsizetype items = 0;
        for (int r = 0; r < repetitions; ++r) {
            QByteArray copy(bytes.constData(), bytes.size()); // a fresh single reference, as fetched
            const double t0 = threadCpuMs();
            const xtream::DocumentPtr doc = xtream::Document::decode(std::move(copy));
            const double t1 = threadCpuMs();
            const QList<MediaItemPtr> list = XtreamClient::readSection(*doc, config, kind, {});
            const double t2 = threadCpuMs();
            items = list.size();
            decodeMs.push_back(t1 - t0);
            buildMs.push_back(t2 - t1);
        }
        std::printf("stage %-22s %5.1f MiB, %6lld items: decode %6.1f ms, build %6.1f ms (thread CPU time)\n", name,
                    double(bytes.size()) / (1 << 20), qlonglong(items), median(decodeMs), median(buildMs));
    }
}

} // namespace

int main(int argc, char* argv[])
{
    lumora::restartWithHugePageHeap(argv); // as the application runs
    QCoreApplication app(argc, argv);
    QString dir = QStringLiteral("/tmp/xtream-corpus");
    int repetitions = 5;
    int tickMs = 1;
    bool withNode = true;
    bool withStages = false;
    for (int i = 1, positional = 0; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--tick" && i + 1 < argc)
            tickMs = std::max(0, atoi(argv[++i]));
        else if (arg == "--no-node")
            withNode = false;
        else if (arg == "--stages")
            withStages = true;
        else if (positional++ == 0)
            dir = QString::fromLocal8Bit(arg);
        else
            repetitions = std::max(1, arg.toInt());
    }
    for (const char* name : {"get_live_streams.json", "get_vod_streams.json", "get_series.json"}) {
        if (!QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(name))) {
            std::fprintf(stderr, "missing %s/%s: run python3 ../shared/bench/gen_xtream.py %s\n", qPrintable(dir),
                         name, qPrintable(dir));
            return 1;
        }
    }

    // The provider runs as its own process, as a remote server would, serving the generated files.
    const QString providerPath =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/fake-provider"));
    QProcess provider;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMORA_FAKE_XTREAM_DIR"), dir);
    provider.setProcessEnvironment(env);
    provider.start(providerPath, {});
    if (!provider.waitForStarted() || !provider.waitForReadyRead(10'000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(providerPath));
        return 1;
    }
    const QByteArray port = provider.readLine().trimmed();

    SourceConfig config;
    config.id = QStringLiteral("1700000000000000");
    config.kind = SourceKind::xtream;
    config.url = QStringLiteral("http://127.0.0.1:%1/").arg(QString::fromLatin1(port));
    config.username = config.password = QStringLiteral("demo");

    if (withStages)
        stages(dir, config, repetitions);

    QNetworkAccessManager nam;
    XtreamClient client(nam);
    std::vector<double> walls, cpus, gaps;
    qsizetype items = 0;
    for (int r = 0; r < repetitions; ++r) {
        const Run run = measure(client, config, tickMs);
        if (!run.error.isEmpty()) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(run.error));
            provider.terminate();
            provider.waitForFinished();
            return 1;
        }
        items = run.items;
        std::printf("run %d: %lld items, wall %.3f s, process CPU %.3f s, longest event-loop gap %.1f ms\n", r + 1,
                    qlonglong(run.items), run.wall, run.cpu, run.longestGapMs);
        walls.push_back(run.wall);
        cpus.push_back(run.cpu);
        gaps.push_back(run.longestGapMs);
    }
    std::printf("P3 median of %d: %lld items, wall %.3f s, process CPU %.3f s (client and provider share the "
                "machine), longest event-loop gap %.1f ms (worst %.1f ms, %d ms probe)\n",
                repetitions, qlonglong(items), median(walls), median(cpus), median(gaps),
                *std::max_element(gaps.begin(), gaps.end()), tickMs);
    provider.terminate();
    provider.waitForFinished();

    if (withNode)
        nodeSideBySide(dir, repetitions);
    return 0;
}
