/*
 * Adapts plain C++ rules to types QML can pass and read. Arguments are packed into geometry types,
 * optionals or enums, handed to the function that holds the rule, and the result is unpacked
 * again. No state is kept between calls.
 */
#include "ui/common/remote_rules.h"

#include "ui/library/card_hold.h"
#include "ui/common/focus_reveal.h"
#include "ui/library/media_artwork_rules.h"
#include "ui/common/tv_display.h"

#include <QPointF>

namespace lumora {

QVariantMap RemoteRules::safeInsets(bool tv, double screenWidth, double screenHeight, double left,
                                    double top, double right, double bottom) const
{
    // QMarginsF takes left, top, right, bottom, the same order as the parameters.
    const QMarginsF m = tvSafeInsets(QMarginsF(left, top, right, bottom), QSizeF(screenWidth, screenHeight), tv);
    return {{QStringLiteral("left"), m.left()},
            {QStringLiteral("top"), m.top()},
            {QStringLiteral("right"), m.right()},
            {QStringLiteral("bottom"), m.bottom()}};
}

QVariant RemoteRules::revealOffset(double viewX, double viewY, double viewWidth, double viewHeight,
                                   double boxX, double boxY, double boxWidth, double boxHeight,
                                   double contentWidth, double contentHeight, Alignment alignment) const
{
    // The cast goes by number, so Alignment and RevealAlignment must list their values in the same
    // order. The lumora:: prefix is needed because the member of the same name would hide the free
    // function.
    const auto target = lumora::revealOffset(QRectF(viewX, viewY, viewWidth, viewHeight),
                                             QRectF(boxX, boxY, boxWidth, boxHeight),
                                             QSizeF(contentWidth, contentHeight), RevealAlignment(int(alignment)));
    // An empty QVariant reaches QML as undefined, which callers must test before scrolling.
    return target ? QVariant::fromValue(*target) : QVariant();
}

QString RemoteRules::artworkSource(const QString& address) const
{
    return isUsableArtworkUrl(address) ? address : QString();
}

int RemoteRules::artworkDecodeWidth(double layoutWidth, double givenWidth, double devicePixelRatio,
                                    bool logo) const
{
    // Zero and negative widths become an empty optional, so a layout not yet measured is not taken
    // for a real width of 0.
    const auto known = [](double w) { return w > 0 ? std::optional<double>(w) : std::nullopt; };
    return lumora::artworkDecodeWidth(known(layoutWidth), known(givenWidth), devicePixelRatio, logo);
}

int RemoteRules::gateLogoDecodeWidth(double devicePixelRatio) const
{
    return lumora::gateLogoDecodeWidth(devicePixelRatio);
}

QString RemoteRules::logoFallbackLetter(const QString& name) const
{
    return lumora::logoFallbackLetter(name);
}

QString RemoteRules::posterFallbackSymbol(const QString& kind) const
{
    // Any kind other than "series" is treated as a movie, including "episode", "live" and unknown
    // names, so they all ask for the movie symbol.
    const MediaKind k = kind == QLatin1String("series") ? MediaKind::series : MediaKind::movie;
    return lumora::posterFallbackSymbol(k) == ArtworkSymbol::series ? QStringLiteral("series")
                                                                    : QStringLiteral("film");
}

bool RemoteRules::isActivationKey(int key) const
{
    // The set of keys belongs to CardHold; change it there, not here.
    return CardHold::isActivationKey(key);
}

} // namespace lumora
