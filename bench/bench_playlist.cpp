// P1: parse a generated 85k-entry / ~20 MiB playlist into a catalog.
//   bench_playlist [FILE]   (default /tmp/lumora-bench/playlist.m3u; see bench/README.md)
// Prints the median and best of 7 runs for the UTF-8 entry point (file sources, CLI) and the
// text entry point (fetched playlists arrive as text), the entry count and the peak RSS.

#include "core/m3u_parser.h"
#include "parser_bench_common.h"

using namespace lumora;

int main(int argc, char** argv)
{
    QFile file(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/lumora-bench/playlist.m3u"));
    const QByteArrayView bytes =
        bench::mapInput(file, "python3 ../shared/bench/gen_m3u.py -n 85000 /tmp/lumora-bench/playlist.m3u");
    if (bytes.isEmpty())
        return 1;
    const QString source = QStringLiteral("1700000000000000");

    qsizetype items = 0;
    const auto [utf8Median, utf8Best] =
        bench::timeRuns(7, [&] { items = M3uParser::parseUtf8(bytes, std::nullopt, source).items.size(); });
    const QString text = QString::fromUtf8(bytes);
    const auto [textMedian, textBest] = bench::timeRuns(7, [&] { M3uParser::parse(text, std::nullopt, source); });

    std::printf("bench_playlist: %s, %.1f MiB, %lld entries\n", qPrintable(file.fileName()),
                double(bytes.size()) / 1048576.0, static_cast<long long>(items));
    std::printf("  parseUtf8 (bytes)  median %.1f ms  best %.1f ms\n", utf8Median, utf8Best);
    std::printf("  parse (text)       median %.1f ms  best %.1f ms\n", textMedian, textBest);
    std::printf("  peak RSS (whole benchmark) %.1f MiB\n", bench::peakRssMiB());
    return 0;
}
