// Catch-up addresses: every playlist form and placeholder, the Xtream form in the server's time
// zone, and the archive window, with the current time injected.

#include "core/catchup.h"

#include <QTest>

using namespace lumora;

// QTest::addColumn and QFETCH carry a column's value through Qt's meta-type system, so both types
// need a declaration. The macro has to stand at global scope and ahead of the first use, hence the
// fully qualified names in front of the anonymous namespace.
Q_DECLARE_METATYPE(lumora::SourceKind)
Q_DECLARE_METATYPE(lumora::MediaItem)

namespace {

// Counts whole days from the epoch and adds the time of day, with no time zone lookup, so expected
// values don't shift with the machine's zone. utc(2024, 3, 5, 7, 8, 9) gives 1709622489000.
Millis utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return (daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s) * 1000LL;
}

constexpr Millis kMinute = 60'000;
constexpr Millis kDay = 86'400'000;

// 2024-03-05T07:08:09Z: every field of the start differs from its neighbours and needs padding.
const Millis kStart = utc(2024, 3, 5, 7, 8, 9);
// Ninety minutes is 5400 s, the {duration} value, and also the 90 in the xc addresses, which count
// minutes.
const Millis kEnd = kStart + 90 * kMinute;
// The extra 500 ms show that {lutc}, {now} and {offset} are cut to whole seconds, not rounded up.
const Millis kNow = kStart + 2 * 3'600'000 + 500; // the programme ended half an hour ago

// A null mode, stream or source leaves its field unset, as if the playlist lacked the attribute,
// while an empty or blank text is still stored. The day count is set in either case, so a row
// without an archive has to pass 0.
MediaItem playlistChannel(const QString& mode, const QString& stream, const QString& source = {}, int days = 3)
{
    MediaItem item;
    item.id = QStringLiteral("s:1");
    item.sourceId = QStringLiteral("s");
    item.name = QStringLiteral("Kanal 1");
    if (!stream.isNull())
        item.streamUrl = stream;
    MediaItemExtras& extras = item.extras.edit();
    if (!mode.isNull())
        extras.catchupMode = mode;
    if (!source.isNull())
        extras.catchupSource = source;
    extras.catchupDays = days;
    return item;
}

// Shared by the playlist tests, which pick the form through the channel's mode. The address of the
// list itself appears in none of the expected results.
SourceConfig playlistSource()
{
    SourceConfig source;
    source.id = QStringLiteral("s");
    source.name = QStringLiteral("Liste");
    source.kind = SourceKind::m3uUrl;
    source.url = QStringLiteral("http://lists.example/tv.m3u");
    return source;
}

// Server, user and password come from the caller because the Xtream address is built from them and
// not from the channel's stream address.
SourceConfig xtreamSource(const QString& url, const QString& user, const QString& password)
{
    SourceConfig source;
    source.id = QStringLiteral("x");
    source.name = QStringLiteral("Sağlayıcı");
    source.kind = SourceKind::xtream;
    source.url = url;
    source.username = user;
    source.password = password;
    return source;
}

// The item's kind stays at its default, which hasCatchup accepts as live. The stream address
// carries u and p as credentials, but the expected archive addresses follow the source's own
// fields, as the row with encoded credentials shows.
MediaItem xtreamChannel(const QString& streamId, int days)
{
    MediaItem item;
    item.id = QStringLiteral("x:live:") + streamId;
    item.sourceId = QStringLiteral("x");
    item.name = QStringLiteral("Kanal");
    item.providerId = streamId;
    item.streamUrl = QStringLiteral("http://tv.example/live/u/p/") + streamId + QStringLiteral(".ts");
    item.extras.edit().catchupDays = days;
    return item;
}

// The address, or "!noArchive" / "!outsideArchive".
QString outcome(const CatchupAddress& address)
{
    // Flattens both alternatives of the variant into one text, so a table needs a single expected
    // column. The leading '!' can't start an address, and archiveWindow relies on it to tell
    // failures from addresses.
    if (const auto* failure = std::get_if<CatchupFailure>(&address))
        return *failure == CatchupFailure::noArchive ? QStringLiteral("!noArchive") : QStringLiteral("!outsideArchive");
    return std::get<QString>(address);
}

} // namespace

// Qt Test finds the slots through the meta-object and runs each test once per row of the slot with
// the same name plus _data. failureTexts has no such partner and runs once.
class TstCatchup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeholders_data();
    void placeholders();
    void playlistForms_data();
    void playlistForms();
    void xtreamForm_data();
    void xtreamForm();
    void archiveWindow_data();
    void archiveWindow();
    void hasCatchupNeedsWhatTheModeUses_data();
    void hasCatchupNeedsWhatTheModeUses();
    void failureTexts();
};

// Each row holds only the part after the host, since placeholders() puts the same prefix before
// the template and the expected text.
void TstCatchup::placeholders_data()
{
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QString>("expected");

    // start 1709622489 (07:08:09), end +5400 s, now start + 7200 s (the half second dropped).
    QTest::newRow("utc") << "{utc}" << "1709622489";
    QTest::newRow("start") << "{start}" << "1709622489";
    QTest::newRow("utcend") << "{utcend}" << "1709627889";
    QTest::newRow("end") << "{end}" << "1709627889";
    // {lutc} and {now} both give the injected current time, 1709622489 + 7200 = 1709629689.
    QTest::newRow("lutc") << "{lutc}" << "1709629689";
    QTest::newRow("now") << "{now}" << "1709629689";
    QTest::newRow("duration") << "{duration}" << "5400";
    // The offset counts from the start of the programme to now, not from its end: 7200 s, where
    // the end would give 1800.
    QTest::newRow("offset") << "{offset}" << "7200";
    QTest::newRow("Y") << "{Y}" << "2024";
    // Names are case sensitive: {m} is the month, 03, and {M} the minute, 08.
    QTest::newRow("m") << "{m}" << "03";
    QTest::newRow("d") << "{d}" << "05";
    QTest::newRow("H") << "{H}" << "07";
    QTest::newRow("M") << "{M}" << "08";
    QTest::newRow("S") << "{S}" << "09";
    QTest::newRow("several, repeated")
        << "/{Y}{m}{d}-{H}{M}{S}/{utc}-{utc}?d={duration}" << "/20240305-070809/1709622489-1709622489?d=5400";
    // Only an exact, closed name is replaced. {y}, {UTC}, {} and {utc:Ymd} stay as they are,
    // {{utc}} loses just its inner braces, the $ before {start} remains, and the unclosed {utc at
    // the end is copied through.
    QTest::newRow("unknown names and stray braces stay")
        << "/{y}{UTC}{}{utc:Ymd}/{{utc}}/${start}/{utc" << "/{y}{UTC}{}{utc:Ymd}/{1709622489}/$1709622489/{utc";
    QTest::newRow("no placeholder") << "/archive.m3u8" << "/archive.m3u8";
}

void TstCatchup::placeholders()
{
    QFETCH(QString, templateText);
    QFETCH(QString, expected);
    // The default form hands the template back whole, so it shows the expansion alone.
    const MediaItem item = playlistChannel(QStringLiteral("default"), QStringLiteral("http://tv.example/live.m3u8"),
                                           QStringLiteral("http://arc.example") + templateText);
    QCOMPARE(outcome(catchupAddress(playlistSource(), std::nullopt, item, kStart, kEnd, kNow)),
             QStringLiteral("http://arc.example") + expected);
}

// A null stream or source means a missing attribute, and an expected text starting with '!' is a
// failure. The times are the same in every row, so the results differ only by mode, stream and
// source.
void TstCatchup::playlistForms_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");

    const QString none; // a null text: the attribute is absent
    QTest::newRow("default") << "default" << "http://tv.example/ch1/index.m3u8"
                             << "http://tv.example/ch1/video-{utc}-{duration}.m3u8"
                             << "http://tv.example/ch1/video-1709622489-5400.m3u8";
    // The default form takes its whole address from the source, so it works with no stream address
    // at all.
    QTest::newRow("default, source trimmed") << "default" << none << "  https://arc.example/{utc}.ts  "
                                             << "https://arc.example/1709622489.ts";
    QTest::newRow("default without source") << "default" << "http://tv.example/1.ts" << none << "!noArchive";
    // The template comes from the playlist, so the finished address is checked too: a scheme that
    // points at local files yields no archive.
    QTest::newRow("default making a file address") << "default" << "http://tv.example/1.ts"
                                                   << "file:///etc/{utc}" << "!noArchive";
    QTest::newRow("default with credentials in the user info") << "default" << "http://tv.example/1.ts"
                                                               << "http://u:p@arc.example/{utc}" << "!noArchive";
    // The expanded source is joined straight onto the stream address, so the template brings its
    // own separator, here the leading &.
    QTest::newRow("append") << "append" << "http://tv.example/ch1/index.m3u8?token=a"
                            << "&utc={utc}&lutc={lutc}"
                            << "http://tv.example/ch1/index.m3u8?token=a&utc=1709622489&lutc=1709629689";
    QTest::newRow("append without source") << "append" << "http://tv.example/1.ts" << none << "!noArchive";
    QTest::newRow("shift, no query") << "shift" << "http://tv.example/ch1/index.m3u8" << none
                                     << "http://tv.example/ch1/index.m3u8?utc=1709622489&lutc=1709629689";
    // The separator depends on the stream: ? when it has no query yet, & when one is there, so
    // token=a survives.
    QTest::newRow("shift, with query") << "shift" << "http://tv.example/ch1/index.m3u8?token=a" << none
                                       << "http://tv.example/ch1/index.m3u8?token=a&utc=1709622489&lutc=1709629689";
    QTest::newRow("shift ignores the source") << "shift" << "http://tv.example/1.ts" << "http://other.example/{utc}"
                                              << "http://tv.example/1.ts?utc=1709622489&lutc=1709629689";
    // The mode is compared after trimming and without regard to case.
    QTest::newRow("shift, mode in capitals") << " SHIFT " << "http://tv.example/1.ts" << none
                                             << "http://tv.example/1.ts?utc=1709622489&lutc=1709629689";
    // Start and length in seconds go between the playlist's base name and its extension:
    // index.m3u8 becomes index-1709622489-5400.m3u8.
    QTest::newRow("flussonic hls") << "flussonic" << "http://fl.example:8080/ch1/index.m3u8" << none
                                   << "http://fl.example:8080/ch1/index-1709622489-5400.m3u8";
    // The query ends in .m3u8 as well, which shows that the name is sought in the path alone and
    // the query is carried over untouched.
    QTest::newRow("flussonic hls keeps the query") << "flussonic" << "http://fl.example/ch1/mono.m3u8?token=a.m3u8"
                                                   << none << "http://fl.example/ch1/mono-1709622489-5400.m3u8?token=a.m3u8";
    // For a last segment of mpegts the whole segment is replaced, and only the start goes in, not
    // the length.
    QTest::newRow("flussonic mpegts") << "flussonic" << "http://fl.example/ch1/mpegts?token=a" << none
                                      << "http://fl.example/ch1/timeshift_abs-1709622489.ts?token=a";
    QTest::newRow("flussonic, other shape") << "flussonic" << "http://fl.example/ch1/stream.ts" << none
                                            << "!noArchive";
    // The extension matches, but there is no base name in front of it to extend.
    QTest::newRow("flussonic, bare .m3u8") << "flussonic" << "http://fl.example/ch1/.m3u8" << none << "!noArchive";
    // User, password and id are read from the stream's path. The new path holds the length in
    // minutes, 5400 / 60 = 90, and the start in UTC without seconds, and the id gains .ts.
    QTest::newRow("xc") << "xc" << "http://xc.example:8080/user/pass/1234" << none
                        << "http://xc.example:8080/timeshift/user/pass/90/2024-03-05:07-08/1234.ts";
    // The live segment is dropped, not taken for part of the path prefix. The extension becomes
    // .ts whatever it was, and the query is lost.
    QTest::newRow("xc, live route and extension") << "xc" << "http://xc.example/live/user/pass/1234.m3u8?x=1"
                                                  << none << "http://xc.example/timeshift/user/pass/90/2024-03-05:07-08/1234.ts";
    // The last three segments are user, password and id, and what precedes them stays in front of
    // timeshift. The credentials must stay encoded: decoding %2F would split the user into two
    // segments.
    QTest::newRow("xc keeps encoded credentials and a path prefix")
        << "xc" << "http://xc.example/panel/a%2Fb%20c/p%40ss/77.ts" << none
        << "http://xc.example/panel/timeshift/a%2Fb%20c/p%40ss/90/2024-03-05:07-08/77.ts";
    QTest::newRow("xc, too few segments") << "xc" << "http://xc.example/pass/1234" << none << "!noArchive";
    // Three segments are present, but nothing is left of the id once .ts is taken off.
    QTest::newRow("xc, no id") << "xc" << "http://xc.example/user/pass/.ts" << none << "!noArchive";
    // A usable source is not enough: without a known mode the template is never expanded.
    QTest::newRow("unknown mode") << "vod" << "http://tv.example/1.ts" << "http://arc.example/{utc}" << "!noArchive";
    QTest::newRow("no mode") << none << "http://tv.example/1.ts" << "http://arc.example/{utc}" << "!noArchive";
}

// Runs each row for both playlist kinds, so a branch that handled only one of them would fail
// here.
void TstCatchup::playlistForms()
{
    QFETCH(QString, mode);
    QFETCH(QString, stream);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    const MediaItem item = playlistChannel(mode, stream, source);
    QCOMPARE(outcome(catchupAddress(playlistSource(), std::nullopt, item, kStart, kEnd, kNow)), expected);
    // A file source reads the same way.
    SourceConfig file = playlistSource();
    file.kind = SourceKind::m3uFile;
    QCOMPARE(outcome(catchupAddress(file, std::nullopt, item, kStart, kEnd, kNow)), expected);
}

// Null, empty and unusable zones must all fall back to UTC. The other rows check the conversion to
// local time, the rounding to minutes and the building of the path.
void TstCatchup::xtreamForm_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<Millis>("start");
    QTest::addColumn<Millis>("length");
    QTest::addColumn<QString>("expected");

    // A null text becomes std::nullopt in xtreamForm(), while the "" of the next row arrives as a
    // zone that is present but empty.
    const QString noZone;
    const Millis start = utc(2024, 7, 1, 18, 0);
    QTest::newRow("no zone: UTC") << "http://tv.example:8080" << "u" << "p" << noZone << start << 60 * kMinute
                                  << "http://tv.example:8080/timeshift/u/p/60/2024-07-01:18-00/1001.ts";
    QTest::newRow("empty zone: UTC") << "http://tv.example" << "u" << "p" << "" << start << 60 * kMinute
                                     << "http://tv.example/timeshift/u/p/60/2024-07-01:18-00/1001.ts";
    QTest::newRow("unknown zone: UTC") << "http://tv.example" << "u" << "p" << "Mars/Olympus" << start << 60 * kMinute
                                       << "http://tv.example/timeshift/u/p/60/2024-07-01:18-00/1001.ts";
    // The path could lead to a real zone file. If it were followed, Tokyo's +9 hours would give
    // 2024-07-02:03-00, so the expected 18-00 proves that the name is turned down.
    QTest::newRow("zone given as a path: UTC") << "http://tv.example" << "u" << "p" << "../zoneinfo/Asia/Tokyo" << start
                                               << 60 * kMinute << "http://tv.example/timeshift/u/p/60/2024-07-01:18-00/1001.ts";
    QTest::newRow("zone given as a device: UTC") << "http://tv.example" << "u" << "p" << "/dev/stdin" << start << 60 * kMinute
                                                 << "http://tv.example/timeshift/u/p/60/2024-07-01:18-00/1001.ts";
    // The sign in Etc names is reversed: Etc/GMT-3 lies three hours east of UTC, so 18:00 becomes
    // 21:00. It also shows that a sign and digits are allowed in a name.
    QTest::newRow("IANA name with a sign") << "http://tv.example" << "u" << "p" << "Etc/GMT-3" << start << 60 * kMinute
                                           << "http://tv.example/timeshift/u/p/60/2024-07-01:21-00/1001.ts";
    // 22:30 UTC plus three hours is 01:30 on the next day, so the date has to come from local time
    // along with the hour.
    QTest::newRow("Istanbul, across midnight") << "http://tv.example" << "u" << "p" << "Europe/Istanbul"
                                               << utc(2024, 7, 1, 22, 30) << 45 * kMinute
                                               << "http://tv.example/timeshift/u/p/45/2024-07-02:01-30/1001.ts";
    QTest::newRow("zone name with spaces around") << "http://tv.example" << "u" << "p" << " Europe/Istanbul "
                                                  << start << 60 * kMinute
                                                  << "http://tv.example/timeshift/u/p/60/2024-07-01:21-00/1001.ts";
    // 18:00 plus 5:30 is 23:30, and the next row's 5:45 gives 23:45. An offset cut to whole hours
    // would fail both.
    QTest::newRow("half-hour zone") << "http://tv.example" << "u" << "p" << "Asia/Kolkata" << start << 60 * kMinute
                                    << "http://tv.example/timeshift/u/p/60/2024-07-01:23-30/1001.ts";
    QTest::newRow("quarter-hour zone") << "http://tv.example" << "u" << "p" << "Asia/Kathmandu" << start
                                       << 60 * kMinute << "http://tv.example/timeshift/u/p/60/2024-07-01:23-45/1001.ts";
    // St. John's is 2:30 behind UTC in summer, so 01:00 on 2 July becomes 22:30 on 1 July.
    QTest::newRow("half-hour zone west of UTC, before the date line") << "http://tv.example" << "u" << "p"
                                                                      << "America/St_Johns" << utc(2024, 7, 2, 1, 0)
                                                                      << 60 * kMinute
                                                                      << "http://tv.example/timeshift/u/p/60/2024-07-01:22-30/1001.ts";
    // New York went from 02:00 EST to 03:00 EDT on 2024-03-10 (07:00 UTC).
    QTest::newRow("before the DST change") << "http://tv.example" << "u" << "p" << "America/New_York"
                                           << utc(2024, 3, 10, 6, 30) << 60 * kMinute
                                           << "http://tv.example/timeshift/u/p/60/2024-03-10:01-30/1001.ts";
    // One hour after the row before, the local time has moved by two, from 01:30 to 03:30. The
    // offset must be the one in force at the programme's start: -5 hours there, -4 here.
    QTest::newRow("after the DST change") << "http://tv.example" << "u" << "p" << "America/New_York"
                                          << utc(2024, 3, 10, 7, 30) << 60 * kMinute
                                          << "http://tv.example/timeshift/u/p/60/2024-03-10:03-30/1001.ts";
    // Adelaide (+10:30 summer, +9:30 winter) left summer time at 03:00 local on 2024-04-07.
    QTest::newRow("half-hour zone leaving DST") << "http://tv.example" << "u" << "p" << "Australia/Adelaide"
                                                << utc(2024, 4, 6, 16, 15) << 60 * kMinute
                                                << "http://tv.example/timeshift/u/p/60/2024-04-07:02-45/1001.ts";
    // An hour later than the row before, yet the same local text: 16:15 + 10:30 and 17:15 + 9:30
    // both make 02:45. The address format has no offset field, so the two can't be told apart.
    QTest::newRow("half-hour zone after leaving DST") << "http://tv.example" << "u" << "p" << "Australia/Adelaide"
                                                      << utc(2024, 4, 6, 17, 15) << 60 * kMinute
                                                      << "http://tv.example/timeshift/u/p/60/2024-04-07:02-45/1001.ts";
    // 5401 s is just over 90 minutes and is asked for as 91, so the end of the programme isn't cut
    // off.
    QTest::newRow("minutes rounded up by a second") << "http://tv.example" << "u" << "p" << noZone << start
                                                    << 90 * kMinute + 1000
                                                    << "http://tv.example/timeshift/u/p/91/2024-07-01:18-00/1001.ts";
    // Rounding up also keeps a 30 s programme from asking for 0 minutes.
    QTest::newRow("under a minute") << "http://tv.example" << "u" << "p" << noZone << start << Millis(30'000)
                                    << "http://tv.example/timeshift/u/p/1/2024-07-01:18-00/1001.ts";
    // The start is cut down to the minute: 18:00:59 is still written 18-00.
    QTest::newRow("seconds of the start dropped") << "http://tv.example" << "u" << "p" << noZone
                                                  << start + 59'000 << 60 * kMinute
                                                  << "http://tv.example/timeshift/u/p/60/2024-07-01:18-00/1001.ts";
    // Characters that would end or split a path segment are encoded: / as %2F, ? as %3F, # as %23.
    // So are the space, the percent sign and ü, the last as its UTF-8 bytes, while @, : and + may
    // stand as they are.
    QTest::newRow("credentials needing encoding") << "http://tv.example" << "a/b c" << "p@ss:w?rd#%+ü" << noZone
                                                  << start << 60 * kMinute
                                                  << "http://tv.example/timeshift/a%2Fb%20c/p@ss:w%3Frd%23%25+%C3%BC/60/"
                                                     "2024-07-01:18-00/1001.ts";
    // The script name and its query are removed but the panel folder stays, and port 443
    // disappears because it is the default for https.
    QTest::newRow("API address with a path, default port") << "https://tv.example:443/panel/player_api.php?x=1"
                                                           << "u" << "p" << noZone << start << 60 * kMinute
                                                           << "https://tv.example/panel/timeshift/u/p/60/2024-07-01:18-00/1001.ts";
}

void TstCatchup::xtreamForm()
{
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, zone);
    QFETCH(Millis, start);
    QFETCH(Millis, length);
    QFETCH(QString, expected);
    // Keeps the null and the empty zone apart, so that both ways of having no zone reach
    // catchupAddress.
    const std::optional<QString> serverZone = zone.isNull() ? std::nullopt : std::optional<QString>(zone);
    const MediaItem item = xtreamChannel(QStringLiteral("1001"), 7);
    // The current time is one day after the end, well inside the seven days of the channel, so the
    // archive window can't decide a row.
    QCOMPARE(outcome(catchupAddress(xtreamSource(server, user, password), serverZone, item, start, start + length,
                                    start + length + kDay)),
             expected);
}

void TstCatchup::archiveWindow_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<int>("days");
    QTest::addColumn<Millis>("start");
    QTest::addColumn<Millis>("end");
    QTest::addColumn<QString>("expected"); // "url" for any address

    // archiveWindow() builds the same instant again. Change both together, or the rows no longer
    // sit on the edges they name.
    const Millis now = utc(2024, 7, 10, 12, 0);
    // Every case runs for both kinds of source, since the window must not depend on how the
    // address is built. The prefix keeps the row names distinct.
    for (SourceKind kind : {SourceKind::xtream, SourceKind::m3uUrl}) {
        const QByteArray k = kind == SourceKind::xtream ? "xtream: " : "playlist: ";
        // The lower edge belongs to the window: a start exactly 3 * 24 hours ago still has an
        // address.
        QTest::newRow(k + "exactly the days ago") << kind << 3 << now - 3 * kDay << now - 3 * kDay + 60 * kMinute << "url";
        // One millisecond earlier fails even though the programme ends inside the window, so the
        // start alone decides.
        QTest::newRow(k + "a moment before the window") << kind << 3 << now - 3 * kDay - 1 << now - 2 * kDay << "!outsideArchive";
        QTest::newRow(k + "ended just now") << kind << 3 << now - 60 * kMinute << now << "url";
        // The end may lie in the future, as long as the programme has begun.
        QTest::newRow(k + "on air") << kind << 3 << now - 10 * kMinute << now + 20 * kMinute << "url";
        QTest::newRow(k + "starting now") << kind << 3 << now << now + 30 * kMinute << "url";
        // The upper edge is now itself: the row before starts at that instant and passes, this one
        // starts 1 ms later and fails.
        QTest::newRow(k + "future") << kind << 3 << now + 1 << now + 30 * kMinute << "!outsideArchive";
        QTest::newRow(k + "ends before it starts") << kind << 3 << now - kDay << now - kDay - 1 << "!outsideArchive";
        QTest::newRow(k + "zero length") << kind << 3 << now - kDay << now - kDay << "!outsideArchive";
        QTest::newRow(k + "one day") << kind << 1 << now - kDay + 1 << now - kDay + kMinute << "url";
        QTest::newRow(k + "no days") << kind << 0 << now - kMinute << now << "!noArchive";
        // Both failures would fit here. The missing archive is tested first, so the user is told
        // about the channel and not about the programme.
        QTest::newRow(k + "a channel with no archive outside the window") << kind << 0 << now + kDay << now + 2 * kDay
                                                                         << "!noArchive";
    }
}

void TstCatchup::archiveWindow()
{
    QFETCH(SourceKind, kind);
    QFETCH(int, days);
    QFETCH(Millis, start);
    QFETCH(Millis, end);
    QFETCH(QString, expected);
    const Millis now = utc(2024, 7, 10, 12, 0);
    const SourceConfig source = kind == SourceKind::xtream
                                    ? xtreamSource(QStringLiteral("http://tv.example"), QStringLiteral("u"), QStringLiteral("p"))
                                    : playlistSource();
    // The shift mode needs nothing but a stream address, so only the days and the times can make a
    // playlist row fail.
    MediaItem item = kind == SourceKind::xtream ? xtreamChannel(QStringLiteral("5"), days)
                                                : playlistChannel(QStringLiteral("shift"), QStringLiteral("http://tv.example/5.ts"), {}, days);
    const QString got = outcome(catchupAddress(source, std::nullopt, item, start, end, now));
    // The exact address is the business of the form tests, so here any address counts as "url" and
    // only failures are compared word for word.
    QCOMPARE(got.startsWith(QLatin1Char('!')) ? got : QStringLiteral("url"), expected);
    // insideArchive gets neither the end nor a reason for failing, so it is compared only where
    // the start alone settles the result. Rows with an end not after the start, or with no days,
    // are left out.
    if (end > start && days > 0)
        QCOMPARE(insideArchive(days, start, now), expected == QLatin1String("url"));
}

// hasCatchup takes no times. The rows remove one needed thing after another and expect false as
// soon as one is missing.
void TstCatchup::hasCatchupNeedsWhatTheModeUses_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<MediaItem>("item");
    QTest::addColumn<bool>("expected");

    const QString none;
    QTest::newRow("xtream live with days") << SourceKind::xtream << xtreamChannel(QStringLiteral("1"), 2) << true;
    // Stream id and days are both present, so only the kind of the item can turn this row down.
    MediaItem film = xtreamChannel(QStringLiteral("1"), 2);
    film.kind = MediaKind::movie;
    QTest::newRow("xtream film with days") << SourceKind::xtream << film << false;
    MediaItem noId = xtreamChannel(QStringLiteral("1"), 2);
    noId.providerId.reset();
    QTest::newRow("xtream without stream id") << SourceKind::xtream << noId << false;
    MediaItem noDays = xtreamChannel(QStringLiteral("1"), 2);
    // Unset days count as no archive, just like the zero and negative counts further down.
    noDays.extras.edit().catchupDays.reset();
    QTest::newRow("xtream without days") << SourceKind::xtream << noDays << false;
    QTest::newRow("xtream, negative days") << SourceKind::xtream << xtreamChannel(QStringLiteral("1"), -1) << false;
    QTest::newRow("shift") << SourceKind::m3uUrl << playlistChannel("shift", "http://a.example/1.ts") << true;
    QTest::newRow("shift without stream") << SourceKind::m3uUrl << playlistChannel("shift", none) << false;
    // No stream address is set, and none is needed, because the default form reads only the
    // source.
    QTest::newRow("default with source") << SourceKind::m3uFile << playlistChannel("default", none, "http://a.example/{utc}") << true;
    // The source is trimmed before it is judged, so two spaces count as no source.
    QTest::newRow("default, blank source") << SourceKind::m3uFile << playlistChannel("default", none, "  ") << false;
    QTest::newRow("append without source") << SourceKind::m3uUrl << playlistChannel("append", "http://a.example/1.ts") << false;
    QTest::newRow("xc") << SourceKind::m3uUrl << playlistChannel("xc", "http://a.example/u/p/1") << true;
    QTest::newRow("flussonic, no days") << SourceKind::m3uUrl
                                        << playlistChannel("flussonic", "http://a.example/1/index.m3u8", none, 0) << false;
    // For an Xtream source the playlist mode doesn't count. This item has a mode, a stream and
    // three days, but no provider id.
    QTest::newRow("playlist mode on an xtream source") << SourceKind::xtream << playlistChannel("shift", "http://a.example/1.ts")
                                                       << false;
}

void TstCatchup::hasCatchupNeedsWhatTheModeUses()
{
    QFETCH(SourceKind, kind);
    QFETCH(MediaItem, item);
    QFETCH(bool, expected);
    QCOMPARE(hasCatchup(kind, item), expected);
}

// Pins the exact wording in both languages, so changing a message means changing it here as well.
void TstCatchup::failureTexts()
{
    const QString en = QStringLiteral("en"), tr = QStringLiteral("tr");
    QCOMPARE(catchupFailureText(CatchupFailure::noArchive, en), QStringLiteral("This channel has no archive."));
    QCOMPARE(catchupFailureText(CatchupFailure::outsideArchive, en),
             QStringLiteral("This programme is outside the archive."));
    QCOMPARE(catchupFailureText(CatchupFailure::noArchive, tr), QStringLiteral("Bu kanal için arşiv bulunmuyor."));
    QCOMPARE(catchupFailureText(CatchupFailure::outsideArchive, tr), QStringLiteral("Bu program arşivde bulunmuyor."));
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include has to follow
// the class, because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TstCatchup)
#include "tst_catchup.moc"
