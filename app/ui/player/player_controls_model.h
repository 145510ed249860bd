#pragma once

// The controls overlay's own state: shown or hidden (auto-hide after the settings' delay while
// playing, never while paused, failed, busy or in use), the timeline preview chosen by keys or
// drag, quiet seeks with their feedback chip, the layout decided by the available size, and the
// key table for remote, keyboard and mouse. It holds no playback logic: it reads the page's
// snapshot (`state`) and asks for commands through its signals.

#include "playback/playback_clock.h"
#include "ui/player/player_controls_state.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumora {

class PlayerControlsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumora::PlayerControlsState state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(int autoHideDelayMs READ autoHideDelayMs WRITE setAutoHideDelayMs NOTIFY stateChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY feedbackChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY stateChanged)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY previewChanged)
    // The timeline's value: the preview, else the position, clamped to the duration.
    Q_PROPERTY(double timelineValue READ timelineValue NOTIFY previewChanged)
    Q_PROPERTY(double rememberedVolume READ rememberedVolume NOTIFY stateChanged)
    // The seek chip ("+20 s · 01:02:05"), shown only while hidden; "" when none.
    Q_PROPERTY(QString feedbackText READ feedbackText NOTIFY feedbackChanged)
    Q_PROPERTY(bool feedbackBackward READ feedbackBackward NOTIFY feedbackChanged)
    // Layout from the available size.
    Q_PROPERTY(double panelWidth READ panelWidth WRITE setPanelWidth NOTIFY layoutChanged)
    Q_PROPERTY(double areaWidth READ areaWidth WRITE setAreaWidth NOTIFY layoutChanged)
    Q_PROPERTY(double areaHeight READ areaHeight WRITE setAreaHeight NOTIFY layoutChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY layoutChanged)
    Q_PROPERTY(bool headerSideBySide READ headerSideBySide NOTIFY layoutChanged)
    Q_PROPERTY(bool wideTransport READ wideTransport NOTIFY layoutChanged)
    Q_PROPERTY(bool volumeInPanel READ volumeInPanel NOTIFY layoutChanged)
    Q_PROPERTY(bool fullscreenInPanel READ fullscreenInPanel NOTIFY layoutChanged)
    Q_PROPERTY(bool recordInPanel READ recordInPanel NOTIFY layoutChanged)

public:
    static constexpr qint64 feedbackMs = 1100;
    static constexpr qint64 quietSeekWatchMs = 5000;
    static constexpr double stepSeconds = 10;
    static constexpr double timelineStepSeconds = 60;

    explicit PlayerControlsModel(QObject* parent = nullptr);
    ~PlayerControlsModel() override;

    void setClock(PlaybackClock* clock) { m_clock = clock ? clock : &PlaybackClock::system(); }

    const PlayerControlsState& state() const { return m_state; }
    void setState(const PlayerControlsState& state);
    int autoHideDelayMs() const { return m_autoHideDelayMs; }
    void setAutoHideDelayMs(int ms);
    QString language() const { return m_language; }
    void setLanguage(const QString& language);
    bool shown() const { return m_shown; }
    bool dismissed() const { return m_dismissed; }
    bool sheetOpen() const { return m_sheetOpen; }
    bool hasPreview() const { return m_preview.has_value(); }
    double timelineValue() const;
    double rememberedVolume() const { return m_rememberedVolume; }
    QString feedbackText() const;
    bool feedbackBackward() const { return m_feedbackDelta < 0; }
    bool hideScheduled() const { return m_hideTimer != 0; }

    double panelWidth() const { return m_panelWidth; }
    void setPanelWidth(double width);
    double areaWidth() const { return m_areaWidth; }
    void setAreaWidth(double width);
    double areaHeight() const { return m_areaHeight; }
    void setAreaHeight(double height);
    bool compact() const { return m_areaHeight < 440; }
    bool headerSideBySide() const { return m_areaWidth >= 800; }
    bool wideTransport() const { return m_panelWidth >= 560; }
    bool volumeInPanel() const { return m_panelWidth >= 760; }
    bool fullscreenInPanel() const { return m_panelWidth >= 480; }
    bool recordInPanel() const;

    // Every condition for hiding by itself holds.
    bool mayHide() const;

    Q_INVOKABLE void showControls(bool focusTransport = false);
    Q_INVOKABLE void hideControls();
    // Back: hides shown controls (no sheet open) and returns true; otherwise false.
    Q_INVOKABLE bool dismissControls();
    Q_INVOKABLE void setSheetOpen(bool open);
    Q_INVOKABLE void pointerPressed();
    Q_INVOKABLE void pointerReleased();
    Q_INVOKABLE void tapVideo();
    Q_INVOKABLE void seekRelative(double deltaSeconds, bool quiet);
    // The volume that mute/unmute sends.
    Q_INVOKABLE double muteTarget() const;

    // Timeline by drag and by keys (only while seeking is possible).
    Q_INVOKABLE void dragTimeline(double seconds);
    Q_INVOKABLE void releaseTimeline(double seconds);
    Q_INVOKABLE void stepTimeline(int direction);
    Q_INVOKABLE bool commitTimeline();
    Q_INVOKABLE void timelineFocusLost();

    // Back (it comes through the program's Back router, not the key table): hides the controls
    // when they show, else asks to leave with backRequested().
    Q_INVOKABLE void back();
    // The overlay's key table; true when handled. `surfaceFocused`: the overlay itself (not one
    // of its controls) has the focus.
    Q_INVOKABLE bool handleKey(int key, bool surfaceFocused);
    // Any other use of the overlay (a key passing through, the mouse moving) restarts the delay.
    Q_INVOKABLE void scheduleHide();

Q_SIGNALS:
    void stateChanged();
    void shownChanged();
    void previewChanged();
    void feedbackChanged();
    void layoutChanged();
    void seekRequested(double seconds);
    void playPauseRequested();
    void backRequested();
    void fullscreenToggleRequested();
    void volumeRequested(double volume);
    void focusTransportRequested();
    void focusSurfaceRequested();

private:
    void setShown(bool shown);
    void cancel(PlaybackClock::TimerId& id);
    void cancelQuietSeek();
    void clearFeedback();
    void setPreview(std::optional<double> preview);
    double bounded(double seconds) const;

    PlaybackClock* m_clock = &PlaybackClock::system();
    PlayerControlsState m_state;
    int m_autoHideDelayMs = 3000;
    QString m_language = QStringLiteral("tr");
    bool m_shown = true;
    bool m_dismissed = false;
    bool m_sheetOpen = false;
    bool m_pointerDown = false;
    std::optional<double> m_preview;
    double m_rememberedVolume = 100;
    std::optional<double> m_feedbackTarget;
    int m_feedbackDelta = 0;
    PlaybackClock::TimerId m_hideTimer = 0;
    PlaybackClock::TimerId m_feedbackTimer = 0;
    PlaybackClock::TimerId m_quietSeekTimer = 0;
    double m_panelWidth = 1280;
    double m_areaWidth = 1280;
    double m_areaHeight = 720;
};

} // namespace lumora
