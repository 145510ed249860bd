// The decrypted cache stream reader (gzip → JSON → catalog): never crashes, hangs or grows past
// its bounds, agrees with the whole-document reading, and whatever it accepts survives a
// write/read round trip unchanged.
#include "core/media_item_json.h"
#include "storage/catalog_cache_format.h"

#include <zlib.h>

#include <cstdlib>

namespace {

// Raw inputs rarely form valid gzip; most runs wrap the bytes so the JSON layer is reached.
QByteArray gzipOf(const uint8_t* data, size_t size)
{
    QByteArray out(qsizetype(compressBound(uLong(size)) + 32), Qt::Uninitialized);
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    if (size < 1)
        return 0;
    const QString source = QStringLiteral("s");
    const QString fingerprint = QStringLiteral("f");
    const bool raw = data[0] == 0x1f; // gzip magic: feed as is
    const QByteArray stream = raw ? QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))
                                  : gzipOf(data + 1, size - 1);
    const auto cached = decodeCatalogCacheStream(stream, source, fingerprint);
    const auto whole = decodeCatalogCacheDocument(stream, source, fingerprint);
    if (cached.has_value() != whole.has_value())
        std::abort();
    if (!cached)
        return 0;
    if (whole->updatedAt != cached->updatedAt || whole->catalog->items.size() != cached->catalog->items.size())
        std::abort();
    for (qsizetype i = 0; i < whole->catalog->items.size(); ++i) {
        if (!(*whole->catalog->items[i] == *cached->catalog->items[i]))
            std::abort();
    }
    const QByteArray again = encodeCatalogCacheStream(*cached->catalog, fingerprint, cached->updatedAt);
    const auto back = decodeCatalogCacheStream(again, source, fingerprint);
    if (!back || back->updatedAt != cached->updatedAt || back->catalog->items.size() != cached->catalog->items.size())
        std::abort();
    for (qsizetype i = 0; i < back->catalog->items.size(); ++i) {
        if (!(*back->catalog->items[i] == *cached->catalog->items[i]))
            std::abort();
    }
    return 0;
}
