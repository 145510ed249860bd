#pragma once

// The synchronous layers of a catalog cache file, run on background workers:
//
//   file     = header ‖ AES-256-GCM ciphertext ‖ 16-byte tag
//   header   = "LMCC" ‖ version byte 0x01 ‖ 12-byte random nonce   (also the GCM AAD)
//   plain    = gzip stream (window 15, memory level 8) of the UTF-8 JSON document; large documents
//              are two deflate slices joined at a sync flush, the second with a fresh history
//
// A fresh nonce is drawn for every write. Keys are 32 bytes.

#include "core/catalog_types.h"
#include "storage/catalog_cache.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lumora {

inline constexpr qint64 kCatalogCacheMaxJsonBytes = 134'217'728;      // 128 MiB
inline constexpr qint64 kCatalogCacheMaxCompressedBytes = 67'108'864; // 64 MiB
inline constexpr qsizetype kCatalogCacheMaxItems = 250'000;
inline constexpr int kCatalogCacheKeyBytes = 32;
inline constexpr int kCatalogCacheHeaderBytes = 17;
inline constexpr int kCatalogCacheTagBytes = 16;

QString catalogCacheLimitMessage(); // "The saved catalog exceeds the private cache limit."

// JSON document → gzip bytes. Throws CatalogCacheException with the limit message when the JSON
// exceeds 128 MiB or the compressed stream 64 MiB.
QByteArray encodeCatalogCacheStream(const Catalog& catalog, const QString& fingerprint, Millis updatedAt);

// How a stream was read: the usual large file as its two deflate slices on two threads, a small
// one streamed on one thread, anything else (other layouts, and every file that is not read) as
// one whole document. For tests and measurements.
enum class CatalogCacheReading { twoSlices, streamed, wholeDocument };

// gzip bytes → catalog, or none for anything that is not a valid document of `sourceId` with
// `expectedFingerprint` (decompression stops past 128 MiB).
std::optional<CachedCatalog> decodeCatalogCacheStream(QByteArrayView gzip, const QString& sourceId,
                                                      const QString& expectedFingerprint,
                                                      CatalogCacheReading* reading = nullptr);
// The whole-document reading alone: the reference every streamed reading agrees with.
std::optional<CachedCatalog> decodeCatalogCacheDocument(QByteArrayView gzip, const QString& sourceId,
                                                        const QString& expectedFingerprint);

// Encryption envelope. `seal` fails only when the random source or the cipher fails.
std::optional<QByteArray> sealCatalogCacheBytes(QByteArrayView plain, QByteArrayView key);
// Opens in place: on success `file` holds the plain bytes. False when the header, key or tag
// does not match.
bool openCatalogCacheBytes(QByteArray& file, QByteArrayView key);

// Whole-file steps (blocking). `writeCatalogCacheFile` creates the folder (0700), writes
// `path` + ".tmp" (0600), syncs and renames it over `path`; on failure it removes the temporary
// file and throws CatalogCacheException. `readCatalogCacheFile` never throws.
void writeCatalogCacheFile(const QString& path, const Catalog& catalog, const QString& fingerprint,
                           Millis updatedAt, const QByteArray& key);
std::optional<CachedCatalog> readCatalogCacheFile(const QString& path, const QString& sourceId,
                                                  const QString& expectedFingerprint, const QByteArray& key);
// Deletes the file (and a leftover temporary file); a missing file is no failure.
void removeCatalogCacheFile(const QString& path);

} // namespace lumora
