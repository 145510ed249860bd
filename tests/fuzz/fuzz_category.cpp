// Provider category labels are outside input: inference must never crash or hang, and its
// answers must keep their promises (a non-empty label, a country only from the table, the
// provider's valid code always winning).
#include "core/category_inference.h"
#include "core/country_table.h"
#include "core/text_fold.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    // The first bytes up to a NUL are the provider code; the rest is the label.
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = bytes.indexOf('\0');
    std::optional<QString> provider;
    QString label;
    if (nul >= 0) {
        provider = QString::fromUtf8(bytes.first(nul));
        label = QString::fromUtf8(bytes.sliced(nul + 1));
    } else {
        label = QString::fromUtf8(bytes);
    }

    const CategoryInference result = inferCategory(label, provider);
    if (result.label.isEmpty())
        std::abort();
    if (result.countryCode && !isCountryCode(*result.countryCode))
        std::abort();
    if (const auto explicitCode = normalizedCountryCode(provider); explicitCode && result.countryCode != explicitCode)
        std::abort();
    if (foldForMatch(label).size() > label.size())
        std::abort();

    const QString id = categoryIdForLabel(label);
    if (id != u"uncategorized" && id.size() != 68)
        std::abort();
    if (const auto safe = safeLabel(label); safe && (safe->isEmpty() || safe->size() > 240))
        std::abort();
    countryFlag(label);
    countryLabel(label, u"tr");
    return 0;
}
