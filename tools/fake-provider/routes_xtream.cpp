// The Xtream Codes player API of the fake provider; see routes_xtream.h.

#include "routes_xtream.h"

#include <QFileInfo>

#include <cstdint>

namespace lumora::fake {

namespace {

// A small deterministic generator: the same configuration always serves the same bytes.
class Rng
{
public:
    // An xorshift generator never leaves the state 0. The seeds used in this file, 1 to 3, all
    // give a non-zero start.
    explicit Rng(quint64 seed) : m_state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    // Each call moves the state on, so adding or removing a single draw in an append function
    // changes everything generated after it.
    quint64 next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    // Takes the remainder, giving 0 to n - 1; n must be positive, since 0 would divide by zero.
    int below(int n) { return int(next() % quint64(n)); }
    // chance(30) is true for the draws 0 to 29 out of 0 to 99.
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, size_t N> const T& pick(const T (&items)[N]) { return items[below(int(N))]; }

private:
    quint64 m_state;
};

const char* const kCountries[] = {"TR", "DE", "UK", "FR", "NL", "AR"};
const char* const kStems[] = {"TRT 1", "Kanal D", "Das Erste", "ZDF", "BBC One", "Sky News", "TF1", "Canal+",
                              "NPO 1", "Ziggo Sport", "MBC 1", "Habert\\u00fcrk", "\\u00c7ocuk TV"};
// The empty entry leaves a trailing space in the channel name, as in "TR: TRT 1 ".
const char* const kQualities[] = {"HD", "FHD", "SD", "4K", "HEVC", "\\u1d34\\u1d30", ""};
const char* const kWords[] = {"Night", "Storm", "Return", "Last", "City", "Dark", "Summer", "Road", "Secret",
                              "K\\u00f6pr\\u00fc", "G\\u00fcne\\u015f", "Lune"};
// Goes out as it stands, including upper case, an empty value and one with a question mark, which
// does not fit into a URL path unescaped.
const char* const kExtensions[] = {"mp4", "mkv", "avi", "MKV", "", "mp4?x"};

// 30 % of numbers arrive as strings, as the panels send them.
QByteArray maybeString(Rng& rng, qint64 value, int percent = 30)
{
    // Value 10000 becomes either 10000 or "10000" with quotes. One draw is used in both cases, so
    // the outcome does not shift later entries.
    const QByteArray n = QByteArray::number(value);
    return rng.chance(percent) ? '"' + n + '"' : n;
}

QByteArray words(Rng& rng, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ' ';
        out += rng.pick(kWords);
    }
    return out;
}

// Writes one channel with no comma around it; the caller separates entries. Index 0 gives num 1
// and stream id 10000, so ids are distinct within the list.
void appendLive(QByteArray& out, Rng& rng, int i)
{
    // Kept in a variable because name, logo path and guide id must all show the same country.
    const QByteArray cc = rng.pick(kCountries);
    const QByteArray stem = rng.pick(kStems);
    // 1 to 3 are the first ids categoriesAnswer gives to live, so each channel has a listed
    // category once at least three are configured.
    const int category = 1 + rng.below(3);
    out += "{\"num\":" + QByteArray::number(i + 1) + ",\"name\":\"" + cc + ": " + stem + ' ' + rng.pick(kQualities) +
           "\",\"stream_type\":\"live\",\"stream_id\":" + maybeString(rng, 10000 + i) + ",\"stream_icon\":";
    // Three forms of the logo field: an address with escaped slashes, an empty string and null. A
    // client has to treat the last two as no logo.
    switch (rng.below(3)) {
    case 0:
        out += "\"https:\\/\\/logo.example.org\\/" + cc.toLower() + "\\/" + QByteArray::number(i) + ".png\"";
        break;
    case 1:
        out += "\"\"";
        break;
    default:
        out += "null";
    }
    out += ",\"epg_channel_id\":";
    // About one channel in five has null here and so no id to match against a guide; the others
    // look like "ch0.tr".
    out += rng.chance(80) ? "\"ch" + QByteArray::number(i) + '.' + cc.toLower() + '"' : QByteArray("null");
    out += ",\"added\":\"" + QByteArray::number(1600000000 + rng.below(100000000)) + "\",\"is_adult\":\"0\"";
    // The same category appears twice: mostly as a string in category_id and as a plain number in
    // the array.
    out += ",\"category_id\":" + maybeString(rng, category, 90) + ",\"category_ids\":[" + QByteArray::number(category) +
           "],\"custom_sid\":\"\",\"tv_archive\":0,\"direct_source\":\"\",\"tv_archive_duration\":" +
           maybeString(rng, rng.below(8)) + '}';
}

// Ids start at 500000 and categories are 101 to 103, matching the vod range in categoriesAnswer.
// Years run from 1950 to 2024 and ratings from "1.5" to "9.5".
void appendVod(QByteArray& out, Rng& rng, int i)
{
    const int category = 101 + rng.below(3);
    // Drawn once and used for both name and title; a second draw would make the two fields
    // disagree.
    const QByteArray title = words(rng, 1 + rng.below(3));
    out += "{\"num\":" + QByteArray::number(i + 1) + ",\"name\":\"" + title + " (" +
           QByteArray::number(1950 + rng.below(75)) + ")\",\"title\":\"" + title +
           "\",\"stream_type\":\"movie\",\"stream_id\":" + maybeString(rng, 500000 + i) +
           ",\"stream_icon\":\"https:\\/\\/img.example.org\\/t\\/p\\/w600\\/" + QByteArray::number(rng.next() >> 16, 16) +
           ".jpg\",\"rating\":\"" + QByteArray::number(1 + rng.below(9)) + ".5\",\"added\":" +
           maybeString(rng, 1600000000 + rng.below(100000000), 90) + ",\"is_adult\":\"0\",\"category_id\":" +
           maybeString(rng, category, 90) + ",\"category_ids\":[" + QByteArray::number(category) +
           "],\"container_extension\":\"" + rng.pick(kExtensions) + "\",\"custom_sid\":null,\"direct_source\":\"\"}";
}

// Uses series_id instead of stream_id, from 900000 up, with categories 201 to 203.
// seriesInfoAnswer does not look the id up here, so it answers for ids outside this list too.
void appendSeries(QByteArray& out, Rng& rng, int i)
{
    const int category = 201 + rng.below(3);
    out += "{\"num\":" + QByteArray::number(i + 1) + ",\"name\":\"" + words(rng, 1 + rng.below(3)) +
           "\",\"series_id\":" + maybeString(rng, 900000 + i) + ",\"cover\":\"https:\\/\\/img.example.org\\/c\\/" +
           QByteArray::number(i) + ".jpg\",\"plot\":\"" + words(rng, 12) +
           "\",\"cast\":\"\",\"director\":null,\"genre\":\"Drama\",\"releaseDate\":\"2020-01-01\",\"last_modified\":\"" +
           QByteArray::number(1600000000 + rng.below(100000000)) + "\",\"rating\":\"7\",\"backdrop_path\":[]," +
           "\"youtube_trailer\":\"\",\"episode_run_time\":\"45\",\"category_id\":" + maybeString(rng, category, 90) +
           ",\"category_ids\":[" + QByteArray::number(category) + "]}";
}

// Uses no random draws, so entry i depends on the section and index alone. Index 0 of live gives
// stream_id 1, name "live 1" and category "1", which is the category in every section.
void appendMinimal(QByteArray& out, const QString& section, int i)
{
    const QByteArray idKey = section == QLatin1String("series") ? "series_id" : "stream_id";
    out += "{\"" + idKey + "\":" + QByteArray::number(i + 1) + ",\"name\":\"" + section.toLatin1() + ' ' +
           QByteArray::number(i + 1) + "\",\"category_id\":\"1\"}";
}

// Names repeat after six entries while ids go on: live has "live News" as 1 and again as 7. The id
// ranges of live and vod stay apart up to 100 categories per section.
QByteArray categoriesAnswer(const QString& section, int count)
{
    const int first = section == QLatin1String("live") ? 1 : section == QLatin1String("vod") ? 101 : 201;
    static const char* const names[] = {"News", "Sports", "Kids", "Movies", "Drama", "Music"};
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += "{\"category_id\":\"" + QByteArray::number(first + i) + "\",\"category_name\":\"" + section.toLatin1() +
               ' ' + names[i % 6] + "\",\"parent_id\":0}";
    }
    return out + ']';
}

// auth, status and expDate are inserted as raw JSON, so a text value must bring its own quotes and
// an absent one must be written as null. The user name is placed between quotes as it is and must
// need no escaping.
QByteArray accountAnswer(const XtreamFakeAccount& account)
{
    return "{\"user_info\":{\"username\":\"" + account.username.toUtf8() + "\",\"auth\":" + account.auth +
           ",\"status\":" + account.status + ",\"exp_date\":" + account.expDate +
           ",\"is_trial\":\"0\",\"active_cons\":\"0\",\"max_connections\":\"1\"," +
           "\"allowed_output_formats\":[\"m3u8\",\"ts\"]},\"server_info\":{\"url\":\"127.0.0.1\"," +
           "\"server_protocol\":\"http\",\"timezone\":\"UTC\"}}";
}

// The id joins the series id with season * 100 + episode: series 900000, season 1, episode 2 gives
// "900000102". This stays unique within a series while a season has fewer than 100 episodes.
QByteArray episodeObject(const QString& seriesId, int season, int episode, bool withTitle)
{
    const QByteArray id = seriesId.toLatin1() + QByteArray::number(season * 100 + episode);
    QByteArray out = "{\"id\":\"" + id + "\",\"episode_num\":" + QByteArray::number(episode);
    // Without a title the key is left out altogether, not sent empty.
    if (withTitle)
        out += ",\"title\":\"S" + QByteArray::number(season) + "E" + QByteArray::number(episode) + '"';
    return out + ",\"container_extension\":\"mkv\",\"season\":" + QByteArray::number(season) +
           ",\"added\":\"1700000000\",\"info\":{\"plot\":\"Episode plot\",\"movie_image\":\"https:\\/\\/img.example.org\\/e\\/" +
           id + ".jpg\"}}";
}

QByteArray seriesInfoAnswer(const XtreamFakeConfig& config, const QString& seriesId)
{
    // Seasons are served last-first so the client's sorting shows.
    QByteArray out = "{\"seasons\":[],\"info\":{\"name\":\"Series " + seriesId.toLatin1() + "\"},\"episodes\":";
    // As a list, all episodes share one array and only their own season field tells them apart. As
    // an object, each season number is a key with its own array.
    out += config.episodesAsList ? "[" : "{";
    // True while no comma is due. In object form it is set again after each opening bracket and
    // cleared after the closing one, giving "2":[...],"1":[...]. In list form only the first
    // episode clears it, so commas run on across seasons.
    bool first = true;
    for (int season = config.seasons; season >= 1; --season) {
        if (!config.episodesAsList) {
            out += QByteArray(first ? "" : ",") + "\"" + QByteArray::number(season) + "\":[";
            first = true;
        }
        for (int episode = config.episodesPerSeason; episode >= 1; --episode) {
            if (!first)
                out += ',';
            first = false;
            // Episode 2 of each season comes without a title, so a client has to find a name for
            // it.
            out += episodeObject(seriesId, season, episode, episode != 2);
        }
        if (!config.episodesAsList) {
            out += ']';
            first = false;
        }
    }
    return out + (config.episodesAsList ? "]}" : "}}");
}

QByteArray shortGuideAnswer(const XtreamFakeConfig& config, const QString& streamId)
{
    // Applies to title and description only; ids and times stay plain in both modes.
    auto textOf = [&](const QByteArray& plain) {
        return config.base64Guide ? plain.toBase64() : plain;
    };
    QByteArray out = "{\"epg_listings\":[";
    for (int i = 0; i < config.guideEntries; ++i) {
        // Each programme lasts an hour and starts when the one before ends: the entry at index 2
        // begins 7200 seconds after guideStart.
        const qint64 start = config.guideStart + i * 3600;
        if (i)
            out += ',';
        // The title ends in a UTF-8 "Ü", so decoding with the wrong character set shows. The start
        // and end texts are empty, which leaves the timestamps as the only source of times.
        out += "{\"id\":\"" + QByteArray::number(i + 1) + "\",\"epg_id\":\"" + streamId.toLatin1() +
               "\",\"title\":\"" + textOf("Programme " + QByteArray::number(i + 1) + " \xC3\x9C") +
               "\",\"lang\":\"en\",\"start\":\"\",\"end\":\"\",\"description\":\"" +
               textOf("About programme " + QByteArray::number(i + 1)) + "\",\"channel_id\":\"" + streamId.toLatin1() +
               "\",\"start_timestamp\":\"" + QByteArray::number(start) + "\",\"stop_timestamp\":\"" +
               QByteArray::number(start + 3600) + "\"}";
    }
    return out + "]}";
}

// A file takes precedence over the status and body, which serve as the fallback when the path is
// empty or names no regular file at the time of the request.
void serve(const XtreamFakeAnswer& answer, const HttpRequest& request, HttpResponse* response)
{
    if (!answer.file.isEmpty() && QFileInfo(answer.file).isFile())
        response->sendFile(request, answer.file, answer.contentType);
    else
        response->send(answer.status, answer.body, answer.contentType);
}

// Checks in a fixed order: prepared answers, credentials, login, lists, then details. The
// configuration is not const because generated lists are stored in it.
void handle(XtreamFakeConfig& config, const HttpRequest& request, HttpResponse* response)
{
    const QString action = request.queryValue(u"action").value_or(QString());
    // Comes before the credentials check, so a prepared answer is served whatever the user name
    // and password. One stored under the empty action replaces the login answer.
    if (auto it = config.answers.constFind(action); it != config.answers.constEnd()) {
        serve(*it, request, response);
        return;
    }
    const QString username = request.queryValue(u"username").value_or(QString());
    const QString password = request.queryValue(u"password").value_or(QString());
    const XtreamFakeAccount* account = nullptr;
    // The loop does not stop at a match, so of two accounts with the same credentials the later
    // one counts.
    for (const XtreamFakeAccount& a : config.accounts) {
        if (a.username == username && a.password == password)
            account = &a;
    }
    const QByteArray json = "application/json";
    if (!account) {
        // What panels answer to wrong credentials, for every action.
        response->send(200, "{\"user_info\":{\"auth\":0}}", json);
        return;
    }
    // A request without an action is the login, answered with account and server details.
    if (action.isEmpty()) {
        response->send(200, accountAnswer(*account), json);
        return;
    }
    for (const QString& section : {QStringLiteral("live"), QStringLiteral("vod"), QStringLiteral("series")}) {
        if (action == QStringLiteral("get_%1_categories").arg(section)) {
            response->send(200, categoriesAnswer(section, config.categoriesPerSection), json);
            return;
        }
        // Series break the naming pattern: the list is get_series, while live and vod use
        // get_live_streams and get_vod_streams.
        const QString listAction =
            section == QLatin1String("series") ? QStringLiteral("get_series") : QStringLiteral("get_%1_streams").arg(section);
        if (action == listAction) {
            // Built on the first request and kept by section, so later changes to the counts or to
            // minimal have no effect until the stored entry is removed. Even an empty list is
            // stored as "[]", so isEmpty() means not built yet.
            QByteArray& body = config.generated[section];
            if (body.isEmpty()) {
                const int count = section == QLatin1String("live") ? config.live
                                  : section == QLatin1String("vod") ? config.vod
                                                                    : config.series;
                body = xtreamListAnswer(section, count, config.minimal);
            }
            response->send(200, body, json);
            return;
        }
    }
    if (action == QLatin1String("get_series_info")) {
        response->send(200, seriesInfoAnswer(config, request.queryValue(u"series_id").value_or(QString())), json);
        return;
    }
    if (action == QLatin1String("get_short_epg")) {
        response->send(200, shortGuideAnswer(config, request.queryValue(u"stream_id").value_or(QString())), json);
        return;
    }
    // With valid credentials an unknown action gets an empty list and status 200, not an error.
    response->send(200, "[]", json);
}

// LUMORA_FAKE_XTREAM_DIR names a folder of list answers (get_live_streams.json, get_vod_streams.json,
// get_series.json, as ../shared/bench/gen_xtream.py writes them) that the default account serves.
void installDefault(FakeProvider& provider)
{
    XtreamFakeConfig config;
    const QString dir = qEnvironmentVariable("LUMORA_FAKE_XTREAM_DIR");
    if (!dir.isEmpty()) {
        for (const char* action : {"get_live_streams", "get_vod_streams", "get_series"})
            config.answers.insert(QString::fromLatin1(action),
                                  XtreamFakeAnswer::fromFile(dir + QLatin1Char('/') + QLatin1String(action) + QLatin1String(".json")));
    }
    installXtream(provider, std::move(config));
}

} // namespace

// Entries are generated in order from a fixed seed, so a longer list starts with the same entries
// as a shorter one of that section. A count of 0 gives "[]".
QByteArray xtreamListAnswer(const QString& section, int count, bool minimal)
{
    QByteArray out;
    // A rough size per entry plus the two brackets, which spares repeated reallocation of large
    // lists; a wrong estimate costs only time or memory.
    out.reserve(qsizetype(count) * (minimal ? 60 : 420) + 2);
    out += '[';
    // Each section has its own seed, so its content does not depend on which list is asked for
    // first.
    Rng rng(section == QLatin1String("live") ? 1 : section == QLatin1String("vod") ? 2 : 3);
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        if (minimal)
            appendMinimal(out, section, i);
        else if (section == QLatin1String("live"))
            appendLive(out, rng, i);
        else if (section == QLatin1String("vod"))
            appendVod(out, rng, i);
        else
            appendSeries(out, rng, i);
    }
    out += ']';
    return out;
}

// The directory is put directly before the file name, so it has to end in a slash. The handler and
// the caller share the configuration through the returned pointer, which lets a test change it
// between requests.
std::shared_ptr<XtreamFakeConfig> installXtream(FakeProvider& provider, XtreamFakeConfig config, const QString& directory)
{
    auto shared = std::make_shared<XtreamFakeConfig>(std::move(config));
    provider.addRoute("GET", directory + QStringLiteral("player_api.php"),
                      [shared](const HttpRequest& request, HttpResponse* response) { handle(*shared, request, response); });
    return shared;
}

} // namespace lumora::fake

LUMORA_FAKE_PROVIDER_ROUTES(lumora::fake::installDefault);
