// load / episodes / short-guide / playlist-url: a source (SourceConfig JSON file) through the source service.

#include "cli_command.h"
#include "cli_output.h"

#include "core/media_item_json.h"
#include "network/source_service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <exception>

namespace {

using namespace lumora;

using cli::readSource;

// Prints the source's catalog as one JSON object: the head members first, then the items as an
// array.
int load(const QStringList& args)
{
    if (args.size() != 1) {
        cli::printErr(QStringLiteral("usage: lumora-cli load SOURCE.json"));
        return 2;
    }
    const auto source = readSource(args.first());
    if (!source)
        return 1;
    SourceService service;
    const auto catalog = cli::runTask(service.load(*source));
    if (!catalog)
        return 1;
    JsonWriter w;
    w.beginObject();
    // Adds its members to the object that is already open, so it has to stay between beginObject
    // and endObject.
    writeCatalogHeadMembers(w, **catalog);
    w.key(u"items");
    cli::writeItems(w, (*catalog)->items);
    w.endObject();
    cli::printOut(w.take());
    return 0;
}

// Lists the episodes of one series without loading the catalog. The series item is built by hand
// from the source and the id on the command line.
int episodes(const QStringList& args)
{
    if (args.size() != 2) {
        cli::printErr(QStringLiteral("usage: lumora-cli episodes SOURCE.json SERIES_ID"));
        return 2;
    }
    const auto source = readSource(args.first());
    if (!source)
        return 1;
    MediaItem series;
    // For a source with the id "home" and SERIES_ID 42 this gives "home:series:42".
    series.id = source->id + QStringLiteral(":series:") + args.at(1);
    series.sourceId = source->id;
    // The real title is not known without the catalog, so the id serves as the name.
    series.name = args.at(1);
    series.kind = MediaKind::series;
    series.providerId = args.at(1);
    SourceService service;
    const auto list = cli::runTask(service.episodes(*source, makeItem(series)));
    if (!list)
        return 1;
    JsonWriter w;
    cli::writeItems(w, *list);
    cli::printOut(w.take());
    return 0;
}

// Works like episodes, but builds a live channel and prints the programmes the service returns for
// it.
int shortGuide(const QStringList& args)
{
    if (args.size() != 2) {
        cli::printErr(QStringLiteral("usage: lumora-cli short-guide SOURCE.json STREAM_ID"));
        return 2;
    }
    const auto source = readSource(args.first());
    if (!source)
        return 1;
    MediaItem channel;
    // Source "home" with STREAM_ID 7 gives "home:live:7"; the bare 7 goes into providerId.
    channel.id = source->id + QStringLiteral(":live:") + args.at(1);
    channel.sourceId = source->id;
    channel.name = args.at(1);
    channel.kind = MediaKind::live;
    channel.providerId = args.at(1);
    SourceService service;
    const auto guide = cli::runTask(service.guide(*source, makeItem(channel)));
    if (!guide)
        return 1;
    cli::printProgrammes(guide->programs);
    return 0;
}

// playlist-url URL [--source-id ID]: the playlist source path of the app (fetch layer, final
// address as base, parser).
int playlistUrl(QStringList args)
{
    // Taken out before the count below, so that the address is the one argument left.
    const QString sourceId = cli::takeOption(args, QStringLiteral("--source-id")).value_or(QStringLiteral("cli"));
    if (args.size() != 1) {
        cli::printErr(QStringLiteral("usage: lumora-cli playlist-url URL [--source-id ID]"));
        return 2;
    }
    // The source is built in memory instead of being read from a file, with the same text as id
    // and name.
    SourceConfig source;
    source.id = sourceId;
    source.name = sourceId;
    source.kind = SourceKind::m3uUrl;
    source.url = args.first();
    // Declared before the service that is given its address, so it is destroyed after the service.
    QNetworkAccessManager client;
    SourceService service(&client);
    const auto catalog = cli::runTask(service.load(std::move(source)));
    if (!catalog)
        return 1;
    // The first star opens the result of runTask, the second follows the pointer to the catalog
    // inside it.
    cli::printCatalog(**catalog);
    return 0;
}

} // namespace

LUMORA_CLI_COMMAND("load", "SOURCE.json", load);
LUMORA_CLI_COMMAND("playlist-url", "URL [--source-id ID]", playlistUrl);
LUMORA_CLI_COMMAND("episodes", "SOURCE.json SERIES_ID", episodes);
LUMORA_CLI_COMMAND("short-guide", "SOURCE.json STREAM_ID", shortGuide);
