/*
 * Supplies the fixed tables, text formatting and small rules behind the player's controls. Enum
 * names are converted both ways through arrays indexed by the enumerator's value, and track lists
 * become variant maps for the interface. The functions keep no changing state, so they can be
 * called in any order; canSeek is the rule that gates the timeline and relative seeks in the
 * controls model.
 */
#include "ui/player/player_controls_state.h"

#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <cmath>

namespace lumora {

namespace {

// The order of both name arrays must follow their enums, since an index is cast to an enumerator
// and back. Inserting a name in the middle would shift the meaning of those after it.
constexpr std::array<QStringView, 5> kFitNames = {u"contain", u"cover", u"fill", u"ratio16x9", u"ratio4x3"};
constexpr std::array<QStringView, 5> kModeNames = {u"automatic", u"software", u"system", u"vlc", u"mx"};
constexpr std::array<double, 5> kRates = {0.5, 1.0, 1.25, 1.5, 2.0};

QVariantList trackList(const std::vector<PlayerTrackChoice>& tracks)
{
    QVariantList list;
    list.reserve(qsizetype(tracks.size()));
    for (const PlayerTrackChoice& track : tracks)
        list.append(QVariantMap{{QStringLiteral("id"), QString::number(track.id)},
                                {QStringLiteral("label"), track.label},
                                {QStringLiteral("language"), track.language}});
    return list;
}

QString twoDigits(qint64 value)
{
    // Two is a minimum width: 5 gives "05", while 120 hours stay "120".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString playerVideoFitName(PlayerVideoFit fit)
{
    return kFitNames[std::size_t(fit)].toString();
}

std::optional<PlayerVideoFit> playerVideoFitFromName(QStringView name)
{
    // The match is exact, including case; an unknown name gives no value instead of a default.
    for (std::size_t i = 0; i < kFitNames.size(); ++i)
        if (kFitNames[i] == name)
            return PlayerVideoFit(i);
    return std::nullopt;
}

QString playerPlaybackModeName(PlayerPlaybackMode mode)
{
    return kModeNames[std::size_t(mode)].toString();
}

std::optional<PlayerPlaybackMode> playerPlaybackModeFromName(QStringView name)
{
    for (std::size_t i = 0; i < kModeNames.size(); ++i)
        if (kModeNames[i] == name)
            return PlayerPlaybackMode(i);
    return std::nullopt;
}

QString formatPlaybackTime(double seconds)
{
    // Negative, infinite and NaN times count as 0. Fractions are cut, so 3725.9 gives "01:02:05".
    const qint64 total = std::isfinite(seconds) && seconds > 0 ? qint64(std::floor(seconds)) : 0;
    const qint64 s = total % 60;
    const qint64 m = (total / 60) % 60;
    if (total < 3600)
        return twoDigits(total / 60) + u':' + twoDigits(s);
    return twoDigits(total / 3600) + u':' + twoDigits(m) + u':' + twoDigits(s);
}

QString playbackRateLabel(double rate)
{
    // The shortest decimal form, so a whole speed has no ".0".
    return QString::number(rate, 'g', 12) + QChar(0x00D7);
}

std::span<const double> playbackRates()
{
    return kRates;
}

bool isOfferedPlaybackRate(double rate)
{
    // Exact comparison works because these rates have exact binary forms; 1.1 is refused.
    return std::find(kRates.begin(), kRates.end(), rate) != kRates.end();
}

QString playerTrackLabel(qint64 id, const QString& title, const QString& language, bool subtitle,
                         const QString& uiLanguage)
{
    // The title wins, then the language, then a word with the id. Every interface language but
    // "en" gets the Turkish word.
    if (!title.trimmed().isEmpty())
        return title.trimmed();
    if (!language.trimmed().isEmpty())
        return language.trimmed();
    const bool english = uiLanguage == QLatin1String("en");
    const QString word = subtitle ? (english ? QStringLiteral("Subtitle") : QStringLiteral("Altyazı"))
                                  : (english ? QStringLiteral("Audio") : QStringLiteral("Ses"));
    return word + u' ' + QString::number(id);
}

double subtitleFontSize(double width, double height)
{
    // Follows the shorter side, so turning the picture does not change the size: 1280 by 720 gives
    // 28.8, and 1920 by 1080 would give 43.2 but stops at 36.
    return std::clamp(0.04 * std::min(width, height), 22.0, 36.0);
}

double subtitleMargin(double width, double height)
{
    return std::clamp(0.025 * std::min(width, height), 12.0, 24.0);
}

QString subtitleDisplayText(const QString& lines)
{
    // Line breaks count as space, so several lines become one. The Unicode option makes no-break
    // spaces match as well.
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return QString(lines).replace(space, QStringLiteral(" ")).trimmed();
}

bool PlayerControlsState::canSeek() const
{
    // The comparison is also false for a NaN duration. Recording blocks seeking both while active
    // and while busy.
    return !isLive && duration >= 1e-6 && !failed && !recordingActive && !recordingBusy;
}

QVariantList PlayerControlsState::audioTrackList() const
{
    return trackList(audioTracks);
}

QVariantList PlayerControlsState::subtitleTrackList() const
{
    return trackList(subtitleTracks);
}

} // namespace lumora
