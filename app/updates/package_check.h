#pragma once

// Proof of a downloaded package: a regular file of exactly the announced size whose SHA-256
// (read back from disk in pieces, so memory does not grow with the file) matches and whose
// first four bytes are the ZIP local file header signature.

#include <QString>

#include <atomic>
#include <memory>

namespace lumora {

// False on any mismatch, read failure or when `cancelled` becomes true. Safe on a worker thread.
bool verifyPackage(const QString& path, qint64 sizeBytes, const QString& sha256Lower,
                   const std::shared_ptr<std::atomic_bool>& cancelled);

} // namespace lumora
