#pragma once

// Locale-independent text helpers for matching provider labels. Nothing here depends on the
// process locale: a Turkish system locale must not turn "I" into "ı".

#include <QString>
#include <QStringView>

namespace lumora {

// Full Unicode lower-casing ("İ" becomes "i" + U+0307), the same in every locale.
QString lowerInvariant(QStringView text);
// Searching: a query finds a text when the query's search form occurs in the text's search form.
// The search form is the text lower-cased as above, then folded. The fold is the one place that
// says which differences a search ignores: combining marks (U+0300–U+036F, among them the dot
// that lower-casing "İ" leaves behind) are dropped, "ı" reads as "i", and a Latin letter with
// accents, cedilla or breve reads as its base letter ("ç" as "c", "ğ" as "g", "ü" as "u", "é" as
// "e"), so "cocuk" finds "Çocuk", "yildiz" finds "Yıldız" and "tur" finds "Türkiye". Each unit maps
// to at most one unit, so a text that holds a query as typed also holds it folded: the fold only
// widens what is found.
QString searchForm(QStringView text);
// The fold alone, for a text already lower-cased (names lower-cased once and kept).
QString searchFold(QStringView lowered);
// Whether the fold changes a lower-cased text, so callers can skip the fold for most names.
bool searchFoldChanges(QStringView lowered);
// Whether the fold of `lowered` holds `foldedNeedle` (a search form), without a copy for
// ordinary names.
bool foldedContains(QStringView lowered, QStringView foldedNeedle);
// The form a query is matched in as typed: lower-cased, with only the dot of "İ" dropped ("çay"
// does not find "cay" here). A text that holds the query in this form is an exact match; exact
// matches are listed before those the fold alone finds.
QString exactSearchForm(QStringView text);

// A query prepared once for matching many lower-cased names without copying them.
class SearchNeedle
{
public:
    SearchNeedle() = default;
    explicit SearchNeedle(QStringView query);

    bool isEmpty() const { return m_folded.isEmpty(); }
    const QString& folded() const { return m_folded; }
    const QString& exact() const { return m_exact; }
    // Whether folding changed the query (then a hit in an unfolded name may still be inexact).
    bool foldsQuery() const { return m_foldsQuery; }
    // Whether the search form of `lowered` (a lowerInvariant text) holds the query.
    bool foundIn(QStringView lowered) const;
    // Whether `lowered` holds the query as typed (an exact match).
    bool exactlyIn(QStringView lowered) const;

private:
    QString m_folded;
    QString m_exact;
    bool m_foldsQuery = false; // the exact form differs from the folded one
};

// Full Unicode upper-casing ("ß" becomes "SS", "ı" becomes "I"), the same in every locale.
QString upperInvariant(QStringView text);

// The matching form of a label: lower-cased as above, every U+0307 removed, then the 27 letters
// ı ç ğ ö ş ü â é è ê ë á à ä ã å î ï í ô ó ò õ û ú ù ñ folded to their base letter. For
// ordinary labels the result has as many code units as the input, so positions found in it can
// cut the input.
QString foldForMatch(QStringView text);
// The same into `out`, which must hold text.size() units; returns the length written.
qsizetype foldForMatch(QStringView text, char16_t* out);

// White space as JavaScript's `\s` sees it (no U+0085, unlike `trimmed`).
inline bool isPatternSpace(char16_t c)
{
    if (c < 0x80)
        return (c >= 0x09 && c <= 0x0D) || c == 0x20;
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}
// White space as the runtime's trim sees it: the above plus U+0085.
inline bool isTrimSpace(char16_t c)
{
    return c == 0x85 || isPatternSpace(c);
}
// `text` without the leading and trailing characters that `strip` accepts.
template <typename Predicate> QStringView stripEnds(QStringView text, Predicate strip)
{
    qsizetype b = 0, e = text.size();
    while (b < e && strip(text[b].unicode()))
        ++b;
    while (e > b && strip(text[e - 1].unicode()))
        --e;
    return text.sliced(b, e - b);
}

// `trimmed` without copying.
inline QStringView trimmedView(QStringView text)
{
    return stripEnds(text, isTrimSpace);
}

} // namespace lumora
