/*
 * Checks M3uParser by feeding it playlists and comparing the resulting catalog, or the message of
 * the exception it throws, with expected values. Slots work in pairs under Qt Test: a function
 * ending in _data fills a table, and its partner runs once per row and fetches the columns by
 * name. Results are judged against hand-written values, against regular expressions that restate
 * the scanning rules, or against a second route through the parser, such as windowed file reading
 * against whole-text parsing. A base of nullopt stands for a playlist opened as a file, and kBase
 * for one fetched from an address.
 */
#include "core/catalog_types.h"
#include "core/category_inference.h"
#include "core/epg_text.h"
#include "core/m3u_parser.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

namespace {

// These texts are compared character by character with SourceException::message(), so a change of
// wording in the parser has to be repeated here. They also tell failures apart: most failure tests
// look at the message and not at the error code.
const QString kNoStreams = QStringLiteral("No playable HTTP or HTTPS streams were found in this playlist.");
const QString kNotM3u = QStringLiteral("This response is not an M3U playlist.");
const QString kHlsNoBase = QStringLiteral("An HLS manifest requires its original HTTP address.");
const QString kTooMany = QStringLiteral("The playlist contains too many entries.");
const QString kTooLarge = QStringLiteral("The playlist exceeds the 20 MiB limit.");
const QString kSource = QStringLiteral("src");
const QUrl kBase(QStringLiteral("http://example.com/list/playlist.m3u"));

// Outcome as text: the entry count, or the failure message.
QString outcome(const QByteArray& text, const std::optional<QUrl>& base)
{
    // Counts and failures share one string type so that a single table column can hold either.
    // This route takes raw bytes through parseUtf8, so the choice of encoding and the byte limits
    // are exercised too. Only SourceException is turned into text; another exception type would
    // escape and fail the test.
    try {
        return QString::number(M3uParser::parseUtf8(text, base, kSource).items.size());
    } catch (const SourceException& e) {
        return e.message();
    }
}

// Takes already decoded text, so parseUtf8 and its Windows-1254 reading are not involved. The
// literal is read up to its first NUL. Failures are not caught here, so a caller that expects one
// needs its own try block.
Catalog parse(const char* text, const std::optional<QUrl>& base = std::nullopt)
{
    return M3uParser::parse(QString::fromUtf8(text), base, kSource);
}

QByteArray readCorpus(const QString& relative)
{
    // LUMORA_CORPUS_DIR has to be a string literal supplied by the build, because it is joined to
    // "/m3u/" at compile time. An unreadable file ends the whole run through qFatal: the QVERIFY
    // macros leave with a plain return, which does not suit a helper that returns a value.
    QFile f(QStringLiteral(LUMORA_CORPUS_DIR "/m3u/") + relative);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(relative));
    return f.readAll();
}

// Every playlist of the corpus: path and bytes.
QList<std::pair<QString, QByteArray>> corpusPlaylists()
{
    QList<std::pair<QString, QByteArray>> out;
    // The loop has no increment because next() in the body both advances the iterator and returns
    // the path. QDirIterator promises no order, so users of this list must not depend on
    // positions.
    for (QDirIterator it(QStringLiteral(LUMORA_CORPUS_DIR "/m3u"), {"*.m3u", "*.m3u8"}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        out.append({path, f.readAll()});
    }
    return out;
}

// The described patterns, with JavaScript's \s written out.
const QString kJsSpace = QStringLiteral("[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]");

// Serves as the yardstick for M3uParser::attrs. It is itself checked against hand-written values
// in attrs(), so an error in the pattern does not silently become the rule.
QHash<QString, QString> attrsByRegex(const QString& line)
{
    // The alternatives are tried in order: a double-quoted value, a single-quoted value, then a
    // bare run up to a comma or a space. The bare form may itself begin with a quote, which is how
    // an unclosed one is read: a="x y gives the value "x with its quote. The lookahead stands
    // before [^,] because kJsSpace is a complete character class and cannot be placed inside
    // another one.
    static const QRegularExpression re(QStringLiteral("([a-zA-Z0-9_-]+)%1*=%1*(?:\"([^\"\\r\\n]*)\"|'([^'\\r\\n]*)'|((?:(?!%1)[^,])+))").arg(kJsSpace));
    QHash<QString, QString> out;
    for (auto it = re.globalMatch(line); it.hasNext();) {
        const auto m = it.next();
        // hasCaptured asks which alternative took part in the match, not whether it holds text, so
        // a="" is settled by group 2 with an empty value.
        QString v = m.hasCaptured(2) ? m.captured(2) : m.hasCaptured(3) ? m.captured(3) : m.captured(4);
        // insert overwrites, so the last of several equal keys wins. Keys are lower-cased first,
        // which makes TVG-ID and tvg-id the same key; values keep their case.
        out.insert(m.captured(1).toLower(), v);
    }
    return out;
}

// Restates the rule for telling films from live channels: either the address or the group is
// enough. Group words match anywhere in the label, so "Filmler" counts through "film".
bool movieByRegex(const QString& url, const QString& group)
{
    // A file extension counts only at the end of the path, that is before "?", "#" or the end of
    // the text: a.MKV?token=1 matches and a.mp4/index.m3u8 does not. \z is used because $ would
    // also accept a position before a final line break.
    static const QRegularExpression address(QStringLiteral("\\.(mp4|mkv|avi|mov|webm|m4v)(?:[?#]|\\z)|/movie/"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression words(QStringLiteral("movies?|films?|vod|sinema"), QRegularExpression::CaseInsensitiveOption);
    return address.match(url).hasMatch() || words.match(group).hasMatch();
}

} // namespace

// A failing QCOMPARE or QVERIFY returns from the function it stands in, so later checks of that
// row are skipped while the other rows still run. Several slots, such as attrs, entryName and id,
// carry the name of the parser function they test; inside this class the bare name means the slot,
// so parser calls need the M3uParser:: prefix.
class TestM3uParser : public QObject
{
    Q_OBJECT

private slots:
    // Every playlist of the real-world corpus, as a file source and as a fetched one. Expected
    // counts come from an independent reading with the described regular expressions; addresses
    // that differ only by a default port or host case count once, while an empty query ("?")
    // and percent-escape case still make different addresses (ipytv: 2 such pairs).
    void corpus_data()
    {
        // The column names and types must agree with the QFETCH lines in corpus(), as Qt Test
        // looks them up by name at run time and not when compiling.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("asFile");
        QTest::addColumn<QString>("fetched");
        const QString hls = kHlsNoBase;
        // Each row holds a path below the corpus's m3u directory, the outcome without a base and
        // the outcome with kBase. The two differ for playlists with relative lines
        // (iptv-playlist-parser_test_base.m3u gives 4 and 6) and for HLS manifests, which need
        // their own address to be playable and then count as one item.
        const struct
        {
            const char* file;
            QString asFile, fetched;
        } rows[] = {
            {"beijing-iptv_unicom_multicast_rtp_commented.m3u", kNoStreams, kNoStreams},
            {"beijing-iptv_unicom_scan_name_header.m3u", kNoStreams, kNoStreams},
            {"beijing-iptv_unicom_udpxy_private_ip.m3u", "134", "134"},
            {"hls/m3upt_CNN_Portugal_hls_master.m3u8", hls, "1"},
            {"hls/m3upt_CNN_Portugal_hls_master_no_final_newline.m3u", hls, "1"},
            {"hls/videojs-m3u8-parser_alternateAudio.m3u8", hls, "1"},
            {"hls/videojs-m3u8-parser_brightcove.m3u8", hls, "1"},
            {"hls/videojs-m3u8-parser_empty.m3u8", kNotM3u, kNotM3u},
            {"hls/videojs-m3u8-parser_encrypted.m3u8", hls, "1"},
            {"hls/videojs-m3u8-parser_headerOnly.m3u8", kNoStreams, kNoStreams},
            {"hls/videojs-m3u8-parser_llhls.m3u8", hls, "1"},
            {"hls/videojs-m3u8-parser_manifestNoExtM3u.m3u8", kNotM3u, kNotM3u},
            {"hls/videojs-m3u8-parser_master.m3u8", kNotM3u, kNotM3u},
            {"hls/videojs-m3u8-parser_media.m3u8", hls, "1"},
            {"hls/videojs-m3u8-parser_missingExtinf.m3u8", hls, "1"},
            {"hls/videojs-m3u8-parser_playlist.m3u8", hls, "1"},
            {"hls/videojs-m3u8-parser_whiteSpace.m3u8", hls, "1"},
            {"hls/videojs-m3u8-parser_zeroDuration.m3u8", hls, "1"},
            {"iptv-playlist-parser_test_base.m3u", "4", "6"},
            {"iptv-playlist-parser_test_comment.m3u", "1", "1"},
            {"iptv-playlist-parser_test_duplicate.m3u", "1", "1"},
            {"iptv-playlist-parser_test_kodi.m3u", "1", "1"},
            {"iptv-playlist-parser_test_pipe.m3u", "2", "2"},
            {"iptv-playlist-parser_test_url_tvg.m3u", "1", "1"},
            {"iptv-playlist-parser_test_user_agent.m3u", "1", "1"},
            {"iptv-playlist-parser_test_vlcopt.m3u", "1", "1"},
            {"iptvorg_2019-05_channels_af_rtl_group.m3u", "5", "5"},
            {"iptvorg_2019-05_channels_ru_tvg-id_trailing_space.m3u", "428", "428"},
            {"iptvorg_2019-05_index_relative_urls.m3u", kNoStreams, "130"},
            {"iptvorg_2020-02_channels_ae_tvg-url_per_entry.m3u", "135", "135"},
            {"iptvorg_2021-03_channels_cn_x-tvg-url.m3u", "732", "732"},
            {"iptvorg_2021-09_channels_ru_full_attrs.m3u", "399", "399"},
            {"iptvorg_2022-02_streams_es_tvg-country_empty_attrs.m3u", "260", "260"},
            {"iptvorg_2023-02_streams_es_status_attr.m3u", "263", "263"},
            {"iptvorg_2024-08_streams_es_user-agent_attr_plus_vlcopt.m3u", "313", "313"},
            {"iptvorg_2026-02_streams_ag.m3u", kNoStreams, kNoStreams},
            {"iptvorg_2026-02_streams_cn.m3u", "543", "543"},
            {"iptvorg_2026-02_streams_es.m3u", "279", "279"},
            {"iptvorg_2026-02_streams_fr.m3u", "202", "202"},
            {"iptvorg_2026-02_streams_in.m3u", "433", "433"},
            {"iptvorg_2026-02_streams_jp.m3u", "23", "23"},
            {"iptvorg_2026-02_streams_kp.m3u", "4", "4"},
            {"iptvorg_2026-02_streams_rs.m3u", "27", "27"},
            {"iptvorg_2026-02_streams_ru_zabava.m3u", "35", "35"},
            {"iptvorg_2026-02_streams_sa.m3u", "66", "66"},
            {"iptvorg_2026-02_streams_tw.m3u", "54", "54"},
            {"iptvorg_2026-02_streams_us_pluto.m3u", "407", "407"},
            {"iptvorg_channels_mm_duplicate_attrs.m3u", "17", "17"},
            {"iptvorg_channels_unsorted_EXTGRP_space_after_colon.m3u", "1203", "1203"},
            {"iptvorg_streams_MongolianTVHD_1_positive_durations_crlf.m3u8", "71", "71"},
            {"iptvorg_streams_cu_http-referrer_attr.m3u", "3", "3"},
            {"iptvorg_streams_dm_bare_EXTINF_header.m3u", kNotM3u, kNotM3u},
            {"iptvorg_streams_kp_vlcopt_quoted_value.m3u", "1", "1"},
            {"iptvorg_streams_ma_kodiprop_amp_entity.m3u", "16", "16"},
            {"iptvorg_streams_my_pipe_referer.m3u", "19", "19"},
            {"iptvorg_streams_nl_mixed_crlf_lf.m3u", "171", "171"},
            {"iptvorg_streams_ph_tvg-shift.m3u", "9", "9"},
            {"iptvorg_streams_ru_cinerama_no_header.m3u", kNotM3u, kNotM3u},
            {"iptvorg_streams_so_missing_open_quote.m3u", "3", "3"},
            {"iptvorg_streams_th_unclosed_single_quote.m3u", "61", "61"},
            {"iptvorg_streams_tz_trailing_tabs.m3u", "5", "5"},
            {"iptvorg_streams_us_klowdtv_no_comma_before_title.m3u", "18", "18"},
            {"iptvorg_testfixture_gh-pages_emea_multi_x-tvg-url.m3u", "2", "2"},
            {"ipytv_test_iptv-org.m3u", "4470", "4470"},
            {"ipytv_test_m3u8.m3u", "4", "4"},
            {"ipytv_test_m3u_plus.m3u", "4", "4"},
            {"ipytv_test_m3u_plus_unencoded_logo.m3u", "4", "4"},
        };
        for (const auto& row : rows)
            QTest::newRow(row.file) << QString::fromLatin1(row.file) << row.asFile << row.fetched;
    }

    void corpus()
    {
        QFETCH(QString, file);
        QFETCH(QString, asFile);
        QFETCH(QString, fetched);
        // The same bytes go through both readings, so a difference between the two results can
        // only come from the base address.
        const QByteArray bytes = readCorpus(file);
        QCOMPARE(outcome(bytes, std::nullopt), asFile);
        QCOMPARE(outcome(bytes, kBase), fetched);
    }

    // Ties the table in corpus_data to the directory. 67 is the number of its rows, so a playlist
    // added to the corpus without a row fails here. A row whose file is gone is caught elsewhere,
    // by readCorpus.
    void corpusIsCovered()
    {
        int files = 0;
        for (QDirIterator it(QStringLiteral(LUMORA_CORPUS_DIR "/m3u"), {"*.m3u", "*.m3u8"}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++files;
        QCOMPARE(files, 67);
    }

    // The hand-written scanners against the described patterns, on every #EXTINF line and entry
    // of the corpus; and the fast address path against the general resolver.
    void scannersMatchPatterns()
    {
        // Both counters exist only for the two checks at the end.
        int lines = 0, items = 0;
        for (const auto& [path, bytes] : corpusPlaylists()) {
            const QString text = QString::fromUtf8(bytes);
            // The CR LF alternative comes first so that the pair is consumed as one line end. Lone
            // CR and lone LF also end a line, as they do for the parser.
            for (const QString& raw : text.split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")))) {
                const QString line = trimmed(raw);
                // The test is for "#EXT", so header, group and option lines are compared as well,
                // which gives the scanner many inputs that are not shaped like attribute lists.
                if (line.startsWith(QLatin1String("#EXT"))) {
                    QCOMPARE(M3uParser::attrs(line), attrsByRegex(line));
                    ++lines;
                }
            }
            for (const std::optional<QUrl>& base : {std::optional<QUrl>(), std::optional<QUrl>(kBase)}) {
                Catalog catalog;
                try {
                    catalog = M3uParser::parse(text, base, kSource);
                } catch (const SourceException&) {
                    // A playlist that yields no catalog has no items to compare. Whether the
                    // failure was the right one is the business of corpus(), so it is passed over
                    // here.
                    continue;
                }
                for (const MediaItemPtr& item : catalog.items) {
                    // A stored stream address is already absolute and normalised, so resolving it
                    // again without a base must return it unchanged. An address that came out
                    // differently through the short route would show here as one that still
                    // changes.
                    QCOMPARE(M3uParser::resolve(*item.get()->streamUrl, std::nullopt), item->streamUrl);
                    QCOMPARE(item->kind == MediaKind::movie, movieByRegex(*item->streamUrl, item->category));
                    // Binds the id to the final address as stored, after normalisation, and not to
                    // the line as written in the playlist.
                    QCOMPARE(item->id, M3uParser::id(kSource, *item->streamUrl));
                    ++items;
                }
            }
        }
        // Without these floors the test would pass on an empty corpus, since no comparison would
        // run. Items are counted once per base, so a playlist that parses both ways counts twice.
        QVERIFY(lines > 10'000);
        QVERIFY(items > 10'000);
    }

    void addressForms_data()
    {
        QTest::addColumn<QString>("address");
        // Each address stresses one part of the syntax: case of scheme and host, default and odd
        // ports, dot segments, characters that need escaping, IPv6 brackets, odd hosts, other
        // schemes and relative forms. No expected result is listed because addressForms only
        // demands that two routes agree; fixed results are in resolveRules_data.
        const char* rows[] = {
            "http://example.com/a/b.m3u8?x=1&y=2#f", "HTTP://Example.COM/a", "http://example.com:80/a",
            "https://example.com:443/a", "https://example.com:8443/a", "http://example.com:080/a",
            "http://192.168.1.1:8080/udp/239.0.0.1:1234", "http://1.2.3/a", "http://123/a",
            "http://[2001:db8::1]:8080/live", "http://example.com/a/../b", "http://example.com/./b",
            "http://example.com/a%20b", "http://example.com/a b", "http://example.com/ä", "http://exämple.com/a",
            "http://user:pw@example.com/a", "http://example.com/a'b(c)*!$;,=:@~", "http://example.com/a|b",
            "http://example.com/a[1]", "http://example.com/a{b}", "http://example.com", "http://example.com?q",
            "http://example.com#f", "http://example.com/a#b#c", "http://a..b/x", "http://.a/x", "http://a./x",
            "http://a_b.com/x", "http://example.com/a\\b", "http://example.com:/a", "http://example.com:99999/a",
            "ftp://example.com/a", "rtp://239.0.0.1:1234", "udp://@239.0.0.1:1234", "//example.com/a", "relative/path.ts",
            "/absolute/path.ts", "http:/example.com/a", "http://example.com/a..b/..c/.d/",
            "http://example.com/a/..", "http://example.com/a/.?x", "[img]http://example.com/a.png[/img]",
            "http://example.com/a\"b", "http://example.com/a^b", "http://example.com/a`b",
        };
        for (const char* row : rows)
            QTest::newRow(row) << QString::fromUtf8(row);
    }

    // An entry's stream address is what resolve gives for its line (fast path or not).
    void addressForms()
    {
        // Each row is tried without and with a base, since relative forms can only resolve in the
        // second case. The address is the single entry of a small playlist, which makes "no stream
        // found" equivalent to "this address was refused".
        QFETCH(QString, address);
        for (const std::optional<QUrl>& base : {std::optional<QUrl>(), std::optional<QUrl>(kBase)}) {
            const std::optional<QString> expected = M3uParser::resolve(address, base);
            const QString text = QStringLiteral("#EXTM3U\n#EXTINF:-1,X\n") + address + QLatin1Char('\n');
            try {
                const Catalog c = M3uParser::parse(text, base, kSource);
                // Reaching this line means the parser accepted the address, so resolve must have
                // accepted it too. The catch block below checks the opposite direction: a refused
                // address has to be refused by resolve as well.
                QVERIFY2(expected.has_value(), qPrintable(*c.items.first()->streamUrl));
                QCOMPARE(c.items.first()->streamUrl, expected);
            } catch (const SourceException& e) {
                QCOMPARE(e.message(), kNoStreams);
                QVERIFY(!expected.has_value());
            }
        }
    }

    void resolveRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withBase");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("relative with base") << "stream/1.ts" << true << "http://example.com/list/stream/1.ts";
        QTest::newRow("root relative with base") << "/x.ts" << true << "http://example.com/x.ts";
        QTest::newRow("relative without base") << "stream/1.ts" << false << "";
        // By the general rules an empty reference resolves to the base itself. A blank line must
        // give nothing instead, or the playlist's own address would be taken for a stream.
        QTest::newRow("blank") << "  " << true << "";
        QTest::newRow("trimmed") << "  http://a.com/x  " << false << "http://a.com/x";
        QTest::newRow("user info") << "http://u:p@a.com/x" << false << "";
        QTest::newRow("default port dropped") << "https://a.com:443/x" << false << "https://a.com/x";
        QTest::newRow("other scheme") << "rtmp://a.com/x" << true << "";
    }

    void resolveRules()
    {
        QFETCH(QString, text);
        QFETCH(bool, withBase);
        QFETCH(QString, expected);
        const auto r = M3uParser::resolve(text, withBase ? std::optional<QUrl>(kBase) : std::nullopt);
        QCOMPARE(r.value_or(QString()), expected);
    }

    void attrs_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected"); // key, value, key, value …
        // Shows three rules at once. Keys are lower-cased while values are not, a comma inside
        // quotes belongs to the value, and the comma before the title ends the bare value x=bare.
        QTest::newRow("quoted forms") << "#EXTINF:-1 tvg-id=\"a.b\" TVG-Name='N, M' x=bare,Title"
                                      << QStringList{"tvg-id", "a.b", "tvg-name", "N, M", "x", "bare"};
        QTest::newRow("spaces around =") << "#EXTINF:-1 a = \"1\" b\t=2" << QStringList{"a", "1", "b", "2"};
        QTest::newRow("later wins") << "#EXTINF:-1 a=\"1\" a=\"2\"" << QStringList{"a", "2"};
        // No closing quote follows, so the quoted form cannot match and the bare form takes over.
        // It stops at the space, leaving "x as the value, and the y after it has no equals sign
        // and is dropped.
        QTest::newRow("unclosed quote is bare") << "#EXTINF:-1 a=\"x y" << QStringList{"a", "\"x"};
        QTest::newRow("empty quoted") << "#EXTINF:-1 a=\"\"" << QStringList{"a", ""};
        // The space after the equals sign is skipped, and then a comma stands where a value should
        // begin. A bare value needs at least one character that is not a comma, so a is left out
        // entirely and is not stored as empty; scanning goes on and finds b.
        QTest::newRow("nothing after =") << "#EXTINF:-1 a= ,b=1" << QStringList{"b", "1"};
        // The scan does not stop at the title comma, so something shaped like an attribute inside
        // a title is read as one.
        QTest::newRow("attributes after title") << "#EXTINF:-1,Title group-title=\"G\"" << QStringList{"group-title", "G"};
        // U+00A0 counts as space here because the patterns follow JavaScript's \s. A scanner that
        // knew only ASCII spaces would read one value running on through b=2.
        QTest::newRow("no-break space ends bare value") << QString::fromUtf8("#EXTINF:-1 a=1\u00A0b=2")
                                                        << QStringList{"a", "1", "b", "2"};
    }

    void attrs()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        QHash<QString, QString> map;
        // The list is flat, key then value, and the bound i + 1 keeps the last access inside it.
        // Building a hash drops the order, so the rows say nothing about the order of attributes.
        for (qsizetype i = 0; i + 1 < expected.size(); i += 2)
            map.insert(expected[i], expected[i + 1]);
        QCOMPARE(M3uParser::attrs(line), map);
        // The same expectation is put to the pattern, which earns it the right to judge the
        // scanner over the whole corpus in scannersMatchPatterns.
        QCOMPARE(attrsByRegex(line), map);
    }

    void entryName_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "#EXTINF:-1,  Channel One " << "Channel One";
        // The separator is the first comma outside quotes, not the first in the line; otherwise
        // the name would be World",Title. Once it is found, later commas belong to the title, as
        // the next row shows.
        QTest::newRow("comma in quoted attribute") << "#EXTINF:-1 group-title=\"News, World\",Title" << "Title";
        QTest::newRow("comma in title") << "#EXTINF:-1,A, B" << "A, B";
        QTest::newRow("single quotes") << "#EXTINF:-1 a='x,y',T" << "T";
        // Without a separating comma there is no name, even though text follows the attributes. An
        // entry read from such a line gets the name "Unnamed channel", as entryDefaults shows.
        QTest::newRow("no comma") << "#EXTINF:-1 tvg-id=\"x\" Title" << "";
        QTest::newRow("unclosed quote") << "#EXTINF:-1 a=\"x,Title" << "Title";
        // Simple pairing goes wrong here. The quote after .so pairs with the one that opens
        // status, online falls outside, and the third quote opens a stretch that never closes and
        // hides the title comma. The name must still be found after that comma.
        QTest::newRow("missing opening quote")
            << "#EXTINF:-1 tvg-id=SaabTV.so\" status=\"online\",Kalsan TV (360p)" << "Kalsan TV (360p)";
        QTest::newRow("unclosed single quote") << "#EXTINF:-1 tvg-id='ThairathTV.th,Thairath TV (720p)"
                                               << "Thairath TV (720p)";
        // With a quote left open there is no telling which commas lie inside the value, so the
        // title is expected after the last comma: the one before Power Türk, not the one after
        // Foo.
        QTest::newRow("stray quote, comma in the broken value")
            << "#EXTINF:-1 tvg-name=\"Foo, Bar group-title=News,Power Türk" << "Power Türk";
        // The separating comma is found before the stray quote is reached, so the quote is simply
        // part of the title.
        QTest::newRow("stray quote after the title comma") << "#EXTINF:-1 a=\"x\",Title \"quoted" << "Title \"quoted";
        // The fallback takes the last comma in the line even when the title itself holds one, so
        // "T1, T2" is cut to "T2". The comma in the closed value "1,2" plays no part.
        QTest::newRow("stray quote, commas in closed quotes")
            << "#EXTINF:-1 a=\"1,2\" b=\"x,T1, T2" << "T2";
        QTest::newRow("apostrophe after comma") << "#EXTINF:-1,Children's TV" << "Children's TV";
        // An unpaired apostrophe after the separator must not trigger the last-comma fallback. If
        // it did, this name would come out as "Pop 'n Roll".
        QTest::newRow("apostrophe in a title with a comma") << "#EXTINF:-1,Rock, Pop 'n Roll" << "Rock, Pop 'n Roll";
    }

    void entryName()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(M3uParser::entryName(line), expected);
    }

    void addHeader_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("added");
        // Covers the punctuation that HTTP allows in a header name next to letters and digits. The
        // rows that follow step outside that set with an empty name, a space, a colon and a
        // non-ASCII letter.
        QTest::newRow("token") << "X-Custom_1.~!#$%&'*+^`|" << "v" << true;
        QTest::newRow("empty name") << "" << "v" << false;
        QTest::newRow("space in name") << "X Y" << "v" << false;
        QTest::newRow("colon in name") << "X:Y" << "v" << false;
        QTest::newRow("non-ASCII name") << QString::fromUtf8("Ä") << "v" << false;
        // A line break inside a value would end the header line and let the rest be read as
        // another header, so CR and LF are each refused on their own.
        QTest::newRow("CR in value") << "X" << "a\rb" << false;
        QTest::newRow("LF in value") << "X" << "a\nb" << false;
        // The limit is inclusive: 8192 characters are accepted and 8193 are refused.
        QTest::newRow("8192 characters") << "X" << QString(8192, QLatin1Char('v')) << true;
        QTest::newRow("8193 characters") << "X" << QString(8193, QLatin1Char('v')) << false;
        // Host, Content-Length, Connection and Transfer-Encoding describe the connection or the
        // framing of the message, which the HTTP client must set itself. They are refused whatever
        // their case, as the spellings in these rows show.
        QTest::newRow("Host") << "hOsT" << "v" << false;
        QTest::newRow("Content-Length") << "Content-Length" << "1" << false;
        QTest::newRow("Connection") << "connection" << "close" << false;
        QTest::newRow("Transfer-Encoding") << "Transfer-Encoding" << "chunked" << false;
        QTest::newRow("empty value") << "X" << "" << true;
    }

    void addHeader()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, added);
        HeaderList headers;
        M3uParser::addHeader(headers, name, value);
        // A refused header leaves the list as it was and raises nothing, so one bad option line
        // does not cost the entry its stream.
        QCOMPARE(headers.size(), added ? 1 : 0);
        if (added)
            QCOMPARE(headers.first(), std::make_pair(name, value));
    }

    // Names are compared exactly when replacing. The second Referer overwrites the first at its
    // old position, so the order stays Referer, X; the lower-case referer is a different name and
    // is appended. This differs from the refused names, where case is ignored.
    void addHeaderReplacesExactName()
    {
        HeaderList headers;
        M3uParser::addHeader(headers, u"Referer", u"a");
        M3uParser::addHeader(headers, u"X", u"x");
        M3uParser::addHeader(headers, u"Referer", u"b");
        M3uParser::addHeader(headers, u"referer", u"c");
        const HeaderList expected{{"Referer", "b"}, {"X", "x"}, {"referer", "c"}};
        QCOMPARE(headers, expected);
    }

    // Recomputes the id independently as the source id, a colon and the first 24 hex digits of the
    // SHA-256 of the UTF-8 address, which is 12 of its 32 bytes. Since only source and address
    // enter, renaming or regrouping a channel keeps its id, while another address gives another
    // one.
    void id()
    {
        const QString address = QStringLiteral("http://example.com/a.ts");
        const QString hex = QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
        QCOMPARE(M3uParser::id(kSource, address), kSource + QLatin1Char(':') + hex.left(24));
    }

    void entryFields()
    {
        const Catalog c = parse("\xEF\xBB\xBF#EXTM3U url-tvg=\"http://g.com/a.xml, http://g.com/b.xml\"\n"
                                "#EXTINF:-1 tvg-id=\"news.uk\" tvg-country=\"uk\" tvg-logo=\"http://l.com/x.png\" "
                                "group-title=\"News, World\",BBC News\n"
                                "http://s.com/1.ts\n");
        // The header attribute lists two guide addresses separated by a comma and a space; only
        // the first is kept.
        QCOMPARE(c.epgUrl, std::optional<QString>("http://g.com/a.xml"));
        QCOMPARE(c.items.size(), 1);
        const MediaItem& item = *c.items.first();
        QCOMPARE(item.id, M3uParser::id(kSource, u"http://s.com/1.ts"));
        QCOMPARE(item.sourceId, kSource);
        QCOMPARE(item.name, QStringLiteral("BBC News"));
        QCOMPARE(item.category, QStringLiteral("News, World"));
        QCOMPARE(item.categoryId, std::optional<QString>(categoryIdForLabel(u"News, World")));
        QVERIFY(item.categoryId->startsWith(QLatin1String("m3u:")));
        // The country is normalised and not copied: "uk" in the playlist becomes the code GB.
        QCOMPARE(item.countryCode, std::optional<QString>("GB"));
        QCOMPARE(item.logoUrl, std::optional<QString>("http://l.com/x.png"));
        QCOMPARE(item.streamUrl, std::optional<QString>("http://s.com/1.ts"));
        QCOMPARE(item.epgId, std::optional<QString>("news.uk"));
        QCOMPARE(item.kind, MediaKind::live);
        QVERIFY(item.extras->headers.isEmpty());
        // These fields have no counterpart in the entry above and must stay unset, so that absent
        // data can be told from empty data.
        QVERIFY(!item.extras->description && !item.providerId && !item.extras->season && !item.addedAt);
    }

    void entryDefaults()
    {
        // The first entry has attributes that are present but of no use: no title comma, an
        // unknown country code, and a logo path that cannot be resolved without a base. The second
        // has no attributes at all.
        const Catalog c = parse("#EXTM3U\n#EXTINF:-1 tvg-id=\"\" tvg-country=\"XX\" tvg-logo=\"rel.png\"\nhttp://s.com/1.ts\n"
                                "#EXTINF:-1,Two\nhttp://s.com/2.ts\n");
        QCOMPARE(c.epgUrl, std::nullopt);
        const MediaItem& first = *c.items[0];
        QCOMPARE(first.name, QStringLiteral("Unnamed channel"));
        QCOMPARE(first.category, QStringLiteral("Other"));
        QCOMPARE(first.categoryId, std::optional<QString>("uncategorized"));
        QCOMPARE(first.countryCode, std::nullopt);
        QCOMPARE(first.logoUrl, std::nullopt);
        // An empty tvg-id is kept as an empty string, while a missing one is nullopt. The two must
        // not be merged, since only the first says that the playlist mentioned the attribute.
        QCOMPARE(first.epgId, std::optional<QString>(""));
        QCOMPARE(c.items[1]->epgId, std::nullopt);
        // Repeated values are one shared string.
        QVERIFY(first.sourceId.constData() == c.items[1]->sourceId.constData());
        // Comparing the data pointers is what proves the sharing, since comparing text would
        // succeed for two separate copies too. constData does not detach, so the check does not
        // disturb what it measures.
        QVERIFY(first.categoryId->constData() == c.items[1]->categoryId->constData());
    }

    // Channel number and catch-up: "number|mode|days|source" per entry, "-" where absent, "none"
    // for an entry without the out-of-line part. The header's catch-up attributes are the
    // entries' defaults; an entry's own non-blank, readable value replaces them.
    void channelFields_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << QByteArray("#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",A\nhttp://s.com/1.ts\n")
                              << QStringList{"none"};
        QTest::newRow("entry attributes")
            << QByteArray("#EXTM3U\n#EXTINF:-1 tvg-chno=\"101\" catchup=\"shift\" catchup-days=\"7\" "
                          "catchup-source=\"?utc={utc}\",A\nhttp://s.com/1.ts\n")
            << QStringList{"101|shift|7|?utc={utc}"};
        // The channel number is trimmed before it is read, and attribute names are matched in any
        // case, but the mode keeps the spelling of the playlist: Flussonic is not lower-cased.
        QTest::newRow("odd case, spaces, unquoted")
            << QByteArray("#EXTM3U\n#EXTINF:-1 TVG-CHNO=\" 7 \" Catchup=Flussonic CATCHUP-DAYS=3,A\nhttp://s.com/1.ts\n")
            << QStringList{"7|Flussonic|3|-"};
        // Zero is a real channel number and must not be mistaken for "not given".
        QTest::newRow("channel number alone") << QByteArray("#EXTM3U\n#EXTINF:-1 tvg-chno=\"0\",A\nhttp://s.com/1.ts\n")
                                              << QStringList{"0|-|-|-"};
        // Four ways for a number to be refused: a fraction, a negative day count, a value beyond
        // the range of int, and trailing letters. Each is treated as absent, so both entries end
        // up with nothing set and the entries themselves are kept.
        QTest::newRow("unreadable numbers")
            << QByteArray("#EXTM3U\n#EXTINF:-1 tvg-chno=\"1.5\" catchup-days=\"-2\",A\nhttp://s.com/1.ts\n"
                          "#EXTINF:-1 tvg-chno=\"99999999999\" catchup-days=\"3d\",B\nhttp://s.com/2.ts\n")
            << QStringList{"none", "none"};
        // Each of the three values falls back on its own. The second entry replaces mode and
        // source but keeps the header's 5 days, the third replaces only the days, and in the
        // fourth an empty mode, unreadable days and a blank source all leave the header's values
        // in force.
        QTest::newRow("header defaults, entry overrides")
            << QByteArray("#EXTM3U url-tvg=\"http://g.com/a.xml\" catchup=\"default\" catchup-days=\"5\" "
                          "catchup-source=\"http://arc.com/{utc}.ts\"\n"
                          "#EXTINF:-1,Inherits\nhttp://s.com/1.ts\n"
                          "#EXTINF:-1 catchup=\"append\" catchup-source=\"?t={utc}\",Own mode and source\nhttp://s.com/2.ts\n"
                          "#EXTINF:-1 catchup-days=\"1\" tvg-chno=\"3\",Own days\nhttp://s.com/3.ts\n"
                          "#EXTINF:-1 catchup=\"\" catchup-days=\"x\" catchup-source=\" \",Blank and unreadable keep the header's\n"
                          "http://s.com/4.ts\n")
            << QStringList{"-|default|5|http://arc.com/{utc}.ts", "-|append|5|?t={utc}", "3|default|1|http://arc.com/{utc}.ts",
                           "-|default|5|http://arc.com/{utc}.ts"};
        QTest::newRow("header days only") << QByteArray("#EXTM3U catchup-days=\"2\"\n#EXTINF:-1,A\nhttp://s.com/1.ts\n")
                                          << QStringList{"-|-|2|-"};
        // The last pair covers an entry that never completes: the line named Replaced is
        // superseded by C before an address arrives, and its catch-up mode has to go with it.
        QTest::newRow("attributes of one entry do not carry to the next")
            << QByteArray("#EXTM3U\n#EXTINF:-1 tvg-chno=\"4\" catchup=\"xc\" catchup-days=\"2\",A\nhttp://s.com/1.ts\n"
                          "#EXTINF:-1,B\nhttp://s.com/2.ts\n"
                          "#EXTINF:-1 catchup=\"xc\",Replaced\n#EXTINF:-1,C\nhttp://s.com/3.ts\n")
            << QStringList{"4|xc|2|-", "none", "none"};
        QTest::newRow("header catch-up in a later #EXTM3U line is no default")
            << QByteArray("#EXTM3U\n#EXTM3U catchup=\"shift\" catchup-days=\"2\"\n#EXTINF:-1,A\nhttp://s.com/1.ts\n")
            << QStringList{"none"};
    }

    void channelFields()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, expected);
        const Catalog c = M3uParser::parseUtf8(text, std::nullopt, kSource);
        QStringList got;
        for (const MediaItemPtr& item : c.items) {
            const MediaItemExtras& extras = item->extras.get();
            // Entries without extra data are expected to point at the one object that
            // default-constructed items share, so addresses are compared and not contents. An
            // entry with its own but empty object would print dashes instead of "none" and fail.
            // The temporary MediaItem lives until the end of the condition, which is long enough
            // for the comparison.
            if (!item->channelNumber && &extras == &MediaItem().extras.get()) {
                got << QStringLiteral("none");
                continue;
            }
            const auto textOf = [](const OptionalString& v) { return v ? *v : QStringLiteral("-"); };
            const auto number = [](OptionalInt v) { return v ? QString::number(*v) : QStringLiteral("-"); };
            got << number(item->channelNumber) + '|' + textOf(extras.catchupMode) + '|' + number(extras.catchupDays) + '|'
                       + textOf(extras.catchupSource);
        }
        QCOMPARE(got, expected);
    }

    // The header's defaults reach the entries of both halves of a large playlist, read whole or a
    // window at a time.
    void catchupDefaultsReachBothHalves()
    {
        QByteArray text = "#EXTM3U catchup=\"shift\" catchup-days=\"4\" catchup-source=\"?u={utc}\"\n";
        // Grows the text to 1.5 MiB, enough for more than 20,000 entries. Channel number, title
        // and address all carry the running index.
        for (int i = 0; text.size() < 3 * 1024 * 1024 / 2; ++i)
            text += "#EXTINF:-1 tvg-chno=\"" + QByteArray::number(i) + "\" group-title=\"G\",Kanal " + QByteArray::number(i)
                    + "\nhttp://s.com/" + QByteArray::number(i) + ".ts\n";
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("list.m3u")));
        // The byte count returned by write is checked so that a short write does not pass for a
        // parser fault. Closing the file flushes it before it is opened again for reading.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        for (const Catalog& c : {M3uParser::parseUtf8(text, std::nullopt, kSource), M3uParser::parseFile(file, std::nullopt, kSource)}) {
            QVERIFY(c.items.size() > 20'000);
            for (qsizetype i = 0; i < c.items.size(); ++i) {
                const MediaItem& item = *c.items[i];
                // The number written for an entry equals its position, so an entry lost, doubled
                // or moved where two pieces meet shifts the following ones and is noticed at the
                // first mismatch.
                QCOMPARE(item.channelNumber, int(i));
                QCOMPARE(item.extras->catchupMode, QStringLiteral("shift"));
                QCOMPARE(item.extras->catchupDays, 4);
                QCOMPARE(item.extras->catchupSource, QStringLiteral("?u={utc}"));
            }
        }
    }

    // Lines that stand where an address belongs but are notes, not addresses.
    void placeholderLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("stream"); // empty: no entry
        QTest::newRow("bracketed note") << QByteArray("[NOT AVAILABLE]") << "";
        // With a base, almost any text can be joined as a relative path, so these words would turn
        // into an address with %20 in it. White space or brackets in a line without a scheme mark
        // it as a note instead.
        QTest::newRow("note in words") << QByteArray("NO PUBLIC STREAM") << "";
        QTest::newRow("parenthesised") << QByteArray("(offline)") << "";
        QTest::newRow("braces") << QByteArray("{stream}") << "";
        QTest::newRow("tab inside") << QByteArray("coming\tsoon") << "";
        QTest::newRow("relative with brackets") << QByteArray("live/ch[1].ts") << "";
        QTest::newRow("plain relative") << QByteArray("live/ch1.ts") << "http://example.com/list/live/ch1.ts";
        // The stricter rule applies to relative lines only. A line that starts with a scheme is
        // plainly an address, so its space is escaped, and the IPv6 brackets in the next row are
        // accepted.
        QTest::newRow("absolute with a space") << QByteArray("http://example.com/my stream.ts")
                                               << "http://example.com/my%20stream.ts";
        QTest::newRow("IPv6 host") << QByteArray("http://[2001:db8::1]:8080/live.ts") << "http://[2001:db8::1]:8080/live.ts";
    }

    void placeholderLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, stream);
        const QByteArray text = "#EXTM3U\n#EXTINF:-1,Placeholder\n" + line + "\n#EXTINF:-1,Real\nhttp://s.com/1.ts\n";
        // kBase is needed for the test to mean anything: without a base relative lines are dropped
        // anyway, and the notes would vanish for the wrong reason.
        const Catalog c = M3uParser::parseUtf8(text, kBase, kSource);
        QCOMPARE(c.items.size(), stream.isEmpty() ? 1 : 2);
        QCOMPARE(c.items.last()->name, QStringLiteral("Real")); // the note also ended the pending entry
        if (!stream.isEmpty())
            QCOMPARE(c.items.first()->streamUrl, std::optional<QString>(stream));
    }

    // Bytes that are not UTF-8 read as Windows-1254; UTF-8 stays as it is.
    void legacyEncoding_data()
    {
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Latin-1 letters") << QByteArray("Power T\xFC" "rk") << "Power Türk";
        // Holds letters on which Windows-1254 and Latin-1 disagree, such as 0xDD for İ and 0xFE
        // for ş. The literals are split after the escapes because a hex escape takes as many hex
        // digits as follow, and the a of ampiyon would be read as one.
        QTest::newRow("Turkish letters") << QByteArray("\xDE" "ampiyon \xDD" "zmir \xD0\xFD\xF0\xFE") << "Şampiyon İzmir Ğığş";
        // The bytes from 0x80 to 0x9F are control codes in Latin-1 but mostly printable in
        // Windows-1254, so a Latin-1 reading would lose these quotes and the euro sign.
        QTest::newRow("Windows punctuation") << QByteArray("\x93" "Haber\x94 \x80") << "“Haber” €";
        QTest::newRow("UTF-8") << QByteArray("Power T\xC3\xBC" "rk") << "Power Türk";
    }

    void legacyEncoding()
    {
        QFETCH(QByteArray, title);
        QFETCH(QString, expected);
        // The title is also used as the group, so both the attribute scanner and the name scanner
        // are seen to work on the decoded text.
        const QByteArray text = "#EXTM3U\n#EXTINF:-1 group-title=\"" + title + "\"," + title + "\nhttp://s.com/1.ts\n";
        const Catalog c = M3uParser::parseUtf8(text, std::nullopt, kSource);
        QCOMPARE(c.items.size(), 1);
        QCOMPARE(c.items.first()->name, expected);
        QCOMPARE(c.items.first()->category, expected);
        const std::optional<QString> legacy = M3uParser::legacyText(text);
        // legacyText answers only for bytes that are not well-formed UTF-8, and its empty result
        // tells the caller to read the bytes as UTF-8. None of these rows has a byte order mark,
        // which would change that.
        QCOMPARE(legacy.has_value(), !textscan::isWellFormedUtf8(text));
        if (legacy)
            QCOMPARE(M3uParser::parse(*legacy, std::nullopt, kSource).items.first()->name, expected);
    }

    void legacyEncodingEdges()
    {
        // A byte order mark says UTF-8: broken bytes stay replacement characters.
        const QByteArray marked = "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,T\xFC\nhttp://s.com/1.ts\n";
        QCOMPARE(M3uParser::parseUtf8(marked, std::nullopt, kSource).items.first()->name, QString::fromUtf8("T\uFFFD"));
        QCOMPARE(M3uParser::legacyText(marked), std::nullopt);
        // Two UTF-8 bytes per letter: within the limit as bytes, over it once decoded.
        const QByteArray head = "#EXTM3U\n#EXTINF:-1,A\nhttp://s.com/1.ts\n#";
        // The head is 40 bytes and each 0xFC becomes the two bytes of ü in UTF-8. With a limit of
        // 20,971,520 bytes that allows 10,485,740 of them, which fills the limit exactly; the one
        // more added below brings the decoded text to two bytes over.
        const QByteArray fits = head + QByteArray((M3uParser::kMaxSize - head.size()) / 2, char(0xFC));
        QCOMPARE(outcome(fits, std::nullopt), QStringLiteral("1"));
        QCOMPARE(outcome(fits + char(0xFC), std::nullopt), kTooLarge);
    }

    void walkRules()
    {
        // The second #EXTINF replaces the first; an address without #EXTINF is dropped and clears
        // the pending #EXTGRP.
        const Catalog c = parse("#EXTM3U\n#EXTINF:-1,First\n#EXTINF:-1,Second\nhttp://s.com/1.ts\n"
                                "#EXTGRP:Kids\nhttp://s.com/orphan.ts\n#EXTINF:-1,Third\nhttp://s.com/3.ts\n");
        QCOMPARE(c.items.size(), 2);
        QCOMPARE(c.items[0]->name, QStringLiteral("Second"));
        QCOMPARE(c.items[1]->name, QStringLiteral("Third"));
        // "Other" is the proof that the Kids group was discarded with the orphan address; had it
        // stayed pending, the third entry would have taken it.
        QCOMPARE(c.items[1]->category, QStringLiteral("Other"));
    }

    void kinds_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("movie");
        QTest::newRow("EXTGRP Movies with .ts") << QByteArray("#EXTINF:-1,A\n#EXTGRP: Movies \nhttp://s.com/a.ts") << true;
        QTest::newRow("mkv with query") << QByteArray("#EXTINF:-1 group-title=\"News\",A\nhttp://s.com/a.MKV?token=1") << true;
        // The extension is followed by a slash and not by the end of the path, so this is a stream
        // served below a name that merely looks like a film file.
        QTest::newRow("mp4 in the middle") << QByteArray("#EXTINF:-1,A\nhttp://s.com/a.mp4/index.m3u8") << false;
        QTest::newRow("movie path") << QByteArray("#EXTINF:-1,A\nhttp://s.com/Movie/1/2.ts") << true;
        QTest::newRow("group VOD") << QByteArray("#EXTINF:-1 group-title=\"TR VOD\",A\nhttp://s.com/a.ts") << true;
        // The dotted capital İ is not the upper-case form of i under the case rules used for
        // matching, so this label does not contain "sinema" and the entry stays live. The next row
        // needs no such letter and matches through "film".
        QTest::newRow("group Sinema") << QByteArray("#EXTINF:-1 group-title=\"Yerli SİNEMA\",A\nhttp://s.com/a.ts") << false;
        QTest::newRow("group Filmler") << QByteArray("#EXTINF:-1 group-title=\"Filmler\",A\nhttp://s.com/a.ts") << true;
        QTest::newRow("live") << QByteArray("#EXTINF:-1 group-title=\"News\",A\nhttp://s.com/a.m3u8") << false;
    }

    void kinds()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, movie);
        const Catalog c = M3uParser::parseUtf8("#EXTM3U\n" + entry + "\n", std::nullopt, kSource);
        QCOMPARE(c.items.first()->kind, movie ? MediaKind::movie : MediaKind::live);
    }

    void options()
    {
        // Collects the ways an option can be lost without harming the entry: it comes before
        // #EXTINF, has no name, is not a header option (network-caching), names a refused header
        // (Host), has a JSON value that is not a string (X-N), or stands in broken JSON. Three
        // headers survive, in the order of their lines.
        const Catalog c = parse("#EXTM3U\n#EXTVLCOPT:http-user-agent=UA/1\n" // before #EXTINF: cleared by it
                                "#EXTINF:-1,A\n#EXTVLCOPT:HTTP-USER-AGENT=Agent/2.0 (x, y)\n#EXTVLCOPT:=x\n"
                                "#EXTVLCOPT:network-caching=1000\n#EXTVLCOPT:http-referrer=http://r.com/\n"
                                "#EXTHTTP:{\"Host\":\"evil\",\"Cookie\":\"c=1\",\"X-N\":5}\n#EXTHTTP:{broken\n"
                                "http://s.com/1.ts\n#EXTINF:-1,B\nhttp://s.com/2.ts\n");
        const HeaderList expected{{"User-Agent", "Agent/2.0 (x, y)"}, {"Referer", "http://r.com/"}, {"Cookie", "c=1"}};
        QCOMPARE(c.items[0]->extras->headers, expected);
        // Options belong to the entry they precede and are used up by its address, so B starts
        // with none.
        QVERIFY(c.items[1]->extras->headers.isEmpty());
    }

    // Repeats are recognised by address alone, although name and group differ. The later entry is
    // dropped whole and nothing of it is merged into the first.
    void duplicatesKeepFirst()
    {
        const Catalog c = parse("#EXTM3U\n#EXTINF:-1 group-title=\"G1\",One\nhttp://s.com/1.ts\n"
                                "#EXTINF:-1 group-title=\"G2\",Two\nhttp://s.com/1.ts\n#EXTINF:-1,Three\nhttp://s.com/3.ts\n");
        QCOMPARE(c.items.size(), 2);
        QCOMPARE(c.items[0]->name, QStringLiteral("One"));
        QCOMPARE(c.items[0]->category, QStringLiteral("G1"));
        QCOMPARE(c.items[1]->name, QStringLiteral("Three"));
    }

    // A playlist large enough to be read in two halves, with what can sit where the halves meet:
    // entries spread over several lines, group and option lines, stray entries, over-long lines
    // (skipped without ending the entry), all three line ends, and repeated addresses within and
    // across the halves. The expected catalog comes from a plain reading of the generated entries.
    // A final comment line puts the middle byte into the entry line that precedes an over-long
    // line, the one place where a wrong split would lose an entry.
    void largePlaylistReadsAsOne()
    {
        // The middle entry is placed two thirds of the way through on purpose: the padding added
        // later can only lengthen the text, so the wanted middle must lie beyond the half of what
        // has been generated.
        constexpr int kEntries = 30'000;
        constexpr int kMiddleEntry = 20'000;
        const QByteArray longLine(M3uParser::kMaxLineLength + 10, 'a');
        QByteArray text = "#EXTM3U\n";
        qsizetype middleEntryAt = 0;
        struct Expected
        {
            QString name, url, category;
            HeaderList headers;
        };
        QList<Expected> expected;
        QSet<QString> seen;
        for (int i = 0; i < kEntries; ++i) {
            const QByteArray end = i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
            // Every thirteenth entry points at half its own index, which makes many of them
            // repeats. Entry 13 reuses 6.ts and is dropped, while entry 26 uses 13.ts, which entry
            // 13 never took, and is kept. Entry 20,007 repeats 10,003.ts, so the first use lies in
            // one half and the repeat in the other.
            const QByteArray url = i % 13 == 0 ? "http://s.com/" + QByteArray::number(i / 2) + ".ts"
                                               : "http://s.com/" + QByteArray::number(i) + ".ts";
            Expected e{QStringLiteral("E%1").arg(i), QString::fromLatin1(url), QStringLiteral("Other"), {}};
            // This entry has no group and no options, so the defaults set in e already describe
            // it. Its over-long line sits between the #EXTINF line and the address and must be
            // skipped with the entry still pending.
            if (i == kMiddleEntry) {
                middleEntryAt = text.size();
                text += "#EXTINF:-1,E" + QByteArray::number(i) + "\n" + longLine + "\n" + url + "\n";
            } else {
                if (i % 23 == 0)
                    text += "http://s.com/bare" + QByteArray::number(i) + end; // no entry: not counted
                if (i % 17 == 0)
                    text += "#EXTINF:-1,Stray" + end; // replaced by the next one
                // Groups come from a separate #EXTGRP line in these entries and from an attribute
                // in the rest, so a half that begins between the two lines would lose the group.
                if (i % 7 == 0) {
                    text += "#EXTINF:-1,E" + QByteArray::number(i) + end + "#EXTGRP:Group" + QByteArray::number(i % 5) + end;
                    e.category = QStringLiteral("Group%1").arg(i % 5);
                } else {
                    text += "#EXTINF:-1 group-title=\"G" + QByteArray::number(i % 4) + "\",E" + QByteArray::number(i) + end;
                    e.category = QStringLiteral("G%1").arg(i % 4);
                }
                if (i % 11 == 0) {
                    text += "#EXTVLCOPT:http-user-agent=UA" + QByteArray::number(i) + end;
                    e.headers = {{QStringLiteral("User-Agent"), QStringLiteral("UA%1").arg(i)}};
                }
                if (i % 5000 == 1)
                    text += longLine + end;
                text += url + end;
            }
            // Mirrors the parser's rule that the first use of an address wins. An entry is left
            // out here only after its text has been written, so the playlist still contains the
            // repeat.
            if (!seen.contains(e.url)) {
                seen.insert(e.url);
                expected.append(e);
            }
        }
        // The body starts after the 8-byte header line; its middle byte is to be two bytes into
        // the middle entry's line.
        const qsizetype padding = 2 * middleEntryAt - 4 - text.size() - 1;
        // The finished text is 2 * middleEntryAt - 4 bytes long. Without its 8-byte header line
        // the body's middle is at 8 + (length - 8) / 2, which is middleEntryAt + 2. If the entries
        // were changed so that this came out negative, no padding could reach that point and the
        // test would miss its target, hence the check.
        QVERIFY(padding >= 0);
        text += "#" + QByteArray(padding, 'x');
        QVERIFY(text.size() > 2 * 1024 * 1024);
        const Catalog c = M3uParser::parseUtf8(text, std::nullopt, kSource);
        QCOMPARE(c.items.size(), expected.size());
        // Goes by position, so the order across the join is tested along with the content. The
        // sizes were compared first, which keeps the index valid for both lists.
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const MediaItem& item = *c.items[i];
            QCOMPARE(item.name, expected[i].name);
            QCOMPARE(item.streamUrl, std::optional<QString>(expected[i].url));
            QCOMPARE(item.category, expected[i].category);
            QCOMPARE(item.extras->headers, expected[i].headers);
            QCOMPARE(item.id, M3uParser::id(kSource, expected[i].url));
        }
    }

    // Large texts are checked (size once decoded, HLS tags) in two halves before parsing.
    void largeTextChecks_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        // The byte order mark keeps malformed bytes UTF-8 (replaced), not Windows-1254.
        const QByteArray head = "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,A\nhttp://s.com/1.ts\n#";
        // Neither half is over the limit alone; together they are.
        const QByteArray over(qsizetype(3.6 * 1024 * 1024), char(0xFF));
        // Each 0xFF is replaced by U+FFFD, three bytes in UTF-8. One run of 3.6 MiB grows to 10.8
        // MiB, and the two together to 21.6 MiB, so the halves' sizes have to be added before they
        // are judged.
        QTest::newRow("malformed bytes over 20 MiB across the halves") << head + over + "\n#" + over << kTooLarge;
        // One run decodes to 3 * 3,300,000 + 200,000 = 10,100,000 bytes, and two to 20,200,000,
        // just below the limit of 20,971,520. The plain x characters raise the raw size to about
        // 7,000,000 bytes without much decoded growth, which keeps the row above the minimum
        // checked in largeTextChecks.
        const QByteArray under = QByteArray(3'300'000, char(0xFF)) + QByteArray(200'000, 'x');
        QTest::newRow("malformed bytes under 20 MiB across the halves") << head + under + "\n#" + under << QStringLiteral("1");
        QByteArray entries = "#EXTM3U\n";
        for (int i = 0; entries.size() < 8 * 1024 * 1024; ++i)
            entries += "#EXTINF:-1 group-title=\"A group with a long name\",Entry " + QByteArray::number(i) +
                       "\nhttp://streams.example.com/live/account/" + QByteArray::number(i) + ".ts\n";
        // The tag is the last line and has white space before it, so the search has to reach the
        // end of the second half and skip leading blanks.
        QTest::newRow("HLS tag at the end") << entries + " \t#EXT-X-ENDLIST\n" << kHlsNoBase;
        // sliced(8) removes the header line, 8 bytes with its line break, so that the tag can
        // stand directly below a new one.
        QTest::newRow("HLS tag at the start") << "#EXTM3U\n#EXT-X-VERSION:3\n" + entries.sliced(8) << kHlsNoBase;
        // A tag counts only at the start of a line, so the same characters in a title or an
        // address leave this an ordinary playlist. The expected number is one per address line
        // already generated, plus the entry added here.
        QTest::newRow("HLS tag text inside lines only")
            << entries + "#EXTINF:-1,#EXT-X-NOT\nhttp://s.com/x#EXT-X-\n" << QString::number(entries.count("\nhttp") + 1);
    }

    void largeTextChecks()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        // Replacing malformed bytes makes a text at most three times as long. One of up to a third
        // of the limit can therefore never exceed it by decoding, and a row that small would not
        // put the size check to work.
        QVERIFY(text.size() > M3uParser::kMaxSize / 3);
        QCOMPARE(outcome(text, std::nullopt), expected);
    }

    void headerGuideAddress_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("expected");
        QTest::newRow("url-tvg first of two") << QByteArray("#EXTM3U url-tvg=\"http://a.com/1.xml,http://a.com/2.xml\"") << "http://a.com/1.xml";
        QTest::newRow("x-tvg-url") << QByteArray("#EXTM3U x-tvg-url=\"http://a.com/x.xml\"") << "http://a.com/x.xml";
        // The choice depends on the attribute's name and not on its position in the line.
        QTest::newRow("url-tvg wins over earlier tvg-url") << QByteArray("#EXTM3U tvg-url=\"http://a.com/t\" url-tvg=\"http://a.com/u\"") << "http://a.com/u";
        // An attribute that is present but empty still settles the choice, so the search does not
        // move on to x-tvg-url and no guide address results.
        QTest::newRow("present but empty") << QByteArray("#EXTM3U url-tvg=\"\" x-tvg-url=\"http://a.com/x\"") << "";
        QTest::newRow("relative without base") << QByteArray("#EXTM3U url-tvg=\"guide.xml\"") << "";
    }

    void headerGuideAddress()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, expected);
        const Catalog c = M3uParser::parseUtf8(header + "\n#EXTINF:-1,A\nhttp://s.com/1.ts", std::nullopt, kSource);
        QCOMPARE(c.epgUrl.value_or(QString()), expected);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("withBase");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QByteArray("") << false << kNotM3u;
        QTest::newRow("JSON") << QByteArray("{\"a\":1}") << false << kNotM3u;
        // The header is matched with its case, unlike attribute and option names.
        QTest::newRow("lower-case header") << QByteArray("#extm3u\n#EXTINF:-1,A\nhttp://s.com/1") << false << kNotM3u;
        QTest::newRow("relative paths as file") << QByteArray("#EXTM3U\n#EXTINF:-1,A\nmedia/1.ts") << false << kNoStreams;
        QTest::newRow("HLS tag without base") << QByteArray("#EXTM3U\n  #EXT-X-TARGETDURATION:10\nseg.ts") << false << kHlsNoBase;
        // The address line is longer than 65,536 characters and is skipped as a whole, not cut
        // off. That leaves the entry without an address and the playlist without a stream.
        QTest::newRow("long line skipped") << QByteArray("#EXTM3U\n#EXTINF:-1,A\nhttp://s.com/") + QByteArray(65'600, 'a') << false << kNoStreams;
        QByteArray many = "#EXTM3U\n";
        // The limit counts entries as they are read, before repeats are removed: all of these
        // share one address and would leave a single item. 99,999 entries still pass, as
        // limitsAreInclusive shows.
        for (int i = 0; i < 100'000; ++i)
            many += "#EXTINF:-1,A\nhttp://s.com/same.ts\n"; // duplicates count too
        QTest::newRow("100,000 entries") << many << false << kTooMany;
        QByteArray big = "#EXTM3U\n#EXTINF:-1,A\nhttp://s.com/1.ts\n#";
        // The fill is the limit less what is already there, plus one, which gives exactly one byte
        // too many. The final # makes it a comment line, so nothing but the size can cause the
        // failure.
        big += QByteArray(M3uParser::kMaxSize - big.size() + 1, 'x');
        QTest::newRow("one byte over 20 MiB") << big << false << kTooLarge;
        // Malformed bytes of a text marked UTF-8 count as U+FFFD (three bytes) once decoded: 7 MiB
        // become 21 MiB.
        QTest::newRow("malformed bytes over 20 MiB once replaced")
            << "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,A\nhttp://s.com/1.ts\n#" + QByteArray(7 * 1024 * 1024, char(0xFF)) << false
            << kTooLarge;
        // Unmarked, they are Windows-1254 letters of two bytes each: 11 MiB become 22 MiB.
        QTest::newRow("legacy bytes over 20 MiB once decoded")
            << "#EXTM3U\n#EXTINF:-1,A\nhttp://s.com/1.ts\n#" + QByteArray(11 * 1024 * 1024, char(0xFF)) << false
            << kTooLarge;
    }

    void failures()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, withBase);
        QFETCH(QString, message);
        const std::optional<QUrl> base = withBase ? std::optional<QUrl>(kBase) : std::nullopt;
        QCOMPARE(outcome(text, base), message);
        try {
            // The same text is given to the parser already decoded, which must fail with the same
            // message. The unmarked 0xFF bytes become U+FFFD on this route, three bytes each and
            // not two, so 11 MiB grow to 33 MiB and are still too large.
            M3uParser::parse(QString::fromUtf8(text), base, kSource);
            QFAIL("no failure");
        } catch (const SourceException& e) {
            QCOMPARE(e.message(), message);
        }
    }

    void limitsAreInclusive()
    {
        QByteArray many = "#EXTM3U\n";
        // Each address is different, so the number of items equals the number of entries and shows
        // that none was dropped just below the limit.
        for (int i = 0; i < 99'999; ++i)
            many += "#EXTINF:-1,A\nhttp://s.com/" + QByteArray::number(i) + "\n";
        QCOMPARE(outcome(many, std::nullopt), QStringLiteral("99999"));
        QByteArray fits = "#EXTM3U\n#EXTINF:-1,A\nhttp://s.com/1.ts\n#";
        fits += QByteArray(M3uParser::kMaxSize - fits.size(), 'x');
        QCOMPARE(outcome(fits, std::nullopt), QStringLiteral("1"));
        QByteArray wellFormed = "#EXTM3U\n#EXTINF:-1,A\nhttp://s.com/1.ts\n#";
        // At 7 MiB the text is over a third of the limit, so an estimate of three bytes for each
        // byte read would refuse it. The count has to be the true decoded size, which for
        // well-formed text is the size it already has.
        while (wellFormed.size() < 7 * 1024 * 1024)
            wellFormed += "\xC3\xA9\xE2\x81\xB4"; // é ⁴: as long after decoding as before
        QCOMPARE(outcome(wellFormed, std::nullopt), QStringLiteral("1"));
        // 65,536 characters is still a line.
        QByteArray url = "http://s.com/";
        url += QByteArray(M3uParser::kMaxLineLength - url.size(), 'a');
        QCOMPARE(outcome("#EXTM3U\n#EXTINF:-1,A\n" + url, std::nullopt), QStringLiteral("1"));
    }

    // A fetched manifest becomes a single item that plays the manifest itself; seg1.ts is not
    // listed. The address is the base after normalisation, here without port 443, and the id is
    // built from that form. There is no category id, whereas an ordinary entry without a group
    // gets "uncategorized".
    void hlsWithBase()
    {
        const Catalog c = parse("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg1.ts\n",
                                QUrl(QStringLiteral("https://cdn.example.com:443/live/index.m3u8")));
        QCOMPARE(c.items.size(), 1);
        const MediaItem& item = *c.items.first();
        QCOMPARE(item.name, QStringLiteral("HLS stream"));
        QCOMPARE(item.kind, MediaKind::live);
        QCOMPARE(item.streamUrl, std::optional<QString>("https://cdn.example.com/live/index.m3u8"));
        QCOMPARE(item.id, M3uParser::id(kSource, u"https://cdn.example.com/live/index.m3u8"));
        QCOMPARE(item.category, QStringLiteral("Other"));
        QCOMPARE(item.categoryId, std::nullopt);
        QCOMPARE(c.epgUrl, std::nullopt);
    }

    void invalidBase()
    {
        try {
            // The entry's own address is absolute and would play without a base. The call fails
            // all the same because the base carries user information, so the base is judged for
            // itself and not only when a relative line needs it.
            parse("#EXTM3U\n#EXTINF:-1,A\nhttp://s.com/1\n", QUrl(QStringLiteral("http://u:p@example.com/")));
            QFAIL("no failure");
        } catch (const SourceException& e) {
            QCOMPARE(e.code(), std::optional<SourceErrorCode>(SourceErrorCode::invalidAddress));
        }
    }

    // A file read a window at a time gives what its bytes give: every corpus playlist and texts
    // whose entries, CR LF pairs, header, leading space, malformed bytes and HLS tags meet the
    // windows' edges, at windows from a few bytes (every edge) to the default.
    void fileReadInWindows_data()
    {
        QTest::addColumn<QByteArray>("text");
        for (const auto& [path, bytes] : corpusPlaylists())
            QTest::newRow(qPrintable(path.section(QLatin1Char('/'), -1))) << bytes;
        // These first bytes are counted on below: the byte order mark and two spaces take 5, the
        // blank line's CR LF makes 7, and the header line ends at 36. Rows that cut with sliced(5)
        // or sliced(36) must be adjusted if this text changes.
        QByteArray mixed = "\xEF\xBB\xBF  \r\n#EXTM3U url-tvg=\"guide.xml\"\r\n";
        for (int i = 0; mixed.size() < 3 * 1024 * 1024 / 2; ++i) {
            const QByteArray end = i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
            // Ç is written as its two UTF-8 bytes, so small windows will end between them and the
            // reader has to join the pieces before decoding.
            mixed += "#EXTINF:-1 tvg-id=\"c" + QByteArray::number(i) + "\" group-title=\"G" + QByteArray::number(i % 9) +
                     "\",Kanal \xC3\x87" + QByteArray::number(i) + end;
            if (i % 7 == 0)
                mixed += "#EXTVLCOPT:http-user-agent=UA" + QByteArray::number(i) + end + end;
            if (i % 1000 == 3)
                mixed += QByteArray(70'000, 'x') + end; // an over-long line inside an entry
            // Addresses start again after 5000 entries, so repeats lie far apart and many windows
            // have passed since the first use.
            mixed += "http://s.com/" + QByteArray::number(i % 5000) + ".ts" + end;
        }
        QTest::newRow("mixed line ends, duplicates, long lines, over 1 MiB") << mixed;
        QTest::newRow("malformed bytes: read as Windows-1254") << mixed + "#EXTINF:-1,T\xFCrk\nhttp://s.com/t.ts\n";
        QTest::newRow("HLS tag at the end") << mixed + "#EXT-X-ENDLIST\n";
        // With 5000 spaces, or a header of that length in the next row, three of the four window
        // sizes end before the header is complete. The reader must go on until it can decide and
        // not judge the first window alone.
        QTest::newRow("leading space longer than a window") << QByteArray(5000, ' ') + mixed.sliced(5);
        QTest::newRow("header longer than a window") << "#EXTM3U x=\"" + QByteArray(5000, 'h') + "\"\n" + mixed.sliced(36);
        // The header has to be the first thing after leading space. The valid header that follows
        // further down does not make this a playlist.
        QTest::newRow("not a playlist") << "\n\n{\"a\": 1}\n" + mixed;
        QTest::newRow("header only") << "#EXTM3U\n" + QByteArray(3000, '\n');
        QTest::newRow("no final line end") << mixed + "#EXTINF:-1,Last\nhttp://s.com/last.ts";
    }

    void fileReadInWindows()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("list.m3u")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        for (const std::optional<QUrl>& base : {std::optional<QUrl>(), std::optional<QUrl>(kBase)}) {
            // Parsing the bytes as a whole sets the standard for the windows. whole stays empty
            // when that parse fails, and the message is then what each window size must reproduce.
            std::optional<Catalog> whole;
            QString wholeFailure;
            try {
                whole = M3uParser::parseUtf8(text, base, kSource);
            } catch (const SourceException& e) {
                wholeFailure = e.message();
            }
            // Seven bytes cannot even hold the header line with its line break, so nearly every
            // token is split. The larger sizes move the edges to other places, and the last is the
            // parser's default.
            for (const qsizetype window : {qsizetype(7), qsizetype(64), qsizetype(4096), M3uParser::kFileWindow}) {
                const QByteArray row = QByteArray("window ") + QByteArray::number(window) + (base ? " with base" : "");
                try {
                    // The same open file serves all eight calls, two bases with four windows each,
                    // and nothing here rewinds it. parseFile therefore has to begin at the start
                    // whatever position the previous call left.
                    const Catalog windowed = M3uParser::parseFile(file, base, kSource, window);
                    QVERIFY2(whole, row + ": read, but the whole text failed: " + wholeFailure.toUtf8());
                    QCOMPARE(windowed.epgUrl, whole->epgUrl);
                    QCOMPARE(windowed.items.size(), whole->items.size());
                    for (qsizetype i = 0; i < whole->items.size(); ++i)
                        QVERIFY2(*windowed.items[i] == *whole->items[i], row + ": item " + QByteArray::number(i));
                } catch (const SourceException& e) {
                    QVERIFY2(!whole, row + ": failed, but the whole text read: " + e.message().toUtf8());
                    QCOMPARE(e.message(), wholeFailure);
                }
            }
        }
    }

    // A file that is not a regular one is read up to the limit, never without end.
    void fileNotRegular()
    {
        // The device reports no useful size and never runs out of data, so a reader that trusted
        // size() or waited for the end would go wrong. Zero bytes are no playlist either, yet the
        // expected failure is the size limit, which shows that reading stops there.
        QFile zero(QStringLiteral("/dev/zero"));
        QVERIFY(zero.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        try {
            M3uParser::parseFile(zero, std::nullopt, kSource);
            QFAIL("no failure");
        } catch (const SourceException& e) {
            QCOMPARE(e.message(), kTooLarge);
        }
    }

    void lineEndings()
    {
        for (const char* sep : {"\n", "\r\n", "\r"}) {
            const QByteArray s(sep);
            // Three separators in a row produce blank lines between the entries, which must
            // neither count nor end anything. The last address has no line end and is still read.
            const QByteArray text = "#EXTM3U" + s + "#EXTINF:-1,A" + s + "http://s.com/1" + s + s + s + "#EXTINF:-1,B" + s + "http://s.com/2";
            QCOMPARE(outcome(text, std::nullopt), QStringLiteral("2"));
        }
    }
};

// Builds a main function with a QCoreApplication, so no display is needed. The moc file included
// after it is required because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestM3uParser)
#include "tst_m3u_parser.moc"
