#pragma once

// The fake update host: the desktop manifest at "/lumora-iptv/updates/<platform>-latest.json"
// and its ZIP package under "/lumora-iptv/downloads/<platform>/", each with selectable faults.
// The manifest names the package on the same scheme, host and port it was asked on, so a client
// whose update base is this provider accepts it.
//
// Every provider serves a valid manifest (0.3.7, code 5012) and a valid 64 KiB package. A test
// installs its own configuration and may change it between requests:
//     auto updates = lumora::fake::installUpdates(provider, {.packageFault = "wrong-hash"});
// The program (and the command-line tests) change it with a request:
//     GET /fake-updates/config?manifest=<fault>&package=<fault>&size=<bytes>&code=<versionCode>
//
// Manifest faults: "" (valid), "404", "500", "redirect" (302 to itself), "oversize-declared"
// (Content-Length above 262144), "oversize-counted" (a chunked body above 262144), "slow"
// (one byte every 500 ms), "truncated" (half the announced body, then the connection closes),
// "not-json", "bad-utf8".
// Package faults: "" (valid), "404", "redirect", "wrong-length" (declared length one short),
// "extra-bytes" (no declared length, more bytes than announced in the manifest), "slow"
// (1 KiB every 200 ms), "truncated", "wrong-hash" (the manifest's hash belongs to other bytes),
// "wrong-signature" (the hash matches, the first bytes are not a ZIP signature), "pause-half"
// (half the body, then nothing until the client goes).

#include "fake_provider.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace lumora::fake {

struct UpdateFakeConfig
{
    QString manifestFault;
    QString packageFault;
    qint64 packageSize = 64 * 1024;
    QString versionName = QStringLiteral("0.3.7");
    qint64 versionCode = 5012;
    QString platform = QStringLiteral("linux");
    QString architecture = QStringLiteral("x64");
    // Served verbatim as the manifest when not empty ("{base}" is replaced by scheme://host:port).
    QByteArray manifestBody;
};

std::shared_ptr<UpdateFakeConfig> installUpdates(FakeProvider& provider, UpdateFakeConfig config = {});

// The package bytes the provider serves: a ZIP signature (or "NOPE") and a fixed pattern.
QByteArray fakePackageBytes(qint64 offset, qint64 length, bool zipSignature = true);
// Lower-case hexadecimal SHA-256 of the whole package of that size.
QByteArray fakePackageSha256(qint64 size, bool zipSignature = true);

} // namespace lumora::fake
