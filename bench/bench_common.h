#pragma once

// Shared by the benchmarks: medians, process CPU time, timing of repeated runs, mapped inputs.

#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>

#include <ctime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace lumora::bench {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// CPU time of the whole process (all threads): a figure that a busy machine distorts less.
inline double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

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
