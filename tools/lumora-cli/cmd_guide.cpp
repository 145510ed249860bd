// now-next: what is on the live channels of a source now and next, from its XMLTV guide; and the
// streamed reading behind `guide FILE --limit-mib N`.

#include "cli_command.h"
#include "cli_output.h"

#include "core/app_settings.h"
#include "core/guide_stream.h"
#include "network/http_fetch.h"
#include "network/source_service.h"
#include "network/xtream_client.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <vector>

namespace lumora::cli {

// Returns the exit code of the command: 0 once something was printed, 1 when the file cannot be
// opened or its reading throws a SourceException.
int printStreamedGuide(const QString& path, qint64 limitBytes, bool summary)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printErr(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return 1;
    }
    // Left to the end of the process, as the whole reading's programmes are.
    auto* index = new GuideIndex;
    try {
        *index = readGuideIndex(file, limitBytes);
    } catch (const SourceException& e) {
        printErr(e.messageFor(QStringLiteral("en")));
        return 1;
    }
    if (summary) {
        // Channels that have programmes, as the whole reading counts them.
        qsizetype channels = 0;
        // Each comparison adds 1 or 0: three channels of which one has no programmes count as 2.
        for (qsizetype c = 0; c < index->channelCount(); ++c)
            channels += !index->programmesOf(c).empty();
        JsonWriter w;
        w.beginObject()
            .member(u"programmes", qint64(index->programmeCount()))
            .member(u"channels", qint64(channels))
            .endObject();
        printOut(w.take());
        return 0;
    }
    // By start, and in the order sent where starts are equal: the whole reading's order.
    std::vector<const GuideIndex::Programme*> order;
    order.reserve(size_t(index->programmeCount()));
    // Pointers are sorted instead of the programmes themselves, so the index must stay unchanged
    // until the list is built.
    for (const GuideIndex::Programme& p : index->programmes())
        order.push_back(&p);
    // std::sort does not keep equal elements in their order, so text has to break ties. Starts of
    // 100, 90 and 100 come out as 90 first, then the two at 100 with the smaller text ahead.
    std::sort(order.begin(), order.end(), [](const GuideIndex::Programme* a, const GuideIndex::Programme* b) {
        return a->start != b->start ? a->start < b->start : a->text < b->text;
    });
    QList<EpgProgram> list;
    list.reserve(qsizetype(order.size()));
    for (const GuideIndex::Programme* p : order)
        list.append(index->program(*p));
    printProgrammes(list);
    return 0;
}

} // namespace lumora::cli

namespace {

using namespace lumora;

// A null p is written as JSON null, because the caller has already written the key and a value
// must follow it.
void writeProgramme(JsonWriter& w, const GuideIndex& index, const GuideIndex::Programme* p)
{
    if (!p) {
        w.null();
        return;
    }
    w.beginObject()
        .member(u"title", index.title(*p))
        .member(u"start", formatIsoUtc(p->start))
        .member(u"stop", formatIsoUtc(p->stop))
        .endObject();
}

// now-next SOURCE.json [--at ISO] [--limit-mib N]
int nowNext(QStringList args)
{
    const auto atText = cli::takeOption(args, QStringLiteral("--at"));
    const auto limitText = cli::takeOption(args, QStringLiteral("--limit-mib"));
    // toInt gives 0 for text that is not a number, so "--limit-mib abc" is refused by the range
    // check below.
    const int limitMiB = limitText ? limitText->toInt() : AppSettings::kDefaultGuideLimitMiB;
    // A time without a zone is read as UTC. Text that does not parse leaves at empty, which leads
    // to the usage message; without --at the current time is used.
    const auto at = atText ? parseIsoDateTime(*atText, ZonelessTime::utc) : std::optional<Millis>(nowMillis());
    if (args.size() != 1 || !at || limitMiB < 1 || limitMiB > AppSettings::kMaxGuideLimitMiB) {
        cli::printErr(QStringLiteral("usage: lumora-cli now-next SOURCE.json [--at ISO] [--limit-mib 1..512]"));
        return 2;
    }
    const auto source = cli::readSource(args.first());
    if (!source)
        return 1;
    SourceService service;
    const auto catalog = cli::runTask(service.load(*source));
    if (!catalog)
        return 1;
    // Set before loadWholeGuide, the load it has to bound.
    service.setGuideLimit(qint64(limitMiB) * kMiB);
    SourceGuide guide;
    // A missing guide address is not a failure: the live channels are still listed from an empty
    // index, and the exit code stays 0.
    if (SourceService::wholeGuideAddress(*source, **catalog)) {
        auto loaded = cli::runTask(service.loadWholeGuide(*source, *catalog));
        if (!loaded)
            return 1;
        guide = std::move(*loaded);
    } else {
        cli::printErr(QStringLiteral("The source has no guide address."));
    }
    const GuideIndex empty;
    // A reference to one of two objects, so both guide and empty must live until the array is
    // written.
    const GuideIndex& from = guide.index ? *guide.index : empty;
    JsonWriter w;
    w.beginArray();
    for (const MediaItemPtr& item : (*catalog)->items) {
        if (item->kind != MediaKind::live)
            continue;
        // Made anew for each channel, so one that the guide does not match cannot show the
        // programmes of the channel before it.
        GuideIndex::NowNext nn;
        if (const auto channel = guide.channelOf(*item))
            nn = from.nowNext(*channel, *at);
        w.beginObject().member(u"id", item->id).member(u"name", item->name);
        w.key(u"now");
        writeProgramme(w, from, nn.now);
        w.key(u"next");
        writeProgramme(w, from, nn.next);
        w.endObject();
    }
    w.endArray();
    cli::printOut(w.take());
    return 0;
}

} // namespace

LUMORA_CLI_COMMAND("now-next", "SOURCE.json [--at ISO] [--limit-mib N]", nowNext);
