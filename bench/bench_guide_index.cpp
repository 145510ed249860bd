// P11: read a generated ~200 MiB guide (5,000 channels) streaming into the guide index, then
// what is on now and next on 1,000 channels, and a grid's three hours across all channels.
//   bench_guide_index [FILE] [runs]   (default /tmp/lumora-bench/guide-5000.xml; see bench/README.md)
// Prints the median and best wall time of the reading, the index's own size against the peak
// resident memory (whole process, and above the process before the first reading), and the
// median and best time of the lookups.

#include "bench_common.h"
#include "core/guide_stream.h"
#include "core/huge_page_heap.h"

#include <QFile>

using namespace lumora;

namespace {

double currentRssMiB()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * 4096.0 / 1048576.0 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    lumora::restartWithHugePageHeap(argv); // as the application runs
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/lumora-bench/guide-5000.xml");
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing %s; generate it with:\n  python3 ../shared/bench/gen_xmltv.py --channels 5000 %s\n",
                     qPrintable(path), qPrintable(path));
        return 1;
    }
    const double baseline = currentRssMiB();
    const qint64 limit = 512 * kMiB;

    // The first reading in a fresh process shows the peak; later ones only the time.
    GuideIndex index;
    double peakAfterFirst = 0;
    const auto [readMedian, readBest] = bench::timeRuns(runs, [&] {
        file.seek(0);
        index = readGuideIndex(file, limit);
        if (peakAfterFirst == 0)
            peakAfterFirst = bench::peakRssMiB();
    }, [&] { index = GuideIndex(); });
    const double indexMiB = double(index.byteSize()) / 1048576.0;

    // 1,000 channels spread over the guide, asked by their ids at a time inside the guide.
    std::vector<QString> ids;
    for (qsizetype c = 0; c < index.channelCount() && ids.size() < 1000; c += std::max<qsizetype>(1, index.channelCount() / 1000))
        ids.push_back(index.channelId(c));
    const std::span<const GuideIndex::Programme> first = index.programmesOf(0);
    const Millis at = first.empty() ? 0 : first[first.size() / 2].start + 60'000;
    qsizetype found = 0;
    const auto [nnMedian, nnBest] = bench::timeRuns(101, [&] {
        found = 0;
        for (const QString& id : ids) {
            if (const auto channel = index.channelWithId(id)) {
                const GuideIndex::NowNext nn = index.nowNext(*channel, at);
                found += nn.now != nullptr;
            }
        }
    });
    // A grid of every channel by three hours.
    qsizetype cells = 0;
    const auto [gridMedian, gridBest] = bench::timeRuns(21, [&] {
        cells = 0;
        for (qsizetype c = 0; c < index.channelCount(); ++c)
            cells += qsizetype(index.programmesOf(c, at, at + 3 * 3'600'000).size());
    });

    const double peak = bench::peakRssMiB();

    // The form a source's guide is saved in across starts (before sealing), written and read back
    // on the guide store's workers.
    QByteArray saved;
    const auto [saveMedian, saveBest] = bench::timeRuns(runs, [&] { saved = index.toBytes(); });
    std::optional<GuideIndex> restored;
    const auto [restoreMedian, restoreBest] = bench::timeRuns(runs, [&] { restored = GuideIndex::fromBytes(saved); },
                                                              [&] { restored.reset(); });
    if (!restored || restored->programmeCount() != index.programmeCount()) {
        std::fprintf(stderr, "the saved form did not read back\n");
        return 1;
    }
    std::printf("bench_guide_index: %s, %.1f MiB, %lld channels, %lld programmes\n", qPrintable(path),
                double(file.size()) / 1048576.0, static_cast<long long>(index.channelCount()),
                static_cast<long long>(index.programmeCount()));
    std::printf("  read and index  median %.0f ms  best %.0f ms  (%d runs)\n", readMedian, readBest, runs);
    std::printf("  index size %.1f MiB; peak RSS %.1f MiB after the first reading (%.2f x), %.1f MiB above the "
                "process before it (%.2f x); whole benchmark %.1f MiB\n",
                indexMiB, peakAfterFirst, peakAfterFirst / indexMiB, peakAfterFirst - baseline,
                (peakAfterFirst - baseline) / indexMiB, peak);
    std::printf("  now/next, %zu channels by id  median %.3f ms  best %.3f ms  (%lld on air)\n", ids.size(), nnMedian,
                nnBest, static_cast<long long>(found));
    std::printf("  grid, %lld channels x 3 h  median %.3f ms  best %.3f ms  (%lld programmes)\n",
                static_cast<long long>(index.channelCount()), gridMedian, gridBest, static_cast<long long>(cells));
    std::printf("  saved form %.1f MiB: written median %.0f ms  best %.0f ms; read back median %.0f ms  best %.0f ms\n",
                double(saved.size()) / 1048576.0, saveMedian, saveBest, restoreMedian, restoreBest);
    return 0;
}
