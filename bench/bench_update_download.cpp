// Memory while the desktop update service downloads and verifies a 200 MiB package from the
// loopback fake update host (in this process): the peak resident size before and after, which
// must stay flat because the package is streamed to disk and hashed back in pieces.
// Usage: bench_update_download [MiB]   (default 200)

#include "bench_common.h"

#include "updates/desktop_update_service.h"

#include "fake_provider.h"
#include "routes_updates.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace lumora;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    fake::FakeProvider provider;
    if (!provider.listen())
        return 1;
    fake::UpdateFakeConfig config;
    config.packageSize = mib * 1024 * 1024;
    fake::installUpdates(provider, config);
    fake::fakePackageSha256(config.packageSize); // the provider's own hash, made before measuring

    QTemporaryDir folder;
    DesktopUpdateOptions options;
    options.origin = *UpdateOrigin::fromBase(provider.baseUrl());
    options.directoryProvider = [&] { return folder.path(); };
    DesktopUpdateService service(std::move(options));
    runToEnd(service, &DesktopUpdateService::check);
    if (service.status() != DesktopUpdateStatus::available)
        return 1;
    const double before = bench::peakRssMiB();
    const auto t0 = std::chrono::steady_clock::now();
    runToEnd(service, &DesktopUpdateService::download);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (service.status() != DesktopUpdateStatus::ready) {
        std::fprintf(stderr, "download ended in %s\n", qPrintable(statusName(service.status())));
        return 1;
    }
    const double after = bench::peakRssMiB();
    std::printf("update download of %lld MiB (served, written, hashed back): %.1f s, %.0f MiB/s\n", mib, seconds,
                double(mib) / seconds);
    std::printf("  peak RSS before %.1f MiB, after %.1f MiB, growth %.1f MiB\n", before, after, after - before);
    return 0;
}
