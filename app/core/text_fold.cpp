#include "text_fold.h"

namespace lumora {

// QString's case mapping is the full Unicode mapping and ignores the locale.
QString lowerInvariant(QStringView text)
{
    // Most labels are ASCII: map them without the general case tables.
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return text.toString().toLower();
    }
    QString out(text.size(), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        d[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    }
    return out;
}

namespace {
constexpr char16_t kCombiningDotAbove = 0x0307;
}

bool searchFoldChanges(QStringView lowered)
{
    return lowered.contains(QChar(kCombiningDotAbove));
}

QString searchFold(QStringView lowered)
{
    QString folded = lowered.toString();
    folded.remove(QChar(kCombiningDotAbove));
    return folded;
}

QString searchForm(QStringView text)
{
    QString form = lowerInvariant(text);
    if (searchFoldChanges(form))
        form.remove(QChar(kCombiningDotAbove));
    return form;
}

QString upperInvariant(QStringView text)
{
    return text.toString().toUpper();
}

namespace {

char16_t foldLetter(char16_t c)
{
    switch (c) {
    case u'ı': case u'î': case u'ï': case u'í':
        return u'i';
    case u'ç':
        return u'c';
    case u'ğ':
        return u'g';
    case u'ö': case u'ô': case u'ó': case u'ò': case u'õ':
        return u'o';
    case u'ş':
        return u's';
    case u'ü': case u'û': case u'ú': case u'ù':
        return u'u';
    case u'â': case u'á': case u'à': case u'ä': case u'ã': case u'å':
        return u'a';
    case u'é': case u'è': case u'ê': case u'ë':
        return u'e';
    case u'ñ':
        return u'n';
    default:
        return c;
    }
}

} // namespace

qsizetype foldForMatch(QStringView text, char16_t* out)
{
    const qsizetype n = text.size();
    const char16_t* in = text.utf16();
    qsizetype o = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        if (c < 0x80) {
            out[o++] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
            // Supplementary letters keep their width when lower-cased.
            const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(c, in[i + 1]));
            out[o++] = QChar::highSurrogate(lower);
            out[o++] = QChar::lowSurrogate(lower);
            ++i;
            continue;
        }
        if (c == 0x0307)
            continue;
        // İ lower-cases to "i" + U+0307, and the dot is dropped anyway. It is the only letter
        // whose full lower-case mapping is longer than one character.
        const char16_t lower = c == 0x0130 ? u'i' : char16_t(QChar::toLower(char32_t(c)));
        out[o++] = foldLetter(lower);
    }
    return o;
}

QString foldForMatch(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    out.truncate(foldForMatch(text, reinterpret_cast<char16_t*>(out.data())));
    return out;
}

} // namespace lumora
