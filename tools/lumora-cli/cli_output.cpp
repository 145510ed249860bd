#include "cli_output.h"

#include "core/iso_time.h"
#include "core/media_item_json.h"

#include <cstdio>

namespace lumora::cli {

namespace {
// Large outputs go out in pieces instead of being held whole.
void flushIfLarge(JsonWriter& w)
{
    if (w.data().size() >= (1 << 20)) {
        const QByteArray part = w.take();
        std::fwrite(part.constData(), 1, size_t(part.size()), stdout);
    }
}
} // namespace

void writeItems(JsonWriter& w, const QList<MediaItemPtr>& items)
{
    w.beginArray();
    for (const MediaItemPtr& item : items) {
        writeMediaItemJson(w, *item);
        flushIfLarge(w);
    }
    w.endArray();
}

void printProgrammes(const QList<EpgProgram>& programmes)
{
    JsonWriter w;
    w.beginArray();
    for (const EpgProgram& p : programmes) {
        w.beginObject()
            .member(u"channelId", p.channelId)
            .member(u"title", p.title)
            .member(u"description", p.description)
            .member(u"start", formatIsoUtc(p.start))
            .member(u"stop", formatIsoUtc(p.stop))
            .endObject();
        flushIfLarge(w);
    }
    w.endArray();
    printOut(w.take());
}

} // namespace lumora::cli
