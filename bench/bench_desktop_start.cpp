// The desktop program as the user starts it, with a saved catalog of N items (250,000 by
// default): the time from the process start until the library answers a key (from the Sources
// section the program starts on: Right to Live TV, Return, Down lands the focus on a library
// control), and the program's resident memory then and at its peak.
// Drives the real program over X11 like a user; run it inside its own keyring and display:
//
//   tests/run-with-keyring.sh xvfb-run -a -s "-screen 0 1280x720x24" \
//       build/bench/bench_desktop_start PROGRAM [items=250000] [repetitions=3]
//
// PROGRAM is an installed Lumora-IPTV (e.g. PREFIX/bin/Lumora-IPTV) or build/bin/Lumora-IPTV.

#include "bench_catalog.h"
#include "bench_common.h"
#include "storage/app_store.h"
#include "storage/catalog_cache.h"
#include "storage/preferences_store.h"
#include "storage/secure_cache_key.h"
#include "storage/secure_store.h"
#include "x11_client.h"
#include "x11_keys.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumora;

namespace {

// Runs the task to its end on a local event loop; false when it failed or took too long.
bool finish(QCoro::Task<void> task, int timeoutMs = 120000)
{
    bool done = false;
    bool ok = false;
    auto wrapper = [](QCoro::Task<void> inner, bool* done, bool* ok) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
            *ok = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        *done = true;
    };
    auto running = wrapper(std::move(task), &done, &ok);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(5);
    if (!done)
        loop.exec();
    return done && ok;
}

// VmRSS and VmHWM of a process, in KiB.
std::pair<long, long> memoryOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    long rss = -1, peak = -1;
    if (!status.open(QIODevice::ReadOnly))
        return {rss, peak};
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            rss = line.mid(6).trimmed().split(' ').first().toLong();
        else if (line.startsWith("VmHWM:"))
            peak = line.mid(6).trimmed().split(' ').first().toLong();
    }
    return {rss, peak};
}

// The saved state of a user with one Xtream source whose catalog is on disk and not due: the
// program reads it from the cache at start and contacts no server. Written by a child process
// so this one stays small.
bool saveCatalog(int items)
{
    const pid_t writer = fork();
    if (writer < 0)
        return false;
    if (writer == 0) {
        int argc = 1;
        char name[] = "bench_desktop_start";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Lumora"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumora IPTV"));
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        const SourceConfig source = lumora::bench::benchSource();
        auto secure = std::make_shared<KeyringSecureStore>();
        auto prefs = std::make_shared<FilePreferencesStore>();
        auto sources = secure->write(QString::fromUtf16(kSourcesDocumentKey), encodeSourcesDocument({source}));
        auto preferences = prefs->write(QString::fromUtf16(kPreferencesDocumentKey),
                                        QStringLiteral("{\"dailyCatalogReuseMigration\":true,\"activeId\":\"bench\"}"));
        FileCatalogCache cache(std::make_shared<SecureStoreCacheKeyProvider>(secure));
        auto written = cache.write(source, lumora::bench::buildCatalog(items, source.id), QDateTime::currentMSecsSinceEpoch());
        const bool ok = finish(std::move(sources)) && finish(std::move(preferences)) && finish(std::move(written));
        std::fflush(stderr);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return waitpid(writer, &status, 0) == writer && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A focus path (as LUMORA_DEBUG_FOCUS prints it) that ends on one of the library screen's
// controls: its rail, country picker, header or results.
bool isLibraryControl(const QByteArray& focusLine)
{
    if (!focusLine.contains("shell-content"))
        return false;
    for (const char* name : {"category-rail", "country-picker", "manage-categories", "library-"}) {
        if (focusLine.contains(name))
            return true;
    }
    return false;
}

struct Run
{
    double windowMs = -1;
    double answeredMs = -1;
    long rssKiB = -1;
    long peakKiB = -1;
    int exitCode = -1;
    QString lastFocus;
};

Run startOnce(const QString& program, X11Client& x11, X11Keys& keys)
{
    Run run;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LUMORA_DEBUG_FOCUS"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray errors;
    QByteArray lastFocus; // the latest focus path, as the program printed it
    bool answered = false;
    bool keySent = false;
    bool navigated = false; // Return was pressed on the Live TV button
    QElapsedTimer clock;
    // LUMORA_BENCH_TRACE=1 prints every line of the program's with its time since the start: where
    // the start spends its time.
    const bool trace = qEnvironmentVariableIntValue("LUMORA_BENCH_TRACE") == 1;
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        errors += process.readAllStandardError();
        qsizetype end;
        while ((end = errors.indexOf('\n')) >= 0) {
            const QByteArray line = errors.left(end);
            errors.remove(0, end + 1);
            if (trace)
                std::fprintf(stderr, "%8.1f ms  %s\n", double(clock.nsecsElapsed()) / 1e6, line.constData());
            if (line.startsWith("focus:"))
                lastFocus = line;
            // A key was sent and the focus moved onto a library control: the library answers.
            if (keySent && !answered && line.startsWith("focus:") && isLibraryControl(line)) {
                answered = true;
                run.answeredMs = double(clock.nsecsElapsed()) / 1e6;
                const auto [rss, peak] = memoryOf(process.processId());
                run.rssKiB = rss;
                run.peakKiB = peak;
            }
        }
    });
    clock.start();
    // LUMORA_BENCH_ARGS: arguments for the program (e.g. --verbose, with LUMORA_BENCH_TRACE=1).
    process.start(program, qEnvironmentVariable("LUMORA_BENCH_ARGS").split(QLatin1Char(' '), Qt::SkipEmptyParts));
    if (!process.waitForStarted(10000))
        return run;
    std::optional<uint32_t> window;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!window && (window = x11.findWindow(QStringLiteral("Lumora IPTV")))) {
            run.windowMs = double(clock.nsecsElapsed()) / 1e6;
            if (trace)
                std::fprintf(stderr, "%8.1f ms  window shown\n", run.windowMs);
            keys.focus(*window);
        }
        if (answered || clock.elapsed() > 60000 || process.state() != QProcess::Running) {
            loop.quit();
            return;
        }
        if (!window || lastFocus.isEmpty())
            return;
        // The program starts on the Sources section with the focus on its navigation button; a
        // user goes Right to Live TV, opens it with Return, then goes Down into the library. Up
        // from a page still loading returns to the navigation bar, so the next Down tries again.
        uint32_t key;
        if (lastFocus.endsWith("shell-nav-5"))
            key = xk::Right;
        else if (lastFocus.endsWith("shell-nav-0"))
            key = navigated ? xk::Down : xk::Return;
        else if (lastFocus.contains("shell-nav-"))
            key = xk::Left;
        else if (lastFocus.contains("shell-content"))
            key = xk::Up;
        else
            key = xk::Down;
        if (key == xk::Return)
            navigated = true;
        keys.press(*window, key);
        keySent = true;
        if (trace)
            std::fprintf(stderr, "%8.1f ms  key %u\n", double(clock.nsecsElapsed()) / 1e6, key);
    });
    tick.start(25);
    loop.exec();
    const auto [rss, peak] = memoryOf(process.processId());
    if (peak > run.peakKiB)
        run.peakKiB = peak; // the peak of the whole start, also when memory settled after the key
    (void)rss;
    if (window)
        x11.requestClose(*window);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.lastFocus = QString::fromUtf8(lastFocus);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: bench_desktop_start PROGRAM [items=250000] [repetitions=3]\n", stderr);
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const int items = argc > 2 ? std::atoi(argv[2]) : 250'000;
    const int repetitions = argc > 3 ? std::atoi(argv[3]) : 3;
    if (!QDir::homePath().startsWith(QDir::tempPath()) && !qEnvironmentVariableIsSet("LUMORA_BENCH_HOME_OK")) {
        std::fputs("bench_desktop_start replaces the program's data in HOME: run it through tests/run-with-keyring.sh\n", stderr);
        return 2;
    }
    if (!saveCatalog(items)) {
        std::fputs("saving the catalog failed (is a keyring running?)\n", stderr);
        return 1;
    }
    QCoreApplication app(argc, argv);
    X11Client x11;
    X11Keys keys(x11);
    if (!x11.connected()) {
        std::fputs("no X display: run under xvfb-run\n", stderr);
        return 1;
    }
    std::vector<double> answered, rss, peak;
    for (int r = 0; r < repetitions; ++r) {
        const Run run = startOnce(program, x11, keys);
        if (run.answeredMs < 0) {
            std::fprintf(stderr, "run %d: the library never answered a key (window after %.0f ms, exit %d, last %s)\n",
                         r + 1, run.windowMs, run.exitCode,
                         run.lastFocus.isEmpty() ? "focus: none" : qPrintable(run.lastFocus));
            return 1;
        }
        std::printf("run %d: window %.0f ms, library answers a key %.0f ms after start; RSS then %.1f MiB, peak %.1f MiB; "
                    "exit %d\n",
                    r + 1, run.windowMs, run.answeredMs, run.rssKiB / 1024.0, run.peakKiB / 1024.0, run.exitCode);
        answered.push_back(run.answeredMs);
        rss.push_back(run.rssKiB / 1024.0);
        peak.push_back(run.peakKiB / 1024.0);
    }
    std::printf("P12 items=%d start-to-library-answers-keys median %.0f ms (target <= 1000 ms); resident median %.1f MiB, "
                "peak median %.1f MiB (target <= 350 MiB)\n",
                items, lumora::bench::median(answered), lumora::bench::median(rss), lumora::bench::median(peak));
    return 0;
}
