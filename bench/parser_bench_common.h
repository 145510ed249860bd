#pragma once

// Shared by bench_playlist and bench_guide: timing of repeated runs and the mapped input file.

#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace lumora::bench {

// Median and best wall time in ms of `runs` calls; `setup` runs untimed before each call.
template <typename F, typename S = void (*)()> std::pair<double, double> timeRuns(int runs, F&& f, S setup = [] {})
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        setup();
        const auto t0 = std::chrono::steady_clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front()};
}

// The input file, memory-mapped; empty with a hint on stderr when it is missing.
inline QByteArrayView mapInput(QFile& file, const char* generateHint)
{
    if (!QFileInfo::exists(file.fileName()) || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing %s; generate it with:\n  %s\n", qPrintable(file.fileName()), generateHint);
        return {};
    }
    const uchar* mapped = file.map(0, file.size());
    return mapped ? QByteArrayView(reinterpret_cast<const char*>(mapped), qsizetype(file.size())) : QByteArrayView();
}

inline double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace lumora::bench
