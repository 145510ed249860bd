// Guide parser: never crashes or hangs on hostile XML (or gzip); what it returns is sorted and
// obeys the programme invariants; the UTF-8 and text entry points agree; the streaming reader,
// fed in three pieces, reads what the whole-document one reads.
#include "core/catalog_types.h"
#include "core/epg_guide.h"
#include "core/epg_parser.h"
#include "core/guide_stream.h"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace lumora;

QList<EpgProgram> byChannel(QList<EpgProgram> list)
{
    std::stable_sort(list.begin(), list.end(), [](const EpgProgram& a, const EpgProgram& b) {
        return a.channelId < b.channelId || (a.channelId == b.channelId && a.start < b.start);
    });
    return list;
}

void compareStreamed(QByteArrayView bytes)
{
    // The streaming reader refuses nesting beyond its bound, which the whole reading accepts.
    if (std::count(bytes.begin(), bytes.end(), '<') > GuideStreamReader::kMaxDepth)
        return;
    QList<EpgProgram> whole;
    QString wholeFailure;
    try {
        whole = byChannel(readGuide(bytes).programs);
    } catch (const SourceException& e) {
        wholeFailure = e.message();
    }
    try {
        GuideStreamReader reader(EpgParser::kMaxSize);
        const qsizetype a = bytes.size() / 3, b = 2 * bytes.size() / 3;
        reader.feed(bytes.first(a));
        reader.feed(bytes.sliced(a, b - a));
        reader.feed(bytes.sliced(b));
        const QList<EpgProgram> streamed = byChannel(reader.finish().allPrograms());
        if (!wholeFailure.isEmpty() || streamed != whole)
            std::abort();
    } catch (const SourceException& e) {
        if (e.message() != wholeFailure)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<EpgProgram> fromBytes;
    QString failure;
    try {
        fromBytes = EpgParser::parseUtf8(bytes);
        for (qsizetype i = 0; i < fromBytes.size(); ++i) {
            const EpgProgram& p = fromBytes[i];
            if (p.title.isEmpty() || p.channelId.isEmpty() || p.start >= p.stop ||
                (i > 0 && fromBytes[i - 1].start > p.start))
                std::abort();
        }
    } catch (const SourceException& e) {
        failure = e.message();
    }
    // Malformed UTF-8 only matches the text path where the decoder's replacement agrees.
    if (QString::fromUtf8(bytes).toUtf8() == bytes) {
        try {
            if (EpgParser::parse(QString::fromUtf8(bytes)) != fromBytes || !failure.isEmpty())
                std::abort();
        } catch (const SourceException& e) {
            if (e.message() != failure)
                std::abort();
        }
    }
    try {
        EpgParser::parseBytes(bytes);
    } catch (const SourceException&) {
    }
    compareStreamed(bytes);
    return 0;
}
