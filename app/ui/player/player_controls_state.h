#pragma once

// The snapshot the player's controls draw, and the small text rules they share: playback times,
// speed labels and track labels. Plain values; the page model rebuilds the snapshot whenever
// something it shows changes.

#include <QMetaType>
#include <QString>
#include <QVariantList>

#include <optional>
#include <span>
#include <vector>

namespace lumora {

// Picture size and internal/external player choices, by the names the settings also use.
enum class PlayerVideoFit { contain, cover, fill, ratio16x9, ratio4x3 };
enum class PlayerPlaybackMode { automatic, software, system, vlc, mx };

QString playerVideoFitName(PlayerVideoFit fit);
// Unknown names give none.
std::optional<PlayerVideoFit> playerVideoFitFromName(QStringView name);
QString playerPlaybackModeName(PlayerPlaybackMode mode);
std::optional<PlayerPlaybackMode> playerPlaybackModeFromName(QStringView name);

// Whole seconds as MM:SS below an hour, else HH:MM:SS (hours at least two digits); negative as 0.
QString formatPlaybackTime(double seconds);
// 0.5 → "0.5×", 1.0 → "1×", 1.25 → "1.25×".
QString playbackRateLabel(double rate);
// The speeds offered by the controls; anything else sent to them is refused.
std::span<const double> playbackRates();
bool isOfferedPlaybackRate(double rate);

// Subtitle size and margin from the shorter side of the overlay: 4 % clamped to 22..36 and
// 2.5 % clamped to 12..24.
double subtitleFontSize(double width, double height);
double subtitleMargin(double width, double height);
// The engine's subtitle lines as one text: joined, runs of white space as one space, trimmed.
QString subtitleDisplayText(const QString& lines);

struct PlayerTrackChoice
{
    qint64 id = 0;
    QString label;
    QString language;
    bool operator==(const PlayerTrackChoice&) const = default;
};

// Title, else language, else "Audio 2" / "Subtitle 3" in the given language ("en" or Turkish).
QString playerTrackLabel(qint64 id, const QString& title, const QString& language, bool subtitle,
                         const QString& uiLanguage);

struct PlayerControlsState
{
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString categoryLabel MEMBER categoryLabel)
    Q_PROPERTY(bool isLive MEMBER isLive)
    Q_PROPERTY(bool playing MEMBER playing)
    Q_PROPERTY(bool loading MEMBER loading)
    Q_PROPERTY(bool fullscreen MEMBER fullscreen)
    Q_PROPERTY(double position MEMBER position)
    Q_PROPERTY(double duration MEMBER duration)
    Q_PROPERTY(double volume MEMBER volume)
    Q_PROPERTY(double rate MEMBER rate)
    Q_PROPERTY(QString fit MEMBER fit)
    Q_PROPERTY(QVariantList audioTracks READ audioTrackList)
    Q_PROPERTY(QVariantList subtitleTracks READ subtitleTrackList)
    Q_PROPERTY(QString audioTrackId MEMBER audioTrackId)
    Q_PROPERTY(QString subtitleTrackId MEMBER subtitleTrackId)
    Q_PROPERTY(bool favorite MEMBER favorite)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(bool failed MEMBER failed)
    Q_PROPERTY(bool recordingActive MEMBER recordingActive)
    Q_PROPERTY(bool recordingBusy MEMBER recordingBusy)
    Q_PROPERTY(bool canRecord MEMBER canRecord)
    Q_PROPERTY(double recordingElapsed MEMBER recordingElapsed)
    Q_PROPERTY(QString playbackMode MEMBER playbackMode)
    Q_PROPERTY(bool isNetwork MEMBER isNetwork)
    Q_PROPERTY(bool canSeek READ canSeek)

public:
    QString title;
    QString categoryLabel;
    bool isLive = false;
    bool playing = false;
    bool loading = false;
    bool fullscreen = false;
    double position = 0; // seconds
    double duration = 0;
    double volume = 100; // 0..100
    double rate = 1;
    QString fit = QStringLiteral("contain");
    std::vector<PlayerTrackChoice> audioTracks;
    std::vector<PlayerTrackChoice> subtitleTracks;
    QString audioTrackId; // empty when none is selected
    QString subtitleTrackId;
    bool favorite = false;
    QString status;
    bool failed = false;
    bool recordingActive = false;
    bool recordingBusy = false;
    bool canRecord = false;
    double recordingElapsed = 0; // seconds
    QString playbackMode = QStringLiteral("automatic");
    bool isNetwork = true;

    // Not live, a known duration, not failed and no recording running or busy.
    bool canSeek() const;
    QVariantList audioTrackList() const;
    QVariantList subtitleTrackList() const;

    bool operator==(const PlayerControlsState&) const = default;
};

} // namespace lumora

Q_DECLARE_METATYPE(lumora::PlayerControlsState)
