// The desktop update manifest reader: any bytes give a manifest or invalidManifest, never a
// crash, another error or a hang. An accepted manifest must also hold what its rules promise
// (lower-case hash, package under the origin's packages path, sizes in range), since the
// download trusts them.
#include "updates/build_info.h"
#include "updates/desktop_update_manifest.h"

#include <cstdlib>

namespace {

using namespace lumora;

void judge(QByteArrayView bytes, const UpdateOrigin& origin)
{
    try {
        const DesktopUpdateManifest manifest = parseDesktopUpdateManifest(bytes, origin);
        const QString prefix = origin.baseText() + updateBuildInfo().packagesPath;
        if (manifest.sha256() != manifest.sha256().toLower() || manifest.sha256().size() != 64
            || !manifest.zipUrl().toString(QUrl::FullyEncoded).startsWith(prefix)
            || manifest.sizeBytes() < kPackageMinBytes || manifest.sizeBytes() > kPackageMaxBytes
            || manifest.versionCode() < 1)
            std::abort();
    } catch (const DesktopUpdateException& e) {
        if (e.error() != DesktopUpdateError::invalidManifest)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const UpdateOrigin standard = UpdateOrigin::standard();
    static const UpdateOrigin local = *UpdateOrigin::fromBase(QStringLiteral("http://127.0.0.1:8080"));
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    judge(bytes, standard);
    judge(bytes, local);
    return 0;
}
