/*
 * Turns a source's address into stream prefixes: the address is checked and cut back to a
 * directory, then its path, the word and the credentials are joined segment by segment through one
 * shared encoder.
 */
#include "core/xtream_address.h"

#include "core/http_uri.h"

#include <QRegularExpression>
#include <QStringList>

namespace lumora {

QString encodeXtreamSegment(const QString& segment)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(segment, "!$&'()*+,;=:@"));
}

QUrl xtreamBase(const SourceConfig& config)
{
    QUrl url = checkedHttpUri(config.url);
    QString path = url.path(QUrl::FullyEncoded);
    static const QRegularExpression script(QStringLiteral("/(player_api|get|xmltv)\\.php/?\\z"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto match = script.match(path);
    // The match starts at the slash before the script name, so + 1 keeps that slash: "/tv/get.php"
    // becomes "/tv/".
    if (match.hasMatch())
        path.truncate(match.capturedStart() + 1);
    else if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    url.setPath(path, QUrl::StrictMode);
    url.setQuery(QString());
    url.setQuery(nullptr);
    url.setFragment(QString());
    url.setFragment(nullptr);
    return url;
}

QString xtreamStreamPrefix(const SourceConfig& config, QStringView word)
{
    const QUrl b = xtreamBase(config);
    QUrl origin = b;
    origin.setPath(QString());
    QString out = uriText(origin);
    // Decoding first avoids double encoding: "a%20b" is read as "a b" and encoded back to "a%20b",
    // not "a%2520b".
    const QStringList segments = b.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& s : segments)
        out += QLatin1Char('/') + encodeXtreamSegment(s);
    for (const QString& s : {word.toString(), config.username, config.password})
        out += QLatin1Char('/') + encodeXtreamSegment(s);
    out += QLatin1Char('/');
    return out;
}

} // namespace lumora
