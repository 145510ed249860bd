/*
 * Decides which artwork addresses may be requested, how wide images are decoded, and what stands
 * in when there is no picture. The two width functions share one rounding helper and replace an
 * unusable pixel ratio with 1.0. The fallback letter is found by trimming the name, skipping
 * leading flags or a country code, then taking one code point. Apart from one compiled pattern,
 * nothing is kept between calls.
 */
#include "ui/library/media_artwork_rules.h"

#include <QRegularExpression>
#include <QUrl>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

int roundUpTo32(double pixels)
{
    // Adding 31 before the integer division rounds up: 225 becomes 256, while 224 stays 224.
    const qint64 whole = qint64(std::ceil(pixels));
    return int(std::clamp<qint64>((whole + 31) / 32 * 32, 0, qint64(1) << 20));
}

} // namespace

bool isUsableArtworkUrl(const QString& address)
{
    if (address.isEmpty())
        return false;
    // StrictMode makes malformed addresses invalid instead of letting QUrl repair them as its
    // tolerant mode does.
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
    // A poster 150 wide at ratio 1.5 needs 225 pixels and decodes at 256. The bounds are multiples
    // of 32 too, so clamping keeps the rounding.
    return qBound(32, roundUpTo32(*width * ratio), logo ? 320 : 960);
}

int gateLogoDecodeWidth(double devicePixelRatio)
{
    const double ratio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    return qBound(32, roundUpTo32(ratio * 260), 640);
}

namespace {

bool isRegionalIndicator(const QString& text, qsizetype at)
{
    if (at + 1 >= text.size() || !text.at(at).isHighSurrogate() || !text.at(at + 1).isLowSurrogate())
        return false;
    const char32_t code = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    return code >= 0x1F1E6 && code <= 0x1F1FF;
}

// What a name says before its own first letter: flags and a country or group code such as
// "TR:", "[TR]", "|UK|" or "DE -". Only a code followed by more text is skipped.
qsizetype nameStart(const QString& text)
{
    static const QRegularExpression code(QStringLiteral("^[\\[(|]?[ \t]*[A-Z]{2,3}[ \t]*[\\]):|\\-][ \t|:\\-]*"));
    qsizetype at = 0;
    const auto skipFlagsAndSpaces = [&] {
        while (at < text.size()) {
            if (isRegionalIndicator(text, at))
                at += 2;
            else if (text.at(at) == QLatin1Char(' ') || text.at(at) == QLatin1Char('\t'))
                ++at;
            else
                break;
        }
    };
    skipFlagsAndSpaces();
    const QRegularExpressionMatch match = code.match(QStringView(text).mid(at));
    // A code that ends the name is kept: "TR:" alone still yields "T", while "TR: Kanal" skips
    // four units and yields "K".
    if (match.hasMatch() && at + match.capturedLength() < text.size()) {
        at += match.capturedLength();
        skipFlagsAndSpaces();
    }
    // Falls back to 0 when skipping used up everything, so the caller can read the first unit of a
    // non-empty name.
    return at < text.size() ? at : 0;
}

} // namespace

QString logoFallbackLetter(const QString& name)
{
    const QString whole = trimmed(name);
    if (whole.isEmpty())
        return QString(QChar(kFallbackLetter));
    const QString text = whole.mid(nameStart(whole));
    // One code point, kept whole when it is a surrogate pair.
    const int length = text.at(0).isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate() ? 2 : 1;
    return text.left(length).toUpper();
}

ArtworkSymbol posterFallbackSymbol(MediaKind kind)
{
    return kind == MediaKind::series ? ArtworkSymbol::series : ArtworkSymbol::film;
}

} // namespace lumora
