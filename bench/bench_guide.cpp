// P2: parse a generated ~20 MiB guide into programmes.
//   bench_guide [FILE]   (default /tmp/lumora-bench/guide.xml; see bench/README.md)
// Prints the median and best of 7 runs for the bytes entry point (downloads, CLI) and the text
// entry point, the programme count and the peak RSS.

#include "core/epg_parser.h"
#include "bench_common.h"
#include "core/huge_page_heap.h"

using namespace lumora;

int main(int argc, char** argv)
{
    lumora::restartWithHugePageHeap(argv); // as the application runs
    // 480 channels keep the generated guide under the 20 MiB limit.
    QFile file(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/lumora-bench/guide.xml"));
    const QByteArrayView bytes =
        bench::mapInput(file, "python3 ../shared/bench/gen_xmltv.py --channels 480 /tmp/lumora-bench/guide.xml");
    if (bytes.isEmpty())
        return 1;

    qsizetype programmes = 0;
    const auto [utf8Median, utf8Best] = bench::timeRuns(7, [&] { programmes = EpgParser::parseBytes(bytes).size(); });
    const QString text = QString::fromUtf8(bytes);
    const auto [textMedian, textBest] = bench::timeRuns(7, [&] { EpgParser::parse(text); });

    std::printf("bench_guide: %s, %.1f MiB, %lld programmes\n", qPrintable(file.fileName()),
                double(bytes.size()) / 1048576.0, static_cast<long long>(programmes));
    std::printf("  parseBytes (UTF-8) median %.1f ms  best %.1f ms\n", utf8Median, utf8Best);
    std::printf("  parse (text)       median %.1f ms  best %.1f ms\n", textMedian, textBest);
    std::printf("  peak RSS (whole benchmark) %.1f MiB\n", bench::peakRssMiB());
    return 0;
}
