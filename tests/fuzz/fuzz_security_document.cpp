// Reader of the stored security document: never crash, hang or throw anything but the format
// error; whatever it accepts is written back in the one canonical form and reads back equal.
#include "security/security_categories.h"
#include "security/security_document.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    isAdultCategoryTitle(text);
    const bool validKey = isValidSecurityCategoryKey(text);
    if (validKey) {
        const auto parts = parseJson(QStringView(text));
        if (!parts || parts->array().size() != 3)
            std::abort();
    }
    SecurityDocument doc;
    try {
        doc = SecurityDocument::fromText(text);
    } catch (const SecurityFormatError&) {
        return 0;
    }
    const QByteArray written = doc.toText();
    const SecurityDocument again = SecurityDocument::fromText(QString::fromUtf8(written));
    if (!(again == doc) || again.toText() != written)
        std::abort();
    return 0;
}
