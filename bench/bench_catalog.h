#pragma once

// The generated catalog the start-up benchmarks save and read back: N items, 40% live, 40%
// movies, 20% series, 600 categories, every item with a stream and a logo address.

#include "core/catalog_types.h"

namespace lumora::bench {

// The saved source the catalog belongs to; its server is never contacted (the catalog is not due).
inline SourceConfig benchSource()
{
    SourceConfig source;
    source.id = QStringLiteral("bench");
    source.name = QStringLiteral("Bench");
    source.kind = SourceKind::xtream;
    source.url = QStringLiteral("http://127.0.0.1:9");
    source.username = QStringLiteral("u");
    source.password = QStringLiteral("p");
    return source;
}

inline CatalogPtr buildCatalog(int count, const QString& sourceId)
{
    static const char* const kWords[] = {"Kuzey", "Night", "Deniz", "River", "Golden", "Aşk", "Storm", "Yol"};
    Catalog catalog;
    catalog.items.reserve(count);
    for (int i = 0; i < count; ++i) {
        MediaItem item;
        const int section = i % 10; // 40% live, 40% movies, 20% series
        item.kind = section < 4 ? MediaKind::live : section < 8 ? MediaKind::movie : MediaKind::series;
        item.sourceId = sourceId;
        item.providerId = QString::number(i);
        item.id = sourceId + QLatin1Char(':') + mediaKindName(item.kind) + QLatin1Char(':') + *item.providerId;
        item.name = QString::fromUtf8(kWords[i % 8]) + QLatin1Char(' ') + QString::fromUtf8(kWords[(i / 8) % 8]) +
                    QLatin1Char(' ') + QString::number(i);
        item.categoryId = QString::number(i % 600);
        item.category = QStringLiteral("TR | Category %1").arg(i % 600);
        item.streamUrl = QStringLiteral("http://line.example.net:8080/%1/%2.ts").arg(section).arg(i);
        item.logoUrl = QStringLiteral("http://img.example.net/logo/%1.png").arg(i % 5000);
        item.addedAt = 1'700'000'000'000LL + Millis(i) * 1000;
        item.firstObservedAt = 1'714'589'400'000LL;
        catalog.items.append(makeItem(std::move(item)));
    }
    return makeCatalog(std::move(catalog));
}

} // namespace lumora::bench
