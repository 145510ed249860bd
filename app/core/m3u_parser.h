#pragma once

// Extended M3U playlists into catalogs of live channels and movies. One pass over the UTF-8
// bytes; repeated values (source id, category, category id, country) are shared between items.

#include "core/catalog_types.h"

#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace lumora {

class M3uParser
{
public:
    static constexpr qsizetype kMaxSize = 20'971'520;  // UTF-16 code units and UTF-8 bytes
    static constexpr qsizetype kMaxLineLength = 65'536; // UTF-16 code units
    static constexpr qsizetype kMaxEntries = 100'000;

    // `base` is the address the playlist came from (after redirects), or none for file sources.
    // Throws SourceException with the playlist's failure texts, or the invalidAddress failure of
    // checkedHttpUri for an unusable base address.
    static Catalog parse(QStringView text, const std::optional<QUrl>& base, const QString& sourceId);
    // The same for the playlist's bytes: UTF-8, or, when they are not valid UTF-8 and start with no
    // UTF-8 byte order mark, Windows-1254 (old Turkish and Western playlists).
    static Catalog parseUtf8(QByteArrayView utf8, const std::optional<QUrl>& base, const QString& sourceId);
    // A playlist file (open for reading) as parseUtf8 reads its bytes, from the start. A large file is read a
    // window at a time, so that it is never held whole next to its catalog; `window` is for tests.
    static constexpr qsizetype kFileWindow = 256 * 1024;
    static Catalog parseFile(QFile& file, const std::optional<QUrl>& base, const QString& sourceId,
                             qsizetype window = kFileWindow);
    // Playlist bytes that parseUtf8 reads as Windows-1254, decoded; none for UTF-8 text.
    static std::optional<QString> legacyText(QByteArrayView bytes);

    // An absolute http(s) address text for `text` resolved against `base`, or none (blank text,
    // unusable address, relative address without base).
    static std::optional<QString> resolve(QStringView text, const std::optional<QUrl>& base);
    // Lower-case attribute name → value for every `name=value` of the line (a later key wins).
    static QHash<QString, QString> attrs(QStringView line);
    // The title after the first comma outside quotes, trimmed; empty when there is none. A quote
    // without a partner quotes nothing, and then the title follows the last such comma.
    static QString entryName(QStringView line);
    // Adds (or replaces, for exactly the same name) a header when the name is an HTTP token other
    // than host/content-length/connection/transfer-encoding and the value is at most 8,192
    // characters without CR or LF.
    static void addHeader(HeaderList& headers, QStringView name, QStringView value);
    // sourceId + ":" + the first 24 lower-case hex digits of SHA-256(address UTF-8).
    static QString id(const QString& sourceId, QStringView address);
};

} // namespace lumora
