#pragma once

// What this build is, for the update check: the installed version and the platform strings of
// the packages it accepts. The values come from the top CMakeLists.txt (one place) through this
// file's own compile definitions; nothing else reads those definitions.

#include <QString>

namespace lumora {

struct UpdateBuildInfo
{
    QString versionName;          // "0.3.6"
    qint64 versionCode = 0;       // 5011
    QString platform;             // "linux" (manifest "platform", package and folder names)
    QString platformLabel;        // "Linux" (shown to the user)
    QString architecture;         // "x64"
    QString programFile;          // the program the user starts after extracting the package
    QString manifestPath;         // "/lumora-iptv/updates/linux-latest.json"
    QString packagesPath;         // "/lumora-iptv/downloads/linux/"
    QString updateHost;           // the build setting's host name, e.g. "updates.lumora-iptv.example"
};

const UpdateBuildInfo& updateBuildInfo();

} // namespace lumora
