/*
 * Decides when the player's controls show and hide, and turns keys, taps and timeline drags into
 * request signals. The page pushes snapshots through setState; mayHide combines the snapshot with
 * the sheet, pointer and preview flags, and both scheduleHide and hideControls ask it. Separate
 * timers cover the hide delay, the life of the seek chip and the watch over a quiet seek. A timer
 * id of 0 means that nothing is pending, so each callback clears its own id before doing its work.
 */
#include "ui/player/player_controls_model.h"

#include <algorithm>
#include <cmath>

namespace lumora {

PlayerControlsModel::PlayerControlsModel(QObject* parent) : QObject(parent) {}

PlayerControlsModel::~PlayerControlsModel()
{
    // The callbacks capture this, so none may outlive the model. The clock has to outlive it,
    // because it is used here.
    cancel(m_hideTimer);
    cancel(m_feedbackTimer);
    cancel(m_quietSeekTimer);
}

// Ids are cancelled on the current clock, so setClock belongs before the first timer is started.
void PlayerControlsModel::cancel(PlaybackClock::TimerId& id)
{
    if (id)
        m_clock->cancel(std::exchange(id, 0));
}

void PlayerControlsModel::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    Q_EMIT feedbackChanged(); // the chip shows only while hidden
}

bool PlayerControlsModel::mayHide() const
{
    // Loading normally keeps the controls up. The exception is a quiet seek made while they are
    // hidden: as long as its watch timer runs, buffering does not bring them back. A delay of 0 or
    // less turns hiding off, for taps as well.
    return m_state.playing && (!m_state.loading || (!m_shown && m_quietSeekTimer != 0)) && !m_state.failed
           && m_state.status.isEmpty() && !m_state.recordingBusy && !m_sheetOpen && !m_pointerDown && !m_preview
           && m_autoHideDelayMs > 0;
}

void PlayerControlsModel::setState(const PlayerControlsState& state)
{
    const PlayerControlsState previous = std::exchange(m_state, state);
    // Zero is not remembered, so the level from before muting survives for muteTarget.
    if (m_state.volume > 0)
        m_rememberedVolume = std::clamp(m_state.volume, 0.0, 100.0);
    // Seeking has just become impossible, for example because a recording began, so a half-made
    // preview and the seek chip no longer mean anything.
    if (previous.canSeek() && !m_state.canSeek()) {
        setPreview(std::nullopt);
        cancelQuietSeek();
        cancel(m_feedbackTimer);
        clearFeedback();
    }
    if (previous.loading && !m_state.loading)
        cancelQuietSeek();
    if (!mayHide()) {
        // Pausing, a failure, a status line, a busy recording, a sheet or a drag bring it back.
        cancelQuietSeek();
        cancel(m_hideTimer);
        // Controls sent away with Back stay away, even while paused, until showControls clears the
        // flag.
        if (!m_dismissed)
            setShown(true);
    } else if (!previous.playing || previous.loading || previous.failed || !previous.status.isEmpty()
               || previous.recordingBusy) {
        // Only a state that has just stopped blocking starts the delay. Doing so on each snapshot
        // would push the hide back with every position update.
        scheduleHide();
    }
    Q_EMIT stateChanged();
    // timelineValue falls back on the position and recordInPanel reads the recording flags, so
    // both depend on the snapshot too.
    Q_EMIT previewChanged();
    Q_EMIT layoutChanged();
}

void PlayerControlsModel::setAutoHideDelayMs(int ms)
{
    if (m_autoHideDelayMs == ms)
        return;
    m_autoHideDelayMs = ms;
    if (mayHide())
        scheduleHide();
    else
        cancel(m_hideTimer);
    Q_EMIT stateChanged();
}

void PlayerControlsModel::setLanguage(const QString& language)
{
    if (m_language == language)
        return;
    m_language = language;
    Q_EMIT feedbackChanged();
}

void PlayerControlsModel::setPanelWidth(double width)
{
    if (m_panelWidth == width)
        return;
    m_panelWidth = width;
    Q_EMIT layoutChanged();
}

void PlayerControlsModel::setAreaWidth(double width)
{
    if (m_areaWidth == width)
        return;
    m_areaWidth = width;
    Q_EMIT layoutChanged();
}

void PlayerControlsModel::setAreaHeight(double height)
{
    if (m_areaHeight == height)
        return;
    m_areaHeight = height;
    Q_EMIT layoutChanged();
}

bool PlayerControlsModel::recordInPanel() const
{
    // A recording that is active or busy keeps its control even when canRecord is false.
    return (m_state.canRecord || m_state.recordingActive || m_state.recordingBusy) && m_panelWidth >= 700;
}

void PlayerControlsModel::scheduleHide()
{
    cancel(m_hideTimer);
    if (mayHide() && m_shown)
        m_hideTimer = m_clock->schedule(m_autoHideDelayMs, [this] {
            m_hideTimer = 0;
            hideControls();
        });
}

void PlayerControlsModel::hideControls()
{
    cancel(m_hideTimer);
    // Asked again here because the timer and tapVideo both arrive without checking.
    if (!mayHide())
        return;
    setShown(false);
    Q_EMIT focusSurfaceRequested();
}

void PlayerControlsModel::showControls(bool focusTransport)
{
    cancelQuietSeek();
    m_dismissed = false;
    setShown(true);
    scheduleHide();
    if (focusTransport)
        Q_EMIT focusTransportRequested();
}

bool PlayerControlsModel::dismissControls()
{
    // Unlike hideControls this does not ask mayHide, so Back also clears the controls while paused
    // or failed. With a sheet open it declines.
    if (!m_shown || m_sheetOpen)
        return false;
    cancel(m_hideTimer);
    cancelQuietSeek();
    setPreview(std::nullopt);
    setShown(false);
    m_dismissed = true;
    Q_EMIT focusSurfaceRequested();
    return true;
}

void PlayerControlsModel::setSheetOpen(bool open)
{
    if (m_sheetOpen == open)
        return;
    // Set before the calls below because mayHide reads it: with the sheet open, the scheduleHide
    // inside showControls arms nothing, and closing the sheet starts a fresh delay.
    m_sheetOpen = open;
    Q_EMIT stateChanged();
    if (open) {
        cancel(m_hideTimer);
        showControls();
    } else {
        scheduleHide();
    }
}

void PlayerControlsModel::pointerPressed()
{
    // Blocks hiding until pointerReleased, so each press needs its release.
    m_pointerDown = true;
    cancel(m_hideTimer);
}

void PlayerControlsModel::pointerReleased()
{
    m_pointerDown = false;
    scheduleHide();
}

void PlayerControlsModel::tapVideo()
{
    // Goes through mayHide, so a tap on a paused picture leaves the controls up.
    if (m_shown)
        hideControls();
    else
        showControls(true);
}

double PlayerControlsModel::bounded(double seconds) const
{
    if (!std::isfinite(seconds))
        seconds = 0;
    // Rounds to milliseconds, then clamps: 12.34567 becomes 12.346. The inner max keeps the range
    // valid for a negative duration.
    return std::clamp(std::round(seconds * 1000.0) / 1000.0, 0.0, std::max(0.0, m_state.duration));
}

void PlayerControlsModel::cancelQuietSeek()
{
    cancel(m_quietSeekTimer);
}

void PlayerControlsModel::clearFeedback()
{
    if (!m_feedbackTarget && m_feedbackDelta == 0)
        return;
    m_feedbackTarget.reset();
    m_feedbackDelta = 0;
    Q_EMIT feedbackChanged();
}

void PlayerControlsModel::seekRelative(double deltaSeconds, bool quiet)
{
    if (!m_state.canSeek())
        return;
    // Quick quiet seeks build on the last target, since the reported position may lag behind. From
    // 100, two steps of 10 ask for 110 and then 120, and the chip reads +20.
    const double base = quiet && m_feedbackTarget ? *m_feedbackTarget : m_state.position;
    const double target = bounded(base + deltaSeconds);
    if (quiet) {
        // Armed before seekRequested goes out: a loading snapshot may come back during that
        // signal, and mayHide needs the timer running by then.
        cancel(m_quietSeekTimer);
        // Still buffering after a while: show the controls with their spinner.
        m_quietSeekTimer = m_clock->schedule(quietSeekWatchMs, [this] {
            m_quietSeekTimer = 0;
            if (!m_shown && m_state.loading)
                showControls();
        });
    }
    Q_EMIT seekRequested(target);
    if (!quiet) {
        showControls();
        return;
    }
    cancel(m_feedbackTimer);
    // Counts the distance really covered: a step of 10 from 95 in a 100 second video adds 5.
    m_feedbackDelta += int(std::lround(target - base));
    m_feedbackTarget = target;
    Q_EMIT feedbackChanged();
    m_feedbackTimer = m_clock->schedule(feedbackMs, [this] {
        m_feedbackTimer = 0;
        clearFeedback();
    });
}

QString PlayerControlsModel::feedbackText() const
{
    if (m_shown || !m_feedbackTarget)
        return {};
    const QString unit = m_language == QLatin1String("en") ? QStringLiteral("s") : QStringLiteral("sn");
    return (m_feedbackDelta >= 0 ? QStringLiteral("+") : QString()) + QString::number(m_feedbackDelta) + u' ' + unit
           + QStringLiteral(" · ") + formatPlaybackTime(*m_feedbackTarget);
}

double PlayerControlsModel::muteTarget() const
{
    // With no earlier volume seen, unmuting sends the initial 100.
    return m_state.volume > 0 ? 0.0 : m_rememberedVolume;
}

double PlayerControlsModel::timelineValue() const
{
    return bounded(m_preview.value_or(m_state.position));
}

void PlayerControlsModel::setPreview(std::optional<double> preview)
{
    if (m_preview == preview)
        return;
    m_preview = preview;
    Q_EMIT previewChanged();
}

void PlayerControlsModel::dragTimeline(double seconds)
{
    if (!m_state.canSeek())
        return;
    cancel(m_hideTimer);
    setPreview(bounded(seconds));
}

void PlayerControlsModel::releaseTimeline(double seconds)
{
    if (!m_state.canSeek())
        return;
    Q_EMIT seekRequested(bounded(seconds));
    // The preview must go before scheduleHide, because mayHide refuses while one exists.
    setPreview(std::nullopt);
    scheduleHide();
}

void PlayerControlsModel::stepTimeline(int direction)
{
    if (!m_state.canSeek() || direction == 0)
        return;
    cancel(m_hideTimer);
    // Moves the preview only; commitTimeline sends the seek. Steps add up, so 100 goes to 160 and
    // then 220, and a step back from 30 stops at 0.
    setPreview(bounded(m_preview.value_or(m_state.position) + (direction > 0 ? 1 : -1) * timelineStepSeconds));
}

bool PlayerControlsModel::commitTimeline()
{
    if (!m_state.canSeek())
        return false;
    if (m_preview) {
        Q_EMIT seekRequested(bounded(*m_preview));
        setPreview(std::nullopt);
        scheduleHide();
    }
    // True says that seeking is possible, not that a seek was sent.
    return true;
}

void PlayerControlsModel::timelineFocusLost()
{
    // Drops an uncommitted preview without seeking.
    setPreview(std::nullopt);
    scheduleHide();
}

void PlayerControlsModel::back()
{
    if (!dismissControls())
        Q_EMIT backRequested();
}

bool PlayerControlsModel::handleKey(int key, bool surfaceFocused)
{
    switch (key) {
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
        showControls();
        Q_EMIT playPauseRequested();
        return true;
    default:
        break;
    }
    const bool select = key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    if (m_shown) {
        if (select && surfaceFocused) {
            scheduleHide();
            showControls(true);
            return true;
        }
        // The key still counts as use and restarts the delay, but false leaves it to the focused
        // control.
        scheduleHide();
        return false;
    }
    // With the controls hidden, rewind and forward seek quietly, while arrows and select keys only
    // bring the controls up. Space differs from the other select keys and toggles playback. Rewind
    // and forward report true even when seekRelative can do nothing.
    switch (key) {
    case Qt::Key_AudioRewind:
        seekRelative(-stepSeconds, true);
        return true;
    case Qt::Key_AudioForward:
        seekRelative(stepSeconds, true);
        return true;
    // Desktop habits while the picture is alone on screen.
    case Qt::Key_Space:
        Q_EMIT playPauseRequested();
        return true;
    case Qt::Key_F:
        Q_EMIT fullscreenToggleRequested();
        return true;
    case Qt::Key_M:
        Q_EMIT volumeRequested(muteTarget());
        return true;
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        showControls(true);
        return true;
    default:
        return false;
    }
}

} // namespace lumora
