/*
 * Checks with fixed examples how inferCategory turns a group label and an optional provider code
 * into a cleaned label and a country, then checks the helpers around it: code normalisation, ids,
 * references, display labels, validators and folding. Where rows are used, a slot ending in _data
 * fills a table and Qt Test runs the slot of the same name once for each row. Most inference rows
 * turn on one rule: a single country found in the label is reported and its mark removed, while
 * two different ones leave the label whole and the country absent. A valid provider code overrides
 * whatever the label says.
 */
#include "core/category_inference.h"
#include "core/country_table.h"
#include "core/text_fold.h"

#include <QSet>
#include <QTest>

#include <unordered_set>

using namespace lumora;

namespace {

using OptText = std::optional<QString>;

// Maps two capital ASCII letters to regional indicator symbols, which together show as a flag. The
// offset places 'A' (0x41) on U+1F1E6, so "TR" gives U+1F1F9 U+1F1F7. The code must have at least
// two letters, and lower-case ones would land outside the indicator range.
QString flag(const char* code)
{
    const char32_t s[] = {char32_t(0x1F1A5 + code[0]), char32_t(0x1F1A5 + code[1])};
    return QString::fromUcs4(s, 2);
}

QString repeated(const QString& unit, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

} // namespace

// Lets QVariant carry an optional string, which the test table needs for addColumn and QFETCH. The
// macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(OptText)

class TestCategoryInference : public QObject
{
    Q_OBJECT

private slots:
    void infer_data()
    {
        // Each row streams its values in the order of these four columns, and their types must
        // match exactly. That is why absent and present codes go through none and c() instead of
        // plain literals.
        QTest::addColumn<QString>("label");
        QTest::addColumn<OptText>("provider");
        QTest::addColumn<QString>("expectedLabel");
        QTest::addColumn<OptText>("expectedCountry");
        const OptText none;
        const auto c = [](const char* code) { return OptText(QString::fromLatin1(code)); };

        // Flags
        QTest::newRow("flag") << flag("TR") + u" Spor"_qs << none << "Spor" << c("TR");
        QTest::newRow("flag glued") << flag("TR") + u"Spor"_qs << none << "Spor" << c("TR");
        // Both flags are cut out, but the code counts once, so repeating a country is no conflict.
        QTest::newRow("same flag twice") << flag("TR") + u" Spor "_qs + flag("TR") << none << "Spor" << c("TR");
        // Two different countries cancel each other: the country is absent and even the flags stay
        // in the label.
        QTest::newRow("two flags") << flag("DE") + u" "_qs + flag("AT") + u" Sport"_qs << none
                                   << flag("DE") + u" "_qs + flag("AT") + u" Sport"_qs << none;
        // Four indicators in a row are read in pairs from the left, as DE and AT. The pair formed
        // by the second and third symbol, E and A, is not considered.
        QTest::newRow("adjacent flags") << flag("DE") + flag("AT") + u" Sport"_qs << none
                                        << flag("DE") + flag("AT") + u" Sport"_qs << none;
        // EU has a flag but is not accepted as a country code, so its symbols are ordinary text
        // and stay.
        QTest::newRow("EU flag stays") << flag("EU") + u" Sport"_qs << none << flag("EU") + u" Sport"_qs << none;
        QTest::newRow("flag agrees with tag") << flag("DE") + u" DE: Sport"_qs << none << "Sport" << c("DE");
        QTest::newRow("flag against name") << flag("TR") + u" Germany Sport"_qs << none
                                           << flag("TR") + u" Germany Sport"_qs << none;
        // This star is not one of the decoration characters, so it is not stripped. DE then stands
        // in the middle of the label, where a tag without brackets is not read.
        QTest::newRow("emoji is no flag") << u"⭐ VIP DE: Sport"_qs << none << u"⭐ VIP DE: Sport"_qs << none;

        // Bracketed tags
        QTest::newRow("[UK]") << "[UK] News" << none << "News" << c("GB");
        QTest::newRow("(USA)") << "(USA) Movies" << none << "Movies" << c("US");
        QTest::newRow("[UAE]") << "[UAE] Sports" << none << "Sports" << c("AE");
        QTest::newRow("{ TR }") << "{ TR } Spor" << none << "Spor" << c("TR");
        // The opening and closing bracket of a tag need not be of the same kind.
        QTest::newRow("mixed brackets") << "(DE] Sport" << none << "Sport" << c("DE");
        // Only the bracketed tag itself is removed; the blanks on both sides remain, hence the
        // double space in the expected label.
        QTest::newRow("tag in the middle") << "Spor [TR] HD" << none << "Spor  HD" << c("TR");
        // A tag has two or three capital letters. The opening bracket survives the stripping of
        // the ends because its partner is still inside the label.
        QTest::newRow("four letters") << "[NEWS] Today" << none << "[NEWS] Today" << none;

        // Leading and trailing tags
        QTest::newRow("TR:") << "TR: Haber" << none << "Haber" << c("TR");
        QTest::newRow("| TR") << "Spor | TR" << none << "Spor" << c("TR");
        QTest::newRow("both ends") << "FR - Films - FR" << none << "Films" << c("FR");
        QTest::newRow("en dash") << u"TR – Haber"_qs << none << "Haber" << c("TR");
        // The closing bar goes first with the decoration at the ends, which leaves "News |TR" for
        // the trailing tag to match.
        QTest::newRow("trailing bar") << "News |TR|" << none << "News" << c("TR");
        QTest::newRow("slash glued") << "Spor/TR" << none << "Spor" << c("TR");
        QTest::newRow("USA:") << "USA: Movies" << none << "Movies" << c("US");
        QTest::newRow("UAE -") << "UAE - Sports" << none << "Sports" << c("AE");
        QTest::newRow("UK |") << "UK | News" << none << "News" << c("GB");
        // AR is a valid code for Argentina but is refused as a tag, so neither a country nor a
        // shorter label results.
        QTest::newRow("AR never Argentina") << "AR: Noticias" << none << "AR: Noticias" << none;
        // SD is Sudan's code, yet in a label it is refused like AR. Sudan can still be found by
        // its name or given by the provider, as later rows show.
        QTest::newRow("SD is quality") << "SD: Movies" << none << "SD: Movies" << none;
        QTest::newRow("quality tail kept") << "DE: Sport | SD" << none << "Sport | SD" << c("DE");
        QTest::newRow("TV is no country") << "TV | Sport" << none << "TV | Sport" << none;
        QTest::newRow("FM is no country") << "Radio | FM" << none << "Radio | FM" << none;
        QTest::newRow("HD is no country") << flag("TR") + u" TR: Spor | HD"_qs << none << "Spor | HD" << c("TR");
        QTest::newRow("tag needs separator") << "UK News" << none << "UK News" << none;
        QTest::newRow("two tags differ") << "TR | DE: Spor" << none << "TR | DE: Spor" << none;
        // At most four rounds of tag removal take place. Four of the five leading tags go, and the
        // fifth stays in the label.
        QTest::newRow("four tag passes") << "TR: TR: TR: TR: TR: Spor" << none << "TR: Spor" << c("TR");
        QTest::newRow("NBSP around tag") << u"\u00A0TR:\u00A0Haber"_qs << none << "Haber" << c("TR");

        // Country names
        QTest::newRow("name | word") << "Germany | Sports" << none << "Sports" << c("DE");
        QTest::newRow("Turkish name") << "Almanya Spor" << none << "Spor" << c("DE");
        QTest::newRow("alias") << "Great Britain - Kids" << none << "Kids" << c("GB");
        QTest::newRow("tag and name") << "DE: Almanya | Spor" << none << "Spor" << c("DE");
        // Removing the name would leave nothing, so the label falls back to its original text
        // while the country is kept.
        QTest::newRow("name only") << u"Türkiye"_qs << none << u"Türkiye"_qs << c("TR");
        QTest::newRow("upper case name") << "INDONESIA" << none << "INDONESIA" << c("ID");
        QTest::newRow("dotted capital I") << u"İSPANYA | Futbol"_qs << none << "Futbol" << c("ES");
        QTest::newRow("name at the end") << "Sports - Germany" << none << "Sports" << c("DE");
        // Longer aliases are tried before shorter ones; a match on fewer words would leave "of
        // America" behind in the label.
        QTest::newRow("longest alias") << "United States of America: News" << none << "News" << c("US");
        // What remains after the name looks like a three-letter code but is not a country, so it
        // is kept as the label.
        QTest::newRow("name then tag word") << "Hong Kong SAR China | TVB" << none << "TVB" << c("HK");
        // An opening bracket ends a name just as a blank does. Once the name is gone, the brackets
        // around the rest pair only with each other at the ends and are stripped.
        QTest::newRow("name before brackets") << u"Afghanistan(افغانستان)"_qs << none << u"افغانستان"_qs << c("AF");
        QTest::newRow("Chad") << "Chad" << none << "Chad" << c("TD");
        // The folded form "cad" has three characters, and names shorter than four are not matched.
        // "Chad" in the row above has exactly four.
        QTest::newRow("short Turkish name") << u"Çad"_qs << none << u"Çad"_qs << none;
        // Too short to match as a name, this is read as a code once it is all that is left of the
        // label.
        QTest::newRow("USA alone") << "USA" << none << "USA" << c("US");
        // A name must be followed by a blank, separator or bracket; here "china" is followed by
        // "t".
        QTest::newRow("inside a word") << "Chinatown" << none << "Chinatown" << none;
        QTest::newRow("two names") << u"Germany - Türkiye"_qs << none << u"Germany - Türkiye"_qs << none;
        // Names are removed in at most three rounds, so one of the four stays.
        QTest::newRow("three name passes") << "Almanya Almanya Almanya Almanya Spor" << none
                                           << "Almanya Spor" << c("DE");
        QTest::newRow("Sudan by name") << "Sudan | Sport" << none << "Sport" << c("SD");

        // Real provider labels without a country
        for (const char* plain : {"Local", "News", "LOKAL-1", "CHANNEL SERVER STABIL", "SPORTS 2",
                                  "24/7 WORLD NEWS", "BEINSPORT ARAB", "XXX", "CCTV", "Italia"})
            QTest::newRow(plain) << plain << none << plain << none;
        QTest::newRow("Cyrillic") << u"Украина"_qs << none << u"Украина"_qs << none;
        QTest::newRow("Arabic after AR") << u"AR: رياضة"_qs << none << u"AR: رياضة"_qs << none;

        // Labels that are only a country keep their text.
        QTest::newRow("UK alone") << "UK" << none << "UK" << c("GB");
        QTest::newRow("code in decoration") << u"★ DE ★"_qs << none << "DE" << c("DE");
        QTest::newRow("bracketed code alone") << "[UK]" << none << "UK" << c("GB");
        QTest::newRow("Hong Kong") << "Hong Kong" << none << "Hong Kong" << c("HK");
        QTest::newRow("Korea") << "Korea" << none << "Korea" << c("KR");
        QTest::newRow("Hong Kong with a word") << "Hong Kong | News" << none << "News" << c("HK");
        // A blank does not separate a tag, so DE is not removed as one. The name goes first, then
        // the leftover DE is read as a whole code and agrees with it. Nothing is left, so the full
        // text returns.
        QTest::newRow("name and its code") << "Germany DE" << none << "Germany DE" << c("DE");
        // TR is removed as a tag and the remaining DE is read as a whole code, which makes two
        // countries and restores the label.
        QTest::newRow("two codes alone") << "TR: DE" << none << "TR: DE" << none;
        QTest::newRow("lower-case code alone") << "uk" << none << "uk" << none;
        QTest::newRow("TV alone") << "TV" << none << "TV" << none;
        // The name is still recognised, but the provider code decides the country, and the label
        // keeps its text because nothing else is in it.
        QTest::newRow("provider on a country name") << "Germany" << c("AT") << "Germany" << c("AT");

        // Decorative separators after a country code
        QTest::newRow("❖") << u"UK ❖ SPORTS"_qs << none << "SPORTS" << c("GB");
        QTest::newRow("•") << u"DE • Sport"_qs << none << "Sport" << c("DE");
        QTest::newRow("★") << u"FR ★ Cinéma"_qs << none << u"Cinéma"_qs << c("FR");
        QTest::newRow("➤") << u"US ➤ News"_qs << none << "News" << c("US");
        QTest::newRow("»") << u"IT » Calcio"_qs << none << "Calcio" << c("IT");
        QTest::newRow("› glued") << u"ES›Deportes"_qs << none << "Deportes" << c("ES");
        QTest::newRow("► at the end") << u"Sport ► TR"_qs << none << "Sport" << c("TR");
        // The tag takes only the first mark after it; the other three are then stripped as
        // decoration at the start.
        QTest::newRow("▶ ◆ ● ·") << u"PT ▶ ◆ ● · Filmes"_qs << none << "Filmes" << c("PT");
        QTest::newRow("after a name") << u"Germany ◆ Sport"_qs << none << "Sport" << c("DE");
        // Both halves of MY-CW are valid codes. A hyphen with a non-blank on each side joins a
        // word, so neither is read.
        QTest::newRow("call sign is no country") << u"US ❖ MY-CW"_qs << none << "MY-CW" << c("US");
        QTest::newRow("glued hyphen at the end") << "News-DE" << none << "News-DE" << none;
        QTest::newRow("glued hyphen at the start") << "FR-Films" << none << "FR-Films" << none;
        // One blank next to the hyphen is enough, on either side, to make it a separator.
        QTest::newRow("hyphen with a blank") << "News -DE" << none << "News" << c("DE");
        QTest::newRow("hyphen before a blank") << "DE- News" << none << "News" << c("DE");

        // Brackets that belong to the label
        QTest::newRow("year") << "Movies (2024)" << none << "Movies (2024)" << none;
        QTest::newRow("qualifier") << "Sky Sport (Backup)" << none << "Sky Sport (Backup)" << none;
        QTest::newRow("language qualifier") << "Sport (EN)" << none << "Sport (EN)" << none;
        QTest::newRow("country qualifier") << "Sport (DE)" << none << "Sport" << c("DE");
        QTest::newRow("qualifier then decoration") << "Movies [HD] | " << none << "Movies [HD]" << none;
        // Both closing brackets find an opener inside, so both stay. US is not read as a tag
        // because no closing bracket follows it directly.
        QTest::newRow("nested") << "News (US (West))" << none << "News (US (West))" << none;
        QTest::newRow("leading bracket pairs") << "[VIP] Sport" << none << "[VIP] Sport" << none;
        QTest::newRow("only bracketed") << "[VIP]" << none << "VIP" << none;
        QTest::newRow("unpaired closer") << "Sport )" << none << "Sport" << none;
        // HD is no country, so the bracketed text stays. When the ends are stripped, brackets pair
        // by kind, so "]" finds no partner and goes while "(" remains inside.
        QTest::newRow("other kind does not pair") << "Sport (HD]" << none << "Sport (HD" << none;
        QTest::newRow("country name and bracketed rest") << "Germany (West)" << none << "West" << c("DE");

        // Decoration
        QTest::newRow("stars") << u"★ VIP ★"_qs << none << "VIP" << none;
        QTest::newRow("bullets") << u"•• Kids ••"_qs << none << "Kids" << none;
        QTest::newRow("empty") << "" << none << "General" << none;
        QTest::newRow("blank") << u" \t\u3000"_qs << none << "General" << none;
        QTest::newRow("only decoration") << u"| ★ |"_qs << none << "General" << none;

        // Provider codes
        QTest::newRow("provider wins") << flag("TR") + u" Spor"_qs << c("uk") << "Spor" << c("GB");
        // The provider settles the country, but not which flag to remove, so the conflicting label
        // stays whole.
        QTest::newRow("provider on two flags") << flag("DE") + u" "_qs + flag("AT") + u" Sport"_qs << c("DE")
                                               << flag("DE") + u" "_qs + flag("AT") + u" Sport"_qs << c("DE");
        // XX is no country code and is treated as if no provider code was given.
        QTest::newRow("invalid provider") << "TR: Haber" << c("XX") << "Haber" << c("TR");
        QTest::newRow("provider trimmed") << "Haber" << c(" tr ") << "Haber" << c("TR");
        QTest::newRow("provider on conflict") << "TR | DE: Spor" << c("TR") << "TR | DE: Spor" << c("TR");
        // The refusal of SD applies to letters found in a label, not to a code from the provider.
        QTest::newRow("provider SD") << "Movies" << c("SD") << "Movies" << c("SD");
        QTest::newRow("provider on blank") << "" << c("DE") << "General" << c("DE");
    }

    void infer()
    {
        QFETCH(QString, label);
        QFETCH(OptText, provider);
        QFETCH(QString, expectedLabel);
        QFETCH(OptText, expectedCountry);
        const CategoryInference result = inferCategory(label, provider);
        QCOMPARE(result.label, expectedLabel);
        QCOMPARE(result.countryCode, expectedCountry);
    }

    // Every name of the table is recognised in front of a word and on its own, except the three
    // short Turkish names, which never match.
    void everyTableName()
    {
        for (const CountryRow& row : countryTable()) {
            for (const QString& name : {row.names.english, row.names.turkish}) {
                const CategoryInference withWord = inferCategory(name + u" | Spor"_qs);
                // The limit is on the folded name, not the original: "Çad" folds to "cad" with
                // three characters and is expected to stay unmatched.
                const bool isShort = foldForMatch(name).size() < 4;
                QCOMPARE(withWord.countryCode, isShort ? OptText() : OptText(row.code));
                QCOMPARE(withWord.label, isShort ? name + u" | Spor"_qs : u"Spor"_qs);
                // On its own a name keeps its text, closing bracket included ("Myanmar (Burma)").
                if (!isShort)
                    QCOMPARE(inferCategory(name), (CategoryInference{name, row.code}));
            }
        }
    }

    void normalizedCodes_data()
    {
        QTest::addColumn<OptText>("input");
        QTest::addColumn<OptText>("expected");
        const auto c = [](const QString& code) { return OptText(code); };
        QTest::newRow("absent") << OptText() << OptText();
        QTest::newRow("uk") << c("uk") << c("GB");
        QTest::newRow("UK") << c("UK") << c("GB");
        QTest::newRow(" tr ") << c(" tr ") << c("TR");
        QTest::newRow("NBSP") << c(u"\u00A0de\u00A0"_qs) << c("DE");
        QTest::newRow("EU") << c("EU") << OptText();
        QTest::newRow("XK") << c("XK") << OptText();
        QTest::newRow("empty") << c("") << OptText();
        QTest::newRow("three letters") << c("GBR") << OptText();
        QTest::newRow("USA is no code") << c("USA") << OptText();
        // A single character becomes two letters when upper-cased, so the length may be checked
        // only after the conversion.
        QTest::newRow("ligature upper-cases to FI") << c(u"ﬁ"_qs) << c("FI");
        QTest::newRow("dotless i upper-cases to I") << c(u"ıd"_qs) << c("ID");
    }

    void normalizedCodes()
    {
        QFETCH(OptText, input);
        QFETCH(OptText, expected);
        QCOMPARE(normalizedCountryCode(input), expected);
        // A string view cannot express an absent code, so this overload is checked only for rows
        // that have an input.
        if (input)
            QCOMPARE(normalizedCountryCode(QStringView(*input)), expected);
    }

    void categoryIds()
    {
        // The expected ids are literals, so any change to how they are derived from a label fails
        // here, even if the new ids are consistent among themselves.
        const QString news = u"m3u:69752f2313b2f0173a64afafc8fd7c6342a4a03ebaf47f7fe56792c146082232"_qs;
        QCOMPARE(categoryIdForLabel(u"News"), news);
        QCOMPARE(categoryIdForLabel(u"  News "), news);
        // A byte order mark and a no-break space count as white space at the ends and do not
        // change the id.
        QCOMPARE(categoryIdForLabel(u"\uFEFFNews\u00A0"), news);
        QCOMPARE(categoryIdForLabel(u"Ülke Spor"),
                 u"m3u:6dd59fe2cfddca1b8870eda385b392152809dcdbbb7d8d62883b86745b37bb9b"_qs);
        QCOMPARE(categoryIdForLabel(u"🇹🇷 Spor é"),
                 u"m3u:600426deca6b4d290e89050ff0b48823c7e1bccfb9da3a805860004d1b68ef70"_qs);
        // A lone surrogate is hashed as U+FFFD, the way the JSON writer stores it.
        const QChar lone[] = {QChar(0xD800), QChar(u'a')};
        QCOMPARE(categoryIdForLabel(QStringView(lone, 2)),
                 u"m3u:94b964456d33b6a0fb82bd59fb16d700eb6d2fea5366d4974e28980cc9c7144e"_qs);
        // With nothing left after trimming, a fixed id takes the place of a hashed one.
        QCOMPARE(categoryIdForLabel(u""), u"uncategorized"_qs);
        QCOMPARE(categoryIdForLabel(u" \t "), u"uncategorized"_qs);
    }

    void references()
    {
        MediaItem item;
        item.sourceId = u"s1"_qs;
        item.category = u" News"_qs;
        item.kind = MediaKind::episode;
        // Without a category id of its own, an item gets the id derived from its trimmed label. An
        // episode refers to its series category, so the kind changes too.
        QCOMPARE(categoryReference(item),
                 (CategoryRef{u"s1"_qs, categoryIdForLabel(u"News"), MediaKind::series}));
        // An id set on the item is used as it is, and the label no longer matters.
        item.categoryId = u"17"_qs;
        item.kind = MediaKind::movie;
        QCOMPARE(categoryReference(item), (CategoryRef{u"s1"_qs, u"17"_qs, MediaKind::movie}));

        // Equal only when all three parts are equal; usable as a hash key.
        QSet<CategoryRef> refs;
        std::unordered_set<CategoryRef> stdRefs;
        // The live kind occurs twice on purpose: four insertions must leave three entries in each
        // set.
        for (MediaKind kind : {MediaKind::live, MediaKind::movie, MediaKind::series, MediaKind::live}) {
            refs.insert({u"s1"_qs, u"17"_qs, kind});
            stdRefs.insert({u"s1"_qs, u"17"_qs, kind});
        }
        refs.insert({u"s2"_qs, u"17"_qs, MediaKind::live});
        refs.insert({u"s1"_qs, u"18"_qs, MediaKind::live});
        // Three kinds of the first category plus one other source and one other id make five.
        QCOMPARE(refs.size(), 5);
        QCOMPARE(stdRefs.size(), std::size_t(3));
    }

    void displayLabels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stars") << u"★ VIP ★"_qs << "VIP";
        QTest::newRow("dashes") << u" – News — "_qs << "News";
        // Only the ends are cleaned, so a separator between two words survives.
        QTest::newRow("inner marks kept") << "Kids | 4K" << "Kids | 4K";
        QTest::newRow("empty") << "" << "General";
        QTest::newRow("only marks") << "| - |" << "General";
    }

    void displayLabels()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(displayLabel(text), expected);
    }

    void safeLabels()
    {
        // Control characters act as blanks: those at the ends disappear and the inner one becomes
        // a space.
        QCOMPARE(safeLabel(JsonValue(u"\tNews\nSport\n"_qs)), OptText(u"News Sport"_qs));
        QCOMPARE(safeLabel(JsonValue(u"a\u007Fb"_qs)), OptText(u"a b"_qs));
        QCOMPARE(safeLabel(JsonValue(repeated(u"x"_qs, 200))), OptText(repeated(u"x"_qs, 120)));
        // Code points, not code units: a pair is never split.
        const QString smile = QString::fromUcs4(U"\U0001F600");
        // Each smile takes two UTF-16 units. 130 of them are cut to 120 code points, which are 240
        // units; a limit counted in units would keep only 60.
        QCOMPARE(safeLabel(JsonValue(repeated(smile, 130))), OptText(repeated(smile, 120)));
        QCOMPARE(safeLabel(JsonValue(u"\t\n\r"_qs)), OptText());
        // A number is rejected, not turned into text, just like a null value.
        QCOMPARE(safeLabel(JsonValue(qint64(5))), OptText());
        QCOMPARE(safeLabel(JsonValue()), OptText());
        QCOMPARE(safeLabel(u"  Kids  "_qs), OptText(u"Kids"_qs));
    }

    void validators()
    {
        // An id has 1 to 256 characters; the checks below cover both sides of the upper limit and
        // the empty string.
        QVERIFY(validId(repeated(u"i"_qs, 256)));
        QVERIFY(!validId(repeated(u"i"_qs, 257)));
        QVERIFY(!validId(u""_qs));
        QVERIFY(validId(JsonValue(u"17"_qs)));
        QVERIFY(!validId(JsonValue(qint64(17))));
        QVERIFY(validCountryKey(u"unknown"));
        QVERIFY(validCountryKey(u"TR"));
        QVERIFY(!validCountryKey(u"tr"));
        // Keys must already be in normalised form, so the alias UK is refused although
        // normalizedCountryCode accepts it.
        QVERIFY(!validCountryKey(u"UK"));
        QVERIFY(!validCountryKey(u"Unknown"));
        QCOMPARE(countryKey(std::nullopt), u"unknown"_qs);
        QCOMPARE(countryKey(u"DE"_qs), u"DE"_qs);
    }

    void folding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Turkish letters") << u"ÇĞÖŞÜ çğöşü ıİI"_qs << "cgosu cgosu iii";
        QTest::newRow("accents") << u"Réunion São Tomé Ñandú Åland"_qs << "reunion sao tome nandu aland";
        // These letters are lower-cased only; folding does not reduce every special letter to a
        // plain one.
        QTest::newRow("others stay") << u"Æøÿ"_qs << u"æøÿ"_qs;
        QTest::newRow("combining dot removed") << u"i\u0307x"_qs << "ix";
        QTest::newRow("supplementary letters") << QString::fromUcs4(U"\U00010400") << QString::fromUcs4(U"\U00010428");
    }

    void folding()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(foldForMatch(text), expected);
        // Agrees with the full lower-casing followed by the removal of U+0307.
        QString reference = lowerInvariant(text);
        reference.remove(QChar(0x0307));
        // Only the lengths are compared, because this reference keeps accents that foldForMatch
        // replaces. Each replacement is one character for one, as with "ç" and "c", so the lengths
        // must still agree.
        QCOMPARE(foldForMatch(text).size(), reference.size());
    }
};

QTEST_GUILESS_MAIN(TestCategoryInference)
#include "tst_category_inference.moc"
