/*
 * Decides whether a channel's archive can be addressed and builds the address of a past programme.
 * catchupAddress asks hasCatchup first, then checks the span with insideArchive, and only then
 * picks a builder: the timeshift path for Xtream sources, or the form of the entry's mode for
 * playlists. The template, shift and flussonic forms go through expand, which asks
 * placeholderValue for each name, while both Xtream-style forms end in xtreamTail. Whatever a
 * builder returns must also pass isUsable, or the answer is noArchive. No mutable state is shared;
 * the times travel as arguments or in a Span.
 */
#include "core/catchup.h"

#include "core/bilingual.h"
#include "core/http_uri.h"
#include "core/xtream_address.h"

#include <QDateTime>
#include <QTimeZone>

#include <array>

namespace lumora {

namespace {

constexpr Millis kDayMs = 86'400'000;

enum class Mode { none, byDefault, append, shift, flussonic, xc };

// An absent text and an unknown word both give Mode::none, which makes hasCatchup refuse the
// entry. Outer white space and letter case do not matter: " Shift " selects Mode::shift.
Mode modeOf(const OptionalString& text)
{
    if (!text)
        return Mode::none;
    static constexpr std::array<std::pair<const char16_t*, Mode>, 5> kModes = {{
        {u"default", Mode::byDefault},
        {u"append", Mode::append},
        {u"shift", Mode::shift},
        {u"flussonic", Mode::flussonic},
        {u"xc", Mode::xc},
    }};
    const QString name = trimmed(*text);
    for (const auto& [word, mode] : kModes) {
        if (name.compare(QStringView(word), Qt::CaseInsensitive) == 0)
            return mode;
    }
    return Mode::none;
}

bool hasText(const OptionalString& text)
{
    return text && !isBlank(*text);
}

// Rounds towards the earlier second, where plain division would round negative times towards zero:
// -1 ms gives -1 and -1001 ms gives -2.
qint64 floorSeconds(Millis ms)
{
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// The programme's span and the current time as the placeholders give them.
struct Span
{
    // All three are milliseconds; placeholderValue turns them into whole seconds.
    Millis start, end, now;
};

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// A null result means "not a placeholder" to expand, so a known name must never return a null
// text. Names are case-sensitive: "m" is the month, "M" the minute.
QString placeholderValue(QStringView name, const Span& span)
{
    const qint64 start = floorSeconds(span.start), end = floorSeconds(span.end), now = floorSeconds(span.now);
    if (name == u"utc" || name == u"start")
        return QString::number(start);
    if (name == u"utcend" || name == u"end")
        return QString::number(end);
    if (name == u"lutc" || name == u"now")
        return QString::number(now);
    // Subtracts the rounded seconds so that start plus duration equals the value of {utcend}:
    // 1,500 ms to 61,000 ms gives 61 - 1 = 60.
    if (name == u"duration")
        return QString::number(end - start);
    if (name == u"offset")
        return QString::number(now - start);
    if (name.size() == 1) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(span.start, QTimeZone::utc());
        switch (name.front().unicode()) {
        case u'Y':
            return QStringLiteral("%1").arg(at.date().year(), 4, 10, QLatin1Char('0'));
        case u'm':
            return twoDigits(at.date().month());
        case u'd':
            return twoDigits(at.date().day());
        case u'H':
            return twoDigits(at.time().hour());
        case u'M':
            return twoDigits(at.time().minute());
        case u'S':
            return twoDigits(at.time().second());
        default:
            break;
        }
    }
    return QString();
}

// Every known {name} replaced by its value; anything else (other braces, unknown names) as written.
QString expand(QStringView text, const Span& span)
{
    QString out;
    out.reserve(text.size() + 16);
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'{', i);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'}', open + 1);
        if (close < 0)
            break;
        const QStringView name = text.sliced(open + 1, close - open - 1);
        // In "{a{utc}" the first candidate is "a{utc"; it is refused, only its opening brace is
        // copied, and the next round finds {utc}.
        const QString value = name.contains(u'{') ? QString() : placeholderValue(name, span);
        if (value.isNull()) {
            // Not a placeholder: keep the brace and look again after it.
            out += text.sliced(i, open + 1 - i);
            i = open + 1;
            continue;
        }
        out += text.sliced(i, open - i);
        out += value;
        i = close + 1;
    }
    // Copies the tail after the last placeholder, including a brace that is never closed.
    out += text.sliced(i);
    return out;
}

// The address cut before its query or fragment, and that rest.
std::pair<QStringView, QStringView> splitPath(QStringView address)
{
    qsizetype cut = address.indexOf(u'?');
    const qsizetype hash = address.indexOf(u'#');
    // The earlier of the two marks wins, because a "?" after "#" belongs to the fragment: "a#b?c"
    // is cut at 1. Without a "?" this takes the "#" position, or -1 when there is none either.
    if (cut < 0 || (hash >= 0 && hash < cut))
        cut = hash;
    if (cut < 0)
        return {address, QStringView()};
    return {address.first(cut), address.sliced(cut)};
}

// The stream address with the archive's part put into its file name; the query stays.
std::optional<QString> flussonicAddress(QStringView stream, const Span& span)
{
    const auto [path, rest] = splitPath(stream);
    const QStringView file = path.sliced(path.lastIndexOf(u'/') + 1);
    // The length test refuses a bare ".m3u8", which has no name to extend. With a start of 1000 s
    // and a length of 3600 s, "ch/index.m3u8?t=a" becomes "ch/index-1000-3600.m3u8?t=a"; the
    // extension keeps its original case.
    if (file.size() > 5 && file.endsWith(u".m3u8", Qt::CaseInsensitive))
        return path.chopped(5).toString() + expand(u"-{utc}-{duration}", span) + path.last(5).toString()
               + rest.toString();
    if (file == u"mpegts")
        return path.chopped(6).toString() + expand(u"timeshift_abs-{utc}.ts", span) + rest.toString();
    return std::nullopt;
}

// Whether a zone name from a provider has the shape of an IANA name ("Area/Place", "UTC",
// "Etc/GMT+3"). The system looks names up as files below its zone folder: anything else ("..",
// an absolute path, a device) never reaches it.
bool isZoneName(const QByteArray& name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QByteArray& part : name.split('/')) {
        // A leading, trailing or doubled slash shows up here as an empty part, which is how
        // absolute paths are refused.
        if (part.isEmpty() || part == "." || part == "..")
            return false;
        for (const char c : part) {
            const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
                                 || c == '-' || c == '+';
            if (!allowed)
                return false;
        }
    }
    return true;
}

// The start as the Xtream form writes it, in the named zone (UTC when the name is unknown here).
QString xtreamStart(Millis start, const std::optional<QString>& zoneName)
{
    QTimeZone zone = QTimeZone::utc();
    const QByteArray name = zoneName ? zoneName->trimmed().toUtf8() : QByteArray();
    if (isZoneName(name)) {
        const QTimeZone named(name);
        // A well-formed name that the system does not know leaves the zone at UTC.
        if (named.isValid())
            zone = named;
    }
    return QDateTime::fromMSecsSinceEpoch(start, zone).toString(QStringLiteral("yyyy-MM-dd:HH-mm"));
}

QString xtreamTail(Millis start, Millis end, const std::optional<QString>& zoneName, QStringView id)
{
    // Rounds up to whole minutes, so 3,601 s gives 61. catchupAddress has already made sure that
    // end is after start, so the result is at least 1.
    const qint64 minutes = (end - start + 59'999) / 60'000;
    return QString::number(minutes) + QLatin1Char('/') + xtreamStart(start, zoneName) + QLatin1Char('/') + id.toString()
           + QStringLiteral(".ts");
}

// <scheme>://<authority>[/prefix…][/live]/<user>/<password>/<id>[.ext] → the Xtream form, the
// user and password segments kept as encoded in the stream address; none for other shapes.
std::optional<QString> xcAddress(QStringView stream, Millis start, Millis end)
{
    // The query and fragment of the stream address are dropped here, unlike in flussonicAddress.
    const QStringView path = splitPath(stream).first;
    const qsizetype scheme = path.indexOf(u"://");
    if (scheme < 0)
        return std::nullopt;
    const qsizetype pathStart = path.indexOf(u'/', scheme + 3);
    if (pathStart < 0)
        return std::nullopt;
    QList<QStringView> segments = path.sliced(pathStart + 1).split(u'/', Qt::SkipEmptyParts);
    if (segments.size() < 3)
        return std::nullopt;
    // Segments are taken from the back, so any prefix folders stay in the list. "live/u/p/7.ts"
    // yields id "7", password "p" and user "u", then loses "live", and the path becomes
    // "/timeshift/u/p/" plus the tail.
    const QStringView last = segments.takeLast();
    // The id ends at the first dot, so ".ts" alone gives an empty id and is refused below.
    const QStringView id = last.first(last.contains(u'.') ? last.indexOf(u'.') : last.size());
    const QStringView password = segments.takeLast();
    const QStringView user = segments.takeLast();
    if (id.isEmpty())
        return std::nullopt;
    if (!segments.isEmpty() && segments.last() == u"live")
        segments.removeLast();
    QString out = path.first(pathStart).toString();
    for (QStringView segment : segments) {
        out += QLatin1Char('/');
        out += segment;
    }
    out += QStringLiteral("/timeshift/");
    out += user;
    out += QLatin1Char('/');
    out += password;
    out += QLatin1Char('/');
    // No zone is passed, so this form writes the start in UTC.
    return out + xtreamTail(start, end, std::nullopt, id);
}

// Only what would pass as a stream address is handed out.
bool isUsable(const QString& address)
{
    try {
        checkedHttpUri(address);
        return true;
    } catch (const SourceException&) {
        return false;
    }
}

} // namespace

QString catchupFailureText(CatchupFailure failure, const QString& language)
{
    switch (failure) {
    case CatchupFailure::noArchive:
        return t(language, u"Bu kanal için arşiv bulunmuyor.", u"This channel has no archive.");
    case CatchupFailure::outsideArchive:
        // Leaves the switch for the shared return below, which also answers a value outside the
        // enum.
        break;
    }
    return t(language, u"Bu program arşivde bulunmuyor.", u"This programme is outside the archive.");
}

bool hasCatchup(SourceKind kind, const MediaItem& item)
{
    const MediaItemExtras& extras = item.extras.get();
    // Absent days count as 0, so a true result guarantees that catchupDays holds a positive
    // number.
    if (item.kind != MediaKind::live || extras.catchupDays.value_or(0) <= 0)
        return false;
    if (kind == SourceKind::xtream)
        return hasText(item.providerId);
    // Each case demands the texts that catchupAddress later reads for that mode without checking;
    // a new mode must be added in both places.
    switch (modeOf(extras.catchupMode)) {
    case Mode::none:
        return false;
    case Mode::byDefault:
        return hasText(extras.catchupSource);
    case Mode::append:
        return hasText(extras.catchupSource) && hasText(item.streamUrl);
    case Mode::shift:
    case Mode::flussonic:
    case Mode::xc:
        return hasText(item.streamUrl);
    }
    return false;
}

bool insideArchive(int days, Millis start, Millis now)
{
    // The product is computed in Millis, since 25 days are already 2,160,000,000 ms, more than a
    // 32-bit int holds.
    return days > 0 && start <= now && start >= now - Millis(days) * kDayMs;
}

CatchupAddress catchupAddress(const SourceConfig& source, const std::optional<QString>& serverTimezone,
                              const MediaItem& item, Millis start, Millis end, Millis now)
{
    // Must come first: the dereferences of catchupDays, providerId and catchupSource below rely on
    // it.
    if (!hasCatchup(source.kind, item))
        return CatchupFailure::noArchive;
    // A programme of zero length is refused too.
    if (end <= start || !insideArchive(*item.extras->catchupDays, start, now))
        return CatchupFailure::outsideArchive;

    const MediaItemExtras& extras = item.extras.get();
    const Span span{start, end, now};
    std::optional<QString> address;
    if (source.kind == SourceKind::xtream) {
        address = xtreamStreamPrefix(source, u"timeshift")
                  + xtreamTail(start, end, serverTimezone, encodeXtreamSegment(*item.providerId));
    } else {
        const QString stream = item.streamUrl.value_or(QString());
        switch (modeOf(extras.catchupMode)) {
        case Mode::none:
            break;
        case Mode::byDefault:
            address = expand(trimmed(*extras.catchupSource), span);
            break;
        case Mode::append:
            address = stream + expand(trimmed(*extras.catchupSource), span);
            break;
        case Mode::shift:
            // A stream that already has a query is continued with "&"; otherwise "?" starts one.
            address = stream + QLatin1Char(stream.contains(u'?') ? '&' : '?') + expand(u"utc={utc}&lutc={lutc}", span);
            break;
        case Mode::flussonic:
            address = flussonicAddress(stream, span);
            break;
        case Mode::xc:
            address = xcAddress(stream, start, end);
            break;
        }
    }
    // An empty address means the stream did not have the shape its mode needs.
    if (!address || !isUsable(*address))
        return CatchupFailure::noArchive;
    return *address;
}

} // namespace lumora
