// P1: parse a generated 85k-entry / ~20 MiB playlist into a catalog.
//   bench_playlist [FILE]   (default /tmp/lumora-bench/playlist.m3u; see bench/README.md)
// Prints the median and best of 7 runs for the UTF-8 entry point (file sources, CLI) and the
// text entry point (fetched playlists arrive as text), the entry count and the peak RSS.

#include "core/m3u_parser.h"
#include "bench_common.h"
#include "core/huge_page_heap.h"

using namespace lumora;

int main(int argc, char** argv)
{
    lumora::restartWithHugePageHeap(argv); // as the application runs
    QFile file(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/lumora-bench/playlist.m3u"));
    const QByteArrayView bytes =
        bench::mapInput(file, "python3 ../shared/bench/gen_m3u.py -n 85000 /tmp/lumora-bench/playlist.m3u");
    if (bytes.isEmpty())
        return 1;
    const QString source = QStringLiteral("1700000000000000");

    // The catalog outlives the timed parse (the application keeps it); releasing it is timed apart.
    Catalog kept;
    const auto release = [&] { kept = Catalog(); };
    const auto [utf8Median, utf8Best] =
        bench::timeRuns(7, [&] { kept = M3uParser::parseUtf8(bytes, std::nullopt, source); }, release);
    const qsizetype items = kept.items.size();
    const auto [freeMedian, freeBest] = bench::timeRuns(1, release);
    const QString text = QString::fromUtf8(bytes);
    const auto [textMedian, textBest] =
        bench::timeRuns(7, [&] { kept = M3uParser::parse(text, std::nullopt, source); }, release);

    std::printf("bench_playlist: %s, %.1f MiB, %lld entries\n", qPrintable(file.fileName()),
                double(bytes.size()) / 1048576.0, static_cast<long long>(items));
    std::printf("  parseUtf8 (bytes)  median %.1f ms  best %.1f ms\n", utf8Median, utf8Best);
    std::printf("  parse (text)       median %.1f ms  best %.1f ms\n", textMedian, textBest);
    std::printf("  releasing a catalog %.1f ms\n", freeMedian);
    std::printf("  peak RSS (whole benchmark) %.1f MiB\n", bench::peakRssMiB());
    return 0;
}
