/*
 * Turns the build's compile definitions into one UpdateBuildInfo and derives the display label,
 * program name and server paths from the platform string. The manifest rules and the update
 * service read it through one accessor, so they agree on version, host and paths.
 */
#include "updates/build_info.h"

#include <QUrl>

namespace lumora {

namespace {

UpdateBuildInfo makeBuildInfo()
{
    UpdateBuildInfo info;
    info.versionName = QStringLiteral(LUMORA_VERSION_NAME);
    info.versionCode = LUMORA_VERSION_CODE;
    info.platform = QStringLiteral(LUMORA_UPDATE_PLATFORM);
    const bool windows = info.platform == QLatin1String("windows");
    info.platformLabel = windows ? QStringLiteral("Windows") : QStringLiteral("Linux");
    info.programFile = windows ? QStringLiteral("Lumora-IPTV.exe") : QStringLiteral("Lumora-IPTV");
    info.architecture = QStringLiteral(LUMORA_UPDATE_ARCHITECTURE);
    info.manifestPath = QStringLiteral("/lumora-iptv/updates/") + info.platform + QStringLiteral("-latest.json");
    info.packagesPath = QStringLiteral("/lumora-iptv/downloads/") + info.platform + u'/';
    // The build setting is written as an https address; only its host name is used.
    const QUrl host(QStringLiteral(LUMORA_UPDATE_HOST));
    // A setting without a scheme parses as a path with no host, so its text is then used as it
    // stands.
    info.updateHost = host.host().isEmpty() ? QStringLiteral(LUMORA_UPDATE_HOST) : host.host();
    return info;
}

} // namespace

const UpdateBuildInfo& updateBuildInfo()
{
    static const UpdateBuildInfo info = makeBuildInfo();
    return info;
}

} // namespace lumora
