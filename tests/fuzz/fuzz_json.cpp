// Reader of every stored and received JSON document: must never crash, hang or overflow the stack,
// and whatever it accepts must survive a write/read round trip unchanged.
#include "core/app_settings.h"
#include "core/catalog_types.h"
#include "core/json.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    const auto value = parseJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!value)
        return 0;
    const QByteArray text = toJsonText(*value);
    const auto again = parseJson(QByteArrayView(text));
    if (!again || toJsonText(*again) != text)
        std::abort();
    AppSettings::fromJson(*value);
    SourceConfig::fromJson(*value);
    parseProviderDate(*value);
    return 0;
}
