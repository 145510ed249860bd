// The guide grid's scroll frame at a 250,000-item catalog whose live list has 5,000 channels in a
// generated guide (every 50th item; the rest have no guide, as in real lists):
//   bench_guide_grid [FILE] [frames]   (default /tmp/lumora-bench/guide-5000.xml; see bench/README.md)
// A frame is what the grid's model does for the rows on screen: their roles and the programmes
// inside the shown window. Three walks: one row down per frame (each row new, so its guide channel
// is looked up then), a page down per frame, and a drag in time (one minute per frame) over the
// same rows. Prints the median, 99th percentile and worst frame of each.

#include "bench_common.h"
#include "core/guide_stream.h"
#include "ui/library/guide_grid_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>

using namespace lumora;

namespace {

constexpr int kRowsShown = 9; // 720p: the rows below the header
constexpr qsizetype kItems = 250'000;

struct Figures
{
    double median = 0;
    double p99 = 0;
    double worst = 0;
};

Figures figures(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

// One frame: what the delegates of the rows shown read.
qsizetype frame(const GuideGridModel& model, int first)
{
    qsizetype seen = 0;
    for (int row = first; row < std::min(first + kRowsShown, model.count()); ++row) {
        const QModelIndex i = model.index(row);
        seen += i.data(GuideGridModel::NameRole).toString().size();
        seen += i.data(GuideGridModel::NumberRole).toString().size();
        seen += i.data(GuideGridModel::LogoUrlRole).toString().size();
        if (i.data(GuideGridModel::HasGuideRole).toBool())
            seen += model.programmes(row).size();
    }
    return seen;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/lumora-bench/guide-5000.xml");
    const int frames = argc > 2 ? std::max(10, atoi(argv[2])) : 3000;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing %s; generate it with:\n  python3 ../shared/bench/gen_xmltv.py --channels 5000 %s\n",
                     qPrintable(path), qPrintable(path));
        return 1;
    }
    auto index = std::make_shared<const GuideIndex>(readGuideIndex(file, 512 * kMiB));

    // 250,000 live items; every 50th is one of the guide's channels, by id.
    QList<MediaItemPtr> items;
    items.reserve(kItems);
    qsizetype channel = 0;
    for (qsizetype i = 0; i < kItems; ++i) {
        auto item = std::make_shared<MediaItem>();
        item->id = QStringLiteral("s:%1").arg(i);
        item->sourceId = QStringLiteral("s");
        item->kind = MediaKind::live;
        item->name = QStringLiteral("Channel %1").arg(i);
        item->channelNumber = int(i + 1);
        item->logoUrl = QStringLiteral("http://logos.example/%1.png").arg(i);
        if (i % 50 == 0 && channel < index->channelCount())
            item->epgId = index->channelId(channel++);
        items.append(std::move(item));
    }
    const std::span<const GuideIndex::Programme> first = index->programmesOf(0);
    const Millis now = first.empty() ? 0 : first[first.size() / 2].start + 60'000;

    GuideGridModel model;
    model.setClock([now] { return now; });
    model.setItems(ItemList(items));
    model.setGuide(SourceGuide{index, false, now});
    model.setSpan(Millis(1020) * 60'000 / 6); // 1,020 px at 6 px a minute: 2 h 50 min

    QElapsedTimer timer;
    qsizetype sink = 0;
    const auto walk = [&](auto step) {
        std::vector<double> times;
        times.reserve(size_t(frames));
        for (int f = 0; f < frames; ++f) {
            timer.start();
            sink += frame(model, step(f));
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        return figures(std::move(times));
    };
    // One row down per frame, over rows never shown before.
    const Figures rows = walk([&](int f) { return f; });
    // A page down per frame, from the middle of the list (new rows every frame).
    const Figures pages = walk([&](int f) { return int(kItems / 2) + f * kRowsShown % int(kItems / 2); });
    // Dragging in time over the first rows: a minute per frame.
    const Figures drag = walk([&](int f) {
        model.pan(60'000.0 * (f % 600 < 300 ? 1 : -1));
        return 0;
    });

    std::printf("guide grid frame, %lld items, %lld guide channels, %lld programmes, %d rows shown, %d frames each\n",
                qlonglong(kItems), qlonglong(index->channelCount()), qlonglong(index->programmeCount()), kRowsShown,
                frames);
    std::printf("  row down   median %.3f ms  p99 %.3f ms  worst %.3f ms\n", rows.median, rows.p99, rows.worst);
    std::printf("  page down  median %.3f ms  p99 %.3f ms  worst %.3f ms\n", pages.median, pages.p99, pages.worst);
    std::printf("  time drag  median %.3f ms  p99 %.3f ms  worst %.3f ms\n", drag.median, drag.p99, drag.worst);
    std::printf("  (%lld)\n", qlonglong(sink));
    return 0;
}
