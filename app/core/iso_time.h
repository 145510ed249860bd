#pragma once

// Instants are milliseconds since the Unix epoch (UTC). QDateTime is avoided in hot paths:
// 250k catalog entries carry three times each.

#include <QString>
#include <QStringView>

#include <optional>

namespace lumora {

using Millis = qint64;

// The range of representable instants: ±8.64e15 ms (±100,000,000 days) around the epoch.
constexpr Millis kMaxInstantMs = 8'640'000'000'000'000LL;

enum class ZonelessTime { utc, local };

// ISO-8601 date-time as the original runtime reads it: "YYYY-MM-DD", optional "T" or " " time
// with optional seconds and fraction, optional "Z" or ±hh[:mm] zone; basic forms without
// separators too. Out-of-range fields roll over (month 13 is January of the next year).
// A text without zone counts as `zoneless` time. None when the text does not match or the
// instant is outside the representable range.
std::optional<Millis> parseIsoDateTime(QStringView text, ZonelessTime zoneless = ZonelessTime::local);

// "2024-05-01T18:30:00.000Z"; years outside 0..9999 as a signed six-digit year.
QString formatIsoUtc(Millis ms);

// Days since 1970-01-01 for a proleptic Gregorian date (any field may be out of range).
qint64 daysFromCivil(qint64 year, qint64 month, qint64 day);

// Current time.
Millis nowMillis();

} // namespace lumora
