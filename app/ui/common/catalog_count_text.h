#pragma once

#include "core/bilingual.h"
#include "storage/preferences_document.h"

#include <QStringList>

namespace lumora {

// "284 kanal", "46 film", "3 dizi" (or in English): the kinds a catalog holds, empty ones left out.
// The arrival notice and the sources list say it from the same summary.
inline QStringList catalogCountTexts(const CatalogSummary& summary, const QString& language)
{
    QStringList parts;
    if (summary.live > 0)
        parts << QString::number(summary.live) + t(language, u" kanal", u" channels");
    if (summary.movies > 0)
        parts << QString::number(summary.movies) + t(language, u" film", u" films");
    if (summary.series > 0)
        parts << QString::number(summary.series) + t(language, u" dizi", u" series");
    return parts;
}

} // namespace lumora
