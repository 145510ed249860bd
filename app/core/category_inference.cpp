#include "category_inference.h"

#include "country_table.h"
#include "sha256.h"
#include "text_fold.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumora {

namespace {

// --- character classes of the label grammar ------------------------------------------------------

bool isDash(char16_t c)
{
    return c == u'-' || c == u'\u2013' || c == u'\u2014';
}

// Decoration providers put where others write "|": "UK ❖ SPORTS", "DE • Sport", "IT » Calcio".
bool isDecorativeSeparator(char16_t c)
{
    switch (c) {
    case u'\u2756': // ❖
    case u'\u2022': // •
    case u'\u2605': // ★
    case u'\u2606': // ☆
    case u'\u27A4': // ➤
    case u'\u25BA': // ►
    case u'\u25B6': // ▶
    case u'\u00BB': // »
    case u'\u203A': // ›
    case u'\u2726': // ✦
    case u'\u25C6': // ◆
    case u'\u25CF': // ●
    case u'\u00B7': // ·
        return true;
    default:
        return false;
    }
}

// Separators between a code tag and the rest: : | / - – — and the decorative ones.
bool isTagSeparator(char16_t c)
{
    return c == u':' || c == u'|' || c == u'/' || isDash(c) || isDecorativeSeparator(c);
}

} // namespace

bool isLabelTagSeparator(char16_t c)
{
    return isTagSeparator(c);
}

namespace {

bool isBracket(char16_t c)
{
    return c == u'[' || c == u']' || c == u'(' || c == u')' || c == u'{' || c == u'}';
}

// What may stand between a country name and the rest of a label.
bool isAliasBoundary(char16_t c)
{
    return isPatternSpace(c) || isTagSeparator(c) || isBracket(c);
}

// Decoration stripped from both ends of a label: the boundaries (which hold the decorative
// separators).
bool isMarker(char16_t c)
{
    return isAliasBoundary(c);
}

bool isAsciiUpper(char16_t c)
{
    return c >= u'A' && c <= u'Z';
}

// 0, 1, 2 for ( [ { and their closing partners; -1 for anything else.
int openingKind(char16_t c)
{
    return c == u'(' ? 0 : c == u'[' ? 1 : c == u'{' ? 2 : -1;
}

int closingKind(char16_t c)
{
    return c == u')' ? 0 : c == u']' ? 1 : c == u'}' ? 2 : -1;
}

// Markers stripped from both ends, except brackets that pair with one left inside: "Movies
// (2024)" keeps its ")", "[VIP] Sport" its "[", while "[VIP]" becomes "VIP".
QStringView stripMarkers(QStringView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isMarker(text[b].unicode()))
        ++b;
    while (e > b && isMarker(text[e - 1].unicode()))
        --e;
    if (b == e || (b == 0 && e == text.size()))
        return text.sliced(b, e - b);
    // Per kind: openers left unclosed and closers without an opener, inside.
    int unclosed[3] = {}, unopened[3] = {};
    for (qsizetype i = b; i < e; ++i) {
        const char16_t c = text[i].unicode();
        if (const int k = openingKind(c); k >= 0) {
            ++unclosed[k];
        } else if (const int k2 = closingKind(c); k2 >= 0) {
            if (unclosed[k2] > 0)
                --unclosed[k2];
            else
                ++unopened[k2];
        }
    }
    qsizetype end = e;
    for (qsizetype i = e; i < text.size(); ++i) {
        const int k = closingKind(text[i].unicode());
        if (k < 0)
            continue;
        if (unclosed[k] == 0)
            break;
        --unclosed[k];
        end = i + 1;
    }
    qsizetype begin = b;
    for (qsizetype i = b - 1; i >= 0; --i) {
        const int k = openingKind(text[i].unicode());
        if (k < 0)
            continue;
        if (unopened[k] == 0)
            break;
        --unopened[k];
        begin = i;
    }
    return text.sliced(begin, end - begin);
}

// --- country codes ---------------------------------------------------------------------------------

const CountryRow* normalizedRow(QStringView code)
{
    const QStringView t = trimmedView(code);
    if (t.size() == 2 && (t[0] == u'U' || t[0] == u'u') && (t[1] == u'K' || t[1] == u'k'))
        return findCountry(u"GB");
    return findCountryUpperCased(t);
}

// A code written as a tag in a label. "AR" (Arabic), "SD", "TV" and "FM" are far more often
// language or quality words than Argentina, Sudan, Tuvalu or Micronesia.
const CountryRow* taggedCode(QStringView letters)
{
    for (QChar c : letters) {
        if (!isAsciiUpper(c.unicode()))
            return nullptr;
    }
    if (letters == u"AR" || letters == u"SD" || letters == u"TV" || letters == u"FM")
        return nullptr;
    if (letters == u"USA")
        return findCountry(u"US");
    if (letters == u"UAE")
        return findCountry(u"AE");
    return normalizedRow(letters);
}

// The insertion-ordered set of codes found in a label; only "none", "exactly one" and
// "several" matter to the result.
struct FoundCodes
{
    const CountryRow* first = nullptr;
    bool several = false;

    void add(const CountryRow* row)
    {
        if (!first)
            first = row;
        else if (row != first)
            several = true;
    }
};

// --- code tags -------------------------------------------------------------------------------------

// A run of exactly two or three upper-case ASCII letters starting at i; its length or 0.
qsizetype tagLettersAt(QStringView text, qsizetype i)
{
    qsizetype j = i;
    while (j < text.size() && isAsciiUpper(text[j].unicode()))
        ++j;
    const qsizetype run = j - i;
    return run == 2 || run == 3 ? run : 0;
}

qsizetype skipSpaces(QStringView text, qsizetype i)
{
    while (i < text.size() && isPatternSpace(text[i].unicode()))
        ++i;
    return i;
}

qsizetype skipSpacesBack(QStringView text, qsizetype e)
{
    while (e > 0 && isPatternSpace(text[e - 1].unicode()))
        --e;
    return e;
}

struct TagMatch
{
    qsizetype begin = 0;
    qsizetype end = 0;
    QStringView letters;
};

// A hyphen with no white space on either side joins a word ("MY-CW", "KTLA-TV"): the letters
// next to it are part of a call sign or name, not a country tag.
bool gluedHyphen(QStringView text, qsizetype at)
{
    return text[at] == u'-' && at > 0 && at + 1 < text.size() && !isPatternSpace(text[at - 1].unicode()) &&
           !isPatternSpace(text[at + 1].unicode());
}

// [\[({]\s*([A-Z]{2,3})\s*[\])}] at position i.
std::optional<TagMatch> bracketedTagAt(QStringView text, qsizetype i)
{
    const char16_t open = text[i].unicode();
    if (open != u'[' && open != u'(' && open != u'{')
        return std::nullopt;
    const qsizetype start = skipSpaces(text, i + 1);
    const qsizetype len = tagLettersAt(text, start);
    if (len == 0)
        return std::nullopt;
    const qsizetype close = skipSpaces(text, start + len);
    if (close >= text.size())
        return std::nullopt;
    const char16_t c = text[close].unicode();
    if (c != u']' && c != u')' && c != u'}')
        return std::nullopt;
    return TagMatch{i, close + 1, text.sliced(start, len)};
}

// ^\s*\|?\s*([A-Z]{2,3})\s*[:|/\-–—]\s*
std::optional<TagMatch> leadingTag(QStringView text)
{
    qsizetype i = skipSpaces(text, 0);
    if (i < text.size() && text[i] == u'|')
        i = skipSpaces(text, i + 1);
    const qsizetype len = tagLettersAt(text, i);
    if (len == 0)
        return std::nullopt;
    const qsizetype sep = skipSpaces(text, i + len);
    if (sep >= text.size() || !isTagSeparator(text[sep].unicode()))
        return std::nullopt;
    if (gluedHyphen(text, sep))
        return std::nullopt;
    return TagMatch{0, skipSpaces(text, sep + 1), text.sliced(i, len)};
}

// \s*[:|/\-–—]\s*([A-Z]{2,3})\s*\|?\s*$ — the leftmost match, which starts at the blanks
// before the separator.
std::optional<TagMatch> trailingTag(QStringView text)
{
    qsizetype e = skipSpacesBack(text, text.size());
    if (e > 0 && text[e - 1] == u'|')
        e = skipSpacesBack(text, e - 1);
    qsizetype b = e;
    while (b > 0 && isAsciiUpper(text[b - 1].unicode()))
        --b;
    if (e - b != 2 && e - b != 3)
        return std::nullopt;
    const qsizetype sep = skipSpacesBack(text, b);
    if (sep == 0 || !isTagSeparator(text[sep - 1].unicode()))
        return std::nullopt;
    if (gluedHyphen(text, sep - 1))
        return std::nullopt;
    return TagMatch{skipSpacesBack(text, sep - 1), text.size(), text.sliced(b, e - b)};
}

// --- country names ---------------------------------------------------------------------------------

struct AliasHash
{
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const noexcept
    {
        return std::hash<std::u16string_view>{}(s);
    }
};

struct Aliases
{
    std::unordered_map<std::u16string, const CountryRow*, AliasHash, std::equal_to<>> byName;
    qsizetype longest = 0;
    // Which (length, first letter, last letter) combinations occur: most candidate cuts of a
    // label are rejected here without hashing.
    static constexpr qsizetype kMaxFiltered = 63;
    std::vector<std::uint32_t> shapes = std::vector<std::uint32_t>((kMaxFiltered + 1) * 32, 0);

    static unsigned letterClass(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' : 26 + c % 6; }

    bool mayHold(const char16_t* text, qsizetype len) const
    {
        if (len > kMaxFiltered)
            return true;
        return shapes[std::size_t(len * 32 + letterClass(text[0]))] >> letterClass(text[len - 1]) & 1;
    }

    Aliases()
    {
        const auto add = [this](QStringView name, const CountryRow* row) {
            const QString folded = foldForMatch(name);
            const auto* text = reinterpret_cast<const char16_t*>(folded.utf16());
            byName[std::u16string(text, std::size_t(folded.size()))] = row;
            longest = std::max(longest, folded.size());
            if (!folded.isEmpty() && folded.size() <= kMaxFiltered)
                shapes[std::size_t(folded.size() * 32 + letterClass(text[0]))] |=
                    1u << letterClass(text[folded.size() - 1]);
        };
        const auto rows = countryTable();
        for (const CountryRow& row : rows)
            add(row.names.english, &row);
        for (const CountryRow& row : rows)
            add(row.names.turkish, &row);
        const std::pair<const char16_t*, const char16_t*> fixed[] = {
            {u"turkey", u"TR"}, {u"turkiye", u"TR"}, {u"united states of america", u"US"},
            {u"usa", u"US"}, {u"united kingdom", u"GB"}, {u"great britain", u"GB"},
            {u"uk", u"GB"}, {u"uae", u"AE"}, {u"south korea", u"KR"},
            {u"north korea", u"KP"}, {u"czech republic", u"CZ"},
            // What providers call them; the table's names are longer or qualified.
            {u"hong kong", u"HK"}, {u"korea", u"KR"},
        };
        for (const auto& [name, code] : fixed)
            add(QStringView(name), findCountry(QStringView(code)));
    }

    const CountryRow* find(const char16_t* text, qsizetype len) const
    {
        if (!mayHold(text, len))
            return nullptr;
        const auto it = byName.find(std::u16string_view(text, std::size_t(len)));
        return it == byName.end() ? nullptr : it->second;
    }
};

const Aliases& aliases()
{
    static const Aliases instance;
    return instance;
}

// Names shorter than this ("usa", "uk", "Çin", "Fas", "Çad") are too ambiguous to match.
constexpr qsizetype kShortestAlias = 4;

// One pass of the name search: the longest alias that is the whole folded text, or its start or
// end next to a boundary. Cuts it off `work` and returns its country.
const CountryRow* cutCountryName(QStringView& work, std::u16string& buffer)
{
    const Aliases& table = aliases();
    buffer.resize(std::size_t(work.size()));
    const qsizetype n = foldForMatch(work, buffer.data());
    const char16_t* folded = buffer.data();
    for (qsizetype len = std::min(n, table.longest); len >= kShortestAlias; --len) {
        if (len == n) {
            if (const CountryRow* row = table.find(folded, len)) {
                work = work.sliced(std::min(len, work.size()));
                return row;
            }
            continue;
        }
        if (isAliasBoundary(folded[len])) {
            if (const CountryRow* row = table.find(folded, len)) {
                work = trimmedView(work.sliced(std::min(len, work.size())));
                return row;
            }
        }
        if (isAliasBoundary(folded[n - len - 1])) {
            if (const CountryRow* row = table.find(folded + n - len, len)) {
                work = trimmedView(work.first(n - len));
                return row;
            }
        }
    }
    return nullptr;
}

// --- flags -----------------------------------------------------------------------------------------

bool isRegionalIndicatorAt(QStringView text, qsizetype i)
{
    // U+1F1E6..U+1F1FF as UTF-16: D83C DDE6..DDFF.
    return i + 1 < text.size() && text[i] == u'\xD83C' && text[i + 1].unicode() >= 0xDDE6 &&
           text[i + 1].unicode() <= 0xDDFF;
}

// Flags whose letters name a table row are taken out of `label`; returns true when any was.
bool takeFlags(QStringView label, FoundCodes& found, QString& out)
{
    if (!label.contains(QChar(0xD83C)))
        return false;
    struct Flag
    {
        qsizetype at;
        const CountryRow* row;
    };
    std::vector<Flag> flags;
    for (qsizetype i = 0; i < label.size();) {
        if (isRegionalIndicatorAt(label, i) && isRegionalIndicatorAt(label, i + 2)) {
            const char16_t a = char16_t(label[i + 1].unicode() - 0xDDE6 + u'A');
            const char16_t b = char16_t(label[i + 3].unicode() - 0xDDE6 + u'A');
            const char16_t code[2] = {a, b};
            flags.push_back({i, findCountry(QStringView(code, 2))});
            i += 4;
        } else {
            // Code-point steps: a match never starts inside a surrogate pair.
            const bool pair = QChar::isHighSurrogate(label[i].unicode()) && i + 1 < label.size() &&
                              QChar::isLowSurrogate(label[i + 1].unicode());
            i += pair ? 2 : 1;
        }
    }
    bool removed = false;
    for (auto it = flags.rbegin(); it != flags.rend(); ++it) {
        if (!it->row)
            continue;
        found.add(it->row);
        if (!removed)
            out = label.toString();
        out.remove(it->at, 4);
        removed = true;
    }
    return removed;
}

// Bracketed tags that name a country are deleted; others stay. True when any was deleted.
bool takeBracketedTags(QStringView text, FoundCodes& found, QString& out)
{
    QString result;
    qsizetype copied = 0;
    bool removed = false;
    for (qsizetype i = 0; i < text.size();) {
        const auto match = bracketedTagAt(text, i);
        if (!match) {
            ++i;
            continue;
        }
        if (const CountryRow* row = taggedCode(match->letters)) {
            found.add(row);
            result.append(text.sliced(copied, match->begin - copied));
            copied = match->end;
            removed = true;
        }
        i = match->end;
    }
    if (!removed)
        return false;
    result.append(text.sliced(copied));
    out = std::move(result);
    return true;
}

} // namespace

// --- public --------------------------------------------------------------------------------------

size_t qHash(const CategoryRef& ref, size_t seed) noexcept
{
    return qHashMulti(seed, ref.sourceId, int(ref.kind), ref.id);
}

const QString& unknownCountryKey()
{
    static const QString key = QStringLiteral("unknown");
    return key;
}

QString countryKey(const std::optional<QString>& code)
{
    return code ? *code : unknownCountryKey();
}

std::optional<QString> normalizedCountryCode(QStringView code)
{
    if (const CountryRow* row = normalizedRow(code))
        return row->code;
    return std::nullopt;
}

std::optional<QString> normalizedCountryCode(const QString& code)
{
    return normalizedCountryCode(QStringView(code));
}

std::optional<QString> normalizedCountryCode(const std::optional<QString>& code)
{
    return code ? normalizedCountryCode(QStringView(*code)) : std::nullopt;
}

QString displayLabel(QStringView text)
{
    const QStringView label = trimmedView(stripMarkers(text));
    return label.isEmpty() ? QStringLiteral("General") : label.toString();
}

CategoryInference inferCategory(QStringView label, const std::optional<QString>& providerCountryCode)
{
    const QStringView trimmedLabel = trimmedView(label);
    FoundCodes found;

    // Edits inside the text (flags, bracketed tags) need a copy; everything after that only cuts
    // at the ends, which views do without copying.
    QString edited;
    QStringView work = trimmedLabel;
    if (takeFlags(work, found, edited))
        work = edited;
    QString withoutTags;
    if (takeBracketedTags(work, found, withoutTags))
        work = withoutTags;
    work = trimmedView(stripMarkers(trimmedView(work)));

    for (int pass = 0; pass < 4; ++pass) {
        bool removed = false;
        if (const auto tag = leadingTag(work)) {
            if (const CountryRow* row = taggedCode(tag->letters)) {
                found.add(row);
                work = trimmedView(work.sliced(tag->end));
                removed = true;
            }
        }
        if (const auto tag = trailingTag(work)) {
            if (const CountryRow* row = taggedCode(tag->letters)) {
                found.add(row);
                work = trimmedView(work.first(tag->begin));
                removed = true;
            }
        }
        if (!removed)
            break;
    }

    thread_local std::u16string foldBuffer;
    for (int pass = 0; pass < 3; ++pass) {
        work = trimmedView(stripMarkers(work));
        const CountryRow* row = cutCountryName(work, foldBuffer);
        if (!row)
            break;
        found.add(row);
    }

    // What is left is only a code ("UK", "USA"): a country too.
    work = trimmedView(stripMarkers(work));
    if (work.size() >= 2 && tagLettersAt(work, 0) == work.size()) {
        if (const CountryRow* row = taggedCode(work)) {
            found.add(row);
            work = QStringView();
        }
    }
    // A label that is nothing but its country keeps its text: "UK", "Germany" rather than
    // several categories all called "General".
    const QStringView rest = work.isEmpty() ? trimmedLabel : work;

    // A code the provider attached to the items always wins over the label.
    const CountryRow* explicitRow = providerCountryCode ? normalizedRow(*providerCountryCode) : nullptr;
    if (explicitRow)
        return {displayLabel(found.several ? trimmedLabel : rest), explicitRow->code};
    if (found.first && !found.several)
        return {displayLabel(rest), found.first->code};
    return {displayLabel(trimmedLabel), std::nullopt};
}

namespace {

// UTF-8 with every unpaired surrogate written as U+FFFD, as the JSON writer does (Qt's own
// encoder writes "?", which would give such a label another id after a cache round trip).
void appendUtf8(QByteArray& out, QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            out.append(char(c));
            continue;
        }
        if (QChar::isSurrogate(c)) {
            if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate())
                c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
            else
                c = 0xFFFD;
        }
        if (c < 0x800) {
            out.append(char(0xC0 | c >> 6));
        } else if (c < 0x10000) {
            out.append(char(0xE0 | c >> 12));
            out.append(char(0x80 | (c >> 6 & 0x3F)));
        } else {
            out.append(char(0xF0 | c >> 18));
            out.append(char(0x80 | (c >> 12 & 0x3F)));
            out.append(char(0x80 | (c >> 6 & 0x3F)));
        }
        out.append(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

QString categoryIdForLabel(QStringView label)
{
    const QStringView t = trimmedView(label);
    if (t.isEmpty())
        return QStringLiteral("uncategorized");
    thread_local QByteArray utf8;
    utf8.clear();
    appendUtf8(utf8, t);
    const Sha256Digest digest = sha256(utf8);
    static constexpr char16_t hex[] = u"0123456789abcdef";
    QString id(4 + qsizetype(digest.size()) * 2, Qt::Uninitialized);
    QChar* out = id.data();
    for (char c : {'m', '3', 'u', ':'})
        *out++ = QLatin1Char(c);
    for (unsigned char byte : digest) {
        *out++ = hex[byte >> 4];
        *out++ = hex[byte & 0xF];
    }
    return id;
}

CategoryRef categoryReference(const MediaItem& item)
{
    return {item.sourceId, item.categoryId ? *item.categoryId : categoryIdForLabel(item.category),
            item.kind == MediaKind::episode ? MediaKind::series : item.kind};
}

std::optional<QString> safeLabel(QStringView text)
{
    QString cleaned = text.toString();
    for (QChar& c : cleaned) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    const QStringView t = trimmedView(cleaned);
    qsizetype end = 0;
    for (int points = 0; end < t.size() && points < 120; ++points) {
        const bool pair = QChar::isHighSurrogate(t[end].unicode()) && end + 1 < t.size() &&
                          QChar::isLowSurrogate(t[end + 1].unicode());
        end += pair ? 2 : 1;
    }
    if (end == 0)
        return std::nullopt;
    return t.first(end).toString();
}

std::optional<QString> safeLabel(const QString& text)
{
    return safeLabel(QStringView(text));
}

std::optional<QString> safeLabel(const JsonValue& value)
{
    return value.isString() ? safeLabel(QStringView(value.toString())) : std::nullopt;
}

bool validCountryKey(QStringView key)
{
    return key == unknownCountryKey() || isCountryCode(key);
}

bool validId(QStringView id)
{
    return !id.isEmpty() && id.size() <= 256;
}

bool validId(const QString& id)
{
    return validId(QStringView(id));
}

bool validId(const JsonValue& value)
{
    return value.isString() && validId(QStringView(value.toString()));
}

} // namespace lumora
