#pragma once

// XMLTV guides: a flat, start-sorted list of programmes. Pure functions of their input, so the
// source service may run them on a worker thread.

#include "core/iso_time.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace lumora {

struct EpgProgram
{
    QString channelId;
    QString title; // never empty
    QString description;
    Millis start = 0;
    Millis stop = 0; // always after start

    bool isCurrent(Millis at) const { return at >= start && at < stop; }
    bool operator==(const EpgProgram&) const = default;
};

// "YYYYMMDDhhmmss" with an optional "Z" or ±hhmm zone (white space may separate it); none for
// anything else, including impossible dates such as February 30 or hour 24.
std::optional<Millis> parseXmltvTime(QStringView text);
std::optional<Millis> parseXmltvTime(QByteArrayView utf8);

class EpgParser
{
public:
    static constexpr qsizetype kMaxSize = 20'971'520; // UTF-16 code units and UTF-8 bytes
    static constexpr qsizetype kMaxPrograms = 100'000;

    // Throws SourceException ("The guide exceeds the 20 MiB limit.", "The guide contains
    // unsupported XML declarations.", "The guide is not valid XMLTV.").
    static QList<EpgProgram> parse(QStringView text);
    // The same for a text given as UTF-8 bytes (malformed sequences read as U+FFFD).
    static QList<EpgProgram> parseUtf8(QByteArrayView utf8);
    // Downloaded or stored bytes: gzip-compressed guides (served behind ".xml" names) are
    // inflated first, bounded by the size limit; anything else is read as UTF-8.
    static QList<EpgProgram> parseBytes(QByteArrayView bytes);
};

} // namespace lumora
