#pragma once

#include "core/catalog_types.h"

#include <QString>

#include <optional>

namespace lumora {

// An artwork address is requested only when it is http(s) with a host and no user information;
// anything else shows the fallback without touching the network.
bool isUsableArtworkUrl(const QString& address);

// Decode width in device pixels: the laid-out width (or the given one when the layout is
// unbounded) × pixel ratio, rounded up to a multiple of 32 and kept within 32–320 for logos,
// 32–960 for posters; 160 / 480 when no width is known.
int artworkDecodeWidth(std::optional<double> layoutWidth, std::optional<double> givenWidth,
                       double devicePixelRatio, bool logo);

// The start-up gate's logo: pixel ratio × 260, up to a multiple of 32, within 32–640.
int gateLogoDecodeWidth(double devicePixelRatio);

// The letter standing in for a missing channel logo.
inline constexpr char16_t kFallbackLetter = u'L';
QString logoFallbackLetter(const QString& name);

enum class ArtworkSymbol { series, film };
ArtworkSymbol posterFallbackSymbol(MediaKind kind);

} // namespace lumora
