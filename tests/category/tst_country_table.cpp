/*
 * Pins the built-in country table against literal expectations, so a changed row, name or order
 * fails here first. The code list is compared with the table, chosen rows are looked up by code to
 * check both languages, and the folded names are gathered into one map to prove that name matching
 * stays unambiguous. Flag and label lookups are then run with odd input to fix their fallbacks.
 * The slots share no state except the default locale, which the last one replaces and puts back.
 */
#include "core/country_table.h"
#include "core/text_fold.h"

#include <QLocale>
#include <QSet>
#include <QTest>

using namespace lumora;

namespace {

// Adjacent literals are joined and later split on single blanks, so every line but the last must
// end with one. Without it "BR" and "BS" would merge into the single entry "BRBS".
const char* const kExpectedCodes =
    "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR "
    "BS BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ "
    "EC EE EG EH ER ES ET FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW "
    "GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY "
    "KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR MS MT MU MV "
    "MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY "
    "QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY SZ TC TD TF TG "
    "TH TJ TK TL TM TN TO TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM "
    "ZW";

// Builds a flag from two code points. Both lie outside the basic plane, so the string holds four
// UTF-16 units; the 2 passed on counts code points, as the array has no terminator.
QString flagOf(char32_t a, char32_t b)
{
    const char32_t s[] = {a, b};
    return QString::fromUcs4(s, 2);
}

} // namespace

class TestCountryTable : public QObject
{
    Q_OBJECT

private slots:
    void codesAreTheFixedList()
    {
        const QStringList expected = QString::fromLatin1(kExpectedCodes).split(u' ');
        // Checks the literal itself first, so a slip in the list above is not mistaken for a fault
        // in the table.
        QCOMPARE(expected.size(), 249);
        QCOMPARE(countryCodes(), expected);
        QCOMPARE(countryTable().size(), std::size_t(249));
        // countryCodes() and the table rows are separate results, so both orders are checked. The
        // size check before the loop keeps the index into expected within range.
        for (std::size_t i = 0; i < countryTable().size(); ++i)
            QCOMPARE(countryTable()[i].code, expected[qsizetype(i)]);
        // Well-formed codes without a row, lower case and wrong lengths are all refused. This
        // lookup is case-sensitive, while countryFlag and countryLabel accept "gb" or "de" in the
        // tests below.
        for (const char16_t* absent : {u"UK", u"EU", u"XK", u"de", u"", u"D", u"DEU"})
            QVERIFY2(!isCountryCode(QStringView(absent)), qPrintable(QString::fromUtf16(absent)));
    }

    void tellingRows_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        // The names are compared exactly, including "&", the typographic apostrophe and missing
        // accents: the Turkish column has "Reunion" and "Sao Tome ve Principe" where the English
        // one has "Réunion" and "São Tomé & Príncipe".
        const char* rows[][3] = {
            {"AE", "United Arab Emirates", "Birleşik Arap Emirlikleri"},
            {"AG", "Antigua & Barbuda", "Antigua ve Barbuda"},
            {"AX", "Åland Islands", "Åland Adaları"},
            {"BA", "Bosnia & Herzegovina", "Bosna-Hersek"},
            {"BL", "St. Barthélemy", "Saint Barthelemy"},
            {"BQ", "Caribbean Netherlands", "Karayip Hollandası"},
            {"CC", "Cocos (Keeling) Islands", "Cocos (Keeling) Adaları"},
            {"CD", "Congo - Kinshasa", "Kongo - Kinşasa"},
            {"CG", "Congo - Brazzaville", "Kongo - Brazavil"},
            {"CI", "Côte d’Ivoire", "Côte d’Ivoire"},
            {"CN", "China", "Çin"},
            {"CV", "Cape Verde", "Cabo Verde"},
            {"CZ", "Czechia", "Çekya"},
            {"DE", "Germany", "Almanya"},
            {"GB", "United Kingdom", "Birleşik Krallık"},
            {"GS", "South Georgia & South Sandwich Islands", "Güney Georgia ve Güney Sandwich Adaları"},
            {"HK", "Hong Kong SAR China", "Çin Hong Kong ÖİB"},
            {"HM", "Heard & McDonald Islands", "Heard Adası ve McDonald Adaları"},
            {"IO", "British Indian Ocean Territory", "Britanya Hint Okyanusu Toprakları"},
            {"KN", "St. Kitts & Nevis", "Saint Kitts ve Nevis"},
            {"KP", "North Korea", "Kuzey Kore"},
            {"KR", "South Korea", "Güney Kore"},
            {"MA", "Morocco", "Fas"},
            {"MK", "North Macedonia", "Kuzey Makedonya"},
            {"MM", "Myanmar (Burma)", "Myanmar (Burma)"},
            {"MO", "Macao SAR China", "Çin Makao ÖİB"},
            {"NL", "Netherlands", "Hollanda"},
            {"PS", "Palestinian Territories", "Filistin Bölgeleri"},
            {"RE", "Réunion", "Reunion"},
            {"ST", "São Tomé & Príncipe", "Sao Tome ve Principe"},
            {"SZ", "Eswatini", "Esvatini"},
            {"TD", "Chad", "Çad"},
            {"TL", "Timor-Leste", "Timor-Leste"},
            {"TR", "Türkiye", "Türkiye"},
            {"TW", "Taiwan", "Tayvan"},
            {"UM", "U.S. Outlying Islands", "ABD Küçük Harici Adaları"},
            {"US", "United States", "Amerika Birleşik Devletleri"},
            {"VA", "Vatican City", "Vatikan"},
            {"VC", "St. Vincent & Grenadines", "Saint Vincent ve Grenadinler"},
            {"VI", "U.S. Virgin Islands", "ABD Virjin Adaları"},
            {"ZA", "South Africa", "Güney Afrika"},
        };
        // The code doubles as the row's tag, so a failure names the country. fromUtf8 is needed
        // because the names hold non-ASCII letters.
        for (const auto& row : rows)
            QTest::newRow(row[0]) << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1])
                                  << QString::fromUtf8(row[2]);
    }

    void tellingRows()
    {
        QFETCH(QString, code);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        // findCountry returns a pointer that is null when there is no row, so it is checked before
        // the names are read.
        const CountryRow* row = findCountry(code);
        QVERIFY(row);
        QCOMPARE(row->names.english, english);
        QCOMPARE(row->names.turkish, turkish);
    }

    // Name matching relies on these: every folded name identifies one row, short names are the
    // three known ones, and the alias map ends up with 438 keys.
    void foldedNamesStayDistinct()
    {
        // Maps each folded name to the code of the row that owns it.
        QHash<QString, QString> owner;
        QStringList shortNames;
        for (const CountryRow& row : countryTable()) {
            QVERIFY(!row.names.english.isEmpty() && !row.names.turkish.isEmpty());
            for (const QString& name : {row.names.english, row.names.turkish}) {
                const QString folded = foldForMatch(name);
                // A name not seen before falls back to the row's own code and passes. "Türkiye" is
                // both names of TR, so its second visit finds TR and passes too; only a name held
                // by another row fails.
                const QString previous = owner.value(folded, row.code);
                QVERIFY2(previous == row.code,
                         qPrintable(name + QStringLiteral(" of ") + row.code +
                                    QStringLiteral(" collides with ") + previous));
                owner.insert(folded, row.code);
                // Length is measured on the folded name but the original is recorded. "Chad" has
                // four letters and stays out, while "Çad" has three and goes in.
                if (folded.size() < 4 && !shortNames.contains(name))
                    shortNames.append(name);
            }
        }
        // Sorting compares code units, not Turkish alphabetical order, so "Fas" comes before both
        // names starting with Ç.
        shortNames.sort();
        QCOMPARE(shortNames, (QStringList{u"Fas"_qs, u"Çad"_qs, u"Çin"_qs}));
        // Aliases go in after the collision check, with an empty owner. One that equals a folded
        // name, such as "united kingdom", replaces that entry without adding a key, so the final
        // size counts distinct keys only.
        for (const char* alias : {"turkey", "turkiye", "united states of america", "usa",
                                  "united kingdom", "great britain", "uk", "uae", "south korea",
                                  "north korea", "czech republic", "hong kong", "korea"})
            owner.insert(QString::fromLatin1(alias), QString());
        QCOMPARE(owner.size(), 438);
    }

    void flags_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("flag");
        // The globe stands in for any input that does not lead to a row.
        const QString globe = QString::fromUcs4(U"\U0001F310");
        // Each letter maps to a regional indicator symbol, counted from U+1F1E6 for A. T is 19
        // places on, giving U+1F1F9, and R is 17 places on, giving U+1F1F7.
        QTest::newRow("TR") << "TR" << flagOf(0x1F1F9, 0x1F1F7);
        QTest::newRow("gb lower") << "gb" << flagOf(0x1F1EC, 0x1F1E7);
        QTest::newRow("mixed case") << "De" << flagOf(0x1F1E9, 0x1F1EA);
        QTest::newRow("UK is no row") << "UK" << globe;
        QTest::newRow("empty") << "" << globe;
        QTest::newRow("unknown") << "unknown" << globe;
        // Case is forgiven but blanks are not, so callers must pass a bare code.
        QTest::newRow("not trimmed") << " TR" << globe;
        QTest::newRow("EU") << "EU" << globe;
    }

    void flags()
    {
        QFETCH(QString, code);
        QFETCH(QString, flag);
        QCOMPARE(countryFlag(code), flag);
    }

    void labels_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("label");
        QTest::newRow("tr in Turkish") << "tr" << "tr" << "Türkiye";
        QTest::newRow("TR in English") << "TR" << "en" << "Türkiye";
        QTest::newRow("de in English") << "de" << "en" << "Germany";
        QTest::newRow("DE in Turkish") << "DE" << "tr" << "Almanya";
        QTest::newRow("CV in Turkish") << "CV" << "tr" << "Cabo Verde";
        // Without a row the label is a translated word, not the code that was passed in.
        QTest::newRow("unknown en") << "unknown" << "en" << "Unknown";
        QTest::newRow("unknown tr") << "unknown" << "tr" << "Bilinmeyen";
        QTest::newRow("UK is unknown") << "UK" << "en" << "Unknown";
        // Only the Turkish and English names exist, so "de" as language falls back to English and
        // does not give "Deutschland".
        QTest::newRow("other language reads English") << "DE" << "de" << "Germany";
    }

    void labels()
    {
        QFETCH(QString, code);
        QFETCH(QString, language);
        QFETCH(QString, label);
        QCOMPARE(countryLabel(code, language), label);
    }

    // Upper-casing is the full, locale-independent mapping ("ﬁ" reads as FI) and never depends
    // on a Turkish default locale.
    void caseMappingIgnoresLocale()
    {
        // A default-constructed QLocale copies the current default. It must be taken before
        // setDefault, which changes the whole process.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
        // Turkish casing would turn "id" into "İD", which matches no row; finding Indonesia shows
        // that the locale is not used.
        QCOMPARE(countryLabel(u"id", u"en"), u"Indonesia"_qs);
        QCOMPARE(countryLabel(u"ﬁ", u"en"), u"Finland"_qs);
        QCOMPARE(foldForMatch(u"ISTANBUL İZMİR"), u"istanbul izmir"_qs);
        QLocale::setDefault(saved);
    }
};

QTEST_GUILESS_MAIN(TestCountryTable)
#include "tst_country_table.moc"
