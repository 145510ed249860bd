/*
 * Checks how XMLTV guides become lists of programmes, whether they arrive as plain or gzipped
 * bytes, UTF-8 text or a QString. The table-driven tests come in pairs: a function ending in _data
 * fills rows, and Qt Test calls the function of the same name once per row, which fetches its
 * columns by name. Documents are built in memory, except for the corpus folder set at build time.
 * A refused guide is expected as a SourceException whose message is compared, so those tests also
 * fail when nothing is thrown. The tests share no state and can run in any order.
 */
#include "core/catalog_types.h"
#include "core/epg_guide.h"
#include "core/epg_parser.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include "guide_test_docs.h"

using namespace lumora;
using namespace lumora::testdocs;

namespace {

// The result of the parse is dereferenced directly, so the text passed here has to be a valid ISO
// time.
Millis utc(const char* iso)
{
    return *parseIsoDateTime(QString::fromLatin1(iso), ZonelessTime::utc);
}

// Gives the message of the refusal, or an empty string when the document was read. Comparing the
// result with a real message therefore fails on success too. Exceptions of other types pass
// through and fail the test.
QString failureOf(const QByteArray& doc)
{
    try {
        EpgParser::parseUtf8(doc);
    } catch (const SourceException& e) {
        return e.message();
    }
    return QString();
}

const QString kTooLarge = QStringLiteral("The guide exceeds the 20 MiB limit.");

} // namespace

class TestEpgParser : public QObject
{
    Q_OBJECT

private slots:
    void xmltvTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: none
        // The offset is subtracted to reach UTC: 20:15 at +0100 is 19:15.
        QTest::newRow("plus zone") << "20240301201500 +0100" << "2024-03-01T19:15:00.000Z";
        QTest::newRow("no zone") << "20240301201500" << "2024-03-01T20:15:00.000Z";
        QTest::newRow("Z") << "20240301201500Z" << "2024-03-01T20:15:00.000Z";
        // A negative offset is added: 20:15 plus 2 h 30 min is 22:45.
        QTest::newRow("minus zone") << "20240301201500 -0230" << "2024-03-01T22:45:00.000Z";
        QTest::newRow("zone without space") << "20240301201500+0100" << "2024-03-01T19:15:00.000Z";
        QTest::newRow("several spaces and tab") << "20240301201500 \t +0000" << "2024-03-01T20:15:00.000Z";
        QTest::newRow("surrounding blanks") << "  20240301201500 +0100\n" << "2024-03-01T19:15:00.000Z";
        // U+00A0 is one character in the text form but two bytes (C2 A0) in the byte form, so both
        // overloads have to treat it as a blank.
        QTest::newRow("no-break space before zone") << QString::fromUtf8("20240301201500\u00A0+0100")
                                                    << "2024-03-01T19:15:00.000Z";
        // The date moves with the offset: 00:30 on 1 March less one hour is 23:30 on 29 February,
        // as 2024 is a leap year.
        QTest::newRow("crosses the day") << "20240301003000 +0100" << "2024-02-29T23:30:00.000Z";
        QTest::newRow("leap day") << "20240229120000" << "2024-02-29T12:00:00.000Z";
        QTest::newRow("February 30") << "20240230120000" << "";
        // Each part has to be in range by itself. A value too high is refused, not carried over
        // into the next hour or day.
        QTest::newRow("hour 24 minute 60") << "20240301246000" << "";
        QTest::newRow("minute 60") << "20240301206000" << "";
        QTest::newRow("second 60") << "20240301201560" << "";
        QTest::newRow("month 13") << "20241301201500" << "";
        QTest::newRow("day 0") << "20240300201500" << "";
        // 2100 divides by 100 but not by 400, so it has no 29 February.
        QTest::newRow("Feb 29 of 2100") << "21000229120000" << "";
        QTest::newRow("zone hours 24") << "20240301201500 +2400" << "";
        QTest::newRow("zone minutes 60") << "20240301201500 +0060" << "";
        QTest::newRow("without seconds") << "202403012015" << "2024-03-01T20:15:00.000Z";
        QTest::newRow("without seconds, zone") << "202403012015 +0100" << "2024-03-01T19:15:00.000Z";
        // The sign ends the digits, so 202403012015 is read as a time without seconds, and 20:15
        // plus 30 minutes gives 20:45.
        QTest::newRow("without seconds, zone joined") << "202403012015-0030" << "2024-03-01T20:45:00.000Z";
        QTest::newRow("without seconds, Z") << "202403012015Z" << "2024-03-01T20:15:00.000Z";
        QTest::newRow("without seconds, impossible") << "202402301200" << "";
        QTest::newRow("without seconds, minute 60") << "202403012060" << "";
        // Only 12 digits (to the minute) or 14 digits (to the second) make a time; 10, 13 and 15
        // are refused.
        QTest::newRow("10 digits") << "2024030120" << "";
        QTest::newRow("13 digits") << "2024030120150" << "";
        QTest::newRow("15 digits") << "202403012015001" << "";
        QTest::newRow("zone name") << "20240301201500 CET" << "";
        QTest::newRow("short zone") << "20240301201500 +01" << "";
        QTest::newRow("zone with colon") << "20240301201500 +01:00" << "";
        QTest::newRow("lower z") << "20240301201500z" << "";
        QTest::newRow("space only after") << "20240301201500 Z" << "2024-03-01T20:15:00.000Z";
        // These are Arabic-Indic digits. A Unicode digit test would accept them, so the parser has
        // to check for ASCII 0 to 9.
        QTest::newRow("other digits") << QString::fromUtf8("٢٠٢٤0301201500") << "";
        QTest::newRow("empty") << "" << "";
    }

    // Runs the same text through the UTF-16 and the UTF-8 overload, which have to agree on every
    // row.
    void xmltvTime()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto fromText = parseXmltvTime(QStringView(text));
        const auto fromBytes = parseXmltvTime(QByteArrayView(text.toUtf8()));
        QCOMPARE(fromText.has_value(), !expected.isEmpty());
        // This compares two optionals, so it covers "no time" as well as the value. Only fromText
        // needs formatting afterwards.
        QCOMPARE(fromBytes, fromText);
        if (fromText)
            QCOMPARE(formatIsoUtc(*fromText), expected);
    }

    // Every guide of the real-world corpus: programme counts from an independent reading with a
    // strict XML parser and the same rules.
    void corpus_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("count");
        // A count of -1 marks a file that has to be refused. The other counts are of programmes
        // kept after the parser's rules, so a file can hold programme elements that its count
        // leaves out.
        const std::pair<const char*, int> rows[] = {
            {"NEGATIVE_iptvorg-epg_hoy.tv_not_xmltv.xml", -1}, // well-formed, but not a guide
            {"iptvorg-epg_2021_guide_en_BOM_webgrab.xml", 16},
            {"iptvorg-epg_2021_ontvtonight_last_programme_no_stop_crlf.xml", 33},
            {"iptvorg-epg_energeek.cl_webgrabplus_crlf.xml", 294},
            {"iptvorg-epg_epg.iptvx.one.xml.gz", 230},
            {"iptvorg-epg_epg.iptvx.one_doctype_singleline.xml", 230},
            {"iptvorg-epg_epgshare01.xml.gz", 203},
            {"iptvorg-epg_epgshare01_doctype_crlf.xml", 203},
            {"iptvorg-epg_makrodigital_noprolog_singlequotes.xml", 66},
            {"iptvorg-epg_nzxmltv_custom_tags_apos.xml", 2},
            {"iptvorg-epg_test_custom_channels.guide.xml", 10},
            {"iptvorg-epg_test_dstv_episode-num_xmltv_ns_onscreen.xml", 1},
            {"iptvorg-epg_test_multilang.guide.xml", 4},
            {"iptvorg-epg_test_sky.com_multi_title_lang.xml", 2},
            {"iptvorg-epg_test_workers_guide.xml", 27},
            {"iptvorg-epg_tmacaraibes_multilang_titles.xml", 318},
            {"iptvorg-epg_vantagetv_apos.xml", 332},
            {"iptvorg-epg_x1co_comments.xml", 91},
            {"iptvorg-epg_zap2xml_us_guide_tabs_apos_previously-shown.xml", 1283},
            {"xmltv-project_t_data_amp.xml", 1},
            {"xmltv-project_t_data_attrs.xml", 0},
            {"xmltv-project_t_data_clump.xml", 2}, // times without seconds
            {"xmltv-project_t_data_dups.xml", 4}, // programmes without stop
            {"xmltv-project_t_data_empty.xml", 0},
            {"xmltv-project_t_data_intervals.xml", 5}, // a programme without stop
            {"xmltv-project_t_data_length.xml", 1}, // times without seconds
            {"xmltv-project_t_data_overlap.xml", 8}, // programmes without stop
            {"xmltv-project_t_data_simple.xml", 0},
            {"xmltv-project_t_data_sort.xml", 3}, // a programme without stop
            {"xmltv-project_t_data_test.xml", 0},
            {"xmltv-project_t_data_test_empty.xml", 0},
            {"xmltv-project_t_data_test_livre.xml", 0},
            {"xmltv-project_t_data_whitespace.xml", 0},
            {"xmltv-project_t_data_x-whatever.xml", 0},
        };
        // The file name doubles as the row name, so a failure names the guide it came from.
        for (const auto& [file, count] : rows)
            QTest::newRow(file) << QString::fromLatin1(file) << count;
    }

    void corpus()
    {
        QFETCH(QString, file);
        QFETCH(int, count);
        // LUMORA_CORPUS_DIR has to be a string literal, because it is joined with the text after
        // it at compile time.
        QFile f(QStringLiteral(LUMORA_CORPUS_DIR "/xmltv/") + file);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.errorString()));
        const QByteArray bytes = f.readAll();
        if (count < 0) {
            try {
                EpgParser::parseBytes(bytes);
                // QFAIL records the failure and leaves the function. It raises no SourceException,
                // so the handler below cannot mistake it for the expected refusal.
                QFAIL("no failure");
            } catch (const SourceException& e) {
                QCOMPARE(e.message(), kInvalid);
            }
            return;
        }
        const QList<EpgProgram> list = EpgParser::parseBytes(bytes);
        QCOMPARE(list.size(), count);
        // These rules hold for each programme the parser returns, whatever the guide: a title, a
        // channel, a stop after the start, and starts that never go back. Equal starts are
        // allowed, as channels often begin programmes together.
        for (qsizetype i = 0; i < list.size(); ++i) {
            QVERIFY(!list[i].title.isEmpty());
            QVERIFY(!list[i].channelId.isEmpty());
            QVERIFY(list[i].start < list[i].stop);
            if (i > 0)
                QVERIFY(list[i - 1].start <= list[i].start);
        }
    }

    // Every corpus file is in the table above.
    void corpusIsCovered()
    {
        const QStringList files = QDir(QStringLiteral(LUMORA_CORPUS_DIR "/xmltv")).entryList({"*.xml", "*.gz"}, QDir::Files);
        // The table has 34 rows, including the refused one. Only the number of files is compared,
        // so adding a guide means adding a row and raising this number together.
        QCOMPARE(files.size(), 34);
    }

    // Two messages are possible here: kInvalid for anything that is not a well-formed guide, and
    // kDeclarations as soon as an entity declaration appears anywhere, even when the document is
    // broken as well.
    void malformed_data()
    {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<QString>("message");
        const QByteArray good = programme("a", "20240301200000", "20240301210000", "T");
        QTest::newRow("unclosed root") << QByteArray("<tv>") + good << kInvalid;
        QTest::newRow("mismatched end tag") << QByteArray("<tv><x></y></tv>") << kInvalid;
        QTest::newRow("two roots") << QByteArray("<tv/><tv/>") << kInvalid;
        QTest::newRow("text after root") << QByteArray("<tv/>junk") << kInvalid;
        QTest::newRow("empty document") << QByteArray("") << kInvalid;
        QTest::newRow("only declaration") << QByteArray("<?xml version=\"1.0\"?>") << kInvalid;
        QTest::newRow("unquoted attribute") << QByteArray("<tv a=b/>") << kInvalid;
        QTest::newRow("duplicate attribute") << QByteArray("<tv a='1' a='2'/>") << kInvalid;
        QTest::newRow("attributes not separated") << QByteArray("<tv a='1'b='2'/>") << kInvalid;
        QTest::newRow("lt in attribute") << QByteArray("<tv a='<'/>") << kInvalid;
        // A complete reference to a character that XML forbids refuses the guide. Incomplete
        // references are treated differently: ampersands() expects them to stay as text.
        QTest::newRow("bad char reference") << QByteArray("<tv>&#0;</tv>") << kInvalid;
        // One past U+10FFFF, the last Unicode code point.
        QTest::newRow("huge char reference") << QByteArray("<tv>&#x110000;</tv>") << kInvalid;
        // The number does not fit in 64 bits, so a plain running total would wrap round and could
        // land on a valid character.
        QTest::newRow("very long char reference") << QByteArray("<tv>&#99999999999999999999;</tv>") << kInvalid;
        // The bare '&' alone would be tolerated. The row shows that this tolerance does not hide
        // the forbidden &#1; after it.
        QTest::newRow("bare ampersand beside a bad char reference") << QByteArray("<tv>a & b&#1;</tv>") << kInvalid;
        QTest::newRow("control character") << QByteArray("<tv>a\x01</tv>") << kInvalid;
        QTest::newRow("cdata end in text") << QByteArray("<tv>]]></tv>") << kInvalid;
        QTest::newRow("double dash in comment") << QByteArray("<tv><!-- a -- b --></tv>") << kInvalid;
        QTest::newRow("unterminated comment") << QByteArray("<tv><!-- a </tv>") << kInvalid;
        QTest::newRow("late declaration") << QByteArray("<tv/><?xml version='1.0'?>") << kInvalid;
        QTest::newRow("HTML page") << QByteArray("<html><body><br></body></html>") << kInvalid;
        // Being well-formed is not enough: the root has to be tv. Servers often answer with a page
        // like this instead of a guide.
        QTest::newRow("well-formed HTML error page")
            << QByteArray("<!DOCTYPE html><html><head><title>404</title></head><body><p>Not found</p></body></html>") << kInvalid;
        QTest::newRow("RSS feed")
            << QByteArray("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>News</title></channel></rss>") << kInvalid;
        // A tv element further down does not count, even with a usable programme in it.
        QTest::newRow("guide inside another root") << QByteArray("<data><tv>") + good + "</tv></data>" << kInvalid;
        // XML names are case-sensitive, so TV is a different element from tv.
        QTest::newRow("root named in another case") << QByteArray("<TV>") + good + "</TV>" << kInvalid;
        QTest::newRow("JSON") << QByteArray("{\"tv\": []}") << kInvalid;
        // The error comes after the 100,000th programme: the whole document is still read.
        QByteArray many = "<tv>";
        for (int i = 0; i < 100'001; ++i)
            many += good;
        QTest::newRow("error after the cap") << many + "<broken" << kInvalid;
        QTest::newRow("entity declaration")
            << QByteArray("<!DOCTYPE tv [<!ENTITY x 'y'>]><tv>&x;</tv>") << kDeclarations;
        // The second '<' is already an error and the declaration sits in a lower-case comment, yet
        // the declaration decides the message. The check therefore has to look at the raw text and
        // ignore both case and markup.
        QTest::newRow("entity declaration in lower case, after an error")
            << QByteArray("<tv><<!-- <!entity --></tv>") << kDeclarations;
        // The run of '!' and the "<!" just before the real declaration are there to make a search
        // lose its place if it skips too far after a near match.
        QTest::newRow("entity declaration after exclamation marks")
            << QByteArray("<tv><title>Yes!! !<!</title><!EnTiTy x 'y'></tv>") << kDeclarations;
        // The keyword ends exactly at the last byte and still counts. One letter less, as in the
        // next row, and only the stray markup after the root is left to report.
        QTest::newRow("entity declaration as the last bytes") << QByteArray("<tv></tv><!ENTITY") << kDeclarations;
        QTest::newRow("cut entity declaration") << QByteArray("<tv></tv><!ENTIT") << kInvalid;
        // A search that finds '!' and looks back for '<' has no byte to look at here.
        QTest::newRow("exclamation mark first") << QByteArray("!<tv/>") << kInvalid;
    }

    void malformed()
    {
        QFETCH(QByteArray, doc);
        QFETCH(QString, message);
        // The messages in the table are not empty, so a document that parses without error fails
        // this comparison.
        QCOMPARE(failureOf(doc), message);
        // The text form fails the same way.
        try {
            // Goes through the QString entry point, which has its own decoding and size checks
            // before the shared rules apply.
            EpgParser::parse(QString::fromUtf8(doc));
            QFAIL("no failure");
        } catch (const SourceException& e) {
            QCOMPARE(e.message(), message);
        }
    }

    // These documents are all accepted. The count tells how many programmes survive, since an
    // unusable programme is dropped by itself and does not refuse the guide.
    void wellFormedVariants_data()
    {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<int>("count");
        const QByteArray p = programme("a", "20240301200000", "20240301210000", "T");
        QTest::newRow("BOM and declaration") << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<tv>") + p + "</tv>" << 1;
        QTest::newRow("DOCTYPE with remote DTD") << QByteArray("<!DOCTYPE tv SYSTEM \"http://x/xmltv.dtd\"><tv>") + p + "</tv>" << 1;
        // The ']' and '>' inside the comment and the quoted default value must not end the
        // DOCTYPE. Stopping at the first of them would leave the rest of the subset as text before
        // the root.
        QTest::newRow("DOCTYPE with internal subset")
            << QByteArray("<!DOCTYPE tv [<!ELEMENT tv ANY><!-- ] > --><!ATTLIST tv a CDATA '>'>]><tv>") + p + "</tv>" << 1;
        // With an external DTD the entity may be declared elsewhere, so an unknown name is no
        // reason to refuse the guide.
        QTest::newRow("unknown entity with external DTD")
            << QByteArray("<!DOCTYPE tv SYSTEM 'xmltv.dtd'><tv>&eacute;") + p + "</tv>" << 1;
        QTest::newRow("empty tv") << QByteArray("<tv/>") << 0;
        QTest::newRow("comments and PIs around") << QByteArray("<!-- a --><?pi x?><tv>") + p + "</tv><!-- b -->\n" << 1;
        QTest::newRow("nested in unknown elements") << QByteArray("<tv><x><y>") + p + "</y></x></tv>" << 1;
        QTest::newRow("single quotes")
            << QByteArray("<tv><programme channel='a' start='20240301200000' stop='20240301210000'><title>T</title></programme></tv>") << 1;
        QTest::newRow("missing stop, nothing after") << QByteArray("<tv><programme channel='a' start='20240301200000'><title>T</title></programme></tv>") << 0;
        // Only a programme of the same channel can end an open one. Channel b starts at 21:00, but
        // T on channel a still has no end and is dropped, which leaves U.
        QTest::newRow("missing stop, another channel after")
            << QByteArray("<tv><programme channel='a' start='20240301200000'><title>T</title></programme>") +
                   programme("b", "20240301210000", "20240301220000", "U") + "</tv>" << 1;
        // An unreadable stop is not treated like a missing one. If it were, T would run until U at
        // 21:00 and the count would be 2.
        QTest::newRow("invalid stop, next programme after")
            << QByteArray("<tv><programme channel='a' start='20240301200000' stop='soon'><title>T</title></programme>") +
                   programme("a", "20240301210000", "20240301220000", "U") + "</tv>" << 1;
        QTest::newRow("missing start")
            << QByteArray("<tv><programme channel='a' stop='20240301200000'><title>T</title></programme>") +
                   programme("a", "20240301210000", "20240301220000", "U") + "</tv>" << 1;
        // A programme needs a stop later than its start; one of zero length is dropped like one
        // that runs backwards.
        QTest::newRow("stop equals start") << QByteArray("<tv>") + programme("a", "20240301200000", "20240301200000", "T") + "</tv>" << 0;
        QTest::newRow("stop before start") << QByteArray("<tv>") + programme("a", "20240301200000", "20240301190000", "T") + "</tv>" << 0;
        QTest::newRow("blank title") << QByteArray("<tv>") + programme("a", "20240301200000", "20240301210000", " \n ") + "</tv>" << 0;
        QTest::newRow("empty channel") << QByteArray("<tv>") + programme("", "20240301200000", "20240301210000", "T") + "</tv>" << 0;
        // Only a title directly inside the programme is read. The one within x is ignored, so the
        // programme has no title and is dropped.
        QTest::newRow("title not a direct child")
            << QByteArray("<tv><programme channel='a' start='20240301200000' stop='20240301210000'><x><title>T</title></x></programme></tv>") << 0;
        // An unreadable zone makes the whole start invalid. Taking the digits as UTC would show
        // the programme at the wrong time.
        QTest::newRow("zone name instead of offset")
            << QByteArray("<tv>") + programme("a", "20240301200000 CET", "20240301210000", "T") + "</tv>" << 0;
    }

    void wellFormedVariants()
    {
        QFETCH(QByteArray, doc);
        QFETCH(int, count);
        QCOMPARE(EpgParser::parseUtf8(doc).size(), count);
        QCOMPARE(EpgParser::parse(QString::fromUtf8(doc)).size(), count);
    }

    // One programme that combines references, CDATA, nested markup, line ends and repeated
    // elements, so that their effects on each other show.
    void fieldsAreRead()
    {
        const QByteArray doc =
            "<tv>\r\n<programme start=\"20240301201500 +0100\" stop=\"20240301211500 +0100\" channel=\"News&amp;More 1\">"
            "<title lang=\"en\">  Fish &amp;amp; <![CDATA[<Chips>]]>&#x263A; <b>bold</b>\r\n</title>"
            "<title lang=\"tr\">Ikinci</title>"
            "<desc>Line1\r\nLine2 &apos;q&apos; &quot;d&quot; &lt;&gt;</desc><desc>second</desc>"
            "</programme></tv>";
        const QList<EpgProgram> list = EpgParser::parseUtf8(doc);
        QCOMPARE(list.size(), 1);
        const EpgProgram& p = list.first();
        QCOMPARE(p.channelId, QStringLiteral("News&More 1"));
        // References are decoded once: "&amp;amp;" becomes "&amp;" and stays so. CDATA is taken
        // literally, the text inside b joins the title, and the blanks and line break around it
        // are trimmed. The second title is ignored, whatever its language.
        QCOMPARE(p.title, QString::fromUtf8("Fish &amp; <Chips>\u263A bold"));
        // The CR LF becomes a single LF, as XML requires, and the second desc is ignored.
        QCOMPARE(p.description, QStringLiteral("Line1\nLine2 'q' \"d\" <>"));
        QCOMPARE(p.start, utc("2024-03-01T19:15:00Z"));
        QCOMPARE(p.stop, utc("2024-03-01T20:15:00Z"));
    }

    // First A and First B start together at 20:00 and have to stay in document order, so the sort
    // by start must be stable. Late comes first in the document but last in the result.
    void sortedByStartKeepingDocumentOrder()
    {
        const QByteArray doc = QByteArray("<tv>") + programme("c", "20240301220000", "20240301230000", "Late") +
                               programme("a", "20240301200000", "20240301210000", "First A") +
                               programme("b", "20240301200000", "20240301203000", "First B") + "</tv>";
        const QList<EpgProgram> list = EpgParser::parseUtf8(doc);
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].title, QStringLiteral("First A"));
        QCOMPARE(list[1].title, QStringLiteral("First B"));
        QCOMPARE(list[2].title, QStringLiteral("Late"));
    }

    void capsAtOneHundredThousand()
    {
        QByteArray doc = "<tv>";
        for (int i = 0; i < 100'000; ++i)
            doc += programme("a", "20240301200000", "20240301210000", "T");
        // Exactly the limit, and unusable programmes after it: nothing was cut.
        const QByteArray unusable = programme("a", "20240101200000", "20240101200000", "Empty");
        // The closing tag is added to a temporary, so doc itself stays open for the programme
        // appended below. A cutAt of 0 means that nothing was left out.
        EpgGuide guide = readGuide(doc + unusable + "</tv>");
        QCOMPARE(guide.programs.size(), 100'000);
        QCOMPARE(guide.cutAt, 0);
        // The 100,001st (valid) programme starts earliest; it must not be kept, and the cut is told.
        doc += programme("a", "20240101200000", "20240101210000", "Extra");
        doc += "</tv>";
        guide = readGuide(doc);
        QCOMPARE(guide.programs.size(), 100'000);
        // Had the extra programme been kept, its January start would put it first. The cap works
        // in document order, before sorting.
        QCOMPARE(guide.programs.first().title, QStringLiteral("T"));
        QCOMPARE(guide.cutAt, EpgParser::kMaxPrograms);
        QCOMPARE(EpgParser::parseUtf8(doc), guide.programs);
    }

    void sizeLimit()
    {
        const QByteArray head = "<tv><!--";
        const QByteArray tail = "--></tv>";
        // Fills the comment so that the document is exactly kMaxSize bytes long: the limit itself
        // is allowed, and the single space added below is one byte too many.
        QByteArray fits = head + QByteArray(EpgParser::kMaxSize - head.size() - tail.size(), 'x') + tail;
        QCOMPARE(EpgParser::parseUtf8(fits).size(), 0);
        QCOMPARE(failureOf(fits + " "), kTooLarge);
        // Malformed bytes count as U+FFFD (three bytes) once decoded.
        QByteArray grows = fits;
        // Index 10 lies in the filler, as head is 8 bytes long. The one bad byte becomes three, so
        // the decoded size is kMaxSize + 2 although the input still has kMaxSize bytes.
        grows[10] = char(0xFF);
        QCOMPARE(failureOf(grows), kTooLarge);
        // UTF-16 length of the text form.
        try {
            EpgParser::parse(QString(EpgParser::kMaxSize + 1, QLatin1Char(' ')));
            QFAIL("no failure");
        } catch (const SourceException& e) {
            QCOMPARE(e.message(), kTooLarge);
        }
        // Two-byte characters: few code units, too many bytes.
        try {
            // U+00E9 takes two bytes in UTF-8, so kMaxSize / 2 + 1 characters come to kMaxSize + 2
            // bytes, while the number of code units is only about half the limit.
            EpgParser::parse(QString(EpgParser::kMaxSize / 2 + 1, QChar(0xE9)));
            QFAIL("no failure");
        } catch (const SourceException& e) {
            QCOMPARE(e.message(), kTooLarge);
        }
    }

    // parseBytes has to recognise gzip data without being told. The same bytes would fail as plain
    // XML.
    void gzipBytes()
    {
        const QByteArray doc = QByteArray("<tv>") + programme("a", "20240301200000", "20240301210000", "T") + "</tv>";
        QCOMPARE(EpgParser::parseBytes(gzip(doc)).size(), 1);
        // Truncated compressed data is not a guide.
        const QByteArray z = gzip(doc);
        try {
            // Half a stream may still inflate to some valid text, but an incomplete stream has to
            // refuse the guide.
            EpgParser::parseBytes(z.left(z.size() / 2));
            QFAIL("no failure");
        } catch (const SourceException& e) {
            QCOMPARE(e.message(), kInvalid);
        }
        // A bomb is stopped at the size limit.
        const QByteArray bomb = gzip(QByteArray("<tv><!--") + QByteArray(EpgParser::kMaxSize, 'x') + "--></tv>");
        try {
            EpgParser::parseBytes(bomb);
            QFAIL("no failure");
        } catch (const SourceException& e) {
            QCOMPARE(e.message(), kTooLarge);
        }
    }

    // An '&' that starts no complete reference is the character itself, in text and attributes.
    void ampersands_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare, between words") << QByteArray("Sport & More HD") << "Sport & More HD";
        QTest::newRow("inside a word") << QByteArray("AT&T") << "AT&T";
        QTest::newRow("at the end") << QByteArray("Rock &") << "Rock &";
        QTest::newRow("twice") << QByteArray("&&") << "&&";
        // The first '&' starts no reference, because another '&' follows it. Reading has to resume
        // right there, or the valid "&amp;" would be lost.
        QTest::newRow("before a reference") << QByteArray("&&amp;") << "&&";
        QTest::newRow("name without semicolon") << QByteArray("a &amp b") << "a &amp b";
        // XML itself defines just five names (amp, lt, gt, apos and quot), so nbsp is unknown here
        // and stays as written.
        QTest::newRow("unknown entity kept as written") << QByteArray("x&nbsp;y") << "x&nbsp;y";
        QTest::newRow("char reference without semicolon") << QByteArray("&#65 B") << "&#65 B";
        QTest::newRow("char reference without digits") << QByteArray("&#; &#x;") << "&#; &#x;";
        // Without the x only decimal digits count, so 'A' ends the attempt and the whole text is
        // kept.
        QTest::newRow("hex digits in a decimal reference") << QByteArray("&#6A;") << "&#6A;";
        QTest::newRow("known references still decoded") << QByteArray("&lt;&#65;&#x42;&quot;") << "<AB\"";
    }

    // Puts the same raw text into a display name, an attribute value and a title. The display name
    // is not compared, but an ampersand there must not refuse the guide either.
    void ampersands()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, expected);
        const QByteArray doc = "<tv><channel id='c'><display-name>" + raw + "</display-name></channel>" +
                               "<programme channel='" + raw + "' start='20240301200000' stop='20240301210000'><title>" +
                               raw + "</title></programme></tv>";
        const QList<EpgProgram> list = EpgParser::parseUtf8(doc);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().title, expected);
        QCOMPARE(list.first().channelId, expected);
        QCOMPARE(EpgParser::parse(QString::fromUtf8(doc)), list);
    }

    // A programme without stop runs until the next later-starting programme of its channel.
    void programmesWithoutStop()
    {
        // Like programme(), but without the stop attribute.
        auto open = [](const char* channel, const char* start, const char* title) {
            return QByteArray("<programme channel=\"") + channel + "\" start=\"" + start + "\"><title>" + title +
                   "</title></programme>";
        };
        // Ten programmes go in and eight come out. A1 ends at 21:00 with A2. B1 and B2 start
        // together, so neither ends the other and both run until B3 at 23:00. C1 skips the earlier
        // C0 and ends with C2 at 21:00. A3 and B4 have no later programme and are dropped.
        const QByteArray doc = QByteArray("<tv>") + open("a", "20240301200000", "A1") +
                               open("b", "20240301203000", "B1") + open("b", "20240301203000", "B2") +
                               programme("a", "20240301210000", "20240301220000", "A2") +
                               open("c", "20240301204500", "C1") + programme("b", "20240301230000", "20240301233000", "B3") +
                               open("a", "20240301220000", "A3") + // the channel's last: no end known
                               open("b", "202403012345", "B4") + // last as well
                               programme("c", "20240301190000", "20240301191500", "C0") + // earlier: does not end C1
                               programme("c", "20240301210000", "20240301211500", "C2") + "</tv>";
        QList<EpgProgram> list = EpgParser::parseUtf8(doc);
        QStringList seen;
        // In "2024-03-01T19:00:00.000Z" the five characters from index 11 are the hour and minute.
        for (const EpgProgram& p : list)
            seen << p.title + QLatin1Char(' ') + formatIsoUtc(p.start).mid(11, 5) + QLatin1Char('-') + formatIsoUtc(p.stop).mid(11, 5);
        // A2 and C2 both start at 21:00 and keep their document order, although one of the
        // neighbours got its stop from a later programme.
        QCOMPARE(seen, QStringList({"C0 19:00-19:15", "A1 20:00-21:00", "B1 20:30-23:00", "B2 20:30-23:00",
                                    "C1 20:45-21:00", "A2 21:00-22:00", "C2 21:00-21:15", "B3 23:00-23:30"}));
    }

    // The declared single-byte encodings are honoured; anything else is UTF-8.
    void declaredEncoding_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QString>("expected");
        // The byte E9 is é in the single-byte encodings used here but is incomplete as UTF-8, so
        // it shows which decoding was chosen.
        const QByteArray cafe = "Caf\xE9";
        QTest::newRow("ISO-8859-1") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") << cafe << "Café";
        QTest::newRow("latin1, single quotes, spaces")
            << QByteArray("<?xml version='1.0' encoding = 'latin1' ?>") << cafe << "Café";
        // FE and DD are ş and İ in ISO-8859-9 but þ and Ý in ISO-8859-1, so the two must not be
        // treated as one.
        QTest::newRow("ISO-8859-9") << QByteArray("<?xml version=\"1.0\" encoding=\"iso-8859-9\"?>")
                                    << QByteArray("G\xFCne\xFE \xDD" "zmir") << "Güneş İzmir";
        // The literals are split because a hex escape takes in all hex digits that follow: "\xDEa"
        // would be read as one number. The byte 80 gives € in Windows-1254, where ISO-8859-9 has a
        // control character.
        QTest::newRow("Windows-1254") << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1254\"?>")
                                      << QByteArray("\xDE" "ampiyon \xD0\xFD" "da \x80") << "Şampiyon Ğıda €";
        // DE is Þ here and Ş in the row above, which tells the two Windows encodings apart.
        QTest::newRow("Windows-1252") << QByteArray("<?xml version=\"1.0\" encoding=\"Windows-1252\"?>")
                                      << QByteArray("\x93" "Quote\x94 \xDE") << "“Quote” Þ";
        QTest::newRow("declared UTF-8") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
                                        << QByteArray("Caf\xC3\xA9") << "Café";
        QTest::newRow("undeclared") << QByteArray("<?xml version=\"1.0\"?>") << QByteArray("Caf\xC3\xA9") << "Café";
        QTest::newRow("no declaration, Latin-1 bytes") << QByteArray() << cafe << QString::fromUtf8("Caf\uFFFD");
        // An encoding that is not supported does not refuse the guide. Its bytes are read as
        // UTF-8, so this title comes out right only because it really is UTF-8.
        QTest::newRow("unknown encoding") << QByteArray("<?xml version=\"1.0\" encoding=\"KOI8-R\"?>")
                                          << QByteArray("Caf\xC3\xA9") << "Café";
        // The mark shows that the bytes are UTF-8. Following the declaration instead would turn é
        // into two characters.
        QTest::newRow("byte order mark wins") << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")
                                              << QByteArray("Caf\xC3\xA9") << "Café";
    }

    void declaredEncoding()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, title);
        QFETCH(QString, expected);
        const QByteArray doc = head + "\n<tv>" + programme("a", "20240301200000", "20240301210000", title.constData()) + "</tv>";
        // The gzipped copy shows that the declaration is looked for in the inflated text and not
        // in the compressed bytes.
        for (const QByteArray& bytes : {doc, gzip(doc)}) {
            const QList<EpgProgram> list = EpgParser::parseBytes(bytes);
            QCOMPARE(list.size(), 1);
            QCOMPARE(list.first().title, expected);
        }
    }

    void declaredEncodingSizeLimit()
    {
        // Each byte above 0x7F becomes two or three UTF-8 bytes.
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><tv><!--";
        const QByteArray tail = "--></tv>";
        // The filler doubles when decoded, so the result is kMaxSize less the 51 bytes of head
        // plus the 8 of tail: just below the limit.
        const QByteArray fits = head + QByteArray(EpgParser::kMaxSize / 2 - head.size(), char(0xE9)) + tail;
        QCOMPARE(EpgParser::parseBytes(fits).size(), 0);
        try {
            // The added bytes follow the root, which would be invalid as well, but the size has to
            // be the error that is reported.
            EpgParser::parseBytes(fits + QByteArray(EpgParser::kMaxSize / 2, char(0xE9)));
            QFAIL("no failure");
        } catch (const SourceException& e) {
            QCOMPARE(e.message(), kTooLarge);
        }
    }

    // A programme covers its start but not its stop, so at 2000 the one that starts then is
    // current and two adjoining programmes never overlap.
    void isCurrent()
    {
        const EpgProgram p{"a", "T", "", 1000, 2000};
        QVERIFY(!p.isCurrent(999));
        QVERIFY(p.isCurrent(1000));
        QVERIFY(p.isCurrent(1999));
        QVERIFY(!p.isCurrent(2000));
    }
};

// Runs without a GUI application, so no display is needed. The include after it brings in the
// meta-object code for the class, which is required because the class is declared in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestEpgParser)
#include "tst_epg_parser.moc"
