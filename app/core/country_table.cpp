/*
 * Answers country lookups from one table that is built on first use and only read afterwards. The
 * two letters of a code select a slot in a 26 × 26 index, which holds the row number, so a lookup
 * neither hashes nor searches. Flags and labels go through the upper-casing lookup and fall back
 * to a globe or a word for "unknown" when it finds no row.
 */
#include "country_table.h"

#include "country_table_data.h"
#include "text_fold.h"

#include <array>
#include <vector>

namespace lumora {

namespace {

struct Table
{
    std::vector<CountryRow> rows;
    QStringList codes;
    std::array<qint16, 26 * 26> index; // AA..ZZ → row, -1 when absent

    Table()
    {
        index.fill(-1);
        rows.reserve(detail::countryRowSourceCount);
        for (std::size_t i = 0; i < detail::countryRowSourceCount; ++i) {
            const auto& src = detail::countryRowSources[i];
            CountryRow row{QString::fromLatin1(src.code, 2),
                           {QString::fromUtf16(src.english), QString::fromUtf16(src.turkish)}};
            // "DE" goes to slot 3 * 26 + 4 = 82. The subscript is not checked here, so source
            // codes must be two capitals from A to Z.
            index[(src.code[0] - 'A') * 26 + (src.code[1] - 'A')] = qint16(i);
            // Has to come before the move below, which gives up the row's strings.
            codes.append(row.code);
            rows.push_back(std::move(row));
        }
    }
};

const Table& table()
{
    // Initialised once even if several threads get here first; the rows never move afterwards, so
    // pointers to them stay valid.
    static const Table instance;
    return instance;
}

const CountryRow* lookupAscii(char16_t a, char16_t b)
{
    // Keeps the subscript below within 0 to 675.
    if (a < u'A' || a > u'Z' || b < u'A' || b > u'Z')
        return nullptr;
    const Table& t = table();
    const int i = t.index[(a - u'A') * 26 + (b - u'A')];
    return i < 0 ? nullptr : &t.rows[std::size_t(i)];
}

char16_t asciiUpper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

} // namespace

std::span<const CountryRow> countryTable()
{
    return table().rows;
}

const QStringList& countryCodes()
{
    return table().codes;
}

const CountryRow* findCountry(QStringView code)
{
    return code.size() == 2 ? lookupAscii(code[0].unicode(), code[1].unicode()) : nullptr;
}

const CountryRow* findCountryUpperCased(QStringView code)
{
    if (code.size() == 2 && code[0].unicode() < 0x80 && code[1].unicode() < 0x80)
        return lookupAscii(asciiUpper(code[0].unicode()), asciiUpper(code[1].unicode()));
    // Full case mapping can turn other texts into codes ("ﬁ" → "FI", "ıd" → "ID"); no
    // character upper-cases to nothing, so longer texts never become two letters.
    if (code.isEmpty() || code.size() > 2)
        return nullptr;
    return findCountry(upperInvariant(code));
}

QString countryFlag(QStringView code)
{
    const CountryRow* row = findCountryUpperCased(code);
    if (!row)
        return QStringLiteral("\U0001F310");
    QString flag;
    flag.reserve(4);
    for (QChar letter : row->code) {
        // Maps A to Z onto U+1F1E6 to U+1F1FF: 'D' is 0x44 and gives U+1F1E9. These lie above
        // U+FFFF, so each letter takes a surrogate pair.
        const char32_t symbol = letter.unicode() + 0x1F1A5;
        flag.append(QChar::highSurrogate(symbol));
        flag.append(QChar::lowSurrogate(symbol));
    }
    return flag;
}

QString countryLabel(QStringView code, QStringView language)
{
    const bool turkish = language == u"tr";
    const CountryRow* row = findCountryUpperCased(code);
    if (!row)
        return turkish ? QStringLiteral("Bilinmeyen") : QStringLiteral("Unknown");
    return turkish ? row->names.turkish : row->names.english;
}

} // namespace lumora
