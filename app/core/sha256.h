#pragma once

// SHA-256 of short texts (stream addresses, category labels) without a crypto library: the
// playlist and guide commands must start without loading libcrypto. Uses the CPU's SHA
// instructions where present, plain rounds elsewhere.

#include <QByteArrayView>

#include <array>

namespace lumora {

using Sha256Digest = std::array<unsigned char, 32>;

// The digest of `bytes`. Thread-safe, allocates nothing.
Sha256Digest sha256(QByteArrayView bytes) noexcept;

// The two implementations behind sha256(), for tests and benchmarks.
bool sha256HasAccelerated() noexcept;
// Plain rounds; the result on every CPU.
Sha256Digest sha256Portable(QByteArrayView bytes) noexcept;
// The CPU's SHA instructions; the plain rounds where sha256HasAccelerated() is false.
Sha256Digest sha256Accelerated(QByteArrayView bytes) noexcept;

} // namespace lumora
