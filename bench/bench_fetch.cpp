// Fetch-layer throughput and memory over loopback: a 64 MiB answer (the Xtream list limit) read
// through fetchBytes, and the memory an oversized answer costs before the limit stops it.
// The fake provider runs on its own thread so the figures are the client's.
//
// Usage: bench_fetch [repetitions=5]

#include "network/http_fetch.h"
#include "bench_provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumora;

namespace {

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QCoro::Task<qint64> fetchSize(QNetworkAccessManager& client, QString address, FetchLimits limits)
{
    try {
        const FetchedBytes bytes = co_await fetchBytes(client, std::move(address), limits);
        co_return bytes.body.size();
    } catch (const SourceException& e) {
        std::printf("  failed: %s\n", qPrintable(e.message()));
        co_return -1;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    bench::ProviderThread server;
    const QString base = server.provider().baseUrl();

    QNetworkAccessManager client;
    const qint64 size = kLargeFetchMaxBytes;
    const QString address = base + QStringLiteral("/bytes/%1?chunk=1048576").arg(size);
    std::vector<double> seconds;
    const long rssBefore = peakRssKiB();
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        const qint64 got = QCoro::waitFor(fetchSize(client, address, {kLargeFetchMaxBytes, kLargeFetchTimeout}));
        seconds.push_back(timer.nsecsElapsed() / 1e9);
        if (got != size)
            std::printf("  unexpected size %lld\n", static_cast<long long>(got));
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("fetchBytes 64 MiB over loopback: median %.3f s (%.0f MiB/s), best %.3f s, %d runs\n", median,
                64 / median, seconds.front(), repetitions);
    std::printf("  peak RSS %ld MiB (before the runs %ld MiB)\n", peakRssKiB() / 1024, rssBefore / 1024);

    // An unannounced 256 MiB answer under the 20 MiB limit: the read stops at the limit.
    const long rssBeforeOversize = peakRssKiB();
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(fetchSize(client, base + QStringLiteral("/bytes/268435456?framing=close&chunk=1048576"), {}));
    std::printf("unannounced 256 MiB under a 20 MiB limit: stopped after %.3f s, peak RSS %ld MiB (was %ld MiB)\n",
                timer.nsecsElapsed() / 1e9, peakRssKiB() / 1024, rssBeforeOversize / 1024);

    return 0;
}
