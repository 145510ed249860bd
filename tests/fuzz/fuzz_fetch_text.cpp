// What the fetch layer does with bytes it did not choose: the lossy UTF-8 decoder and the address
// validator. The decoder must yield well-formed UTF-16, keep valid input exactly, and be stable
// when its own output is decoded again.
#include "network/http_fetch.h"

#include <QUtf8StringView>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = decodeUtf8Lossy(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                std::abort();
            ++i;
        } else if (c.isLowSurrogate()) {
            std::abort();
        }
    }
    if (text.size() > bytes.size())
        std::abort(); // at most one code unit per input byte
    const QByteArray encoded = text.toUtf8();
    if (QUtf8StringView(bytes.data(), bytes.size()).isValidUtf8() && encoded != bytes)
        std::abort();
    if (decodeUtf8Lossy(encoded) != text)
        std::abort();
    try {
        const QUrl url = checkedHttpUri(text);
        if (url.host().isEmpty() || !url.userInfo().isEmpty())
            std::abort();
        checkedHttpUri(url); // an accepted address stays accepted
    } catch (const SourceException&) {
    }
    return 0;
}
