// P9: opening the fake provider's live stream until its first frame, in the player (the page's
// own open: our engine with its options, the decoder choice, the recording cache, request headers,
// speed, unpausing) against a bare libmpv handle with default options opening the same stream,
// interleaved in the same run. Both decode to null outputs, so the first frame is the engine's
// "playback restart" (the first picture handed to the video output), seen by a client handle of
// its own on the same core; the time runs from before the engine is created.
//
// Then the open/close check: the player opened and closed many times on the live stream, with
// resident memory and the process's threads before and after (an engine, its threads or its
// event pump left behind shows in both).
//
// Usage: bench_player_open [runs=7] [cycles=50] [--options]
//   --options  also times the bare handle with each of our open options added alone, to name
//              the option that costs time when ours is slower.

#include "playback/mpv_engine.h"
#include "ui/player/player_page_model.h"
#include "bench_common.h"
#include "bench_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <mpv/client.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using namespace lumora;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTimeoutMs = 30'000;

double msSince(Clock::time_point t0, Clock::time_point t1)
{
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Waits on its own client handle of a core for the first "playback restart" and notes the time.
class FirstFrameWatch
{
public:
    explicit FirstFrameWatch(mpv_handle* client) : m_client(client)
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                mpv_event* event = mpv_wait_event(m_client, 0.05);
                if (event->event_id == MPV_EVENT_PLAYBACK_RESTART && !m_seen) {
                    m_at = Clock::now();
                    m_seen = true;
                } else if (event->event_id == MPV_EVENT_SHUTDOWN) {
                    break;
                }
            }
        });
    }
    ~FirstFrameWatch()
    {
        m_stop = true;
        mpv_wakeup(m_client);
        m_thread.join();
    }
    // Runs the event loop until the first frame or the time-out; the frame's time, if any.
    std::optional<Clock::time_point> wait()
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
        while (!m_seen && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!m_seen)
            return std::nullopt;
        return m_at;
    }

private:
    mpv_handle* m_client;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_seen{false};
    Clock::time_point m_at;
};

// Runs the event loop for a while (encoders of closed streams end, sockets close).
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A bare handle: default options, null outputs (nothing to show them on), plus `extra`.
std::optional<double> openBare(const QString& url, const std::vector<std::pair<QByteArray, QByteArray>>& extra = {})
{
    const auto t0 = Clock::now();
    mpv_handle* handle = mpv_create();
    mpv_set_option_string(handle, "vo", "null");
    mpv_set_option_string(handle, "ao", "null");
    for (const auto& [name, value] : extra)
        mpv_set_option_string(handle, name.constData(), value.constData());
    if (mpv_initialize(handle) < 0) {
        mpv_terminate_destroy(handle);
        return std::nullopt;
    }
    std::optional<Clock::time_point> frame;
    {
        FirstFrameWatch watch(handle);
        const QByteArray address = url.toUtf8();
        const char* load[] = {"loadfile", address.constData(), nullptr};
        mpv_command_async(handle, 0, load);
        frame = watch.wait();
    }
    mpv_terminate_destroy(handle);
    return frame ? std::optional<double>(msSince(t0, *frame)) : std::nullopt;
}

// The player's page for a stream address, as the program opens one, on null outputs.
std::unique_ptr<PlayerPageModel> playerPage(const QString& url)
{
    auto page = std::make_unique<PlayerPageModel>();
    page->setEngineOverrides({{"vo", "null"}, {"ao", "null"}, {"vid", "auto"}});
    page->setSurfaceReady(true);
    page->setUrl(url);
    page->setTitle(QStringLiteral("Live"));
    return page;
}

// Leaves the page as Back does and waits until it let its engine go.
void closePage(std::unique_ptr<PlayerPageModel> page)
{
    QPointer<PlayerPageModel> guarded = page.get();
    page->close();
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (guarded && !guarded->isClosed() && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::optional<double> openOurs(const QString& url)
{
    const auto t0 = Clock::now();
    auto page = playerPage(url);
    page->start();
    if (!page->engine())
        return std::nullopt;
    // A client of the same core: it sees the core's events without taking the page's.
    mpv_handle* client = mpv_create_weak_client(page->engine()->renderHandle().get(), "bench");
    std::optional<Clock::time_point> frame;
    {
        FirstFrameWatch watch(client);
        frame = watch.wait();
    }
    mpv_destroy(client);
    closePage(std::move(page));
    return frame ? std::optional<double>(msSince(t0, *frame)) : std::nullopt;
}

struct ProcessFigures
{
    double rssMiB = 0;
    int threads = 0;
};

ProcessFigures processFigures()
{
    ProcessFigures figures;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return figures;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            figures.rssMiB = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        else if (line.startsWith("Threads:"))
            figures.threads = line.mid(8).trimmed().toInt();
    }
    return figures;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').first().toDouble() : -1;
}

void printRuns(const char* name, const std::vector<double>& ms)
{
    if (ms.empty()) {
        std::printf("%-34s no first frame\n", name);
        return;
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-34s median %7.1f ms   best %7.1f ms   worst %7.1f ms   (%zu runs)\n", name, bench::median(ms),
                sorted.front(), sorted.back(), ms.size());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QStringList args = app.arguments().mid(1);
    const bool explain = args.removeAll(QStringLiteral("--options")) > 0;
    const int runs = args.size() > 0 ? std::max(1, args.at(0).toInt()) : 7;
    const int cycles = args.size() > 1 ? std::max(0, args.at(1).toInt()) : 50;

    // The provider on a thread of its own: the player's thread times only the player.
    bench::ProviderThread server;
    const QString url = server.provider().url(QStringLiteral("/media/live.ts"));
    std::printf("P9 open to first frame, %s, load average %.1f\n", qPrintable(url), loadAverage());

    // One untimed open each: ffmpeg, libmpv and the decoders are loaded and cached.
    openBare(url);
    openOurs(url);
    settle(500);

    std::vector<double> ours, bare;
    for (int i = 0; i < runs; ++i) {
        // Interleaved, alternating which goes first.
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (i % 2 == 0);
            const auto ms = oursNow ? openOurs(url) : openBare(url);
            if (ms)
                (oursNow ? ours : bare).push_back(*ms);
            settle(300);
        }
    }
    printRuns("player (our engine and open)", ours);
    printRuns("bare libmpv, default options", bare);
    if (!ours.empty() && !bare.empty())
        std::printf("ratio %.2f (target at most 1.20)\n", bench::median(ours) / bench::median(bare));

    if (explain) {
        // Each option the player's open sets beyond the defaults, alone on a bare handle.
        const std::vector<std::pair<QByteArray, QByteArray>> options = {
            {"cache", "yes"},
            {"cache-secs", "30"},
            {"demuxer-readahead-secs", "30"},
            {"demuxer-max-bytes", "33554432"},
            {"demuxer-max-back-bytes", "33554432"},
            {"demuxer-lavf-o", "seg_max_retry=5,strict=experimental,allowed_extensions=ALL,"
                               "protocol_whitelist=[tcp,tls,http,https,crypto,data]"},
            {"network-timeout", "5"},
            {"hwdec", "auto-safe"},
            {"vd-lavc-software-fallback", "yes"},
            {"hr-seek", "yes"},
            {"hr-seek-framedrop", "yes"},
            {"keep-open", "yes"},
            {"scale", "bilinear"},
            {"sub-visibility", "no"},
        };
        for (const auto& option : options) {
            std::vector<double> with, without;
            for (int i = 0; i < runs; ++i) {
                if (const auto ms = openBare(url, {option}))
                    with.push_back(*ms);
                settle(200);
                if (const auto ms = openBare(url))
                    without.push_back(*ms);
                settle(200);
            }
            if (with.empty() || without.empty())
                continue;
            std::printf("  %-24s %-8s %+7.1f ms (median %.1f vs %.1f)\n", option.first.constData(),
                        option.second.left(8).constData(), bench::median(with) - bench::median(without),
                        bench::median(with), bench::median(without));
        }
    }

    if (cycles > 0) {
        // Opened until the first frame, then closed: memory and threads must come back.
        for (int i = 0; i < 3; ++i)
            openOurs(url);
        settle(1000);
        const ProcessFigures before = processFigures();
        int framed = 0;
        for (int i = 0; i < cycles; ++i)
            framed += openOurs(url) ? 1 : 0;
        settle(1000);
        const ProcessFigures after = processFigures();
        std::printf("%d opens and closes (%d reached a frame): resident %.1f MiB -> %.1f MiB (%+.1f), "
                    "threads %d -> %d\n",
                    cycles, framed, before.rssMiB, after.rssMiB, after.rssMiB - before.rssMiB, before.threads,
                    after.threads);
    }

    std::printf("load average at the end %.1f\n", loadAverage());
    return 0;
}
