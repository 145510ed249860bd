// P8: one PIN derivation (600,000 iterations) <= 0.4 s, never on the UI thread.
//
// Prints the median and worst wall time of the derivation itself, then runs derivations through
// the hasher the controller uses while a 10 ms timer ticks on the main thread, and prints the
// longest gap between ticks: a derivation running on the UI thread would show up as a gap of
// the derivation's length.
#include "security/pin_hasher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

using namespace lumora;

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QCoro::Task<void> deriveOnWorkers(int count, std::vector<double>& seconds)
{
    Pbkdf2PinHasher hasher;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        const QByteArray verifier = co_await hasher.derive(QStringLiteral("4821"), randomPinSalt(), kPinIterations);
        seconds.push_back(t.nsecsElapsed() / 1e9);
        if (verifier.size() != kPinHashBytes)
            std::abort();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QByteArray salt = randomPinSalt();

    derivePinVerifier(QStringLiteral("0000"), salt, 1000); // warm-up
    std::vector<double> direct;
    std::vector<double> cpu;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer t;
        const double cpuStart = threadCpuSeconds();
        t.start();
        const QByteArray v = derivePinVerifier(QStringLiteral("4821"), salt, kPinIterations);
        direct.push_back(t.nsecsElapsed() / 1e9);
        cpu.push_back(threadCpuSeconds() - cpuStart);
        if (v.size() != kPinHashBytes)
            return 1;
    }
    std::sort(direct.begin(), direct.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("P8 derivation, %lld iterations, %d runs: median %.3f s wall (%.3f s CPU), worst %.3f s wall "
                "(target <= 0.400 s)\n",
                static_cast<long long>(kPinIterations), repetitions, direct[direct.size() / 2], cpu[cpu.size() / 2],
                direct.back());

    // Through the worker, with the main thread's event loop watched.
    QElapsedTimer sinceTick;
    qint64 worstGapMs = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstGapMs = std::max(worstGapMs, sinceTick.restart());
    });
    std::vector<double> viaWorker;
    sinceTick.start();
    ticker.start();
    QCoro::waitFor(deriveOnWorkers(repetitions, viaWorker));
    ticker.stop();
    std::sort(viaWorker.begin(), viaWorker.end());
    std::printf("P8 via Pbkdf2PinHasher (worker thread): median %.3f s; longest UI event-loop gap %lld ms "
                "(10 ms timer)\n",
                viaWorker[viaWorker.size() / 2], static_cast<long long>(worstGapMs));
    return direct[direct.size() / 2] <= 0.4 ? 0 : 2;
}
