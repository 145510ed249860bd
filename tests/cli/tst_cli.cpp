/*
 * Runs the built command-line programs as child processes and checks what a caller sees: exit
 * code, standard output and standard error. Most tests go through cli, which starts the launcher
 * and returns a Run; JSON output is parsed and compared with fixed values or with the output of a
 * second run. In the failures tested, 1 means that the work failed and 2 that the command line was
 * wrong. A single FakeProvider, started in initTestCase, serves the network cases from this
 * thread, so it can answer just while run keeps the event loop turning.
 */
#include "core/json.h"
#include "cli_run.h"
#include "fake_provider.h"
#include "routes_xtream.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QUrl>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;
using lumora::fake::FakeProvider;
using lumora::fake::HttpRequest;
using lumora::fake::HttpResponse;
using lumora::test::Run;
using lumora::test::run;

namespace {

// The build folder is a string literal set by the build, joined at compile time. The trailing
// slash lets program names be appended directly.
const QString kBin = QStringLiteral(LUMORA_BUILD_DIR "/bin/");

// lumora-cli as the user starts it: the launcher.
Run cli(const QStringList& args, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return run(kBin + QStringLiteral("lumora-cli"), args, environment);
}

// A source file (SourceConfig JSON) in the folder; empty when it cannot be written.
QString writeSource(const QTemporaryDir& dir, const JsonObject& source)
{
    // The name is fixed, so a second source written to the same folder replaces the first.
    const QString path = dir.filePath(QStringLiteral("source.json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(toJsonText(JsonValue(source))) < 0)
        return QString();
    // Leaving the function closes the file and so writes out its buffer, before the caller starts
    // a program that reads it.
    return path;
}


// Whole seconds, as archive addresses count.
qint64 secondsNow()
{
    // Integer division drops the milliseconds: 1700000000999 gives 1700000000.
    return QDateTime::currentMSecsSinceEpoch() / 1000;
}

// The command names in a usage text, as a set, so two texts can be compared whatever stands before
// the list and in whatever order it comes.
QSet<QString> commandNames(const QString& usageText)
{
    QSet<QString> names;
    // Takes the first word of lines indented by exactly two blanks: "  playlist FILE" gives
    // "playlist". "usage:" and "commands:" start at the margin, and on a deeper line the third
    // character is a blank, so neither matches.
    static const QRegularExpression line(QStringLiteral("^  (\\S+)"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(usageText); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

} // namespace

// Qt Test runs initTestCase first and finds the rows of a test through the slot of the same name
// ending in _data, so such a pair has to be renamed together.
class TstCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void version();
    void settingsNormalize();
    void summariesCountWhatTheFullListingsHold_data();
    void summariesCountWhatTheFullListingsHold();
    void guideSummaryCountsProgrammesAndChannels();
    void streamedGuideListsWhatTheWholeReadingLists();
    void nowNextMatchesChannelsByIdThenName_data();
    void nowNextMatchesChannelsByIdThenName();
    void nowNextFallsBackToShortGuides();
    void catchupUrlAnswersOrSaysWhy_data();
    void catchupUrlAnswersOrSaysWhy();
    void catchupUrlOfAnXtreamChannel();
    void playlistUrlResolvesAgainstFinalAddress();
    void playlistUrlFailures_data();
    void playlistUrlFailures();
    void recordSavesAStreamIntoTheFolderAndListsIt();
    void recordFailures_data();
    void recordFailures();
    void parserCommandsAnswer_data();
    void parserCommandsAnswer();
    void launcherStartsTheProgramWithTheHeapTunables_data();
    void launcherStartsTheProgramWithTheHeapTunables();
    void helpAndUnknownCommands();
    void onlyTheMediaProgramLoadsTheMediaEngine();

private:
    // One server for the whole class. Routes added by a test are not taken away afterwards, so a
    // test that needs its own answers should use its own paths.
    FakeProvider m_provider;
};

void TstCli::initTestCase()
{
    // Makes the corpus files available under /corpus/, the prefix that the tests' addresses use.
    m_provider.setCorpusDir(QStringLiteral(LUMORA_CORPUS_DIR));
    // A failure in initTestCase ends the run, so the tests need not check again that the server is
    // up.
    QVERIFY(m_provider.listen());
}

void TstCli::version()
{
    const Run r = cli({QStringLiteral("--version")});
    QCOMPARE(r.exitCode, 0);
    // Compared whole, line end included, so this text has to follow each change of the version.
    QCOMPARE(r.out, QByteArray("Lumora IPTV 0.3.6+5011\n"));
}

void TstCli::settingsNormalize()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Each value needs a different correction: 5000 is cut to the limit of 1000, "Navy" becomes
    // lower case, 2 is written as a decimal number and 4.9 loses its fraction to become 4.
    f.write("{\"recentLimit\":5000,\"themeMode\":\"Navy\",\"playbackSpeed\":2,\"controlsAutoHideSeconds\":4.9}");
    // Closed before the program starts; otherwise the text could still be in this process's
    // buffer.
    f.close();
    const Run r = cli({QStringLiteral("settings-normalize"), path});
    QCOMPARE(r.exitCode, 0);
    const auto v = parseJson(QByteArrayView(r.out.trimmed()));
    QVERIFY(v);
    QCOMPARE((*v)[u"recentLimit"].toInt(), 1000);
    QCOMPARE((*v)[u"themeMode"].toString(), QStringLiteral("navy"));
    // Looks at the raw text, because once parsed 2 and 2.0 are the same number.
    QVERIFY(r.out.contains("\"playbackSpeed\":2.0,"));
    QCOMPARE((*v)[u"controlsAutoHideSeconds"].toInt(), 4);

    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Valid JSON but not an object, so it is refused and not replaced by default settings.
    f.write("[1]");
    f.close();
    QCOMPARE(cli({QStringLiteral("settings-normalize"), path}).exitCode, 1);
}

void TstCli::summariesCountWhatTheFullListingsHold_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("file");
    const QString corpus = QStringLiteral(LUMORA_CORPUS_DIR);
    QTest::newRow("playlist, movies and live") << "playlist" << corpus + "/m3u/iptvorg_2021-09_channels_ru_full_attrs.m3u";
    QTest::newRow("playlist, duplicates") << "playlist" << corpus + "/m3u/iptv-playlist-parser_test_duplicate.m3u";
    // This file is part of the application's own assets, the other two come from the corpus.
    QTest::newRow("demo playlist") << "playlist" << QStringLiteral(LUMORA_SOURCE_DIR "/app/assets/demo/playlist.m3u");
}

// The summary must count the catalog the full listing prints, not the lines of the file.
void TstCli::summariesCountWhatTheFullListingsHold()
{
    QFETCH(QString, command);
    QFETCH(QString, file);
    // The full listing is the reference: the expected counts are worked out from it, so no number
    // has to be kept here for the corpus files.
    const Run full = cli({command, file});
    const Run summary = cli({command, file, QStringLiteral("--summary")});
    QCOMPARE(full.exitCode, 0);
    QCOMPARE(summary.exitCode, 0);
    const auto listing = parseJson(QByteArrayView(full.out.trimmed()));
    const auto counts = parseJson(QByteArrayView(summary.out.trimmed()));
    QVERIFY(listing && counts);
    QCOMPARE((*counts)[u"epgUrl"], (*listing)[u"epgUrl"]);
    const JsonArray& items = (*listing)[u"items"].array();
    // Without this an empty listing beside a summary of zeros would pass.
    QVERIFY(!items.empty());
    QCOMPARE((*counts)[u"items"].toInt(), qint64(items.size()));
    // Counts the listed items by kind. A listing with 3 items of one kind and 2 of another needs
    // those two numbers under "kinds" and 5 under "items".
    QMap<QString, int> perKind;
    for (const JsonValue& item : items)
        ++perKind[item[u"kind"].toString()];
    const JsonValue& kinds = (*counts)[u"kinds"];
    qint64 summed = 0;
    for (auto it = perKind.cbegin(); it != perKind.cend(); ++it) {
        QCOMPARE(kinds[it.key()].toInt(), qint64(it.value()));
        summed += kinds[it.key()].toInt();
    }
    QCOMPARE(summed, qint64(items.size()));
}

void TstCli::guideSummaryCountsProgrammesAndChannels()
{
    const QString file = QStringLiteral(LUMORA_CORPUS_DIR "/xmltv/iptvorg-epg_energeek.cl_webgrabplus_crlf.xml");
    const Run full = cli({QStringLiteral("guide"), file});
    const Run summary = cli({QStringLiteral("guide"), file, QStringLiteral("--summary")});
    QCOMPARE(full.exitCode, 0);
    QCOMPARE(summary.exitCode, 0);
    const auto listing = parseJson(QByteArrayView(full.out.trimmed()));
    const auto counts = parseJson(QByteArrayView(summary.out.trimmed()));
    QVERIFY(listing && counts);
    // Channels are counted through their programmes, each id once: five programmes on channels a,
    // a, b, b, b make 5 programmes and 2 channels. A channel that is declared without a programme
    // does not count.
    QSet<QString> channels;
    for (const JsonValue& p : listing->array())
        channels.insert(p[u"channelId"].toString());
    QVERIFY(!listing->array().empty());
    QCOMPARE((*counts)[u"programmes"].toInt(), qint64(listing->array().size()));
    QCOMPARE((*counts)[u"channels"].toInt(), qint64(channels.size()));
}

// `--limit-mib` reads streaming: the same listing in the same order, and the limit's own text.
void TstCli::streamedGuideListsWhatTheWholeReadingLists()
{
    // One compressed and one plain file, so streaming is compared with the whole reading for both
    // forms of input.
    for (const char* name : {"iptvorg-epg_epgshare01.xml.gz", "iptvorg-epg_zap2xml_us_guide_tabs_apos_previously-shown.xml"}) {
        const QString file = QStringLiteral(LUMORA_CORPUS_DIR "/xmltv/") + QLatin1String(name);
        const Run whole = cli({QStringLiteral("guide"), file});
        const Run streamed = cli({QStringLiteral("guide"), file, QStringLiteral("--limit-mib"), QStringLiteral("20")});
        QCOMPARE(streamed.exitCode, 0);
        // Two equally empty outputs would also be equal, so the reference has to have some size.
        QVERIFY(whole.out.size() > 1000);
        // Compared byte by byte, which covers the order and the formatting as well as the content.
        QCOMPARE(streamed.out, whole.out);
    }
    const QString large = QStringLiteral(LUMORA_CORPUS_DIR "/xmltv/iptvorg-epg_zap2xml_us_guide_tabs_apos_previously-shown.xml");
    // The same file passed with a limit of 20, so it is the limit and not the content that makes
    // this run fail.
    const Run tooSmall = cli({QStringLiteral("guide"), large, QStringLiteral("--limit-mib"), QStringLiteral("1")});
    QCOMPARE(tooSmall.exitCode, 1);
    QCOMPARE(tooSmall.err, QStringLiteral("The guide exceeds the 1 MiB limit."));
    // A limit above the permitted range is a wrong command line and gives 2, unlike the guide that
    // is too large, which gives 1.
    QCOMPARE(cli({QStringLiteral("guide"), large, QStringLiteral("--limit-mib"), QStringLiteral("513")}).exitCode, 2);
}

void TstCli::nowNextMatchesChannelsByIdThenName_data()
{
    QTest::addColumn<QString>("at");
    QTest::addColumn<QStringList>("expected"); // per live item: "name|now title@start|next start", "-" for none
    // The titles expected from the guide file for the first and the second channel.
    const QString p1 = QStringLiteral("Programme1 (example.com)");
    const QString p3 = QStringLiteral("Program1 (example.com)");
    // At 05:00 the programmes that began at 04:30 and 04:31 are running, and the next ones start a
    // day later.
    QTest::newRow("on air") << "2022-10-20T05:00:00Z"
                            << QStringList{"By id|" + p1 + "@2022-10-20T04:30:00.000Z|2022-10-21T04:30:00.000Z",
                                           "UK: Channel 3 HD|" + p3 + "@2022-10-20T04:31:00.000Z|2022-10-21T04:31:00.000Z",
                                           "Nowhere|-|-"};
    // The stop time no longer belongs to the programme: at 07:10 sharp nothing is on, while the
    // next start is still known.
    QTest::newRow("exactly at the stop") << "2022-10-20T07:10:00Z"
                                         << QStringList{"By id|-|2022-10-21T04:30:00.000Z",
                                                        "UK: Channel 3 HD|-|2022-10-21T04:31:00.000Z", "Nowhere|-|-"};
    // Past the last programme both halves are empty, yet the channels stay in the list.
    QTest::newRow("after the guide") << "2022-10-22T00:00:00Z"
                                     << QStringList{"By id|-|-", "UK: Channel 3 HD|-|-", "Nowhere|-|-"};
}

// An M3U source whose header names the guide: the first item by its tvg-id, the second by its
// name ("UK: Channel 3 HD" is the guide's "Channel 3"), the third matches nothing; the film is
// not listed.
void TstCli::nowNextMatchesChannelsByIdThenName()
{
    QFETCH(QString, at);
    QFETCH(QStringList, expected);
    // The guide is served by the fake provider, whose address is put into the playlist header
    // through %1.
    const QString guide = m_provider.url(QStringLiteral("/corpus/xmltv/iptvorg-epg_test_multilang.guide.xml"));
    const QString playlist = QStringLiteral("#EXTM3U url-tvg=\"%1\"\n"
                                            "#EXTINF:-1 tvg-id=\"140\",By id\nhttp://example.com/live/1.ts\n"
                                            "#EXTINF:-1,UK: Channel 3 HD\nhttp://example.com/live/3.ts\n"
                                            "#EXTINF:-1 tvg-id=\"none\",Nowhere\nhttp://example.com/live/9.ts\n"
                                            "#EXTINF:-1,A film\nhttp://example.com/movie/u/p/7.mp4\n")
                                 .arg(guide);
    QTemporaryDir dir;
    // The playlist travels inside the source itself as fileContent, so the guide is what this
    // source has to fetch.
    const QString path = writeSource(dir, JsonObject{{QStringLiteral("id"), QStringLiteral("s")},
                                                     {QStringLiteral("name"), QStringLiteral("S")},
                                                     {QStringLiteral("kind"), QStringLiteral("m3uFile")},
                                                     {QStringLiteral("url"), QString()},
                                                     {QStringLiteral("fileContent"), playlist}});
    QVERIFY(!path.isEmpty());
    // A given time replaces the clock, otherwise the result would change with the day of the test.
    const Run r = cli({QStringLiteral("now-next"), path, QStringLiteral("--at"), at});
    QCOMPARE(r.exitCode, 0);
    const auto v = parseJson(QByteArrayView(r.out.trimmed()));
    QVERIFY(v);
    QStringList got;
    for (const JsonValue& item : v->array()) {
        QVERIFY(!item[u"id"].toString().isEmpty());
        const JsonValue& now = item[u"now"];
        const JsonValue& next = item[u"next"];
        // Folds an item into one line in the form the rows use. With nothing on and a next
        // programme it reads "By id|-|2022-10-21T04:30:00.000Z".
        got.append(item[u"name"].toString() + u'|' +
                   (now.isNull() ? QStringLiteral("-") : now[u"title"].toString() + u'@' + now[u"start"].toString()) + u'|' +
                   (next.isNull() ? QStringLiteral("-") : next[u"start"].toString()));
    }
    // Comparing the whole list also checks the order and that three of the four entries are there,
    // the film being left out.
    QCOMPARE(got, expected);
}

// An Xtream source without a guide address asks for the provider's export with the account's
// credentials; when that fails, each live channel's short guide answers.
void TstCli::nowNextFallsBackToShortGuides()
{
    // Filled by the route below while cli waits. The provider answers from this same thread, so no
    // lock is needed.
    QStringList exportAccounts;
    // Notes the account of each request for the export and then refuses it, which forces the way
    // through the short guides. A missing parameter would be noted as an empty text and fail the
    // comparison.
    m_provider.addRoute("GET", QStringLiteral("/xmltv.php"), [&](const HttpRequest& request, HttpResponse* response) {
        exportAccounts << request.queryValue(u"username").value_or(QString()) + u'/' +
                              request.queryValue(u"password").value_or(QString());
        response->send(404, "not here", "text/plain");
    });
    QTemporaryDir dir;
    const QString path = writeSource(dir, JsonObject{{QStringLiteral("id"), QStringLiteral("x")},
                                                     {QStringLiteral("name"), QStringLiteral("X")},
                                                     {QStringLiteral("kind"), QStringLiteral("xtream")},
                                                     {QStringLiteral("url"), m_provider.baseUrl()},
                                                     {QStringLiteral("username"), QStringLiteral("demo")},
                                                     {QStringLiteral("password"), QStringLiteral("demo")}});
    QVERIFY(!path.isEmpty());
    // The fake provider's short guides: four hours from 2023-11-14T22:13:20Z.
    const Run r = cli({QStringLiteral("now-next"), path, QStringLiteral("--at"), QStringLiteral("2023-11-14T23:13:20Z")});
    QCOMPARE(r.exitCode, 0);
    // Exactly one entry: the export is asked for once, with the account's credentials, and not
    // again for each channel.
    QCOMPARE(exportAccounts, QStringList{QStringLiteral("demo/demo")});
    const auto v = parseJson(QByteArrayView(r.out.trimmed()));
    QVERIFY(v);
    // JsonArray gives its size as size_t, and QCOMPARE needs the same type on both sides.
    QCOMPARE(v->array().size(), size_t(4));
    for (const JsonValue& item : v->array()) {
        // The time asked for is one hour after the guide's start, the very second at which the
        // second programme begins. A start belongs to its programme, so the second is on now and
        // the third, an hour later, is next.
        QCOMPARE(item[u"now"][u"title"].toString(), QStringLiteral("Programme 2 Ü"));
        QCOMPARE(item[u"now"][u"start"].toString(), QStringLiteral("2023-11-14T23:13:20.000Z"));
        QCOMPARE(item[u"next"][u"start"].toString(), QStringLiteral("2023-11-15T00:13:20.000Z"));
    }
}

// The archive address of a playlist channel at the current time, or the reason there is none.
// "{start}" in the expected text stands for the start's Unix seconds.
void TstCli::catchupUrlAnswersOrSaysWhy_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<qint64>("startFromNow"); // seconds
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // the url, or the text on stderr

    // Builds the item's id as the program does: the source id, a colon and the first 24 hex digits
    // of the SHA-256 of the stream address. It has to use the same addresses as the playlist in
    // the test below.
    const QString archived = QStringLiteral("s:") + QString::fromLatin1(QCryptographicHash::hash("http://example.com/live/1.ts", QCryptographicHash::Sha256).toHex().left(24));
    const QString plain = QStringLiteral("s:") + QString::fromLatin1(QCryptographicHash::hash("http://example.com/live/2.ts", QCryptographicHash::Sha256).toHex().left(24));
    // The 30 minutes appear in the address as 1800 seconds.
    QTest::newRow("aired three hours ago") << archived << qint64(-3 * 3600) << "30" << 0 << "http://arc.example.com/{start}/1800.ts";
    // Began 600 seconds ago and lasts an hour, so it is still running. It already has an archive
    // address, with the full 3600 seconds as its length.
    QTest::newRow("on air") << archived << qint64(-600) << "60" << 0 << "http://arc.example.com/{start}/3600.ts";
    // Three days back is 259200 seconds, and the playlist keeps two days, 172800 seconds.
    QTest::newRow("before the window") << archived << qint64(-3 * 86400) << "30" << 1 << "This programme is outside the archive.";
    // The archive ends at the present: a start one hour ahead gets the same message as one that is
    // too old.
    QTest::newRow("not aired yet") << archived << qint64(3600) << "30" << 1 << "This programme is outside the archive.";
    QTest::newRow("no archive") << plain << qint64(-3600) << "30" << 1 << "This channel has no archive.";
    QTest::newRow("no such item") << "s:nothing" << qint64(-3600) << "30" << 1 << "The source has no item with the id s:nothing.";
    // Zero minutes and a word in place of a number count as a wrong command line, hence 2 and not
    // 1.
    QTest::newRow("no minutes") << archived << qint64(-3600) << "0" << 2 << "--minutes must be a whole number of minutes above 0.";
    QTest::newRow("minutes not a number") << archived << qint64(-3600) << "half" << 2
                                          << "--minutes must be a whole number of minutes above 0.";
}

void TstCli::catchupUrlAnswersOrSaysWhy()
{
    QFETCH(QString, item);
    QFETCH(qint64, startFromNow);
    QFETCH(QString, minutes);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    // The header's catchup-days applies to the channels below it. The first channel brings an
    // address pattern for the archive; the second has none and serves the "no archive" row.
    const QString playlist = QStringLiteral("#EXTM3U catchup-days=\"2\"\n"
                                            "#EXTINF:-1 catchup=\"default\" catchup-source=\"http://arc.example.com/{utc}/{duration}.ts\",Archived\n"
                                            "http://example.com/live/1.ts\n"
                                            "#EXTINF:-1,Plain\nhttp://example.com/live/2.ts\n");
    QTemporaryDir dir;
    const QString path = writeSource(dir, {{QStringLiteral("id"), QStringLiteral("s")},
                                           {QStringLiteral("name"), QStringLiteral("S")},
                                           {QStringLiteral("kind"), QStringLiteral("m3uFile")},
                                           {QStringLiteral("url"), QString()},
                                           {QStringLiteral("fileContent"), playlist}});
    QVERIFY(!path.isEmpty());
    // The archive window moves with the clock, so the rows hold distances from now. They lie at
    // least ten minutes from a limit, so a slow start of the program does not change the answer.
    const qint64 start = secondsNow() + startFromNow;
    // ISO text in UTC carries whole seconds, the same precision as start, so nothing is lost on
    // the way to the program.
    const QString startText = QDateTime::fromSecsSinceEpoch(start, Qt::UTC).toString(Qt::ISODate);
    const Run r = cli({QStringLiteral("catchup-url"), path, item, QStringLiteral("--start"), startText,
                       QStringLiteral("--minutes"), minutes});
    QCOMPARE(r.exitCode, exitCode);
    // A refusal has its reason on standard error and leaves standard output empty, so a script
    // cannot mistake the message for an address.
    if (exitCode != 0) {
        QCOMPARE(r.err, expected);
        QVERIFY(r.out.isEmpty());
        return;
    }
    const auto v = parseJson(QByteArrayView(r.out.trimmed()));
    QVERIFY(v);
    QCOMPARE((*v)[u"url"].toString(), QString(expected).replace(QStringLiteral("{start}"), QString::number(start)));
}

// An Xtream live stream with tv_archive: the timeshift address on the account's server, in its
// time zone (the fake provider says "UTC").
void TstCli::catchupUrlOfAnXtreamChannel()
{
    fake::XtreamFakeConfig config;
    // The live streams come from a corpus file, which holds one stream with an archive and one
    // without.
    config.answers.insert(QStringLiteral("get_live_streams"),
                          fake::XtreamFakeAnswer::fromFile(QStringLiteral(LUMORA_CORPUS_DIR "/xtream/ovela_fixture_streams_live_num_string.json")));
    config.vod = 0;
    config.series = 0;
    // Installed under its own prefix, apart from the provider's routes at the root.
    fake::installXtream(m_provider, config, QStringLiteral("/xt/"));
    QTemporaryDir dir;
    const QString path = writeSource(dir, {{QStringLiteral("id"), QStringLiteral("x")},
                                           {QStringLiteral("name"), QStringLiteral("X")},
                                           {QStringLiteral("kind"), QStringLiteral("xtream")},
                                           {QStringLiteral("url"), m_provider.url(QStringLiteral("/xt/"))},
                                           {QStringLiteral("username"), QStringLiteral("demo")},
                                           {QStringLiteral("password"), QStringLiteral("demo")}});
    QVERIFY(!path.isEmpty());
    // One day back, rounded down to the full minute, because the timeshift address has no place
    // for seconds: 1700000059 becomes 1700000040.
    const qint64 start = (secondsNow() - 86400) / 60 * 60;
    const QDateTime startTime = QDateTime::fromSecsSinceEpoch(start, Qt::UTC);
    // The item id is made of the source id, the kind and the provider's stream number.
    const Run r = cli({QStringLiteral("catchup-url"), path, QStringLiteral("x:live:1002"), QStringLiteral("--start"),
                       startTime.toString(Qt::ISODate), QStringLiteral("--minutes"), QStringLiteral("45")});
    QCOMPARE(r.exitCode, 0);
    const auto v = parseJson(QByteArrayView(r.out.trimmed()));
    QVERIFY(v);
    // User, password, length in minutes and start form the path. For a start at 22:13 on 14
    // November 2023 it ends in /45/2023-11-14:22-13/1002.ts.
    QCOMPARE((*v)[u"url"].toString(), m_provider.url(QStringLiteral("/xt/timeshift/demo/demo/45/"))
                                          + startTime.toString(QStringLiteral("yyyy-MM-dd:HH-mm")) + QStringLiteral("/1002.ts"));
    // Its neighbour keeps no archive (tv_archive 0).
    const Run none = cli({QStringLiteral("catchup-url"), path, QStringLiteral("x:live:1001"), QStringLiteral("--start"),
                          startTime.toString(Qt::ISODate), QStringLiteral("--minutes"), QStringLiteral("45")});
    QCOMPARE(none.exitCode, 1);
    QCOMPARE(none.err, QStringLiteral("This channel has no archive."));
}

void TstCli::playlistUrlResolvesAgainstFinalAddress()
{
    // A playlist of relative addresses, reached through a redirect: entries resolve against the
    // address that finally answered.
    const QString target = QStringLiteral("/corpus/m3u/iptvorg_2019-05_index_relative_urls.m3u");
    const Run r = cli({QStringLiteral("playlist-url"), m_provider.url(target), QStringLiteral("--source-id"), QStringLiteral("s1")});
    QCOMPARE(r.exitCode, 0);
    const auto v = parseJson(QByteArrayView(r.out.trimmed()));
    QVERIFY(v);
    const JsonArray& items = (*v)[u"items"].array();
    // Makes sure there are entries before the first one is read.
    QVERIFY(items.size() > 10);
    const QString first = items.front()[u"streamUrl"].toString();
    // The file name of the playlist drops out when a relative entry is resolved, so the address
    // starts with the playlist's folder.
    QVERIFY2(first.startsWith(m_provider.url(QStringLiteral("/corpus/m3u/"))), qPrintable(first));
    // The id given with --source-id becomes the prefix of the item ids.
    QVERIFY(items.front()[u"id"].toString().startsWith(QStringLiteral("s1:")));
}

void TstCli::playlistUrlFailures_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    // Another scheme and a user name inside the address are refused with the same message.
    QTest::newRow("not http") << QStringLiteral("ftp://example.com/a.m3u")
                              << QStringLiteral("Enter a valid HTTP or HTTPS address without embedded credentials.");
    QTest::newRow("credentials in address") << QStringLiteral("http://u:p@127.0.0.1/a.m3u")
                                            << QStringLiteral("Enter a valid HTTP or HTTPS address without embedded credentials.");
    // Begins with a slash, which marks a path on the fake provider; the test completes it. The
    // other rows are passed on as they stand.
    QTest::newRow("missing file") << QStringLiteral("/corpus/m3u/missing.m3u")
                                  << QStringLiteral("The provider returned an HTTP 404 error. Check access and try again.");
}

void TstCli::playlistUrlFailures()
{
    QFETCH(QString, address);
    QFETCH(QString, message);
    if (address.startsWith(QLatin1Char('/')))
        address = m_provider.url(address);
    const Run r = cli({QStringLiteral("playlist-url"), address});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, message);
    // No partial listing may come out when the playlist could not be loaded.
    QVERIFY(r.out.isEmpty());
}

namespace {

// The recordings' private folder follows XDG_DATA_HOME: each test gets its own.
QProcessEnvironment privateDataEnvironment(const QTemporaryDir& home)
{
    // Starts from the system's environment and replaces one variable, so the child keeps
    // everything else it needs to run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    return environment;
}

} // namespace

void TstCli::recordSavesAStreamIntoTheFolderAndListsIt()
{
    QTemporaryDir home;
    // The target folder has to exist beforehand: recording into a missing one is refused, as the
    // "folder missing" row of recordFailures shows.
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("out"))));
    // Both runs below get the same environment; with another data folder the second would not find
    // the recording.
    const auto environment = privateDataEnvironment(home);
    // The title contains a slash and a colon on purpose, to see what becomes of them in the file
    // name.
    const Run r = cli({QStringLiteral("record"), m_provider.url(QStringLiteral("/media/live.ts")), QStringLiteral("--seconds"),
                       QStringLiteral("2"), QStringLiteral("--folder"), home.filePath(QStringLiteral("out")),
                       QStringLiteral("--title"), QStringLiteral("News/Night: 1")},
                      environment);
    // Shows the program's own message when the recording fails, which a bare comparison of exit
    // codes would hide.
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const auto saved = parseJson(QByteArrayView(r.out.trimmed()));
    QVERIFY2(saved, r.out.constData());
    const QString id = (*saved)[u"id"].toString();
    QVERIFY(!id.isEmpty());
    // Once the command returns, the recording has to be finished and no longer marked as pending.
    QCOMPARE((*saved)[u"pending"].toBool(), false);

    // The file in the chosen folder is a Matroska file with a safe name made of the title.
    const QStringList files = QDir(home.filePath(QStringLiteral("out"))).entryList(QDir::Files);
    // Exactly one file: no temporary or partial file may stay beside the recording.
    QCOMPARE(files.size(), 1);
    // A file name cannot contain a slash in the first place, so the colon is the character left to
    // check.
    QVERIFY2(files.first().endsWith(QStringLiteral(".mkv")) && !files.first().contains(u':'), qPrintable(files.first()));
    QFile file(home.filePath(QStringLiteral("out/")) + files.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // More than a container header has to have been written.
    QVERIFY(file.size() > 4096);
    QCOMPARE((*saved)[u"bytes"].toDouble(), double(file.size()));
    // The address is compared fully encoded, so a blank in the name has to appear as %20.
    QCOMPARE((*saved)[u"uri"].toString(), QUrl::fromLocalFile(file.fileName()).toString(QUrl::FullyEncoded));
    QCOMPARE(file.read(4), QByteArray("\x1a\x45\xdf\xa3", 4)); // EBML header

    // A separate process, so the list can come just from what the first run left on disk.
    const Run listed = cli({QStringLiteral("recordings")}, environment);
    QCOMPARE(listed.exitCode, 0);
    const auto list = parseJson(QByteArrayView(listed.out.trimmed()));
    QVERIFY(list);
    QCOMPARE(list->array().size(), size_t(1));
    QCOMPARE(list->array().front()[u"id"].toString(), id);
}

void TstCli::recordFailures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // Everything but --seconds is there; the answer is the usage text and 2.
    QTest::newRow("no seconds") << QStringList{QStringLiteral("http://127.0.0.1/a.ts"), QStringLiteral("--folder"), QStringLiteral("x")}
                                << 2 << QStringLiteral("usage: lumora-cli record URL --seconds N --folder DIR [--title T]");
    QTest::newRow("not http") << QStringList{QStringLiteral("file:///etc/passwd"), QStringLiteral("--seconds"), QStringLiteral("1"),
                                             QStringLiteral("--folder"), QStringLiteral("x")}
                              << 1 << QStringLiteral("This stream address is not supported.");
    // The folder is not created, so the start is refused although the stream itself exists.
    QTest::newRow("folder missing") << QStringList{QStringLiteral("/media/live.ts"), QStringLiteral("--seconds"), QStringLiteral("1"),
                                                   QStringLiteral("--folder"), QStringLiteral("missing")}
                                    << 1 << QStringLiteral("permission_revoked");
}

void TstCli::recordFailures()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir home;
    // A leading slash marks a path on the fake provider; complete addresses are passed on
    // unchanged.
    if (args.first().startsWith(u'/'))
        args.first() = m_provider.url(args.first());
    // Places the folder inside this test's own directory. Each row has to contain --folder with a
    // value: without it indexOf gives -1 and the next line would alter the first argument, the
    // address.
    const int folder = int(args.indexOf(QStringLiteral("--folder")));
    args[folder + 1] = home.filePath(args[folder + 1]);
    const Run r = cli(QStringList{QStringLiteral("record")} + args, privateDataEnvironment(home));
    QCOMPARE(r.exitCode, exitCode);
    // Compares the beginning only, so the program may print more after the message.
    QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    // Nothing is left behind in the private folder after a refused start.
    const QString recordings = home.filePath(QStringLiteral("data/lumora-cli/recordings"));
    // A folder that was not created gives an empty list too, which is just as good here.
    const QStringList left = QDir(recordings).entryList(QDir::Files);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u',')));
}

void TstCli::parserCommandsAnswer_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    const QString m3u = QStringLiteral(LUMORA_CORPUS_DIR "/m3u/");
    const QString xmltv = QStringLiteral(LUMORA_CORPUS_DIR "/xmltv/");
    QTest::newRow("playlist") << QStringList{"playlist", m3u + "iptvorg_2021-09_channels_ru_full_attrs.m3u"} << 0;
    // Combines the options in one call, with the default port written out in the base address.
    QTest::newRow("playlist, base and source id, summary")
        << QStringList{"playlist", m3u + "iptvorg_2019-05_index_relative_urls.m3u", "--base-url",
                       "http://example.com:80/lists/", "--source-id", "s9", "--summary"}
        << 0;
    QTest::newRow("playlist, relative entries resolved")
        << QStringList{"playlist", m3u + "iptvorg_2019-05_index_relative_urls.m3u", "--base-url", "https://example.com/a/"} << 0;
    // The playlist itself is fine; the base address alone makes the command fail, with 1.
    QTest::newRow("playlist, base not http")
        << QStringList{"playlist", m3u + "iptvorg_2019-05_index_relative_urls.m3u", "--base-url", "ftp://example.com/"} << 1;
    // A guide file handed to the playlist command; the "guide, not a guide" row does the reverse.
    QTest::newRow("playlist, not a playlist") << QStringList{"playlist", xmltv + "xmltv-project_t_data_amp.xml"} << 1;
    QTest::newRow("playlist, missing file") << QStringList{"playlist", m3u + "missing.m3u"} << 1;
    QTest::newRow("playlist, no file") << QStringList{"playlist"} << 2;
    QTest::newRow("guide") << QStringList{"guide", xmltv + "iptvorg-epg_energeek.cl_webgrabplus_crlf.xml"} << 0;
    QTest::newRow("guide, gzip, summary") << QStringList{"guide", xmltv + "iptvorg-epg_epgshare01.xml.gz", "--summary"} << 0;
    QTest::newRow("guide, not a guide") << QStringList{"guide", m3u + "iptv-playlist-parser_test_base.m3u"} << 1;
    // Neither file exists, but the number of arguments is wrong, so the answer is 2 and not the 1
    // of a missing file.
    QTest::newRow("guide, two files") << QStringList{"guide", "a.xml", "b.xml"} << 2;
    QTest::newRow("category") << QStringList{"category", "UK: Sports"} << 0;
    QTest::newRow("category, country given") << QStringList{"category", "|FR| Cinéma ᴴᴰ", "--country", "fr"} << 0;
    // The option and its value do not stand in for the label, so this counts as a wrong command
    // line.
    QTest::newRow("category, no label") << QStringList{"category", "--country", "fr"} << 2;
}

// Output on success, a message on failure, never both.
void TstCli::parserCommandsAnswer()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    const Run r = cli(args);
    QCOMPARE(r.exitCode, exitCode);
    // Works in both directions: output has to be there with exit code 0 and has to be missing with
    // the others. The next line asks the opposite of the message.
    QCOMPARE(r.out.isEmpty(), exitCode != 0);
    QCOMPARE(r.err.isEmpty(), exitCode == 0);
}

void TstCli::launcherStartsTheProgramWithTheHeapTunables_data()
{
    // The value GLIBC_TUNABLES has when the launcher starts; one row without it and one with a
    // setting of the user's that must not get lost.
    QTest::addColumn<QByteArray>("given"); // "-" for no variable at all
    QTest::newRow("none") << QByteArray("-");
    QTest::newRow("another tunable") << QByteArray("glibc.malloc.arena_max=2");
}

// A copy of the launcher beside a stand-in program that prints its arguments, the tunables it
// was started with, and the environment its own children get once it restored the user's.
void TstCli::launcherStartsTheProgramWithTheHeapTunables()
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("a sanitizer build's launcher adds no heap tunables (the sanitizer owns the heap)");
#endif
#endif
    QFETCH(QByteArray, given);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The launcher starts the program that lies beside it, so in this folder the copy finds the
    // script and not the real lumora-cli-core.
    QVERIFY(QFile::copy(kBin + QStringLiteral("lumora-cli"), dir.filePath(QStringLiteral("lumora-cli"))));
    QFile script(dir.filePath(QStringLiteral("lumora-cli-core")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // printf repeats its format, so each argument gets its own line. In the shell, ${NAME--} gives
    // the value, or "-" when the variable is not set at all.
    script.write("#!/bin/sh\nprintf '%s\\n' lumora-cli-core \"$@\" \"${GLIBC_TUNABLES--}\" \"${LUMORA_USER_GLIBC_TUNABLES--}\"\n");
    script.close();
    // Without the execute permission the launcher could not start the script.
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed first, so a setting in the environment of the test run does not reach the "none"
    // row.
    environment.remove(QStringLiteral("GLIBC_TUNABLES"));
    if (given != "-")
        environment.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromLatin1(given));
    // An argument with a blank and an empty one: both are easily split or lost if arguments are
    // passed on through a shell.
    const Run r = run(dir.filePath(QStringLiteral("lumora-cli")), {QStringLiteral("load"), QStringLiteral("a b"), QString()}, environment);
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    QCOMPARE(lines.mid(0, 4), (QList<QByteArray>{"lumora-cli-core", "load", "a b", ""}));
    QFile thp(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    // The kernel puts the active mode in brackets, so "[never]" means that huge pages are off. In
    // that case, or when the file cannot be read, the tunables are not compared.
    const bool huge = thp.open(QIODevice::ReadOnly) && !thp.readAll().contains("[never]");
    if (huge) {
        // Looks for the setting within the line, since the user's own tunables may stand beside
        // it.
        QVERIFY2(lines.at(4).contains("glibc.malloc.hugetlb=1"), lines.at(4).constData());
        // The user's value is kept behind an equals sign, for example "=glibc.malloc.arena_max=2".
        // With nothing set before, the second variable is not set either and prints as "-".
        QCOMPARE(lines.at(5), given == "-" ? QByteArray("-") : "=" + given);
    }
}

void TstCli::helpAndUnknownCommands()
{
    const Run help = cli({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    // The usage text goes to standard error even when asked for, so standard output stays free for
    // results.
    QVERIFY(help.out.isEmpty());
    QVERIFY(help.err.startsWith(QStringLiteral("usage: lumora-cli --version | <command> [arguments]\n\ncommands:\n")));
    // Serves as the reference for the lists printed with the errors below.
    const QSet<QString> listed = commandNames(help.err);
    // The parser commands, the media program's and the other commands.
    for (const char* name : {"playlist", "guide", "category", "record", "recordings", "load", "playlist-url", "settings-normalize"})
        QVERIFY2(listed.contains(QString::fromUtf8(name)), name);
    QVERIFY(help.err.contains(QStringLiteral("\n  playlist FILE [--base-url URL] [--source-id ID] [--summary]\n")));

    // With and without a further argument, so that the extra word changes neither the message nor
    // the exit code.
    for (const QStringList& args : {QStringList{QStringLiteral("nope")}, QStringList{QStringLiteral("nope"), QStringLiteral("x")}}) {
        const Run unknown = cli(args);
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY(unknown.out.isEmpty());
        QVERIFY2(unknown.err.startsWith(QStringLiteral("unknown command: nope\nusage: lumora-cli")), qPrintable(unknown.err));
        // The list after an error has to be the same as in the help, so a new command cannot be
        // missing from one of them.
        QCOMPARE(commandNames(unknown.err), listed);
    }
    const Run none = cli({});
    // Starting without a command prints the same list but counts as an error, unlike --help.
    QCOMPARE(none.exitCode, 2);
    QCOMPARE(commandNames(none.err), listed);
}

// The reason there are two programs: libmpv and its ~200 libraries load only for media commands.
// The launcher itself needs nothing but the C library.
void TstCli::onlyTheMediaProgramLoadsTheMediaEngine()
{
    const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
    if (readelf.isEmpty())
        QSKIP("readelf is not installed");
    // The libraries a program itself asks for. readelf reads the file without running it and lists
    // direct dependencies, not the ones those libraries bring along.
    const auto needed = [&](const QString& program) {
        const Run dynamic = run(readelf, {QStringLiteral("-d"), kBin + program});
        QStringList names;
        // From "(NEEDED) Shared library: [libQt6Core.so.6]" it takes the part in square brackets.
        // The words between are skipped, so their wording does not matter.
        static const QRegularExpression entry(QStringLiteral("\\(NEEDED\\)[^\\[]*\\[([^\\]]+)\\]"));
        for (auto it = entry.globalMatch(QString::fromUtf8(dynamic.out)); it.hasNext();)
            names.append(it.next().captured(1));
        return names;
    };
    const QStringList core = needed(QStringLiteral("lumora-cli-core"));
    // Also shows that reading the file worked: with an empty list the loop below would pass
    // without checking anything.
    QVERIFY2(core.contains(QStringLiteral("libQt6Core.so.6")), qPrintable(core.join(u' ')));
    for (const QString& library : core)
        QVERIFY2(!library.startsWith(QLatin1String("libmpv")), qPrintable(library));
    const QStringList media = needed(QStringLiteral("lumora-cli-media"));
    // Exactly one entry, so the media program is linked to the engine directly; this is the
    // counterpart that gives the check on the core program its meaning.
    QVERIFY2(media.filter(QStringLiteral("libmpv")).size() == 1, qPrintable(media.join(u' ')));
    const QStringList launcher = needed(QStringLiteral("lumora-cli"));
    // Linking Qt into the launcher would load it before the real program starts and slow down each
    // command.
    for (const QString& library : launcher)
        QVERIFY2(!library.startsWith(QLatin1String("libQt")), qPrintable(library));
}

// An application without GUI: it supplies the event loop that the fake provider and the waiting in
// run need, and the tests can run without a display.
QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
