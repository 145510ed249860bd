#include "core/redact.h"

#include <QRegularExpression>

#include <array>

namespace lumora {

namespace {

const QString kMask = QStringLiteral("***");

// Path segments that name a route, never a person: kept so a log still says what was asked for.
bool isRouteWord(QStringView segment)
{
    static constexpr std::array<QLatin1String, 12> words = {
        QLatin1String("live"), QLatin1String("movie"), QLatin1String("movies"),
        QLatin1String("series"), QLatin1String("timeshift"), QLatin1String("hls"),
        QLatin1String("player_api.php"), QLatin1String("get.php"), QLatin1String("xmltv.php"),
        QLatin1String("panel_api.php"), QLatin1String("epg"), QLatin1String("streaming")};
    for (const auto word : words) {
        if (segment.compare(word, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A final segment such as "12345.ts" or "playlist.m3u": a name with a short alphanumeric
// extension. A bare last segment may be a password ("/user/pass") and is masked.
bool isFileName(QStringView segment)
{
    const qsizetype dot = segment.lastIndexOf(u'.');
    if (dot <= 0 || segment.size() - dot - 1 < 2 || segment.size() - dot - 1 > 5)
        return false;
    for (const QChar c : segment.mid(dot + 1)) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80))
            return false;
    }
    return true;
}

bool isHarmlessKey(QStringView key)
{
    static constexpr std::array<QLatin1String, 8> keys = {
        QLatin1String("action"), QLatin1String("type"), QLatin1String("output"),
        QLatin1String("category_id"), QLatin1String("series_id"), QLatin1String("vod_id"),
        QLatin1String("stream_id"), QLatin1String("limit")};
    for (const auto known : keys) {
        if (key.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString redactPath(QStringView path)
{
    QString out;
    out.reserve(path.size());
    const auto segments = path.split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QStringView segment = segments.at(i);
        if (i > 0)
            out += u'/';
        const bool last = i == segments.size() - 1;
        if (segment.isEmpty() || isRouteWord(segment) || (last && isFileName(segment)))
            out += segment;
        else
            out += kMask;
    }
    return out;
}

QString redactQuery(QStringView query)
{
    QString out;
    const auto pairs = query.split(u'&');
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const QStringView pair = pairs.at(i);
        if (i > 0)
            out += u'&';
        const qsizetype eq = pair.indexOf(u'=');
        const QStringView key = eq < 0 ? pair : pair.left(eq);
        const QStringView value = eq < 0 ? QStringView() : pair.mid(eq + 1);
        if (eq < 0) {
            // A bare word may itself be a token.
            out += pair.isEmpty() ? QString() : kMask;
        } else if (value.isEmpty() || isHarmlessKey(key)) {
            out += pair;
        } else {
            out += key;
            out += u'=';
            out += kMask;
        }
    }
    return out;
}

} // namespace

QString redactAddress(QStringView address)
{
    const qsizetype schemeEnd = address.indexOf(u"://");
    if (schemeEnd <= 0)
        return address.toString();
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < address.size() && address[authorityEnd] != u'/' && address[authorityEnd] != u'?'
           && address[authorityEnd] != u'#')
        ++authorityEnd;
    QStringView authority = address.mid(authorityStart, authorityEnd - authorityStart);
    QString out = address.left(authorityStart).toString();
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        out += kMask + u'@';
        authority = authority.mid(at + 1);
    }
    out += authority;

    QStringView rest = address.mid(authorityEnd);
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0)
        rest = rest.left(hash);
    const qsizetype question = rest.indexOf(u'?');
    out += redactPath(question < 0 ? rest : rest.left(question));
    if (question >= 0)
        out += u'?' + redactQuery(rest.mid(question + 1));
    return out;
}

QString redactText(QStringView text)
{
    // An address runs to the first space, quote or angle bracket, without the punctuation of the
    // sentence around it ("… failed: http://h/a.ts.").
    static const QRegularExpression address(
        QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]*[^\s"'<>.,;:)\]}])"));
    static const QRegularExpression pair(
        QStringLiteral(R"(\b(user(?:name)?|pass(?:word|wd)?|pwd|token|auth|key)=([^&\s"'<>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QString subject = text.toString();
    QString out;
    out.reserve(subject.size());
    qsizetype done = 0;
    for (auto it = address.globalMatch(subject); it.hasNext();) {
        const auto match = it.next();
        out += QStringView(subject).mid(done, match.capturedStart() - done);
        out += redactAddress(match.capturedView());
        done = match.capturedEnd();
    }
    out += QStringView(subject).mid(done);
    out.replace(pair, QStringLiteral("\\1=") + kMask);
    return out;
}

QString redactedWhat(const std::exception& error)
{
    return redactText(QString::fromUtf8(error.what()));
}

} // namespace lumora
