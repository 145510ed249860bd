#pragma once

// A small guide and channel list for the guide grid's tests: four channels in list order A, B, C,
// D; the guide lists them as c, a, d (B has none, D is found by its name). Times in UTC.

#include "core/catalog_types.h"
#include "core/category_item_list.h"
#include "core/guide_index.h"
#include "ui/library/guide_grid_model.h"

#include <QDateTime>
#include <QTimeZone>

#include <memory>

namespace lumora::test {

constexpr Millis kMinute = 60'000;
constexpr Millis kHour = 60 * kMinute;
// 2024-05-10T12:00:00Z
inline const Millis kNoon = QDateTime(QDate(2024, 5, 10), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
inline const Millis kNow = kNoon + 10 * kMinute;

inline Millis at(int hour, int minute = 0)
{
    return kNoon + (hour - 12) * kHour + minute * kMinute;
}

inline std::shared_ptr<MediaItem> channel(const QString& id, const QString& name, const QString& epgId, int number)
{
    auto item = std::make_shared<MediaItem>();
    item->id = id;
    item->sourceId = QStringLiteral("s");
    item->kind = MediaKind::live;
    item->name = name;
    if (!epgId.isEmpty())
        item->epgId = epgId;
    item->channelNumber = number;
    item->streamUrl = QStringLiteral("http://tv.example/ch%1.m3u8").arg(number);
    return item;
}

inline std::shared_ptr<const GuideIndex> smallGuide()
{
    GuideIndexBuilder b;
    const auto add = [&](QByteArrayView ch, QByteArrayView title, Millis start, Millis stop) {
        b.programme(ch, title, "about " + title.toByteArray(), start, stop);
    };
    b.channel("c");
    b.channel("a");
    b.channel("d");
    b.channelName("d", "D Kanal HD");
    add("c", "C0", at(10), at(11, 30));
    add("c", "C1", at(11, 30), at(12, 45));
    add("c", "C2", at(13, 20), at(14));
    add("a", "A0", at(12) - 4 * 24 * kHour, at(13) - 4 * 24 * kHour);
    add("a", "A1", at(10), at(11));
    add("a", "A2", at(11), at(12));
    add("a", "A3", at(12), at(13));
    add("a", "A4", at(13), at(15));
    add("d", "D1", at(12), at(12, 30));
    return std::make_shared<const GuideIndex>(b.finish());
}

inline SourceConfig playlistSource()
{
    SourceConfig source;
    source.id = QStringLiteral("s");
    source.name = QStringLiteral("Liste");
    source.url = QStringLiteral("http://lists.example/tv.m3u");
    return source;
}

// A: archive of three days ("shift"); B: no guide; C: no archive; D: by name.
inline ItemList smallList()
{
    auto a = channel(QStringLiteral("s:a"), QStringLiteral("A"), QStringLiteral("a"), 1);
    MediaItemExtras& extras = a->extras.edit();
    extras.catchupMode = QStringLiteral("shift");
    extras.catchupDays = 3;
    return ItemList(QList<MediaItemPtr>{a, channel(QStringLiteral("s:b"), QStringLiteral("B"), {}, 2),
                                        channel(QStringLiteral("s:c"), QStringLiteral("C"), QStringLiteral("c"), 3),
                                        channel(QStringLiteral("s:d"), QStringLiteral("D Kanal"), {}, 4)});
}

// A model over the small list and guide at kNow, showing 11:30–13:30.
inline void fill(GuideGridModel& model)
{
    model.setClock([] { return kNow; });
    model.setItems(smallList());
    model.setGuide(SourceGuide{smallGuide(), false, kNow});
    model.setArchiveSource(playlistSource(), std::nullopt);
    model.setSpan(2 * kHour);
    model.goToNow();
}

} // namespace lumora::test
