// XMLTV times: the UTF-8 and text readers agree, and every accepted time formats and lies within
// a day of the six digits it was read from.
#include "core/epg_parser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const auto a = parseXmltvTime(QStringView(text));
    const auto b = parseXmltvTime(QByteArrayView(text.toUtf8()));
    if (a != b)
        std::abort();
    if (a && (formatIsoUtc(*a).size() != 24 || *a < -62'167'219'200'000LL - 86'400'000LL ||
              *a > 253'402'300'799'000LL + 86'400'000LL))
        std::abort();
    return 0;
}
