#pragma once

// A guide read together with what its limits did to it.

#include "core/epg_parser.h"

namespace lumora {

// `cutAt` is 0, or the programme limit when that limit cut the guide: usable programmes after
// the limit's worth were left out.
struct EpgGuide
{
    QList<EpgProgram> programs;
    qsizetype cutAt = 0;

    bool operator==(const EpgGuide&) const = default;
};

// EpgParser::parseBytes, telling whether the programme limit cut the guide. Guide bytes as sent:
// gzip is inflated first; a document whose XML declaration names ISO-8859-1, ISO-8859-9,
// Windows-1252 or Windows-1254 is decoded from it; anything else is read as UTF-8.
EpgGuide readGuide(QByteArrayView bytes);

} // namespace lumora
