// Playlist parser: never crashes or hangs; the UTF-8 and text entry points agree, and every
// entry it returns is an absolute http(s) address with an id of the documented form.
#include "core/catalog_types.h"
#include "core/m3u_parser.h"

#include <cstdlib>

namespace {

QString outcome(const lumora::Catalog& c)
{
    QString out = c.epgUrl.value_or(QStringLiteral("-"));
    for (const auto& item : c.items)
        out += QLatin1Char('|') + item->id + QLatin1Char(' ') + item->name + QLatin1Char(' ') + item->category;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    // The first byte chooses between a file source and a fetched one.
    if (size == 0)
        return 0;
    const std::optional<QUrl> base =
        data[0] & 1 ? std::optional<QUrl>(QUrl(QStringLiteral("http://example.com/dir/list.m3u"))) : std::nullopt;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString source = QStringLiteral("f");
    QString fromBytes, fromText;
    try {
        const Catalog c = M3uParser::parseUtf8(bytes, base, source);
        for (const auto& item : c.items) {
            if (!item->streamUrl || !item->id.startsWith(QLatin1String("f:")) || item->id.size() != 26)
                std::abort();
            if (!item->streamUrl->startsWith(QLatin1String("http")))
                std::abort();
        }
        fromBytes = outcome(c);
    } catch (const SourceException& e) {
        fromBytes = e.message();
    }
    // Malformed UTF-8 only matches the text path where the decoder's replacement agrees.
    if (QString::fromUtf8(bytes).toUtf8() != bytes)
        return 0;
    try {
        fromText = outcome(M3uParser::parse(QString::fromUtf8(bytes), base, source));
    } catch (const SourceException& e) {
        fromText = e.message();
    }
    if (fromBytes != fromText)
        std::abort();
    return 0;
}
