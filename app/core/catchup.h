#pragma once

// Catch-up: the address of a programme that aired earlier on a channel whose provider keeps an
// archive. Pure functions of the source, the channel, the programme's span and the current time
// (injected, so the archive window is testable).
//
// Xtream live streams: <base>timeshift/<user>/<password>/<minutes>/<YYYY-MM-DD:HH-MM>/<id>.ts, the
// start in the server's time zone. Playlist entries, by their `catchup` mode:
//   default    the `catchup-source` template is the whole address
//   append     the stream address followed by the template
//   shift      the stream address with "utc={utc}&lutc={lutc}" appended after "?" or "&"
//   flussonic  …/NAME.m3u8 → …/NAME-{utc}-{duration}.m3u8, …/mpegts → …/timeshift_abs-{utc}.ts
//   xc         the Xtream form from a stream address <host>/[live/]<user>/<password>/<id>[.ext]
// Placeholders: {utc} {start}, {utcend} {end}, {lutc} {now} (Unix seconds), {duration} (seconds),
// {offset} (now − start, seconds), {Y} {m} {d} {H} {M} {S} (the start in UTC, zero-padded).
// Addresses hold credentials: never log them unredacted (core/redact.h).

#include "core/catalog_types.h"

#include <QString>

#include <optional>
#include <variant>

namespace lumora {

enum class CatchupFailure { noArchive, outsideArchive };

// "This channel has no archive." / "This programme is outside the archive.", Turkish unless
// the language is "en".
QString catchupFailureText(CatchupFailure failure, const QString& language);

// Whether the source can address the item's archive at all: an Xtream live stream with archive
// days, or a playlist entry with a known mode, archive days and what its mode needs.
bool hasCatchup(SourceKind kind, const MediaItem& item);

// A programme is inside an archive of `days` days when it starts within the last `days` days
// (exactly `days` days ago included) and has ended or is on air; one that has not started is not.
bool insideArchive(int days, Millis start, Millis now);

using CatchupAddress = std::variant<QString, CatchupFailure>;

// The address of the programme [start, end) on the item's channel. `serverTimezone` is the
// Xtream account's IANA zone name (Catalog::serverTimezone); UTC when absent or unknown.
// noArchive when hasCatchup is false or the item's addresses do not have the shape the mode needs;
// outsideArchive when the programme is outside the window or ends before it starts.
CatchupAddress catchupAddress(const SourceConfig& source, const std::optional<QString>& serverTimezone,
                              const MediaItem& item, Millis start, Millis end, Millis now);

} // namespace lumora
