#include "text_fold.h"

#include <memory>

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

bool isCombiningMark(char16_t c)
{
    return c >= 0x0300 && c <= 0x036F;
}

// The base letter of a precomposed Latin letter (its canonical decomposition's first character,
// followed down), or 0 when it has none. Only letters whose base is an ASCII letter fold.
char16_t baseLetterOf(char32_t c)
{
    for (int depth = 0; depth < 4; ++depth) {
        if (QChar::decompositionTag(c) != QChar::Canonical)
            return 0;
        const QString parts = QChar::decomposition(c);
        if (parts.isEmpty())
            return 0;
        c = parts.at(0).unicode();
        if (c < 0x80) {
            if (c >= u'A' && c <= u'Z')
                return char16_t(c + 32);
            return (c >= u'a' && c <= u'z') ? char16_t(c) : 0;
        }
    }
    return 0;
}

// Latin-1 Supplement to Latin Extended-B, and Latin Extended Additional (Vietnamese and others).
constexpr char16_t kLatinFirst = 0x00C0, kLatinLast = 0x024F;
constexpr char16_t kExtendedFirst = 0x1E00, kExtendedLast = 0x1EFF;

struct FoldTable
{
    char16_t latin[kLatinLast - kLatinFirst + 1] = {};
    char16_t extended[kExtendedLast - kExtendedFirst + 1] = {};

    FoldTable()
    {
        for (char32_t c = kLatinFirst; c <= kLatinLast; ++c)
            latin[c - kLatinFirst] = baseLetterOf(c);
        for (char32_t c = kExtendedFirst; c <= kExtendedLast; ++c)
            extended[c - kExtendedFirst] = baseLetterOf(c);
        latin[0x0131 - kLatinFirst] = u'i'; // dotless ı has no decomposition
    }
};

const FoldTable& foldTable()
{
    static const FoldTable table;
    return table;
}

// The folded unit, 0 when the unit is dropped, or the unit itself.
inline char16_t foldUnit(char16_t c, const FoldTable& table)
{
    if (c < kLatinFirst)
        return c;
    if (c <= kLatinLast) {
        const char16_t base = table.latin[c - kLatinFirst];
        return base ? base : c;
    }
    if (isCombiningMark(c))
        return 0;
    if (c >= kExtendedFirst && c <= kExtendedLast) {
        const char16_t base = table.extended[c - kExtendedFirst];
        return base ? base : c;
    }
    return c;
}

// Folds `lowered` into `out` (room for lowered.size() units); returns the length written.
qsizetype foldInto(QStringView lowered, char16_t* out)
{
    const FoldTable& table = foldTable();
    qsizetype o = 0;
    for (const QChar ch : lowered) {
        if (const char16_t f = foldUnit(ch.unicode(), table))
            out[o++] = f;
    }
    return o;
}

// Calls `use` with the fold of `lowered`, on the stack for ordinary names.
template <typename Use> bool withFold(QStringView lowered, Use use)
{
    constexpr qsizetype kOnStack = 256;
    char16_t stack[kOnStack];
    std::unique_ptr<char16_t[]> heap;
    char16_t* buffer = stack;
    if (lowered.size() > kOnStack) {
        heap = std::make_unique<char16_t[]>(size_t(lowered.size()));
        buffer = heap.get();
    }
    const qsizetype n = foldInto(lowered, buffer);
    return use(QStringView(buffer, n));
}

} // namespace

bool searchFoldChanges(QStringView lowered)
{
    const FoldTable& table = foldTable();
    for (const QChar ch : lowered) {
        const char16_t c = ch.unicode();
        if (c >= kLatinFirst && foldUnit(c, table) != c)
            return true;
    }
    return false;
}

QString searchFold(QStringView lowered)
{
    QString folded(lowered.size(), Qt::Uninitialized);
    folded.truncate(foldInto(lowered, reinterpret_cast<char16_t*>(folded.data())));
    return folded;
}

QString searchForm(QStringView text)
{
    QString form = lowerInvariant(text);
    if (searchFoldChanges(form))
        return searchFold(form);
    return form;
}

QString exactSearchForm(QStringView text)
{
    QString form = lowerInvariant(text);
    form.remove(QChar(kCombiningDotAbove));
    return form;
}

SearchNeedle::SearchNeedle(QStringView query)
    : m_folded(searchForm(query)), m_exact(exactSearchForm(query)), m_foldsQuery(m_folded != m_exact)
{
}

bool foldedContains(QStringView lowered, QStringView foldedNeedle)
{
    if (!searchFoldChanges(lowered))
        return lowered.contains(foldedNeedle);
    return withFold(lowered, [&](QStringView folded) { return folded.contains(foldedNeedle); });
}

bool SearchNeedle::foundIn(QStringView lowered) const
{
    return foldedContains(lowered, m_folded);
}

bool SearchNeedle::exactlyIn(QStringView lowered) const
{
    if (!lowered.contains(QChar(kCombiningDotAbove)))
        return lowered.contains(m_exact);
    QString dropped = lowered.toString();
    dropped.remove(QChar(kCombiningDotAbove));
    return QStringView(dropped).contains(m_exact);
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
