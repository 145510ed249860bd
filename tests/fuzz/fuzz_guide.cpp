// Guide parser: never crashes or hangs on hostile XML (or gzip); what it returns is sorted and
// obeys the programme invariants; the UTF-8 and text entry points agree.
#include "core/catalog_types.h"
#include "core/epg_parser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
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
    return 0;
}
