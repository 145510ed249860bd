/*
 * Builds the short guide texts, gzip data and expected failure messages that the parser and index
 * tests share.
 */
#pragma once

// Small guide documents shared by the guide reader tests.

#include <QByteArray>
#include <QString>

#include <zlib.h>

namespace lumora::testdocs {

inline QByteArray programme(const char* channel, const char* start, const char* stop, const char* title)
{
    return QByteArray("<programme channel=\"") + channel + "\" start=\"" + start + "\" stop=\"" + stop +
           "\"><title>" + title + "</title></programme>";
}

inline QByteArray gzip(const QByteArray& data)
{
    z_stream zs{};
    // Adding 16 to the 15-bit window size makes zlib write a gzip header and trailer instead of
    // its own.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    // One call finishes the stream, since deflateBound sized the output for the whole input;
    // total_out then gives the length to keep.
    deflate(&zs, Z_FINISH);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

inline const QString kInvalid = QStringLiteral("The guide is not valid XMLTV.");
inline const QString kDeclarations = QStringLiteral("The guide contains unsupported XML declarations.");

} // namespace lumora::testdocs
