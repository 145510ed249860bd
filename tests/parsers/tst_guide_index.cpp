/*
 * Checks the streamed way of reading a guide and the index it produces. The first tests use the
 * whole-document reader as the reference: the same bytes are fed to GuideStreamReader in pieces,
 * and both results are put into one order and compared, failures included. The later tests build
 * an index from a small document and ask it for current and coming programmes, time ranges and
 * channels matching an item. The last ones turn the index into bytes and back, then damage those
 * bytes. Each reader takes its pieces in order, and finish() has to come after the last one.
 */
#include "core/catalog_types.h"
#include "core/epg_guide.h"
#include "core/guide_index.h"
#include "core/guide_stream.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTest>

#include "guide_test_docs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

using namespace lumora;
using namespace lumora::testdocs;

namespace {

// The text has to be a valid ISO time, as the parse result is dereferenced directly.
Millis utc(const char* iso)
{
    return *parseIsoDateTime(QString::fromLatin1(iso), ZonelessTime::utc);
}

constexpr qint64 kLimit = 20 * kMiB;

// What a reading gave: the failure text, or the programmes in one order whatever the reader's.
struct Outcome
{
    // Empty when the guide was read; the programmes are then the result. After a failure the list
    // stays empty, so nothing read before the error is compared.
    QString error;
    QList<EpgProgram> programs;
};

// The whole-document reader sorts by start across all channels, while the index groups by channel.
// Sorting both by channel and start makes them comparable, and the stable sort still shows a
// difference in the order of equal starts.
QList<EpgProgram> canonical(QList<EpgProgram> list)
{
    std::stable_sort(list.begin(), list.end(), [](const EpgProgram& a, const EpgProgram& b) {
        return std::tie(a.channelId, a.start) < std::tie(b.channelId, b.start);
    });
    return list;
}

// The reference result: the document is read in one go, and its programmes or its message are what
// the streamed reading has to match.
Outcome whole(const QByteArray& bytes)
{
    try {
        return {QString(), canonical(readGuide(bytes).programs)};
    } catch (const SourceException& e) {
        return {e.message(), {}};
    }
}

// Fed in pieces at the given cut points (ascending).
Outcome streamed(const QByteArray& bytes, const QList<qsizetype>& cuts, qint64 limit = kLimit)
{
    // The failure may come from any feed() or only from finish(), for instance when the root is
    // still open, so all of it is inside the try.
    try {
        GuideStreamReader reader(limit);
        qsizetype at = 0;
        for (qsizetype cut : cuts) {
            // The cuts have to ascend and stay within the data, or the length would be negative or
            // too large. A cut at 0 or at the end is allowed and feeds an empty piece.
            reader.feed(QByteArrayView(bytes).sliced(at, cut - at));
            at = cut;
        }
        reader.feed(QByteArrayView(bytes).sliced(at));
        // finish() is needed for more than the index: only there is it known that no more bytes
        // follow.
        return {QString(), canonical(reader.finish().allPrograms())};
    } catch (const SourceException& e) {
        return {e.message(), {}};
    }
}

// Cuts at every multiple of step: 10 bytes in steps of 4 are cut at 4 and 8 and give pieces of 4,
// 4 and 2. A step as long as the data or longer makes no cut, so everything is fed at once.
Outcome streamedInSteps(const QByteArray& bytes, qsizetype step, qint64 limit = kLimit)
{
    QList<qsizetype> cuts;
    for (qsizetype at = step; at < bytes.size(); at += step)
        cuts.append(at);
    return streamed(bytes, cuts, limit);
}

// Both parts count. Two failures are the same only when their messages match.
bool same(const Outcome& a, const Outcome& b)
{
    return a.error == b.error && a.programs == b.programs;
}

// Gives a short text for test output: the number of programmes, or the message after a failure.
QString describe(const Outcome& o)
{
    return o.error.isEmpty() ? QStringLiteral("%1 programmes").arg(o.programs.size()) : o.error;
}

} // namespace

class TestGuideIndex : public QObject
{
    Q_OBJECT

private slots:
    // Every guide of the real-world corpus reads the same streamed, in pieces of any size, as
    // whole: the same programmes, or the same failure.
    void corpusAsWhole_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qsizetype>("step");
        const QStringList files = QDir(QStringLiteral(LUMORA_CORPUS_DIR "/xmltv")).entryList({"*.xml", "*.gz"}, QDir::Files);
        // Without this check a wrong or empty corpus folder would leave no rows, and nothing would
        // be compared.
        QVERIFY(files.size() >= 30);
        for (const QString& file : files) {
            // One byte at a time splits everything that can be split, 7 moves the cuts to ever
            // different places, and the larger steps are more like real reads.
            for (qsizetype step : {qsizetype(1), qsizetype(7), qsizetype(4096), qsizetype(kMiB)})
                QTest::addRow("%s/%lld", qPrintable(file), qlonglong(step)) << file << step;
        }
    }

    void corpusAsWhole()
    {
        QFETCH(QString, file);
        QFETCH(qsizetype, step);
        QFile f(QStringLiteral(LUMORA_CORPUS_DIR "/xmltv/") + file);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.errorString()));
        const QByteArray bytes = f.readAll();
        const Outcome expected = whole(bytes);
        const Outcome got = streamedInSteps(bytes, step);
        QVERIFY2(same(got, expected), qPrintable(describe(got) + QStringLiteral(" instead of ") + describe(expected)));
        // Read from the device as the program does.
        QBuffer device;
        device.setData(bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        // A refused guide is left out here, because readGuideIndex reports it with an exception
        // that this test does not catch; its message was already compared above.
        if (expected.error.isEmpty())
            QCOMPARE(canonical(readGuideIndex(device, kLimit, step).allPrograms()), expected.programs);
    }

    // Small documents cut in two at every byte: whatever the cut splits (a reference, a CR LF,
    // a tag, a comment, "]]>", a multi-byte character, the gzip header), the result is the
    // whole-document one. Each document starts with a long comment (after the XML declaration),
    // since nothing is scanned before the encoding is known, 1 KiB into the document.
    void cutAnywhere_data()
    {
        QTest::addColumn<QByteArray>("doc");
        const QByteArray p = programme("a", "20240301200000", "20240301210000", "T");
        // Moves the interesting part beyond the first 1 KiB, so that the cuts fall where the
        // scanner is already running.
        const auto padded = [](QByteArray doc) {
            const QByteArray padding = "<!--" + QByteArray(1100, 'p') + "-->";
            // An XML declaration is only allowed at the very start, so the padding goes behind its
            // "?>". The || binds tighter than the ?:, so both beginnings, with and without the
            // byte order mark, lead there. Any other document gets the padding at 0.
            const qsizetype declaration = doc.startsWith("<?xml") || doc.startsWith("\xEF\xBB\xBF<?xml") ? doc.indexOf("?>") + 2 : 0;
            return doc.insert(declaration, padding);
        };
        // Both readable and broken documents are listed, as a failure has to be the same for each
        // cut too. One row holds characters of two, three and four bytes. The gzip rows are padded
        // before compressing. One of them has an empty second member and stray bytes after it, and
        // the last one loses 6 of the 8 bytes that end a gzip stream.
        const QByteArray rows[] = {
            padded(QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!DOCTYPE tv SYSTEM 'x.dtd'>\r\n<tv>") + p + "</tv>\r\n"),
            padded("<tv><channel id='a'><display-name>A &amp; B</display-name></channel>"
                   "<programme channel='a' start='20240301200000 +0100' stop='20240301210000'>"
                   "<title>Tom &amp; &#xE7;ay &#231; &eacute; & more]</title><desc><![CDATA[x <y> ]] z]]>\r\nline</desc>"
                   "</programme><!-- c --><?pi x?></tv><!-- end -->"),
            padded(QByteArray("<tv><programme channel='a' start='20240301200000'><title>Open</title></programme>") + p + "</tv>"),
            padded("<tv><programme channel='a' start='20240301200000' stop='20240301210000'><title>T</title>"
                   "<desc>one\r\ntwo\rthree</desc></programme></tv>"),
            padded(QByteArray("<tv a='1\r\n2'>\xC3\xA7\xE2\x82\xAC\xF0\x9F\x93\xBA") + p + "</tv>"),
            padded("<?xml version='1.0' encoding='ISO-8859-9'?><tv><programme channel='a' start='20240301200000' "
                   "stop='20240301210000'><title>\xFE\xF0\xFD</title></programme></tv>"),
            padded(QByteArray("<tv>") + p + "\xFF\xFE</tv>"),
            padded(QByteArray("<tv>") + p + "<broken</tv>"),
            padded(QByteArray("<tv>") + p + "</tv>junk"),
            padded(QByteArray("<tv>") + p + "<![CDATA[ no end </tv>"),
            padded(QByteArray("<tv>") + p + "<!-- a -- b --></tv>"),
            padded(QByteArray("<tv>") + p + "&#0;</tv>"),
            padded("<tv>]]></tv>"),
            padded("<!DOCTYPE tv [<!ENTITY x 'y'>]><tv>&x;</tv>"),
            padded(QByteArray("<tv>") + p + "<x/><!enTITY"),
            padded("<tv></tv><?xml version='1.0'?>"),
            padded("<html><body/></html>"),
            padded(QByteArray("<tv>") + p),
            padded(""),
            gzip(padded(QByteArray("<tv>") + p + "</tv>")),
            gzip(padded(QByteArray("<tv>") + p + "</tv>")) + gzip(QByteArray()) + "trailing",
            gzip(padded(QByteArray("<tv>") + p + "</tv>")).chopped(6),
        };
        // The rows are named by their position in the array, starting at 0.
        int i = 0;
        for (const QByteArray& doc : rows)
            QTest::addRow("%d", i++) << doc;
    }

    void cutAnywhere()
    {
        QFETCH(QByteArray, doc);
        const Outcome expected = whole(doc);
        // Both ends are included: a cut at 0 starts with an empty piece and one at doc.size() ends
        // with one. Neither may change the result.
        for (qsizetype cut = 0; cut <= doc.size(); ++cut) {
            const Outcome got = streamed(doc, {cut});
            QVERIFY2(same(got, expected),
                     qPrintable(QStringLiteral("cut at %1: %2 instead of %3").arg(cut).arg(describe(got), describe(expected))));
        }
        // A single cut splits a construct once. Feeding byte by byte splits it at each position in
        // the same reading.
        QVERIFY(same(streamedInSteps(doc, 1), expected));
    }

    // Large or broken guides, with the limit to read them under and the exact outcome. Where a
    // message is expected the number of programmes is 0, since streamed() returns no partial list.
    void hostile_data()
    {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("programmes");
        const QByteArray p = programme("a", "20240301200000", "20240301210000", "T");
        QByteArray big = "<tv>";
        // Makes the document a little over 2 MiB, so that it breaks a 1 MiB limit clearly but
        // stays far below kLimit.
        while (big.size() < 2 * kMiB)
            big += p;
        big += "</tv>";
        const QString over1 = QStringLiteral("The guide exceeds the 1 MiB limit.");

        QTest::newRow("truncated") << big.first(big.size() / 2) << kLimit << kInvalid << 0;
        QTest::newRow("truncated gzip") << gzip(big).chopped(100) << kLimit << kInvalid << 0;
        // Changes four bits of the byte in the middle. The stream is still complete, so its length
        // alone does not show the damage.
        QTest::newRow("gzip with a damaged body")
            << [&] { QByteArray z = gzip(big); z[z.size() / 2] = char(z[z.size() / 2] ^ 0x55); return z; }() << kLimit
            << kInvalid << 0;
        QTest::newRow("over the limit") << big << kMiB << over1 << 0;
        QTest::newRow("over the limit once inflated") << gzip(big) << kMiB << over1 << 0;
        // Half a MiB of bad bytes is below the limit as sent, but each byte counts as three, which
        // makes 1.5 MiB.
        QTest::newRow("the limit counts malformed bytes as U+FFFD")
            << QByteArray("<tv>") + QByteArray(int(kMiB / 2), '\xFF') + "</tv>" << kMiB << over1 << 0;
        // The second '<' is an error right at the start, yet the size is what gets reported. The
        // reader therefore has to go on counting after an error instead of stopping there.
        QTest::newRow("over the limit after an error") << QByteArray("<tv><<") + big << kMiB << over1 << 0;
        // A guide exactly as large as the limit is read. The root tags take 9 bytes (4 and 5), and
        // the rest is whole copies of p, so the division gives their number.
        QTest::newRow("exactly at the limit") << big << qint64(big.size()) << QString() << int((big.size() - 9) / p.size());
        // The declaration comes last, long after the unclosed element, and still decides the
        // message, just as in the whole-document reader.
        QTest::newRow("entity declaration after an error")
            << QByteArray("<tv><broken>") + big + "<!ENTITY" << kLimit << kDeclarations << 0;

        // A tag is held whole until it ends: one too large for the window refuses the guide.
        const QByteArray hugeValue(int(GuideStreamReader::kMaxConstruct), 'x');
        QTest::newRow("huge attribute") << QByteArray("<tv><programme channel='") + hugeValue + "'/></tv>" << kLimit << kInvalid << 0;
        // A very long id that still fits in the window: this guide has to be read and its
        // programme kept.
        const QByteArray longId(int(kMiB), 'x');
        QTest::newRow("long attribute")
            << QByteArray("<tv><programme channel='") + longId +
                   "' start='20240301200000' stop='20240301210000'><title>T</title></programme></tv>"
            << kLimit << QString() << 1;
        // A comment is bound by the same size as a tag, although its content is thrown away.
        QTest::newRow("huge comment")
            << QByteArray("<tv><!--") + hugeValue + "-->" + p + "</tv>" << kLimit << kInvalid << 0;
        // A long text is not a tag: it streams through.
        QTest::newRow("long description")
            << QByteArray("<tv><programme channel='a' start='20240301200000' stop='20240301210000'><title>T</title><desc>") +
                   QByteArray(int(GuideStreamReader::kMaxConstruct) + 10, 'd') + "</desc></programme></tv>"
            << kLimit << QString() << 1;

        const auto nested = [&](int depth) {
            // The root, depth - 3 elements, the programme and its title: `depth` open at once.
            return QByteArray("<tv>") + QByteArray("<x>").repeated(depth - 3) + p + QByteArray("</x>").repeated(depth - 3) + "</tv>";
        };
        // The bound itself is allowed, and the next row goes one deeper. Only elements open at the
        // same time count, not the number of elements in the guide.
        QTest::newRow("nesting at the bound") << nested(GuideStreamReader::kMaxDepth) << kLimit << QString() << 1;
        QTest::newRow("nesting beyond the bound") << nested(GuideStreamReader::kMaxDepth + 1) << kLimit << kInvalid << 0;
        // A million elements are opened and none is closed, so memory or recursion growing with
        // the depth would show here.
        QTest::newRow("deep nesting") << QByteArray("<tv>") + QByteArray("<x>").repeated(1'000'000) << kLimit << kInvalid << 0;
    }

    void hostile()
    {
        QFETCH(QByteArray, doc);
        QFETCH(qint64, limit);
        QFETCH(QString, message);
        QFETCH(int, programmes);
        // The outcome must not depend on the piece size. Single bytes are left to the small
        // documents, as they would be slow on several megabytes.
        for (qsizetype step : {qsizetype(4096), qsizetype(kMiB)}) {
            const Outcome got = streamedInSteps(doc, step, limit);
            QCOMPARE(got.error, message);
            QCOMPARE(got.programs.size(), programmes);
        }
    }

    // The message names the limit that was in force. Whole numbers are written without decimals,
    // and half a MiB as 0.5 rather than rounded to 0 or 1.
    void tooLargeText_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("text");
        QTest::newRow("default") << 20 * kMiB << QStringLiteral("The guide exceeds the 20 MiB limit.");
        QTest::newRow("largest") << 512 * kMiB << QStringLiteral("The guide exceeds the 512 MiB limit.");
        QTest::newRow("half") << kMiB / 2 << QStringLiteral("The guide exceeds the 0.5 MiB limit.");
    }

    void tooLargeText()
    {
        QFETCH(qint64, limit);
        QFETCH(QString, text);
        QCOMPARE(guideTooLargeText(limit), text);
    }

    // --- the index --------------------------------------------------------------------------------

    // One channel with a gap and overlaps, sent out of order; another with no programmes.
    void nowNext_data()
    {
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("next");
        QTest::newRow("before everything") << "2024-03-01T09:00:00.000Z" << "" << "A";
        QTest::newRow("exactly at a start") << "2024-03-01T10:00:00.000Z" << "A" << "B";
        QTest::newRow("just before a stop") << "2024-03-01T10:59:59.999Z" << "A" << "B";
        // A stop is not part of its programme, so at 11:00 A is over and B, which starts then, is
        // on.
        QTest::newRow("exactly at a stop that is the next start") << "2024-03-01T11:00:00.000Z" << "B" << "C";
        QTest::newRow("in a gap") << "2024-03-01T12:30:00.000Z" << "" << "C";
        QTest::newRow("exactly at a stop before a gap") << "2024-03-01T14:00:00.000Z" << "" << "Long";
        // Long (15:00 to 18:00) and Short (15:30 to 16:00) are both running at 15:45. The one that
        // started later is taken as current.
        QTest::newRow("inside a short overlapping one") << "2024-03-01T15:45:00.000Z" << "Short" << "Last";
        // Short started last but has ended, so the search has to go further back to find Long.
        // Looking only at the latest start would report a gap.
        QTest::newRow("after the short one, inside the long one") << "2024-03-01T16:30:00.000Z" << "Long" << "Last";
        // Last and Same start both begin at 18:00. The one sent first is current, and the other is
        // not next, because next has to start later than the given time.
        QTest::newRow("same start: the one sent first, then the next") << "2024-03-01T18:00:00.000Z" << "Last" << "";
        QTest::newRow("after everything") << "2024-03-01T20:00:00.000Z" << "" << "";
    }

    void nowNext()
    {
        QFETCH(QString, at);
        QFETCH(QString, now);
        QFETCH(QString, next);
        // Channel c has no channel element of its own: its programmes alone put it into the index.
        // The channel "empty" is the opposite case, declared but without programmes.
        const QByteArray doc = QByteArray("<tv><channel id='empty'><display-name>Empty</display-name></channel>") +
                               programme("c", "20240301150000", "20240301180000", "Long") +
                               programme("c", "20240301110000", "20240301120000", "B") +
                               programme("c", "20240301180000", "20240301190000", "Last") +
                               programme("c", "20240301100000", "20240301110000", "A") +
                               programme("c", "20240301153000", "20240301160000", "Short") +
                               programme("c", "20240301130000", "20240301140000", "C") +
                               programme("c", "20240301180000", "20240301183000", "Same start") + "</tv>";
        const GuideIndex index = readGuideIndex(QByteArrayView(doc), kLimit);
        const auto channel = index.channelWithId(u"c");
        QVERIFY(channel);
        const GuideIndex::NowNext nn = index.nowNext(*channel, *parseIsoDateTime(at, ZonelessTime::utc));
        // Either part may be missing, and it is then compared as an empty title, which is how the
        // table writes "none".
        QCOMPARE(nn.now ? index.title(*nn.now) : QString(), now);
        QCOMPARE(nn.next ? index.title(*nn.next) : QString(), next);

        const auto empty = index.channelWithId(u"empty");
        QVERIFY(empty);
        // A channel without programmes is known to the index but has neither a current nor a next
        // programme.
        QVERIFY(!index.nowNext(*empty, utc("2024-03-01T10:30:00Z")).now);
        QVERIFY(!index.nowNext(*empty, utc("2024-03-01T10:30:00Z")).next);
    }

    void window_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("one hour") << "2024-03-01T10:30:00Z" << "2024-03-01T11:30:00Z" << QStringList{"A", "B"};
        // The end of the window is not part of it, so A, which starts at 10:00, is left out.
        QTest::newRow("ends where one starts") << "2024-03-01T09:00:00Z" << "2024-03-01T10:00:00Z" << QStringList{};
        QTest::newRow("starts where one ends") << "2024-03-01T12:00:00Z" << "2024-03-01T13:00:00Z" << QStringList{};
        // Long began at 15:00, well before the window, and is still found because it runs until
        // 18:00.
        QTest::newRow("inside a long one") << "2024-03-01T16:30:00Z" << "2024-03-01T17:00:00Z" << QStringList{"Long"};
        // Results come by start, not as sent. The programme of channel d covers most of that day
        // but must not appear.
        QTest::newRow("a day") << "2024-03-01T00:00:00Z" << "2024-03-02T00:00:00Z"
                               << QStringList{"A", "B", "C", "Long", "Short"};
        // A is running at 10:30, but a window of no length holds nothing.
        QTest::newRow("empty window") << "2024-03-01T10:30:00Z" << "2024-03-01T10:30:00Z" << QStringList{};
    }

    void window()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, titles);
        const QByteArray doc = QByteArray("<tv>") + programme("c", "20240301150000", "20240301180000", "Long") +
                               programme("c", "20240301110000", "20240301120000", "B") +
                               programme("c", "20240301100000", "20240301110000", "A") +
                               programme("c", "20240301153000", "20240301160000", "Short") +
                               programme("c", "20240301130000", "20240301140000", "C") +
                               programme("d", "20240301100000", "20240301230000", "Other channel") + "</tv>";
        const GuideIndex index = readGuideIndex(QByteArrayView(doc), kLimit);
        const Millis f = *parseIsoDateTime(from, ZonelessTime::utc);
        const Millis t = *parseIsoDateTime(to, ZonelessTime::utc);
        QStringList got;
        // Sorted by start, Short (ended 16:00) comes after Long (until 18:00), so an unbroken
        // range for 16:30 to 17:00 that holds Long can hold Short as well. The check on stop drops
        // those already over at f.
        for (const GuideIndex::Programme& p : index.programmesOf(*index.channelWithId(u"c"), f, t)) {
            if (p.stop > f)
                got.append(index.title(p));
        }
        QCOMPARE(got, titles);
    }

    // The key is what two names are compared by. It drops quality marks, country codes and
    // brackets, then case, accents, blanks and punctuation, so that different spellings of one
    // channel meet.
    void nameKey_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "BBC One" << "bbcone";
        QTest::newRow("quality mark") << "BBC One HD" << "bbcone";
        QTest::newRow("several marks") << "BBC One FHD HEVC" << "bbcone";
        // These are superscript letters and not ASCII, so they have to be recognised as HD
        // separately.
        QTest::newRow("small-caps mark") << "BBC ONE ᴴᴰ" << "bbcone";
        QTest::newRow("country prefix with colon") << "UK: BBC One" << "bbcone";
        QTest::newRow("country prefix with bar, no space") << "UK|BBC One" << "bbcone";
        QTest::newRow("decorative separator") << "DE • ZDF HD" << "zdf";
        // A dash separates a prefix only with blanks around it; "ABC-TV" further down has none and
        // keeps both parts.
        QTest::newRow("spaced dash") << "TR - TRT 1" << "trt1";
        QTest::newRow("bracketed country") << "[UK] BBC One" << "bbcone";
        QTest::newRow("bracketed suffix") << "BBC One (Backup)" << "bbcone";
        QTest::newRow("diacritics and case") << "ÇOCUK Kanalı" << "cocukkanali";
        // In Unicode the lower case of İ is i followed by a combining dot, and that dot must not
        // stay in the key.
        QTest::newRow("dotted capital I") << "İZLE TV" << "izletv";
        QTest::newRow("hyphen in a call sign stays") << "ABC-TV" << "abctv";
        // "Discovery" is too long to be a country code, so it belongs to the name. Dropping it
        // would leave only "science".
        QTest::newRow("a word before a colon longer than a code stays") << "Discovery: Science" << "discoveryscience";
        // The plus sign goes but the digit stays, so the shifted channel does not get the key of
        // the normal one, "bbcone".
        QTest::newRow("time shift kept") << "BBC One +1" << "bbcone1";
        // Removing the mark would leave nothing, so it is kept as the name.
        QTest::newRow("a name that is only a mark") << "HD" << "hd";
        // An empty key stands for no name at all. In matching(), "[HD]" accordingly finds no
        // channel.
        QTest::newRow("nothing left") << "(UK)" << "";
    }

    void nameKey()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(guideNameKey(name), key);
    }

    // Items find their guide channel by id first, then by name.
    void matching_data()
    {
        QTest::addColumn<QString>("epgId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("channel"); // empty: none
        QTest::newRow("by id") << "bbc1.uk" << "Anything" << "bbc1.uk";
        // The name would lead to zdf.de, but a known id settles the matter before names are looked
        // at.
        QTest::newRow("id wins over a name of another channel") << "bbc1.uk" << "ZDF" << "bbc1.uk";
        QTest::newRow("unknown id, then by display name") << "nope" << "UK: BBC One HD" << "bbc1.uk";
        QTest::newRow("no id, by display name") << "" << "ZDF FHD" << "zdf.de";
        QTest::newRow("second display name") << "" << "Zweites Deutsches Fernsehen" << "zdf.de";
        // This channel has no display name, so its id has to serve. TRT1.tr without the country
        // gives "trt1", the same key as "TRT 1 (TR)".
        QTest::newRow("by an id without its country") << "" << "TRT 1 (TR)" << "TRT1.tr";
        // Both the country and the feed after '@' are dropped from the id CNN.us@East, which
        // leaves "cnn".
        QTest::newRow("by an id with a feed mark") << "" << "CNN" << "CNN.us@East";
        QTest::newRow("diacritics") << "" << "Çocuk TV" << "kids";
        // "News" and "NEWS" give the same key. The channel that comes first in the guide keeps it,
        // so the result does not vary between runs.
        QTest::newRow("a name two channels share goes to the first") << "" << "News" << "news1";
        // Ids are compared exactly. BBC1.UK is not bbc1.uk, and the name given here matches
        // nothing either.
        QTest::newRow("id differs in case: by name only") << "BBC1.UK" << "Nothing like it" << "";
        QTest::newRow("no match") << "" << "Unknown Channel" << "";
        QTest::newRow("nothing but marks") << "" << "[HD]" << "";
    }

    void matching()
    {
        QFETCH(QString, epgId);
        QFETCH(QString, name);
        QFETCH(QString, channel);
        const QByteArray doc =
            "<tv><channel id='bbc1.uk'><display-name>BBC One</display-name></channel>"
            "<channel id='zdf.de'><display-name>ZDF</display-name><display-name>Zweites Deutsches Fernsehen</display-name></channel>"
            "<channel id='TRT1.tr'/><channel id='CNN.us@East'/>"
            "<channel id='kids'><display-name lang='tr'>COCUK TV</display-name></channel>"
            "<channel id='news1'><display-name>News</display-name></channel>"
            "<channel id='news2'><display-name>NEWS</display-name></channel></tv>";
        const GuideIndex index = readGuideIndex(QByteArrayView(doc), kLimit);
        MediaItem item;
        item.name = name;
        // Without an id the field is left as it was created, which is the case of an item that
        // came with none.
        if (!epgId.isEmpty())
            item.epgId = epgId;
        const auto found = index.channelFor(item);
        QCOMPARE(found ? index.channelId(*found) : QString(), channel);
    }

    // The byte form kept on disk reads back to the same index: programmes, matching by id and
    // name, now and next (the derived tables are built again).
    void byteFormRoundTrip()
    {
        const QStringList files = QDir(QStringLiteral(LUMORA_CORPUS_DIR "/xmltv")).entryList({"*.xml", "*.gz"}, QDir::Files);
        int read = 0;
        for (const QString& file : files) {
            QFile f(QStringLiteral(LUMORA_CORPUS_DIR "/xmltv/") + file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            GuideIndex index;
            try {
                // The bytes read live only until this statement ends, so the index must not keep
                // any reference to them.
                index = readGuideIndex(QByteArrayView(f.readAll()), kLimit);
            } catch (const SourceException&) {
                // Guides that the reader refuses have no index to test. The check on read below
                // makes sure that enough of them remain.
                continue;
            }
            ++read;
            const auto back = GuideIndex::fromBytes(index.toBytes());
            QVERIFY2(back, qPrintable(file));
            QCOMPARE(back->allPrograms(), index.allPrograms());
            QCOMPARE(back->channelCount(), index.channelCount());
            for (qsizetype c = 0; c < index.channelCount(); ++c) {
                // Channels have to keep their numbers, because programmes refer to them by number.
                QCOMPARE(back->channelWithId(index.channelId(c)), std::optional<qsizetype>(c));
                for (const GuideIndex::Programme& p : index.programmesOf(c)) {
                    // The middle of a programme lies inside it, as its stop is later than its
                    // start, so something is on at that time, even where programmes overlap.
                    const Millis at = p.start + (p.stop - p.start) / 2;
                    const auto a = index.nowNext(c, at);
                    const auto b = back->nowNext(c, at);
                    // The two answers belong to different indexes, so titles are compared and not
                    // the programmes' addresses.
                    QCOMPARE(b.now ? back->title(*b.now) : QString(), a.now ? index.title(*a.now) : QString());
                    QCOMPARE(b.next ? back->title(*b.next) : QString(), a.next ? index.title(*a.next) : QString());
                }
            }
        }
        QVERIFY(read >= 20);

        const QByteArray doc = "<tv><channel id='bbc1.uk'><display-name>BBC One</display-name></channel>"
                               "<channel id='TRT1.tr'/></tv>";
        const auto named = GuideIndex::fromBytes(readGuideIndex(QByteArrayView(doc), kLimit).toBytes());
        QVERIFY(named);
        // Both ways to match by name have to work after reading back: through a display name here,
        // and through an id without its country in the next line.
        QCOMPARE(named->channelId(*named->channelNamed(u"UK: BBC One HD")), QStringLiteral("bbc1.uk"));
        QCOMPARE(named->channelId(*named->channelNamed(u"TRT 1")), QStringLiteral("TRT1.tr"));
    }

    // Damaged bytes give no index, never one that reads outside its arrays: every truncation,
    // and programmes pointing at a missing channel or past the text pool, or out of order.
    void byteFormDamaged()
    {
        const QByteArray doc = QByteArray("<tv><channel id='a'><display-name>A</display-name></channel>") +
                               programme("a", "20240301100000", "20240301110000", "First") +
                               programme("a", "20240301110000", "20240301120000", "Second") + "</tv>";
        const GuideIndex index = readGuideIndex(QByteArrayView(doc), kLimit);
        const QByteArray bytes = index.toBytes();
        QVERIFY(GuideIndex::fromBytes(bytes));
        // Tries each shorter length, from no bytes at all up to one byte missing, so the cut falls
        // inside each field in turn.
        for (qsizetype n = 0; n < bytes.size(); ++n)
            QVERIFY2(!GuideIndex::fromBytes(QByteArrayView(bytes).first(n)), qPrintable(QString::number(n)));
        // One byte too many is refused as well: the contents have to account for the exact length.
        QVERIFY(!GuideIndex::fromBytes(bytes + '\0'));

        // The programme records follow the magic, version, pool size, pool and count.
        const qsizetype textSize = qsizetype(index.programmes().back().text + index.programmes().back().titleLength +
                                             index.programmes().back().descLength);
        // 4 bytes of magic, 4 of version and 8 of pool size come before the text, and 8 bytes of
        // count after it. A change to the byte form has to be repeated here.
        const qsizetype records = 4 + 4 + 8 + textSize + 8;
        // The records sit unaligned in the bytes: changed on an aligned copy and written back.
        const auto damaged = [&](auto change) {
            // Starts from the intact bytes each time, so each call below tests one change alone.
            QByteArray copy = bytes;
            // The size matches the two programmes in doc; the copy in both directions covers
            // exactly these two records.
            std::array<GuideIndex::Programme, 2> p;
            std::memcpy(p.data(), copy.constData() + records, sizeof p);
            change(p.data());
            std::memcpy(copy.data() + records, p.data(), sizeof p);
            return GuideIndex::fromBytes(copy);
        };
        QVERIFY(damaged([](GuideIndex::Programme*) {})); // the layout assumed above holds
        // The guide has one channel, number 0, so 1 is the first number out of range.
        QVERIFY(!damaged([](GuideIndex::Programme* p) { p[1].channel = 1; }));
        // The offset points just past the last text, so a title of any length from there would lie
        // outside the pool.
        QVERIFY(!damaged([&](GuideIndex::Programme* p) { p[0].text = quint32(textSize); }));
        // Offset plus length does not fit in 32 bits. A sum kept in 32 bits would wrap to a small
        // number and seem to fit, so the check has to use a wider type.
        QVERIFY(!damaged([](GuideIndex::Programme* p) { p[1].titleLength = 0xFFFFFFFFu; }));
        // The second programme now starts a millisecond before the first. Searching by time relies
        // on the order within a channel, so it has to be checked on reading.
        QVERIFY(!damaged([](GuideIndex::Programme* p) { p[1].start = p[0].start - 1; }));
        // A programme of zero length is refused here just as the parser drops it from a guide.
        QVERIFY(!damaged([](GuideIndex::Programme* p) { p[0].stop = p[0].start; }));
    }

    // A channel's programmes come by start; equal starts keep the order they were sent in.
    void orderWithinChannel()
    {
        const QByteArray doc = QByteArray("<tv>") + programme("b", "20240301120000", "20240301130000", "B2") +
                               programme("a", "20240301100000", "20240301110000", "A1") +
                               programme("b", "20240301100000", "20240301110000", "B1 first") +
                               programme("b", "20240301100000", "20240301103000", "B1 second") + "</tv>";
        const GuideIndex index = readGuideIndex(QByteArrayView(doc), kLimit);
        // No channel element is present, so both channels come from the programmes alone.
        QCOMPARE(index.channelCount(), 2);
        QCOMPARE(index.programmeCount(), 4);
        QStringList titles;
        for (const GuideIndex::Programme& p : index.programmesOf(*index.channelWithId(u"b")))
            titles.append(index.title(p));
        // The two programmes at 10:00 stay as sent, although the first one ends later. B2 was sent
        // before both and moves behind them.
        QCOMPARE(titles, (QStringList{"B1 first", "B1 second", "B2"}));
        // A number below 0, or one past the last channel (2 channels are numbered 0 and 1), gives
        // an empty range, so callers need no check of their own.
        QVERIFY(index.programmesOf(-1).empty());
        QVERIFY(index.programmesOf(2).empty());
    }
};

// As the class is declared in this source file, its meta-object code has to be included after it.
QTEST_GUILESS_MAIN(TestGuideIndex)
#include "tst_guide_index.moc"
