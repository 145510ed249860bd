// playlist / guide: run the provider-data parsers on a file and print what they produced.

#include "cli_command.h"
#include "cli_output.h"

#include "core/app_settings.h"
#include "core/catalog_types.h"
#include "core/epg_guide.h"
#include "core/epg_parser.h"
#include "core/guide_stream.h"
#include "core/http_uri.h"
#include "core/m3u_parser.h"
#include "core/media_item_json.h"

#include <QFile>
#include <QSet>

#include <cstdio>
#include <iterator>

namespace {

using namespace lumora;

// The whole file, memory-mapped where possible (a 20 MiB input is never copied).
class MappedFile
{
public:
    explicit MappedFile(const QString& path) : m_file(path) {}

    bool open()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        const qint64 size = m_file.size();
        if (size == 0)
            return true;
        if (uchar* p = m_file.map(0, size)) {
            m_view = QByteArrayView(reinterpret_cast<const char*>(p), qsizetype(size));
            return true;
        }
        m_copy = m_file.readAll();
        m_view = m_copy;
        return m_file.error() == QFileDevice::NoError;
    }

    QByteArrayView bytes() const { return m_view; }

    QString errorString() const { return m_file.errorString(); }

private:
    QFile m_file;
    QByteArray m_copy;
    QByteArrayView m_view;
};

// The counts alone: what a script checking a playlist usually wants, and what lets the parse be
// timed as a whole process without the cost of printing every item.
void printCatalogSummary(const Catalog& catalog)
{
    constexpr MediaKind kKinds[] = {MediaKind::live, MediaKind::movie, MediaKind::series, MediaKind::episode};
    qsizetype perKind[std::size(kKinds)] = {};
    for (const MediaItemPtr& item : catalog.items)
        ++perKind[size_t(item->kind)];
    JsonWriter w;
    w.beginObject().key(u"epgUrl").value(catalog.epgUrl).member(u"items", qint64(catalog.items.size()));
    w.key(u"kinds").beginObject();
    for (MediaKind kind : kKinds) {
        if (perKind[size_t(kind)] > 0)
            w.member(mediaKindName(kind), qint64(perKind[size_t(kind)]));
    }
    w.endObject().endObject();
    cli::printOut(w.take());
}

// playlist FILE [--base-url URL] [--source-id ID] [--summary]: a file source unless a base address
// is given.
int playlist(QStringList args)
{
    const QString sourceId = cli::takeOption(args, QStringLiteral("--source-id")).value_or(QStringLiteral("cli"));
    const std::optional<QString> baseText = cli::takeOption(args, QStringLiteral("--base-url"));
    const bool summary = cli::takeFlag(args, QStringLiteral("--summary"));
    if (args.size() != 1) {
        cli::printErr(QStringLiteral("usage: lumora-cli playlist FILE [--base-url URL] [--source-id ID] [--summary]"));
        return 2;
    }
    QFile file(args.first());
    if (!file.open(QIODevice::ReadOnly)) {
        cli::printErr(QStringLiteral("Cannot read %1: %2").arg(args.first(), file.errorString()));
        return 1;
    }
    try {
        std::optional<QUrl> base;
        if (baseText)
            base = checkedHttpUri(*baseText);
        // Left to the end of the process: freeing 80k items one by one only delays the exit.
        const auto* catalog = new Catalog(M3uParser::parseFile(file, base, sourceId));
        summary ? printCatalogSummary(*catalog) : cli::printCatalog(*catalog);
    } catch (const SourceException& e) {
        cli::printErr(e.messageFor(QStringLiteral("en")));
        return 1;
    }
    return 0;
}

// guide FILE [--summary] [--limit-mib N]: with a limit, read streaming into the guide index.
int guide(QStringList args)
{
    const bool summary = cli::takeFlag(args, QStringLiteral("--summary"));
    const auto limitText = cli::takeOption(args, QStringLiteral("--limit-mib"));
    const int limitMiB = limitText ? limitText->toInt() : 0;
    if (args.size() != 1 || (limitText && (limitMiB < 1 || limitMiB > AppSettings::kMaxGuideLimitMiB))) {
        cli::printErr(QStringLiteral("usage: lumora-cli guide FILE [--summary] [--limit-mib 1..512]"));
        return 2;
    }
    if (limitText)
        return cli::printStreamedGuide(args.first(), qint64(limitMiB) * kMiB, summary);
    MappedFile file(args.first());
    if (!file.open()) {
        cli::printErr(QStringLiteral("Cannot read %1: %2").arg(args.first(), file.errorString()));
        return 1;
    }
    // Left to the end of the process, as the playlist's items are.
    auto* guide = new EpgGuide;
    try {
        *guide = readGuide(file.bytes());
    } catch (const SourceException& e) {
        cli::printErr(e.messageFor(QStringLiteral("en")));
        return 1;
    }
    const QList<EpgProgram>& programmes = guide->programs;
    if (summary) {
        QSet<QString> channels;
        for (const EpgProgram& p : programmes)
            channels.insert(p.channelId);
        JsonWriter w;
        w.beginObject()
            .member(u"programmes", qint64(programmes.size()))
            .member(u"channels", qint64(channels.size()));
        if (guide->cutAt > 0) {
            // Which limit cut the guide, and at what.
            w.key(u"cut").beginObject().member(u"limit", QStringLiteral("programmes")).member(u"at", qint64(guide->cutAt)).endObject();
        }
        w.endObject();
        cli::printOut(w.take());
    } else {
        cli::printProgrammes(programmes);
    }
    if (guide->cutAt > 0)
        cli::printErr(QStringLiteral("The guide was cut at the limit of %1 programmes.").arg(guide->cutAt));
    return 0;
}

} // namespace

LUMORA_CLI_COMMAND("playlist", "FILE [--base-url URL] [--source-id ID] [--summary]", playlist);
LUMORA_CLI_COMMAND("guide", "FILE [--summary] [--limit-mib N]", guide);
