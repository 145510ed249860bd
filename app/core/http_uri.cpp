/*
 * Turns address text into a checked QUrl or an exception, and prints a QUrl in one comparable
 * form; neither function keeps state.
 */
#include "core/http_uri.h"

namespace lumora {

namespace fetch_messages {
QString invalidAddress()
{
    return QStringLiteral("Enter a valid HTTP or HTTPS address without embedded credentials.");
}
} // namespace fetch_messages

QUrl checkedHttpUri(QStringView text)
{
    const QString candidate = trimmed(text);
    const QUrl url(candidate, QUrl::TolerantMode);
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    const bool ok = !candidate.isEmpty() && url.isValid() &&
                    (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
                    !url.host().isEmpty() && url.userInfo(QUrl::FullyEncoded).isEmpty() &&
                    !url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@'));
    if (!ok)
        throw SourceException(fetch_messages::invalidAddress(), SourceErrorCode::invalidAddress);
    return url;
}

QString uriText(const QUrl& url)
{
    QUrl copy = url;
    const int port = copy.port();
    if ((port == 80 && copy.scheme() == QLatin1String("http")) ||
        (port == 443 && copy.scheme() == QLatin1String("https")))
        copy.setPort(-1);
    return copy.toString(QUrl::FullyEncoded);
}

} // namespace lumora
