/*
 * Streams catalogs and guides to stdout as JSON and reads a source from its file. Long lists pass
 * through PieceWriter, which gathers finished elements in one buffer and writes it out at about 1
 * MiB, so the text of a long list is not built up whole in memory. The brackets around a list are
 * written separately, so the order matters: opening text, elements, the last partial piece,
 * closing text.
 */
#include "cli_output.h"

#include "core/iso_time.h"
#include "core/media_item_json.h"

#include <QFile>

#include <cstdio>

namespace lumora::cli {

namespace {

constexpr qsizetype kPieceBytes = 1 << 20;

void writeOut(QByteArrayView bytes)
{
    std::fwrite(bytes.data(), 1, size_t(bytes.size()), stdout);
}

// Large outputs go out in pieces through one reused buffer: a fresh buffer per piece would touch
// new memory for every megabyte written.
class PieceWriter
{
public:
    // The size is checked only after an append, so the buffer can pass 1 MiB by one element; the
    // extra 64 KiB holds that without reallocating.
    PieceWriter() { m_out.reserve(kPieceBytes + (1 << 16)); }
    // Writes the last, partial piece, so the closing bracket may reach stdout only after this
    // object is gone.
    ~PieceWriter() { writeOut(m_out); }

    // Each element is written by its own small writer, then copied after a comma.
    template <typename F> void element(F&& write)
    {
        m_one.reserve(2048);
        write(m_one);
        // The count runs over the whole list, not per piece, so the first element of a later piece
        // still gets its comma.
        if (m_count++ > 0)
            m_out.append(',');
        m_out.append(m_one.take());
        if (m_out.size() >= kPieceBytes) {
            writeOut(m_out);
            m_out.resize(0); // keeps the capacity
        }
    }

private:
    QByteArray m_out;
    JsonWriter m_one;
    qsizetype m_count = 0;
};

} // namespace

void writeItems(JsonWriter& w, const QList<MediaItemPtr>& items)
{
    w.beginArray();
    writeOut(w.take()); // everything before the first element
    {
        PieceWriter out;
        for (const MediaItemPtr& item : items)
            out.element([&](JsonWriter& one) { writeMediaItemJson(one, *item); });
    }
    w.endArray();
}

void printCatalog(const Catalog& catalog)
{
    JsonWriter w;
    w.beginObject().key(u"epgUrl").value(catalog.epgUrl).key(u"items");
    writeItems(w, catalog.items);
    w.endObject();
    // The writer holds just the end of the array and object here; an empty catalog still gives a
    // complete "items" array.
    printOut(w.take());
}

std::optional<SourceConfig> readSource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printErr(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    JsonParseError error;
    const auto value = parseJson(QByteArrayView(file.readAll()), &error);
    if (!value) {
        printErr(QStringLiteral("Invalid JSON at byte %1: %2").arg(error.offset).arg(error.message));
        return std::nullopt;
    }
    auto source = SourceConfig::fromJson(*value);
    if (!source)
        printErr(QStringLiteral("The file does not hold a source (id, name, kind, url)."));
    return source;
}

void printProgrammes(const QList<EpgProgram>& programmes)
{
    writeOut("[");
    {
        // The inner block destroys the writer before the bracket below is printed; otherwise "]"
        // would come out ahead of the last piece.
        PieceWriter out;
        for (const EpgProgram& p : programmes) {
            out.element([&](JsonWriter& one) {
                one.beginObject()
                    .member(u"channelId", p.channelId)
                    .member(u"title", p.title)
                    .member(u"description", p.description)
                    .member(u"start", formatIsoUtc(p.start))
                    .member(u"stop", formatIsoUtc(p.stop))
                    .endObject();
            });
        }
    }
    printOut(QByteArray("]"));
}

} // namespace lumora::cli
