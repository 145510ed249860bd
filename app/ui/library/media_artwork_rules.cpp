#include "ui/library/media_artwork_rules.h"

#include <QUrl>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

int roundUpTo32(double pixels)
{
    const qint64 whole = qint64(std::ceil(pixels));
    return int(std::clamp<qint64>((whole + 31) / 32 * 32, 0, qint64(1) << 20));
}

} // namespace

bool isUsableArtworkUrl(const QString& address)
{
    if (address.isEmpty())
        return false;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    const bool web = scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
                     scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return web && !url.host().isEmpty() && url.userInfo().isEmpty();
}

int artworkDecodeWidth(std::optional<double> layoutWidth, std::optional<double> givenWidth,
                       double devicePixelRatio, bool logo)
{
    const auto known = [](std::optional<double> w) { return w && std::isfinite(*w) && *w > 0; };
    std::optional<double> width;
    if (known(layoutWidth))
        width = layoutWidth;
    else if (known(givenWidth))
        width = givenWidth;
    if (!width)
        return logo ? 160 : 480;
    const double ratio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    return qBound(32, roundUpTo32(*width * ratio), logo ? 320 : 960);
}

int gateLogoDecodeWidth(double devicePixelRatio)
{
    const double ratio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    return qBound(32, roundUpTo32(ratio * 260), 640);
}

QString logoFallbackLetter(const QString& name)
{
    const QString text = trimmed(name);
    if (text.isEmpty())
        return QString(QChar(kFallbackLetter));
    // One code point, kept whole when it is a surrogate pair.
    const int length = text.at(0).isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate() ? 2 : 1;
    return text.left(length).toUpper();
}

ArtworkSymbol posterFallbackSymbol(MediaKind kind)
{
    return kind == MediaKind::series ? ArtworkSymbol::series : ArtworkSymbol::film;
}

} // namespace lumora
