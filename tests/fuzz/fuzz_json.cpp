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
    if (!again)
        std::abort();
    // A lone surrogate is written as U+FFFD so that the text stays UTF-8; a member name written so
    // may then repeat another one, and reading keeps the last. Only such texts may change once;
    // from the first rewrite on every text must be stable.
    const QByteArray rewritten = toJsonText(*again);
    if (rewritten != text && !text.contains("\xEF\xBF\xBD"))
        std::abort();
    const auto third = parseJson(QByteArrayView(rewritten));
    if (!third || toJsonText(*third) != rewritten)
        std::abort();
    AppSettings::fromJson(*value);
    SourceConfig::fromJson(*value);
    parseProviderDate(*value);
    return 0;
}
