#pragma once

// Reads an XMLTV guide as it arrives, into a GuideIndex, holding only a window of the document:
// gzip is inflated piece by piece, the size limit is counted as the bytes come, and each piece
// is scanned as far as it goes. Accepts and refuses what the whole-document reading
// (core/epg_parser.h) does, with the same texts, except that (for bounded memory) a single tag,
// comment or CDATA section larger than kMaxConstruct, or elements nested deeper than kMaxDepth,
// make the guide "not valid", and that no programme limit applies (the size limit bounds it).

#include "core/guide_index.h"

#include <QByteArray>
#include <QIODevice>

#include <memory>

namespace lumora {

inline constexpr qint64 kMiB = 1024 * 1024;

// "The guide exceeds the N MiB limit."
QString guideTooLargeText(qint64 limitBytes);

class GuideStreamReader
{
public:
    static constexpr qsizetype kMaxConstruct = 8 * kMiB;
    static constexpr int kMaxDepth = 256;

    // `limitBytes` bounds the document (inflated when gzip-compressed, and as UTF-8);
    // `sizeHint` is the expected size of the input, or 0.
    explicit GuideStreamReader(qint64 limitBytes, qint64 sizeHint = 0);
    ~GuideStreamReader();
    GuideStreamReader(const GuideStreamReader&) = delete;
    GuideStreamReader& operator=(const GuideStreamReader&) = delete;

    // The next bytes as sent. Throws SourceException as soon as the limit is passed.
    void feed(QByteArrayView bytes);
    // The end of the input: the index, or SourceException ("The guide exceeds the N MiB limit.",
    // "The guide contains unsupported XML declarations.", "The guide is not valid XMLTV.").
    GuideIndex finish();

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

// A whole device read in steps of `chunk` bytes.
GuideIndex readGuideIndex(QIODevice& device, qint64 limitBytes, qint64 chunk = kMiB);
// Bytes already in memory.
GuideIndex readGuideIndex(QByteArrayView bytes, qint64 limitBytes);

} // namespace lumora
