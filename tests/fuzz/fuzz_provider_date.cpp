// Provider dates as texts and as JSON values: never crash, and every result lies in the
// representable range.
#include "core/catalog_types.h"
#include "core/json.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    auto check = [](std::optional<Millis> t) {
        if (t && (*t > kMaxInstantMs || *t < -kMaxInstantMs))
            std::abort();
    };
    check(parseProviderDate(QStringView(text)));
    check(parseProviderDate(JsonValue(text)));
    if (const auto value = parseJson(bytes))
        check(parseProviderDate(*value));
    return 0;
}
