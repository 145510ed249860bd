#pragma once

// The player page's state: one engine per page, the item's stream opened with its request
// headers once the video surface is ready, engine errors turned into reconnects and then a
// failure text, progress saved through the controller every 15 s and on close; the resume
// question, the commands of the controls (play/pause, seek, volume, speed, picture size, tracks,
// favourite, recording, player switch, external players, full screen) and the snapshot the
// controls draw (`controls`).
//
// Everything runs on the GUI thread. `generation` is the cancellation token of every
// asynchronous step (open, reconnect, start time-out); `closed` ends them all.

#include "core/catalog_types.h"
#include "ui/common/services_link.h"
#include "playback/playback_clock.h"
#include "playback/playback_policies.h"
#include "ui/player/player_controls_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumora {

class AppServices;
class MpvEngine;
class NativeRecordingWriter;
class RecordingSession;

// What the controls are given besides the snapshot: which optional commands exist, the
// auto-hide delay and the language, and the player modes offered.
struct PlayerControlsWiring
{
    Q_GADGET
    Q_PROPERTY(bool favoriteAvailable MEMBER favoriteAvailable)
    Q_PROPERTY(bool recordAvailable MEMBER recordAvailable)
    Q_PROPERTY(int autoHideDelayMs MEMBER autoHideDelayMs)
    Q_PROPERTY(QString language MEMBER language)
    Q_PROPERTY(QStringList playerModes MEMBER playerModes)

public:
    bool favoriteAvailable = false;
    bool recordAvailable = false;
    int autoHideDelayMs = 3000;
    QString language = QStringLiteral("tr");
    QStringList playerModes;
    bool operator==(const PlayerControlsWiring&) const = default;
};

class PlayerPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/common/app_services.h")
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    // A catalog item; a saved recording by its `recordingId` with its `title` (the file name); or
    // something opened with the program: a local file or a web address as `url` with its `title`.
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY sourceChanged)
    Q_PROPERTY(QString recordingId READ recordingId WRITE setRecordingId NOTIFY sourceChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY sourceChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY sourceChanged)
    Q_PROPERTY(QObject* engine READ engineObject NOTIFY engineChanged)
    // Set by the video surface once its render context exists (or by a headless test).
    Q_PROPERTY(bool surfaceReady READ surfaceReady WRITE setSurfaceReady NOTIFY surfaceReadyChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool opened READ opened NOTIFY stateChanged)
    Q_PROPERTY(bool started READ started NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(bool isLive READ isLive NOTIFY sourceChanged)
    Q_PROPERTY(double position READ position NOTIFY stateChanged)
    Q_PROPERTY(double duration READ duration NOTIFY stateChanged)
    Q_PROPERTY(bool closed READ isClosed NOTIFY stateChanged)
    Q_PROPERTY(bool closing READ isClosing NOTIFY stateChanged)
    // Held by pause() until resume(): the window left the foreground, or the user paused.
    Q_PROPERTY(bool paused READ paused NOTIFY stateChanged)
    Q_PROPERTY(lumora::PlayerControlsState controls READ controls NOTIFY controlsChanged)
    Q_PROPERTY(lumora::PlayerControlsWiring wiring READ wiring NOTIFY controlsChanged)
    // The controls report whether they show; the subtitles move up while they do.
    Q_PROPERTY(bool controlsVisible READ controlsVisible WRITE setControlsVisible NOTIFY controlsVisibleChanged)
    // "Continue watching": the saved position waits for an answer before the first open.
    Q_PROPERTY(bool resumeQuestionOpen READ resumeQuestionOpen NOTIFY stateChanged)
    Q_PROPERTY(double resumePosition READ resumePosition NOTIFY stateChanged)
    // "Finish recording and leave?" waits for an answer.
    Q_PROPERTY(bool closeQuestionOpen READ closeQuestionOpen NOTIFY stateChanged)
    // Playback has advanced at least once (the startup backdrop goes).
    Q_PROPERTY(bool everProgressed READ everProgressed NOTIFY stateChanged)
    Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY controlsChanged)
    // The startup backdrop's description and artwork address ("" when none).
    Q_PROPERTY(QString description READ description NOTIFY sourceChanged)
    Q_PROPERTY(QString artwork READ artwork NOTIFY sourceChanged)
    // The viewer's subtitle style.
    Q_PROPERTY(bool subtitleBlack READ subtitleBlack NOTIFY appearanceChanged)
    Q_PROPERTY(bool subtitleShadow READ subtitleShadow NOTIFY appearanceChanged)
    // The current subtitle lines as one text ("" when none).
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY subtitleTextChanged)

public:
    static constexpr qint64 progressIntervalMs = 15'000;
    static constexpr qint64 startTimeoutMs = 20'000;
    static constexpr int maxReconnects = 2;
    static constexpr double seekStepSeconds = 10;

    explicit PlayerPageModel(QObject* parent = nullptr);
    ~PlayerPageModel() override;

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    QString itemId() const { return m_itemId; }
    void setItemId(const QString& id);
    QString recordingId() const { return m_recordingId; }
    void setRecordingId(const QString& id);
    QString url() const { return m_url; }
    void setUrl(const QString& url);
    QString title() const;
    void setTitle(const QString& title);

    // Tests: a hand-driven clock, and engine options applied after the defaults
    // (e.g. "vo"/"ao" = "null"). Set before start().
    void setClock(PlaybackClock* clock) { m_clock = clock ? clock : &PlaybackClock::system(); }
    void setEngineOverrides(std::vector<std::pair<QString, QString>> overrides) { m_overrides = std::move(overrides); }

    MpvEngine* engine() const { return m_engine.get(); }
    QObject* engineObject() const;
    bool surfaceReady() const { return m_surfaceReady; }
    void setSurfaceReady(bool ready);
    QString statusText() const { return m_statusText; }
    bool failed() const { return m_failed; }
    bool opened() const { return m_opened; }
    bool started() const { return m_started; }
    bool loading() const;
    bool playing() const;
    bool isLive() const;
    double position() const;
    double duration() const;
    bool isClosed() const { return m_closed; }
    bool paused() const { return m_pausedByUser && !m_closing && !m_closed; }
    bool isClosing() const { return m_closing; }
    int generation() const { return m_generation; }
    const MediaItemPtr& item() const { return m_item; }
    const PlaybackResume* resume() const { return m_resume.get(); }
    const PlayerControlsState& controls() const { return m_controls; }
    PlayerControlsWiring wiring() const { return buildControls(); }
    PlayerControlsWiring buildControls() const;
    bool controlsVisible() const { return m_controlsVisible; }
    void setControlsVisible(bool visible);
    bool resumeQuestionOpen() const { return m_resumeQuestionOpen; }
    double resumePosition() const;
    bool closeQuestionOpen() const { return m_closeQuestionOpen; }
    bool everProgressed() const { return m_everProgressed; }
    bool fullscreen() const { return m_fullscreen; }
    QString subtitleText() const { return m_subtitleText; }
    QString description() const { return m_item ? m_item->extras->description.value_or(QString()).trimmed() : QString(); }
    QString artwork() const { return m_item ? m_item->logoUrl.value_or(QString()) : QString(); }
    bool subtitleBlack() const;
    bool subtitleShadow() const;
    PlayerVideoFit fit() const { return m_fit; }
    PlayerPlaybackMode playbackMode() const { return m_playbackMode; }
    RecordingSession* recordingSession() const { return m_recordingSession.get(); }
    // Open to the current viewer: security ready and unlocked, and the parental rule passes.
    bool contentAccessible() const;

    // Resolves the item, creates the engine and opens once the surface is ready. Runs once.
    Q_INVOKABLE void start();
    // "Try again": a fresh open with the reconnect count reset.
    Q_INVOKABLE void retry();
    // Holds the picture where it is and saves the place; no time-out or reconnect runs while
    // held, and nothing continues by itself (the window coming back does not resume).
    Q_INVOKABLE void pause();
    // Continues a held page; one held before it ever started opens afresh.
    Q_INVOKABLE void resume();
    // Back: stops playback, saves progress, releases the engine, then emits closed(). While
    // recording it first asks (closeQuestionOpen); answerClose(true) goes on.
    Q_INVOKABLE void close();
    Q_INVOKABLE void answerClose(bool leave);
    // The resume question's answer: "resume", "restart", or anything else for Cancel (closes).
    Q_INVOKABLE void answerResume(const QString& choice);

    // The commands of the controls. Those that touch the engine do nothing while closing, in
    // the background or locked, and announce "This option could not be applied." on failure.
    Q_INVOKABLE void togglePlaying();
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void setVolume(double volume);
    Q_INVOKABLE void setRate(double rate);
    Q_INVOKABLE void selectFit(const QString& fit);
    Q_INVOKABLE void selectAudio(const QString& id);
    Q_INVOKABLE void selectSubtitle(const QString& id);
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void selectPlayer(const QString& mode);
    Q_INVOKABLE void toggleFullscreen();
    // The window left full screen by itself (window manager, another key).
    Q_INVOKABLE void windowFullscreenChanged(bool fullscreen);
    // The window is about to close: finish a recording and save progress.
    QCoro::Task<> prepareExit();
    // The same for QML, which holds the window open until exitPrepared().
    Q_INVOKABLE void prepareForExit();

    // Saves the current checkpoint: a catalog item's through the controller, a saved
    // recording's through the media bridge; nothing for what was opened with the program.
    QCoro::Task<> saveProgress(bool capture = true);

Q_SIGNALS:
    void servicesChanged();
    void sourceChanged();
    void engineChanged();
    void surfaceReadyChanged();
    void stateChanged();
    void controlsChanged();
    void controlsVisibleChanged();
    void subtitleTextChanged();
    void appearanceChanged();
    void closed();
    // prepareForExit() finished: nothing is lost when the program ends now.
    void exitPrepared();
    // A transient message for the viewer.
    void notice(const QString& text);
    // The window should enter or leave native full screen.
    void fullscreenRequested(bool fullscreen);

private:
    using Operation = std::function<QCoro::Task<>()>;

    QCoro::Task<> openBody(int generation, QString address, std::vector<std::pair<QString, QString>> headers,
                           std::optional<double> startSeconds, double speed);
    void open();
    void handleFailure();
    void playbackProgressed();
    void onPosition(double seconds);
    void onCompleted(bool completed);
    void onEngineError(const QString& text);
    void scheduleProgressSave();
    void cancelTimer(PlaybackClock::TimerId& id);
    void fail(const QString& text);
    QCoro::Task<> runClose();
    void disposeEngine();
    void proceedAfterResume();
    void applyResumeBehavior();
    // A saved recording: where it lives and where it was left, asked before the first open.
    QCoro::Task<> resolveRecording();
    bool savedRecording() const { return !m_recordingId.isEmpty(); }
    QCoro::Task<> continueStart(int generation);
    void connectionPaused();
    void refreshControls();
    PlayerControlsState snapshot() const;
    void showNotice(const QString& text);
    void onSecurityChanged();
    void onRecordingChanged();
    bool canAct() const;
    // Runs an engine command under the common conditions; failures are announced.
    QCoro::Task<> action(Operation operation);
    QCoro::Task<> finishRecording(bool notify);
    bool recordingRunning() const;
    void startTimeout(int generation);
    void applyFit();
    void selectTrack(const QString& type, const QString& property, const QString& id);
    void enterFullscreen();
    void exitFullscreen();
    QCoro::Task<> switchInternal(PlayerPlaybackMode mode);
    QCoro::Task<> switchExternal(PlayerPlaybackMode mode);
    // True when the stream went to an external player (or nothing more may happen here).
    QCoro::Task<bool> openExternal(int generation, std::optional<QString> backend);
    bool permits(int generation) const;

    ServicesLink m_services;
    QString m_itemId;
    QString m_recordingId;
    QString m_url;
    QString m_title;
    MediaItemPtr m_item;
    bool m_recording = false;  // a local file: a saved recording or a file opened with the program
    bool m_resolved = false;   // a saved recording's place was read (start asks once)
    bool m_standalone = false; // not a library item: no resume position, no progress saved

    PlaybackClock* m_clock = &PlaybackClock::system();
    std::vector<std::pair<QString, QString>> m_overrides;
    std::unique_ptr<MpvEngine> m_engine;
    std::unique_ptr<PlaybackResume> m_resume;
    std::unique_ptr<PlaybackErrorRecovery> m_errorRecovery;
    std::unique_ptr<PlaybackDecoder> m_decoder;
    std::unique_ptr<NativeRecordingWriter> m_writer;
    std::unique_ptr<RecordingSession> m_recordingSession;
    PlayerControlsState m_controls;

    bool m_surfaceReady = false;
    bool m_startRequested = false;
    bool m_openWaitingForSurface = false;
    int m_generation = 0;
    int m_reconnectAttempts = 0;
    bool m_closing = false;
    bool m_closed = false;
    bool m_opened = false;
    bool m_started = false;
    bool m_failed = false;
    bool m_networkUnreachable = false; // the current attempt's engine said the network is out of reach
    bool m_pausedByUser = false;
    QString m_statusText;
    bool m_resumeQuestionOpen = false;
    bool m_closeQuestionOpen = false;
    bool m_everProgressed = false;
    bool m_controlsVisible = true;
    bool m_fullscreen = false;
    bool m_autoFullscreenDone = false;
    bool m_externalAttempted = false;
    bool m_progressHandledExternally = false;
    bool m_switchingPlayer = false;
    bool m_accessible = true;
    PlayerVideoFit m_fit = PlayerVideoFit::contain;
    PlayerPlaybackMode m_playbackMode = PlayerPlaybackMode::automatic;
    std::optional<QString> m_lastRecordingError;
    QString m_subtitleText;
    PlaybackClock::TimerId m_reconnectTimer = 0;
    PlaybackClock::TimerId m_startTimer = 0;
    PlaybackClock::TimerId m_progressTimer = 0;
};

} // namespace lumora

Q_DECLARE_METATYPE(lumora::PlayerControlsWiring)
