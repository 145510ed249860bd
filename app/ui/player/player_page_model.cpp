/*
 * Runs one playback page from choosing the source to leaving it. start() turns the recording id,
 * address or library id into an item and builds the engine with its helpers; once any resume
 * question is answered, the work passes to an external player or to open(), whose waiting steps
 * run in openBody(). Positions and errors from the engine go through the error recovery, which
 * reports back to playbackProgressed() or handleFailure(). Waits and timers can outlast the state
 * they began in, so they carry the value of m_generation and give up when it has moved on. Leaving
 * goes through runClose(), which ends a recording and saves the place before m_closed stops
 * further work.
 */
#include "ui/player/player_page_model.h"

#include "controller/app_controller.h"
#include "core/log_categories.h"
#include "playback/media_bridge.h"
#include "playback/mpv_engine.h"
#include "playback/recording_session.h"
#include "security/security_controller.h"
#include "ui/common/app_services.h"
#include "ui/player/player_session_feed.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

// Engine times can be NaN or infinite, which llround() cannot convert, so those count as zero.
// Example: 1.5 s becomes 1,500,000.
Micros micros(double seconds)
{
    return std::isfinite(seconds) ? Micros(std::llround(seconds * 1e6)) : Micros(0);
}

double seconds(Micros value)
{
    return double(value.count()) / 1e6;
}

// Messages come in Turkish and English pairs and are picked with m_services.t() when shown.
// handleFailure() chooses between the unreachable and the general text; the unsupported text is
// for addresses that open() or start() cannot use at all.
constexpr const char* kFailureTr = "Yayın açılamadı. Sağlayıcının bağlantısını, hesap süresini ve cihaz sınırını kontrol edin.";
constexpr const char* kFailureEn = "The stream could not be opened. Check the provider, account expiry and device limit.";
constexpr const char* kUnreachableTr = "Ağa ulaşılamıyor. İnternet bağlantınızı kontrol edip tekrar deneyin.";
constexpr const char* kUnreachableEn = "The network is unreachable. Check your internet connection and try again.";
constexpr const char* kUnsupportedTr = "Bu yayın adresi desteklenmiyor.";
constexpr const char* kUnsupportedEn = "This stream address is not supported.";

} // namespace

PlayerPageModel::PlayerPageModel(QObject* parent) : QObject(parent) {}

PlayerPageModel::~PlayerPageModel()
{
    // Must run before m_closed is set and before the engine is disposed: saveProgress() returns at
    // once on a closed page, and it reads the last position from the live engine.
    if (!m_closed)
        saveProgress(); // runs on without this object once handed to the controller
    m_closed = true;
    cancelTimer(m_progressTimer);
    cancelTimer(m_reconnectTimer);
    cancelTimer(m_startTimer);
    if (m_errorRecovery)
        m_errorRecovery->dispose();
    if (m_recordingSession) {
        // Disposing the session may still change its state; without the disconnect that would call
        // onRecordingChanged() on a page that is being destroyed.
        disconnect(m_recordingSession.get(), nullptr, this, nullptr);
        m_recordingSession->dispose();
    }
    disposeEngine();
}

void PlayerPageModel::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    // The snapshot takes the category label and the favourite mark from the controller and its
    // wording from the language, so a change of either rebuilds it. The subtitle colour and shadow
    // are also controller settings, hence the separate appearance signal.
    m_services.connect(&AppServices::controllerChanged, this, &PlayerPageModel::refreshControls);
    m_services.connect(&AppServices::controllerChanged, this, &PlayerPageModel::appearanceChanged);
    m_services.connect(&AppServices::languageChanged, this, &PlayerPageModel::refreshControls);
    m_services.connect(m_services.security(), &SecurityController::changed, this, &PlayerPageModel::onSecurityChanged);
    Q_EMIT servicesChanged();
}

void PlayerPageModel::setItemId(const QString& id)
{
    // The source is read once, in start(). From then on this and the other source setters ignore
    // new values, so the item being played and the properties that describe it cannot drift apart.
    if (m_itemId == id || m_startRequested)
        return;
    m_itemId = id;
    Q_EMIT sourceChanged();
}

void PlayerPageModel::setRecordingId(const QString& id)
{
    if (m_recordingId == id || m_startRequested)
        return;
    m_recordingId = id;
    Q_EMIT sourceChanged();
}

void PlayerPageModel::setUrl(const QString& url)
{
    if (m_url == url || m_startRequested)
        return;
    m_url = url;
    Q_EMIT sourceChanged();
}

QString PlayerPageModel::title() const
{
    // The item's name wins once there is an item. Items made by the page itself copy m_title into
    // that name, so for them the title stays the same.
    return m_item ? m_item->name : m_title;
}

void PlayerPageModel::setTitle(const QString& title)
{
    if (m_title == title || m_startRequested)
        return;
    m_title = title;
    Q_EMIT sourceChanged();
}

QObject* PlayerPageModel::engineObject() const
{
    return m_engine.get();
}

void PlayerPageModel::setSurfaceReady(bool ready)
{
    if (m_surfaceReady == ready)
        return;
    m_surfaceReady = ready;
    Q_EMIT surfaceReadyChanged();
    // open() leaves this flag behind when it was called too early. The flag is cleared first and
    // open() then runs again from its beginning, so access, address and generation are all checked
    // or set anew instead of being remembered from the first call.
    if (ready && m_openWaitingForSurface) {
        m_openWaitingForSurface = false;
        open();
    }
}

void PlayerPageModel::setControlsVisible(bool visible)
{
    if (m_controlsVisible == visible)
        return;
    m_controlsVisible = visible;
    Q_EMIT controlsVisibleChanged();
}

bool PlayerPageModel::playing() const
{
    return m_engine && !m_engine->isDisposed() && m_engine->playing();
}

bool PlayerPageModel::loading() const
{
    const bool buffering = m_engine && !m_engine->isDisposed() && m_engine->buffering();
    // Before the first successful open the page counts as loading even though the engine reports
    // nothing, except while it has failed, waits for the resume answer or is held. After that only
    // the engine's buffering counts.
    return buffering || (!m_opened && !m_failed && !m_resumeQuestionOpen && !m_pausedByUser);
}

bool PlayerPageModel::isLive() const
{
    return m_item && m_item->kind == MediaKind::live;
}

double PlayerPageModel::position() const
{
    return m_engine ? m_engine->position() : 0;
}

double PlayerPageModel::duration() const
{
    return m_engine ? m_engine->duration() : 0;
}

bool PlayerPageModel::subtitleBlack() const
{
    AppController* controller = m_services ? m_services->controller() : nullptr;
    return controller && controller->settings().subtitleTextColor == SubtitleTextColor::black;
}

bool PlayerPageModel::subtitleShadow() const
{
    AppController* controller = m_services ? m_services->controller() : nullptr;
    // Without a controller the subtitles get a shadow, and subtitleBlack() gives false.
    return !controller || controller->settings().subtitleShadow;
}

double PlayerPageModel::resumePosition() const
{
    return m_resume ? seconds(m_resume->savedPosition()) : 0;
}

bool PlayerPageModel::contentAccessible() const
{
    SecurityController* security = m_services ? m_services->security() : nullptr;
    if (!security)
        return true; // a page without a security controller has nothing to hide
    // These checks come before the parental ones: a security store that is still loading, has
    // failed or is locked hides everything, whatever the PIN state says.
    if (!security->ready() || security->storageFailed() || security->isLocked())
        return false;
    // With no PIN set, or with the parent unlocked, everything is open. Below this point a missing
    // item also counts as not accessible.
    if (!security->hasParentalPin() || security->parentUnlocked())
        return true;
    if (m_recording)
        return false; // a recording may hold anything: it is shown only once unlocked
    return m_item && !security->isRestricted(*m_item);
}

void PlayerPageModel::fail(const QString& statusText)
{
    // While m_failed is set, handleFailure() does nothing, so no automatic reconnect follows.
    // open() or renewed progress clears it. This method neither stops the engine nor cancels
    // timers; callers that need that do it themselves.
    m_failed = true;
    m_statusText = statusText;
    Q_EMIT stateChanged();
    refreshControls();
}

void PlayerPageModel::cancelTimer(PlaybackClock::TimerId& id)
{
    // The id is set to zero as the timer is cancelled, and timer callbacks do the same when they
    // fire. Zero therefore means "nothing pending", which handleFailure(), pause() and
    // togglePlaying() rely on when they test m_reconnectTimer.
    if (id)
        m_clock->cancel(std::exchange(id, 0));
}

void PlayerPageModel::showNotice(const QString& message)
{
    // A notice can carry the file name of a recording, so nothing is shown while the content is
    // hidden.
    if (m_closed || !contentAccessible())
        return;
    Q_EMIT notice(message);
}

void PlayerPageModel::connectionPaused()
{
    // Uses the failed state on purpose: it blocks automatic reconnects and makes retry() the way
    // forward, both for a held page and for one whose content is not accessible.
    fail(m_services.t(QStringLiteral("Bağlantı duraklatıldı. Devam etmek için tekrar deneyin."),
              QStringLiteral("Connection paused. Try again to continue.")));
}

// --- snapshot --------------------------------------------------------------------------------

PlayerControlsWiring PlayerPageModel::buildControls() const
{
    PlayerControlsWiring wiring;
    const bool network = m_item && !m_recording;
    // Favourites belong to library items. Standalone items are never stored there, and episodes
    // are left out as well; toggleFavorite() asks for this same value before acting.
    wiring.favoriteAvailable = m_item && !m_standalone && m_item->kind != MediaKind::episode;
    wiring.recordAvailable = network;
    AppController* controller = m_services ? m_services->controller() : nullptr;
    // Settings hold seconds and the controls want milliseconds: 5 becomes 5000, a negative value
    // becomes 0, and 3000 is used when there is no controller.
    wiring.autoHideDelayMs = controller ? std::max(0, controller->settings().controlsAutoHideSeconds) * 1000 : 3000;
    wiring.language = m_services.language();
    // The two internal modes are always offered. The external players need an address they can
    // open themselves, so they are added for network items only; selectPlayer() refuses them for
    // recordings too.
    wiring.playerModes = {playerPlaybackModeName(PlayerPlaybackMode::automatic),
                          playerPlaybackModeName(PlayerPlaybackMode::software)};
    // MX Player exists only on Android.
    if (network)
        wiring.playerModes << playerPlaybackModeName(PlayerPlaybackMode::system)
                           << playerPlaybackModeName(PlayerPlaybackMode::vlc);
    return wiring;
}

PlayerControlsState PlayerPageModel::snapshot() const
{
    PlayerControlsState state;
    AppController* controller = m_services ? m_services->controller() : nullptr;
    // Once the engine is gone, the position, volume, rate and track fields keep the defaults of
    // the struct rather than being read from a disposed object.
    const bool engineUp = m_engine && !m_engine->isDisposed();
    state.title = title();
    if (m_item) {
        state.categoryLabel = m_item->category;
        // A library item shows its category's label in the current language when the controller
        // knows the category. Standalone items keep the category text they were created with.
        if (controller && !m_standalone)
            if (const auto view = controller->categoryFor(*m_item))
                state.categoryLabel = view->labelFor(m_services.language());
    }
    state.isLive = isLive();
    state.playing = playing();
    state.loading = loading();
    state.fullscreen = m_fullscreen;
    if (engineUp) {
        state.position = m_engine->position();
        state.duration = m_engine->duration();
        state.volume = std::clamp(m_engine->volume(), 0.0, 100.0);
        state.rate = m_engine->speed();
        for (const MpvTrack& track : m_engine->tracks()) {
            // Tracks that are neither audio nor subtitles, such as video, are skipped. The
            // selected id is stored as text and stays empty when no track of that type is
            // selected.
            const bool subtitle = track.type == QLatin1String("sub");
            if (!subtitle && track.type != QLatin1String("audio"))
                continue;
            PlayerTrackChoice choice{track.id, playerTrackLabel(track.id, track.title, track.language, subtitle, m_services.language()),
                                     track.language.trimmed()};
            (subtitle ? state.subtitleTracks : state.audioTracks).push_back(choice);
            if (track.selected)
                (subtitle ? state.subtitleTrackId : state.audioTrackId) = QString::number(track.id);
        }
    }
    state.fit = playerVideoFitName(m_fit);
    state.favorite = controller && m_item && !m_standalone && controller->isFavorite(*m_item);
    state.status = m_statusText;
    state.failed = m_failed;
    if (m_recordingSession) {
        const RecordingPhase phase = m_recordingSession->phase();
        // A failed recording still counts as active while its writer is running, because the file
        // is not finished yet. Saving is both active and busy, while starting is only busy;
        // PlayerControlsState::canSeek() is false for either flag.
        state.recordingActive = phase == RecordingPhase::recording || phase == RecordingPhase::saving
                                || (phase == RecordingPhase::failed && m_recordingSession->writerActive());
        state.recordingBusy = phase == RecordingPhase::starting || phase == RecordingPhase::saving;
        state.recordingElapsed = double(m_recordingSession->elapsedMs()) / 1000.0;
    }
    // toggleRecording() tests the same conditions again when it starts a recording, because the
    // state can change between drawing the button and pressing it.
    state.canRecord = m_item && !m_recording && m_opened && m_started && engineUp && m_engine->playing()
                      && !m_engine->buffering() && !m_failed;
    state.playbackMode = playerPlaybackModeName(m_playbackMode);
    state.isNetwork = !m_recording;
    return state;
}

void PlayerPageModel::refreshControls()
{
    // After closing, the last snapshot stays as it was. Until then this is called on every
    // position change, so the comparison below keeps the signal for real differences.
    if (m_closed)
        return;
    PlayerControlsState next = snapshot();
    if (next == m_controls)
        return;
    m_controls = std::move(next);
    Q_EMIT controlsChanged();
}

// --- start -----------------------------------------------------------------------------------

void PlayerPageModel::start()
{
    // Runs at most once per page. Setting m_startRequested also locks the source setters, and
    // later attempts go through retry() or open() instead.
    if (m_startRequested || m_closed)
        return;
    m_startRequested = true;

    AppController* controller = m_services ? m_services->controller() : nullptr;
    const QUrl web(m_url);
    // Played from the library's own files, never stored in it: a movie-like item of its own.
    const auto localItem = [this](const QString& key) {
        // Besides building the item, this marks the page as m_recording and m_standalone.
        // m_recording thus covers any local file, not only a saved recording; savedRecording() is
        // what tells the two apart.
        MediaItem local;
        local.id = QStringLiteral("recording:") + key;
        local.kind = MediaKind::movie;
        local.name = m_title;
        local.sourceId = QStringLiteral("recordings");
        local.category = QStringLiteral("Lumora");
        local.extension = QStringLiteral("mkv");
        m_recording = true;
        m_standalone = true;
        return makeItem(std::move(local));
    };
    // The sources are tried in a fixed order: a recording id first, then an http or https address,
    // then any other address as a local file, and the library id only when neither of the others
    // is given.
    if (savedRecording()) {
        // A saved recording is addressed by its id only: where its file lives is asked of the
        // media bridge before every open, so a file moved or replaced meanwhile is never played.
        m_item = localItem(m_recordingId);
    } else if (!m_url.isEmpty() && (web.scheme() == QLatin1String("http") || web.scheme() == QLatin1String("https"))) {
        // A stream address opened with the program: played as given, never stored in the library
        // (the id is a digest, as the address may carry credentials).
        MediaItem opened;
        // The first 32 hex digits are 16 bytes of the SHA-256 digest. The same address always
        // gives the same id, and the address cannot be read back from it.
        opened.id = QStringLiteral("opened:")
            + QString::fromLatin1(QCryptographicHash::hash(m_url.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
        // Counted as a movie, so isLive() is false and reaching the end closes the page instead of
        // starting a reconnect.
        opened.kind = MediaKind::movie;
        opened.name = m_title;
        opened.sourceId = QStringLiteral("opened");
        opened.category = QStringLiteral("Lumora");
        opened.streamUrl = m_url;
        m_item = makeItem(std::move(opened));
        m_standalone = true;
    } else if (!m_url.isEmpty()) {
        // A local media file opened with the program.
        m_item = localItem(m_url);
    } else if (m_services) {
        m_item = m_services->itemById(m_itemId);
    }
    // The desktop's media controls follow this page from now on.
    if (m_services && m_services->mediaSession())
        new PlayerSessionFeed(this, m_services->mediaSession());
    Q_EMIT sourceChanged();
    // Covers both an unknown library id and a page without services or address. No engine exists
    // yet at this point, so open() and retry() do nothing afterwards.
    if (!m_item) {
        fail(m_services.t(QString::fromUtf8(kUnsupportedTr), QString::fromUtf8(kUnsupportedEn)));
        return;
    }

    const AppSettings settings = controller ? controller->settings() : AppSettings();
    m_playbackMode = settings.softwareDecoding ? PlayerPlaybackMode::software : PlayerPlaybackMode::automatic;
    // The setting is carried over by name, and a name the player does not know falls back to
    // contain.
    m_fit = playerVideoFitFromName(enumName(settings.videoFit)).value_or(PlayerVideoFit::contain);

    const bool live = m_item->kind == MediaKind::live;
    // The library stores whole seconds and the resume logic works in microseconds: 90 becomes
    // 90,000,000 below. Standalone items have no stored place and start from 0.
    const qint64 saved = (controller && !m_standalone) ? controller->resumeFor(*m_item) : 0;
    m_resume = std::make_unique<PlaybackResume>(Micros(saved * 1'000'000), live);
    applyResumeBehavior();

    MpvEngine::Options options;
    options.title = m_item->name;
    options.localMedia = m_recording;
    // This output makes mpv draw through its render API into the page's own surface instead of
    // opening a window. The page's further overrides are appended after it.
    options.overrides = {{QStringLiteral("vo"), QStringLiteral("libmpv")}};
    options.overrides.insert(options.overrides.end(), m_overrides.begin(), m_overrides.end());
    try {
        m_engine = std::make_unique<MpvEngine>(std::move(options));
    } catch (const std::exception& error) {
        // m_engine stays empty here, so retry() and open() return at once and this failure is
        // final for the page.
        qCWarning(lcPlayer) << "engine did not start:" << error.what();
        fail(m_services.t(QString::fromUtf8(kFailureTr), QString::fromUtf8(kFailureEn)));
        return;
    }
    MpvEngine* engine = m_engine.get();
    connect(engine, &MpvEngine::positionChanged, this, &PlayerPageModel::onPosition);
    connect(engine, &MpvEngine::completedChanged, this, &PlayerPageModel::onCompleted);
    connect(engine, &MpvEngine::engineError, this, &PlayerPageModel::onEngineError);
    // Playing and buffering feed both the page's own properties and the controls' snapshot, so
    // each signal triggers the two updates. Volume, speed and tracks appear only in the snapshot.
    for (auto signal : {&MpvEngine::playingChanged, &MpvEngine::bufferingChanged}) {
        connect(engine, signal, this, &PlayerPageModel::stateChanged);
        connect(engine, signal, this, &PlayerPageModel::refreshControls);
    }
    for (auto signal : {&MpvEngine::durationChanged, &MpvEngine::volumeChanged, &MpvEngine::speedChanged})
        connect(engine, signal, this, &PlayerPageModel::refreshControls);
    connect(engine, &MpvEngine::durationChanged, this, &PlayerPageModel::stateChanged);
    connect(engine, &MpvEngine::tracksChanged, this, &PlayerPageModel::refreshControls);
    connect(engine, &MpvEngine::subTextChanged, this, [this](const QString& lines) {
        const QString joined = subtitleDisplayText(lines);
        // Different raw lines can give the same text once white space is joined, so the comparison
        // is made on the cleaned text to avoid needless redraws.
        if (joined == m_subtitleText)
            return;
        m_subtitleText = joined;
        Q_EMIT subtitleTextChanged();
    });
    // The recovery object judges the errors and positions handed to it by onEngineError() and
    // onPosition(), and answers through these two callbacks. It uses the page's clock, and it is
    // disposed when the page closes so that no callback arrives later.
    m_errorRecovery = std::make_unique<PlaybackErrorRecovery>([this] { handleFailure(); },
                                                              [this] { playbackProgressed(); }, *m_clock);
    // The decoder's callbacks can run after the engine has been deleted. The guarded pointer turns
    // that case into an exception that its callers already catch.
    QPointer<MpvEngine> guarded = engine;
    m_decoder = std::make_unique<PlaybackDecoder>(
        []() -> QCoro::Task<> { co_return; }, // opens wait for the surface themselves
        [guarded]() -> QCoro::Task<QString> {
            if (!guarded)
                throw MpvError(-1, "engine gone");
            const JsonValue value = co_await guarded->getProperty(QStringLiteral("hwdec"));
            co_return value.toString();
        },
        [guarded](QString value) -> QCoro::Task<> {
            if (!guarded)
                throw MpvError(-1, "engine gone");
            co_await guarded->setProperty(QStringLiteral("hwdec"), value);
        });
    if (m_services && m_services->media()) {
        // The session reaches the writer through the plain pointer captured below, so m_writer has
        // to live as long as the session may still start or stop it. Without a media bridge
        // neither exists, and recording commands do nothing.
        m_writer = std::make_unique<NativeRecordingWriter>(engine);
        NativeRecordingWriter* writer = m_writer.get();
        m_recordingSession = std::make_unique<RecordingSession>(
            *m_services->media(),
            [this, writer](QString path) -> QCoro::Task<> { co_await writer->start(path, position()); },
            [writer]() -> QCoro::Task<> { co_await writer->stop(); }, *m_clock);
        connect(m_recordingSession.get(), &RecordingSession::changed, this, &PlayerPageModel::onRecordingChanged);
        // A writer error matters only while a recording is running; one that arrives after the
        // stop is dropped.
        connect(writer, &NativeRecordingWriter::error, this, [this](const QString& code) {
            if (m_recordingSession && recordingRunning())
                m_recordingSession->stopForError(code);
        });
    }
    // The starting value for onSecurityChanged(), which reacts only to a change from accessible to
    // hidden.
    m_accessible = contentAccessible();
    Q_EMIT engineChanged();
    Q_EMIT stateChanged();
    refreshControls();
    scheduleProgressSave();
    // A saved recording has its resume place in the media bridge, so that is asked first and the
    // question follows from the answer. For anything else an open question stops here, and
    // answerResume() continues.
    if (savedRecording())
        resolveRecording();
    else if (!m_resumeQuestionOpen)
        proceedAfterResume();
}

void PlayerPageModel::applyResumeBehavior()
{
    AppController* controller = m_services ? m_services->controller() : nullptr;
    // Without a controller the page asks. The two fixed behaviours choose before askPending() is
    // read, and m_resumeQuestionOpen then keeps open(), retry() and togglePlaying() from starting
    // playback behind the question.
    const ResumeBehavior behavior = controller ? controller->settings().resumeBehavior : ResumeBehavior::ask;
    if (behavior == ResumeBehavior::always)
        m_resume->choose(PlaybackResumeChoice::resume);
    else if (behavior == ResumeBehavior::never)
        m_resume->choose(PlaybackResumeChoice::restart);
    m_resumeQuestionOpen = m_resume->askPending();
}

QCoro::Task<> PlayerPageModel::resolveRecording()
{
    if (m_closed || m_closing)
        co_return;
    if (!contentAccessible()) {
        connectionPaused();
        co_return;
    }
    LumoraMediaBridge* bridge = m_services ? m_services->media() : nullptr;
    if (!bridge) {
        fail(mediaErrorText(QStringLiteral("unsupported_platform"), m_services.language()));
        co_return;
    }
    m_failed = false;
    m_statusText.clear();
    Q_EMIT stateChanged();
    refreshControls();
    QPointer<PlayerPageModel> self = this;
    // The handlers below only note the error code. The page may have been destroyed during the
    // wait, so its members are touched only after the single check that follows.
    std::optional<QString> errorCode;
    qint64 resumeMs = 0;
    try {
        resumeMs = (co_await bridge->resolveRecordingPlayback(m_recordingId)).resumePositionMs;
    } catch (const MediaBridgeException& error) {
        errorCode = error.errorCode();
    } catch (const std::exception& error) {
        qCWarning(lcRecording) << "recording not resolved:" << error.what();
        // Any failure without a code of its own is shown with this one, and the details go to the
        // log only.
        errorCode = QStringLiteral("recording_untrusted");
    }
    if (!self || m_closed || m_closing)
        co_return;
    if (errorCode) {
        fail(mediaErrorText(*errorCode, m_services.language()));
        co_return;
    }
    // The place it was left: asked about like a film's, once, before the first open.
    m_resolved = true;
    // Replaces the empty resume state made in start(). A negative place counts as 0, and
    // milliseconds become microseconds: 90,000 ms gives 90,000,000. With m_resolved set, later
    // retries go straight to open().
    m_resume = std::make_unique<PlaybackResume>(Micros(std::max<qint64>(0, resumeMs) * 1000), false);
    applyResumeBehavior();
    Q_EMIT stateChanged();
    refreshControls();
    if (!m_resumeQuestionOpen)
        proceedAfterResume();
}

void PlayerPageModel::answerResume(const QString& choice)
{
    if (!m_resumeQuestionOpen || m_closed || m_closing)
        return;
    // Cleared before going on, because open() refuses to run while the question is marked as open.
    m_resumeQuestionOpen = false;
    Q_EMIT stateChanged();
    if (choice == QLatin1String("resume") || choice == QLatin1String("restart")) {
        m_resume->choose(choice == QLatin1String("resume") ? PlaybackResumeChoice::resume
                                                           : PlaybackResumeChoice::restart);
        proceedAfterResume();
        return;
    }
    close(); // Cancel, or the question dismissed otherwise
}

void PlayerPageModel::proceedAfterResume()
{
    if (m_closed)
        return;
    if (!contentAccessible()) {
        connectionPaused();
        return;
    }
    // Passes the generation as it is now: a pause or a lock raises it, and openExternal() then
    // starts no external player.
    continueStart(m_generation);
}

QCoro::Task<> PlayerPageModel::continueStart(int g)
{
    QPointer<PlayerPageModel> self = this;
    applyFit();
    AppController* controller = m_services ? m_services->controller() : nullptr;
    // The external player from the settings gets one attempt per page, and never for local files.
    // If it was not launched, or the hand-off threw, playback falls through to the internal
    // engine.
    if (!m_recording && controller && controller->settings().playerBackend != PlayerBackend::internal
        && !m_externalAttempted) {
        m_externalAttempted = true;
        bool handled = false;
        try {
            handled = co_await openExternal(g, std::nullopt);
        } catch (const std::exception& error) {
            qCWarning(lcPlayer) << "external player hand-off failed:" << error.what();
        }
        // A handled hand-off ends here. That includes the case where the page was no longer
        // allowed to act, so the internal player must not start either.
        if (!self || handled || m_closed)
            co_return;
    }
    // The page can have been held while the external player was being tried; then it shows the
    // paused message instead of loading the stream.
    if (!m_pausedByUser)
        open();
    else
        connectionPaused();
}

// --- opening ---------------------------------------------------------------------------------

void PlayerPageModel::retry()
{
    if (m_closed || m_closing || !m_engine || m_resumeQuestionOpen)
        return;
    // A retry asked for by hand gets the full number of automatic reconnects again and lifts any
    // hold.
    m_reconnectAttempts = 0;
    m_pausedByUser = false;
    if (savedRecording() && !m_resolved)
        resolveRecording(); // its place is still unknown: start from there
    else
        open();
}

void PlayerPageModel::startTimeout(int g)
{
    // Watches for playback that never gets going: m_started is set by actual progress, not by a
    // finished open. The generation check drops a timer that belongs to an earlier open, and a
    // held page has no time limit.
    cancelTimer(m_startTimer);
    if (m_pausedByUser)
        return;
    m_startTimer = m_clock->schedule(startTimeoutMs, [this, g] {
        m_startTimer = 0;
        if (!m_started && !m_pausedByUser && m_generation == g)
            handleFailure();
    });
}

void PlayerPageModel::open()
{
    if (m_closed || m_closing || !m_engine || !m_item || m_resumeQuestionOpen)
        return;
    if (!contentAccessible()) {
        connectionPaused();
        return;
    }
    m_errorRecovery->reset();
    m_networkUnreachable = false;
    cancelTimer(m_reconnectTimer);
    cancelTimer(m_startTimer);
    // Every open gets its own number. An openBody() still waiting with the previous one, say 3
    // when this makes it 4, stops at its next check and leaves the new open alone.
    const int g = ++m_generation;

    QString address;
    if (savedRecording()) {
        address = QStringLiteral("recording"); // resolved again by the open itself
    } else if (m_recording) {
        // A plain absolute path is first turned into a file URL so that both spellings pass the
        // same test. Relative paths and other schemes leave the address empty, which is reported
        // as unsupported below.
        QUrl location(m_url);
        if (location.scheme().isEmpty() && QDir::isAbsolutePath(m_url))
            location = QUrl::fromLocalFile(m_url);
        if (location.scheme() == QLatin1String("file") && QDir::isAbsolutePath(location.toLocalFile()))
            address = location.toLocalFile();
    } else {
        // Only http and https addresses with a host part are passed on, in fully encoded form, so
        // that a space becomes %20. Anything else leaves the address empty.
        const QUrl location(m_item->streamUrl.value_or(QString()));
        if ((location.scheme() == QLatin1String("http") || location.scheme() == QLatin1String("https"))
            && !location.authority().isEmpty())
            address = location.toString(QUrl::FullyEncoded);
    }
    // m_started and m_opened describe the new attempt from here on. Positions left over from the
    // previous stream are no longer recorded as the place to resume.
    m_started = m_opened = m_failed = false;
    m_statusText.clear();
    if (address.isEmpty()) {
        fail(m_services.t(QString::fromUtf8(kUnsupportedTr), QString::fromUtf8(kUnsupportedEn)));
        return;
    }
    Q_EMIT stateChanged();
    refreshControls();
    if (!m_surfaceReady) {
        // libmpv must not load a file before the render context exists.
        m_openWaitingForSurface = true;
        return;
    }

    const bool live = m_item->kind == MediaKind::live;
    // Left without a value for live streams and for a place of 0, so the engine then starts where
    // the stream itself begins.
    std::optional<double> start;
    if (!live && m_resume->openPosition() > Micros(0))
        start = seconds(m_resume->openPosition());
    AppController* controller = m_services ? m_services->controller() : nullptr;
    // Live streams always run at normal speed, and setRate() refuses to change it.
    const double speed = live || !controller ? 1.0 : controller->settings().playbackSpeed;
    std::vector<std::pair<QString, QString>> headers(m_item->extras->headers.begin(), m_item->extras->headers.end());

    // Started before the first step, so ending a recording, stopping the engine and looking up a
    // file all count towards the limit.
    startTimeout(g);
    openBody(g, address, std::move(headers), start, speed);
}

// The arguments are taken by value because this coroutine goes on after open() has returned;
// references to its local variables would dangle at the first wait.
QCoro::Task<> PlayerPageModel::openBody(int g, QString address, std::vector<std::pair<QString, QString>> headers,
                                        std::optional<double> startSeconds, double speed)
{
    // A page destroyed while opening disposes its engine, which fails every pending step on a
    // later turn, when page and engine may both be gone: each wait is followed by a check of
    // both before anything of theirs is touched.
    QPointer<PlayerPageModel> self = this;
    QPointer<MpvEngine> engine = m_engine.get();
    // Holds copies of the guarded pointers and the number rather than the page itself, so it can
    // be called after the page is gone. It tests the page pointer before reading any member
    // through it.
    const auto current = [self, engine, g] {
        return self && engine && !engine->isDisposed() && !self->m_closed && self->m_generation == g;
    };
    try {
        // A recording has to end before its stream is stopped and replaced. No saved notice is
        // shown, as the stop was not asked for by the user.
        co_await finishRecording(false);
        if (!current())
            co_return;
        co_await engine->stop();
        if (!current())
            co_return;
        // A recording is looked up again only once the engine stopped: a file that fails the
        // check must not leave the previous one playing.
        if (savedRecording()) {
            LumoraMediaBridge* bridge = m_services ? m_services->media() : nullptr;
            if (!bridge)
                throw MediaBridgeException(QStringLiteral("unsupported_platform"));
            const RecordingPlayback playback = co_await bridge->resolveRecordingPlayback(m_recordingId);
            if (!current())
                co_return;
            const QString path = playback.uri.toLocalFile();
            // Only an absolute local file is accepted from the bridge. The attempt ends here
            // without a reconnect, since the answer itself is unusable.
            if (playback.uri.scheme() != QLatin1String("file") || !QDir::isAbsolutePath(path)) {
                cancelTimer(m_startTimer);
                fail(m_services.t(QString::fromUtf8(kUnsupportedTr), QString::fromUtf8(kUnsupportedEn)));
                co_return;
            }
            address = path;
        }
        if (m_writer) {
            co_await m_writer->configure();
            if (!current())
                co_return;
        }
        // The decoder choice is applied before the file is loaded, so the first frames already use
        // it.
        co_await m_decoder->selectSoftware(m_playbackMode == PlayerPlaybackMode::software);
        if (!current())
            co_return;
        // Lets mpv go on with software decoding when hardware decoding fails, instead of losing
        // the picture.
        co_await engine->setProperty(QStringLiteral("vd-lavc-software-fallback"), QStringLiteral("yes"));
        if (!current())
            co_return;
        co_await engine->setProperty(QStringLiteral("hr-seek-framedrop"), QStringLiteral("yes"));
        if (!current())
            co_return;
        co_await engine->loadFile(address, std::move(headers), startSeconds);
        if (!current())
            co_return;
        co_await engine->setProperty(QStringLiteral("speed"), speed);
        if (!current())
            co_return;
        // togglePlaying() can hold the page without starting a new generation. The file is then
        // still loaded, but playback is not released.
        if (!m_pausedByUser) {
            co_await engine->setPaused(false);
            if (!current())
                co_return;
        }
        // Only says that the open commands went through. m_started follows from
        // playbackProgressed(), and recording needs both.
        m_opened = true;
        Q_EMIT stateChanged();
        refreshControls();
    } catch (const MediaBridgeException& error) {
        // The bridge names the reason, so its message is shown at once and no reconnect is tried.
        // General errors, handled last, go through handleFailure() and its repeated attempts.
        if (current()) {
            cancelTimer(m_startTimer);
            fail(mediaErrorText(error.errorCode(), m_services.language()));
        }
    } catch (const std::invalid_argument&) {
        // A request header that could smuggle another header in: never sent, and retrying
        // cannot help.
        if (current()) {
            cancelTimer(m_startTimer);
            fail(m_services.t(QString::fromUtf8(kFailureTr), QString::fromUtf8(kFailureEn)));
        }
    } catch (const std::exception& error) {
        qCWarning(lcPlayer) << "open failed:" << error.what();
        if (current())
            handleFailure();
    }
}

void PlayerPageModel::handleFailure()
{
    // One dropped connection can report several errors. While a reconnect is pending or the page
    // has already failed, further ones are ignored, so they do not use up attempts. A held or
    // closing page does not reconnect either.
    if (m_closed || m_closing || !m_engine || m_reconnectTimer || m_failed || m_pausedByUser || m_resumeQuestionOpen)
        return;
    cancelTimer(m_startTimer);
    if (recordingRunning())
        finishRecording(true);
    if (m_reconnectAttempts < maxReconnects) {
        const int n = ++m_reconnectAttempts;
        m_statusText = m_services.t(QStringLiteral("Yeniden bağlanılıyor (%1/2)…").arg(n),
                            QStringLiteral("Reconnecting (%1/2)…").arg(n));
        Q_EMIT stateChanged();
        refreshControls();
        // The wait grows with each attempt: 2 seconds before the first and 4 before the second.
        // The resume state is kept, so open() asks it again where to start.
        m_reconnectTimer = m_clock->schedule(n * 2000, [this] {
            m_reconnectTimer = 0;
            open();
        });
        return;
    }
    // All attempts are used up. Clearing this keeps later engine positions from being recorded as
    // the place to resume.
    m_started = false;
    if (m_networkUnreachable)
        fail(m_services.t(QString::fromUtf8(kUnreachableTr), QString::fromUtf8(kUnreachableEn)));
    else
        fail(m_services.t(QString::fromUtf8(kFailureTr), QString::fromUtf8(kFailureEn)));
    finishRecording(true);
    m_engine->stop(); // errors ignored
}

void PlayerPageModel::playbackProgressed()
{
    // From here on positions count as the viewer's place, and the start time-out is no longer
    // needed. A reconnect message disappears once playback really moves, not when the open
    // completes.
    m_started = true;
    m_everProgressed = true;
    cancelTimer(m_startTimer);
    cancelTimer(m_reconnectTimer);
    m_statusText.clear();
    m_failed = false;
    Q_EMIT stateChanged();
    refreshControls();
    // Full screen from the settings, once, when the picture first moves.
    if (!m_autoFullscreenDone && !m_closed && !m_closing && !m_pausedByUser && contentAccessible()) {
        // Marked as done even when the setting is off or the page is already full screen, so a
        // viewer who leaves full screen is not sent back after the next reconnect.
        m_autoFullscreenDone = true;
        AppController* controller = m_services ? m_services->controller() : nullptr;
        if (controller && controller->settings().autoFullscreen && !m_fullscreen)
            enterFullscreen();
    }
}

void PlayerPageModel::onPosition(double value)
{
    if (m_closed || !m_engine)
        return;
    // The recovery sees the position first, because its callback is what sets m_started. Until
    // then positions are not recorded: the first values of a stream that is still opening would
    // replace the saved place.
    m_errorRecovery->position(micros(value), m_engine->buffering(), m_engine->playing());
    if (m_started)
        m_resume->record(micros(value), micros(m_engine->duration()));
    Q_EMIT stateChanged();
    refreshControls();
}

void PlayerPageModel::onCompleted(bool completed)
{
    if (m_closed || !completed || !m_engine)
        return;
    finishRecording(true);
    if (isLive()) {
        handleFailure(); // a live stream that ends has dropped
        return;
    }
    // An end without any progress says nothing about having watched the item, so the saved place
    // is left alone.
    if (!m_started)
        return;
    const Micros total = micros(m_engine->duration());
    // Recording the full length as the position marks the item as watched. With an unknown length
    // of 0 the last recorded place stays.
    if (total > Micros(0))
        m_resume->record(total, total);
    // Also keeps the save that follows from reading the engine's position again and replacing the
    // end just recorded.
    m_started = false;
    Q_EMIT stateChanged();
    refreshControls();
    // Watched to the end: the page leaves by itself rather than stand on the last frame. Leaving
    // saves the end as the checkpoint (which clears the resume position) and finishes a recording
    // without asking, since there is nothing more to record.
    if (!m_closing && !m_closeQuestionOpen)
        runClose();
    else
        saveProgress(false);
}

void PlayerPageModel::onEngineError(const QString& message)
{
    // Errors while the page is held are expected and ignored. Cache dumping messages do not
    // concern the playback of the stream, so they must not lead to a reconnect.
    if (m_closed || m_pausedByUser || message.startsWith(QLatin1String("Cache dumping")))
        return;
    // The flag only decides which text handleFailure() shows at the end. open() clears it, so it
    // reflects the latest attempt.
    if (isNetworkUnreachable(message))
        m_networkUnreachable = true;
    m_errorRecovery->error();
}

void PlayerPageModel::scheduleProgressSave()
{
    // Each timer fires once and sets the next one after saving. A closed page does not set
    // another, which ends the chain.
    m_progressTimer = m_clock->schedule(progressIntervalMs, [this] {
        m_progressTimer = 0;
        if (m_closed)
            return;
        saveProgress();
        scheduleProgressSave();
    });
}

QCoro::Task<> PlayerPageModel::saveProgress(bool capture)
{
    // m_progressHandledExternally means that an external player has already reported the place;
    // saving the page's own older one would overwrite it.
    if (m_closed || m_progressHandledExternally || !m_item || !m_resume || !m_services)
        co_return;
    AppController* controller = m_services->controller();
    LumoraMediaBridge* bridge = m_services->media();
    // A saved recording keeps its place in the media bridge and a library item in the controller.
    // Other standalone items have nowhere to keep one, so they are never saved.
    if (savedRecording() ? !bridge : (m_standalone || !controller))
        co_return;
    // The engine's position is read only once playback has started. Otherwise, or when the caller
    // passes false, the last recorded checkpoint is written as it is.
    if (capture && m_started && m_engine && !m_engine->isDisposed())
        m_resume->record(micros(m_engine->position()), micros(m_engine->duration()));
    const auto& checkpoint = m_resume->checkpoint();
    if (!checkpoint)
        co_return;
    // Nothing below touches this object: the page may be gone when the write completes.
    try {
        if (savedRecording()) {
            // The bridge takes whole milliseconds, cut off rather than rounded: 1,234,567 µs
            // becomes 1234. The controller takes seconds with their fraction.
            const auto ms = [](Micros value) { return qint64(value.count() / 1000); };
            co_await bridge->saveRecordingProgress(m_recordingId, ms(checkpoint->position), ms(checkpoint->duration),
                                                   m_resume->clearPreviousIfShort());
        } else {
            co_await controller->saveResume(m_item, seconds(checkpoint->position), seconds(checkpoint->duration),
                                            m_resume->clearPreviousIfShort());
        }
    } catch (const std::exception& error) {
        qCWarning(lcPlayer) << "progress not saved:" << error.what();
    }
}

// --- holding, security and leaving -------------------------------------------------------------

void PlayerPageModel::pause()
{
    // Unlike togglePlaying(), this hold also ends an open that is still running. A second call
    // while the page is held does nothing.
    if (m_closed || m_closing || !m_engine || m_pausedByUser)
        return;
    // Left while still connecting or reconnecting: "Try again" continues.
    const bool showPaused = !m_resumeQuestionOpen && (m_reconnectTimer || (!m_started && !m_failed));
    m_pausedByUser = true;
    // An openBody() in progress stops at its next check. m_started is then still false, which
    // makes resume() open the stream afresh.
    ++m_generation;
    if (m_errorRecovery)
        m_errorRecovery->reset();
    // A pending reconnect means the stream was lost, so resume() has to open it again rather than
    // just release the pause. This has to be read before the next line sets the timer id to zero.
    if (m_reconnectTimer)
        m_started = false;
    cancelTimer(m_reconnectTimer);
    cancelTimer(m_startTimer);
    m_engine->setPaused(true); // errors ignored
    Q_EMIT stateChanged();
    saveProgress();
    finishRecording(false);
    if (showPaused)
        connectionPaused();
    refreshControls();
}

void PlayerPageModel::resume()
{
    if (m_closed || m_closing || !m_engine || !m_pausedByUser)
        return;
    // Cleared before open() is called, because startTimeout() sets no timer on a held page and
    // openBody() would leave the stream paused.
    m_pausedByUser = false;
    // pause() shows the paused message through the failed state when it interrupted a connection,
    // so such a page ends up here and waits for retry().
    if (m_failed || m_resumeQuestionOpen) {
        // "Try again" (or the answer) stays the way forward.
        Q_EMIT stateChanged();
        refreshControls();
        return;
    }
    if (!m_started) {
        // Held while opening or reconnecting: open again, with the start time-out.
        open();
        return;
    }
    m_engine->setPaused(false); // errors ignored
    Q_EMIT stateChanged();
    refreshControls();
}

void PlayerPageModel::onSecurityChanged()
{
    if (m_closed)
        return;
    // Only the change from accessible to hidden acts on playback. Unlocking again updates the
    // display but leaves the hold in place, so playback does not start by itself.
    const bool accessible = contentAccessible();
    if (m_accessible && !accessible && m_engine) {
        // Locked while playing: hold the picture, keep the place, end a recording.
        m_pausedByUser = true;
        if (m_errorRecovery)
            m_errorRecovery->reset();
        ++m_generation;
        cancelTimer(m_reconnectTimer);
        cancelTimer(m_startTimer);
        m_engine->setPaused(true); // errors ignored
        saveProgress();
        finishRecording(false);
    }
    m_accessible = accessible;
    Q_EMIT stateChanged(); // a question a lock swept away is asked again
    refreshControls();
}

void PlayerPageModel::close()
{
    if (m_closed || m_closing || m_closeQuestionOpen)
        return;
    // The question is asked only while a recording is really running. In its other phases the page
    // closes directly, and runClose() finishes whatever is left. Playback goes on behind the
    // question, so the place is saved now.
    if (m_recordingSession && m_recordingSession->phase() == RecordingPhase::recording) {
        m_closeQuestionOpen = true;
        saveProgress();
        Q_EMIT stateChanged();
        return;
    }
    runClose();
}

void PlayerPageModel::answerClose(bool leave)
{
    if (!m_closeQuestionOpen)
        return;
    // Staying needs nothing more, since neither the playback nor the recording was touched.
    // Leaving checks the state again because the page can have closed in the meantime.
    m_closeQuestionOpen = false;
    Q_EMIT stateChanged();
    if (leave && !m_closed && !m_closing)
        runClose();
}

QCoro::Task<> PlayerPageModel::prepareExit()
{
    QPointer<PlayerPageModel> self = this;
    // The recording is finished before the place is saved, and the page stays open afterwards;
    // this prepares for the program's exit and does not close the page.
    co_await finishRecording(false);
    if (self)
        co_await saveProgress();
}

void PlayerPageModel::prepareForExit()
{
    // The page is passed as an argument instead of being captured: arguments are kept for the
    // whole run of the coroutine, while the lambda object is gone after this statement and its
    // captures with it.
    [](QPointer<PlayerPageModel> self) -> QCoro::Task<> {
        co_await self->prepareExit();
        if (self)
            Q_EMIT self->exitPrepared();
    }(this);
}

QCoro::Task<> PlayerPageModel::runClose()
{
    // Set first to keep commands, retries and a second close out during the waits below. m_closed
    // has to come later, because saveProgress() and the notice about a saved recording do nothing
    // once it is set.
    m_closing = true;
    ++m_generation;
    m_pausedByUser = true;
    if (m_errorRecovery)
        m_errorRecovery->reset();
    cancelTimer(m_reconnectTimer);
    cancelTimer(m_startTimer);
    if (m_engine)
        m_engine->setPaused(true); // errors ignored
    Q_EMIT stateChanged();
    QPointer<PlayerPageModel> self = this;
    co_await finishRecording(true);
    // The page can be destroyed or closed during either wait, so both are checked before going on.
    if (!self || m_closed)
        co_return;
    co_await saveProgress();
    if (!self || m_closed)
        co_return;
    // Has to come before m_closed is set, since leaving full screen also refreshes the controls
    // and saves the place.
    if (m_fullscreen)
        exitFullscreen();
    m_closed = true;
    cancelTimer(m_progressTimer);
    if (m_errorRecovery)
        m_errorRecovery->dispose();
    if (m_recordingSession)
        disconnect(m_recordingSession.get(), nullptr, this, nullptr);
    disposeEngine();
    Q_EMIT stateChanged();
    // Sent last: a receiver may remove the page in response, and nothing of it is used afterwards.
    Q_EMIT closed();
}

void PlayerPageModel::disposeEngine()
{
    if (!m_engine)
        return;
    // The writer works on the engine, so it is shut down first.
    if (m_writer)
        m_writer->dispose();
    // Playback stops now; a video surface still drawing it frees its render context before the
    // core goes. The object itself goes on a later turn, outside any of its own signals.
    m_engine->dispose();
    // m_engine is empty from here on, but the object still exists until the event loop deletes it.
    // Guarded pointers held by waiting steps stay set until then, which is why such steps also
    // test isDisposed().
    m_engine.release()->deleteLater();
    Q_EMIT engineChanged();
}

// --- recording -------------------------------------------------------------------------------

bool PlayerPageModel::recordingRunning() const
{
    return m_recordingSession && m_recordingSession->isActive();
}

QCoro::Task<> PlayerPageModel::finishRecording(bool notify)
{
    // Safe to call without a recording. One that is no longer active but still has a draft is also
    // stopped here, so that the draft does not stay behind.
    if (!m_recordingSession || (!recordingRunning() && !m_recordingSession->draft()))
        co_return;
    QPointer<PlayerPageModel> self = this;
    std::optional<RecordingFile> file;
    try {
        file = co_await m_recordingSession->stop();
    } catch (const std::exception& error) {
        // A failed stop leaves the file empty, so no saved notice appears, and the caller goes on
        // with its own steps.
        qCWarning(lcRecording) << "recording did not stop cleanly:" << error.what();
    }
    if (self && notify && file && !m_closed)
        showNotice(m_services.t(QStringLiteral("Kayıt kaydedildi: "), QStringLiteral("Recording saved: ")) + file->fileName);
}

void PlayerPageModel::onRecordingChanged()
{
    refreshControls();
    const auto& code = m_recordingSession->errorCode();
    // The session reports changes repeatedly while the same error stands, so each code is
    // announced once. toggleRecording() clears the memory, which lets a new recording report the
    // same error again.
    if (code && code != m_lastRecordingError) {
        m_lastRecordingError = code;
        showNotice(mediaErrorText(*code, m_services.language()));
    }
}

void PlayerPageModel::toggleRecording()
{
    if (m_recording || !m_recordingSession || !canAct())
        return;
    if (!recordingRunning()) {
        // Pressing the button can come later than the last snapshot, so the conditions behind
        // canRecord are tested on the live state.
        if (!m_opened || !m_started || m_failed || !playing() || m_engine->buffering())
            return;
        AppController* controller = m_services ? m_services->controller() : nullptr;
        const std::optional<QString> folder = controller ? controller->settings().recordingFolderUri : std::nullopt;
        if (!folder || folder->isEmpty()) {
            showNotice(mediaErrorText(QStringLiteral("folder_required"), m_services.language()));
            return;
        }
        m_lastRecordingError.reset();
        m_recordingSession->start(*folder, m_item->name);
        return;
    }
    finishRecording(true);
}

// --- commands --------------------------------------------------------------------------------

bool PlayerPageModel::canAct() const
{
    // The common gate for commands from the controls. It also guarantees an engine, so code that
    // runs directly behind it needs no check of its own.
    return !m_closed && !m_closing && m_engine && !m_engine->isDisposed() && contentAccessible();
}

QCoro::Task<> PlayerPageModel::action(Operation operation)
{
    if (!canAct())
        co_return;
    QPointer<PlayerPageModel> self = this;
    try {
        // The operation is a by-value parameter and so lives as long as this coroutine. That keeps
        // the values captured by the callers' lambdas valid while their own steps are waiting.
        co_await operation();
        if (self)
            refreshControls();
    } catch (const std::exception& error) {
        qCWarning(lcPlayer) << "command failed:" << error.what();
        // Sent only while the page is open. The notice says nothing about the item, and the cause
        // goes to the log.
        if (self && !m_closed)
            Q_EMIT notice(m_services.t(QStringLiteral("Bu seçenek uygulanamadı."), QStringLiteral("This option could not be applied.")));
    }
}

void PlayerPageModel::togglePlaying()
{
    if (!canAct() || m_resumeQuestionOpen)
        return;
    // Also covers a page held before its stream was open, provided no reconnect is pending; a
    // pending one goes on by its own timer.
    if (m_failed || (!m_opened && !m_reconnectTimer && m_pausedByUser)) {
        // Nothing loaded to continue: play means trying again.
        retry();
        return;
    }
    const bool willPlay = !playing();
    // Recorded before the engine has answered, so that errors or time-outs arriving meanwhile
    // already see the wanted state.
    m_pausedByUser = !willPlay;
    // Holding ends the watch for errors and for a slow start, or the hold itself could be taken
    // for a dropped stream. Playing again before the first progress sets the start limit anew for
    // the same open.
    if (!willPlay) {
        m_errorRecovery->reset();
        cancelTimer(m_startTimer);
    } else if (!m_started) {
        startTimeout(m_generation);
    }
    Q_EMIT stateChanged();
    QPointer<MpvEngine> engine = m_engine.get();
    action([this, engine, willPlay]() -> QCoro::Task<> {
        QPointer<PlayerPageModel> self = this;
        // The engine is paused before the recording is ended and the place saved, so the saved
        // position is the one where playback stopped. Continuing needs neither step.
        co_await engine->setPaused(!willPlay);
        if (!self || willPlay)
            co_return;
        co_await finishRecording(true);
        if (self)
            co_await saveProgress();
    });
}

void PlayerPageModel::seek(double target)
{
    // Written as a negation so that a NaN duration is refused too. Seeking during a recording is
    // refused because it would break the continuous stream being recorded.
    if (!m_engine || isLive() || !(duration() > 0) || recordingRunning() || !std::isfinite(target))
        return;
    // Rounds to milliseconds and then limits to the length: 12.34567 becomes 12.346, and -3
    // becomes 0.
    const double clamped = std::clamp(std::round(target * 1000.0) / 1000.0, 0.0, duration());
    QPointer<MpvEngine> engine = m_engine.get();
    action([engine, clamped]() -> QCoro::Task<> {
        co_await engine->command(JsonArray{JsonValue(QStringLiteral("seek")), JsonValue(clamped),
                                           JsonValue(QStringLiteral("absolute"))});
    });
}

void PlayerPageModel::setVolume(double volume)
{
    if (!std::isfinite(volume))
        return;
    // The engine may be missing here. action() checks canAct() before it runs the operation, so
    // the empty pointer is never used.
    QPointer<MpvEngine> engine = m_engine.get();
    const double clamped = std::clamp(volume, 0.0, 100.0);
    action([engine, clamped]() -> QCoro::Task<> { co_await engine->setProperty(QStringLiteral("volume"), clamped); });
}

void PlayerPageModel::setRate(double rate)
{
    if (isLive() || !m_engine)
        return;
    // The offered speeds, or the current one (it may come from the settings).
    if (!isOfferedPlaybackRate(rate) && rate != m_engine->speed())
        return;
    QPointer<MpvEngine> engine = m_engine.get();
    action([engine, rate]() -> QCoro::Task<> { co_await engine->setProperty(QStringLiteral("speed"), rate); });
}

void PlayerPageModel::selectFit(const QString& name)
{
    const auto fit = playerVideoFitFromName(name);
    // canAct() is not used here: without an engine the choice is still kept, and applyFit() in
    // continueStart() applies it at the start.
    if (!fit || m_closed || m_closing || !contentAccessible())
        return;
    m_fit = *fit;
    applyFit();
    refreshControls();
}

void PlayerPageModel::applyFit()
{
    if (!m_engine || m_engine->isDisposed())
        return;
    // The render target is the whole page: crop by pan-and-scan, stretch by dropping the aspect.
    const QString aspect = m_fit == PlayerVideoFit::ratio16x9  ? QStringLiteral("16:9")
                           : m_fit == PlayerVideoFit::ratio4x3 ? QStringLiteral("4:3")
                                                               : QStringLiteral("no");
    MpvEngine* engine = m_engine.get();
    // Captures nothing and takes its values as arguments, because it goes on after applyFit() has
    // returned. The engine can disappear between the steps, so it is tested before each further
    // one.
    auto apply = [](QPointer<MpvEngine> engine, double panscan, bool keepAspect, QString aspect) -> QCoro::Task<> {
        try {
            co_await engine->setProperty(QStringLiteral("panscan"), panscan);
            if (engine)
                co_await engine->setProperty(QStringLiteral("keepaspect"), keepAspect);
            if (engine)
                co_await engine->setProperty(QStringLiteral("video-aspect-override"), aspect);
        } catch (const std::exception& error) {
            qCWarning(lcPlayer) << "picture size not applied:" << error.what();
        }
    };
    // All three properties are set every time, so the previous choice leaves nothing behind. Cover
    // gives panscan 1 with the aspect kept, fill gives panscan 0 with the aspect dropped, and 4:3
    // gives panscan 0, the aspect kept and the override "4:3".
    apply(engine, m_fit == PlayerVideoFit::cover ? 1.0 : 0.0, m_fit != PlayerVideoFit::fill, aspect);
}

void PlayerPageModel::selectAudio(const QString& id)
{
    selectTrack(QStringLiteral("audio"), QStringLiteral("aid"), id);
}

void PlayerPageModel::selectSubtitle(const QString& id)
{
    selectTrack(QStringLiteral("sub"), QStringLiteral("sid"), id);
}

void PlayerPageModel::selectTrack(const QString& type, const QString& property, const QString& id)
{
    if (!m_engine)
        return;
    // "auto" always; "no" turns subtitles off but never silences the sound; else a listed track.
    bool known = id == QLatin1String("auto") || (id == QLatin1String("no") && type == QLatin1String("sub"));
    // The id must match a listed track of the same type: "2" is accepted for subtitles only if a
    // subtitle track has the id 2, even when an audio track 2 exists.
    for (const MpvTrack& track : m_engine->tracks())
        known = known || (track.type == type && QString::number(track.id) == id);
    if (!known)
        return;
    QPointer<MpvEngine> engine = m_engine.get();
    action([this, engine, property, id]() -> QCoro::Task<> {
        QPointer<PlayerPageModel> self = this;
        co_await finishRecording(true); // a recording ends before the stream changes
        if (self && engine)
            co_await engine->setProperty(property, id);
    });
}

void PlayerPageModel::toggleFavorite()
{
    AppController* controller = m_services ? m_services->controller() : nullptr;
    if (!controller || !m_item || !buildControls().favoriteAvailable || m_closed)
        return;
    controller->toggleFavorite(m_item);
    refreshControls();
}

// --- full screen -----------------------------------------------------------------------------

void PlayerPageModel::toggleFullscreen()
{
    if (!canAct())
        return;
    if (m_fullscreen)
        exitFullscreen();
    else
        enterFullscreen();
}

void PlayerPageModel::enterFullscreen()
{
    // Set before the request goes out, so that the window's answer through
    // windowFullscreenChanged() finds nothing left to change.
    m_fullscreen = true;
    refreshControls();
    Q_EMIT controlsChanged();
    Q_EMIT fullscreenRequested(true);
}

void PlayerPageModel::exitFullscreen()
{
    Q_EMIT fullscreenRequested(false);
    m_fullscreen = false;
    refreshControls();
    Q_EMIT controlsChanged();
    saveProgress();
}

void PlayerPageModel::windowFullscreenChanged(bool fullscreen)
{
    // Handles changes made by the window itself. The echo of a request the page has already
    // recorded is equal and ends here.
    if (m_closed || fullscreen == m_fullscreen)
        return;
    m_fullscreen = fullscreen;
    refreshControls();
    Q_EMIT controlsChanged();
    if (!fullscreen)
        saveProgress();
}

// --- player switch and external players ------------------------------------------------------

bool PlayerPageModel::permits(int g) const
{
    // Stricter than the check inside openBody(): a closing page or hidden content also forbids
    // going on. It is asked after waits, before a step that starts or restarts playback.
    return !m_closed && !m_closing && contentAccessible() && m_generation == g;
}

void PlayerPageModel::selectPlayer(const QString& name)
{
    const auto mode = playerPlaybackModeFromName(name);
    // One switch at a time: both ways of switching wait several times, and a second one would stop
    // or reopen the stream underneath the first.
    if (!mode || m_switchingPlayer || !canAct())
        return;
    if (*mode == PlayerPlaybackMode::automatic || *mode == PlayerPlaybackMode::software) {
        if (*mode != m_playbackMode)
            switchInternal(*mode);
        return;
    }
    if (*mode == PlayerPlaybackMode::mx || m_recording)
        return;
    switchExternal(*mode);
}

QCoro::Task<> PlayerPageModel::switchInternal(PlayerPlaybackMode mode)
{
    m_switchingPlayer = true;
    QPointer<PlayerPageModel> self = this;
    co_await action([this, mode]() -> QCoro::Task<> {
        QPointer<PlayerPageModel> self = this;
        co_await finishRecording(true);
        // If the writer is still active after the stop, the switch is given up, because changing
        // the decoder would disturb the file being written.
        if (!self || (m_writer && m_writer->isActive()) || !contentAccessible() || m_closed)
            co_return;
        const bool software = mode == PlayerPlaybackMode::software;
        co_await m_decoder->selectSoftware(software); // the stream keeps playing
        if (!self)
            co_return;
        // Changed only after the decoder accepted it. If that step throws, the old mode stays and
        // action() shows the notice. The choice is then stored, and the next page reads it in
        // start().
        m_playbackMode = mode;
        if (AppController* controller = m_services ? m_services->controller() : nullptr) {
            AppSettings::Changes changes;
            changes.softwareDecoding = software;
            co_await controller->updateSettings(controller->settings().copyWith(changes));
        }
    });
    if (self)
        m_switchingPlayer = false;
}

QCoro::Task<> PlayerPageModel::switchExternal(PlayerPlaybackMode mode)
{
    m_switchingPlayer = true;
    // Remembered so that a failed hand-off returns to the earlier state: a page that was held is
    // loaded again but stays held.
    const bool saved = m_pausedByUser;
    int g = m_generation;
    QPointer<PlayerPageModel> self = this;
    const QString backend = mode == PlayerPlaybackMode::vlc ? QStringLiteral("vlc") : QStringLiteral("system");
    try {
        // Saved while the engine still has the stream and its position; both are gone after the
        // stop below.
        co_await saveProgress();
        if (!self)
            co_return;
        co_await finishRecording(true);
        if (!self)
            co_return;
        // A pause or lock during the waits raises the generation, and the switch is then dropped
        // without touching the stream.
        if ((m_writer && m_writer->isActive()) || !permits(g)) {
            m_switchingPlayer = false;
            co_return;
        }
        // While the hold is set, handleFailure() and onEngineError() do nothing, so stopping the
        // engine on purpose is not taken for a lost connection.
        m_pausedByUser = true;
        m_errorRecovery->reset();
        g = ++m_generation;
        cancelTimer(m_reconnectTimer);
        cancelTimer(m_startTimer);
        // Keeps the save made by close() from reading the stopped engine and replacing the place
        // saved above.
        m_started = false;
        Q_EMIT stateChanged();
        if (m_engine) {
            co_await m_engine->setPaused(true);
            if (!self)
                co_return;
            // Asked again because closing the page during the previous wait releases the engine.
            if (m_engine)
                co_await m_engine->stop();
            if (!self)
                co_return;
        }
        const bool handled = co_await openExternal(g, backend);
        if (!self)
            co_return;
        // The external player did not take over, so the internal one opens the stream again,
        // unless the page was held, locked or closed meanwhile.
        if (!handled && permits(g)) {
            m_pausedByUser = saved;
            open();
        }
    } catch (const std::exception& error) {
        qCWarning(lcPlayer) << "player switch failed:" << error.what();
        if (self && permits(g)) {
            showNotice(m_services.t(QStringLiteral("Oynatıcı değiştirilemedi."), QStringLiteral("Could not switch player.")));
            m_pausedByUser = saved;
            open();
        }
    }
    if (self)
        m_switchingPlayer = false;
}

QCoro::Task<bool> PlayerPageModel::openExternal(int g, std::optional<QString> backend)
{
    const QUrl location(m_item ? m_item->streamUrl.value_or(QString()) : QString());
    // The result tells the caller whether to stay out: true means the internal player must not
    // open, false means it should take over. An address that is not http or https, or has no host,
    // cannot be handed on.
    if ((location.scheme() != QLatin1String("http") && location.scheme() != QLatin1String("https"))
        || location.host().isEmpty())
        co_return false;
    LumoraMediaBridge* bridge = m_services ? m_services->media() : nullptr;
    if (!bridge || !permits(g))
        co_return true; // nothing more may happen here
    AppController* controller = m_services->controller();
    // An explicit choice from selectPlayer() wins over the player from the settings, and "system"
    // is used when there is neither.
    const QString chosen = backend.value_or(controller ? QString(enumName(controller->settings().playerBackend))
                                                       : QStringLiteral("system"));
    const bool live = isLive();
    const qint64 positionMs = live ? 0 : qint64(seconds(m_resume->openPosition()) * 1000);
    // Holds a share of the item, so it stays valid through the wait even if the page is destroyed.
    const MediaItemPtr item = m_item;
    QPointer<PlayerPageModel> self = this;
    try {
        const ExternalLaunchResult result = co_await bridge->launchExternal(
            location.toString(QUrl::FullyEncoded), item->name, chosen, item->extras->headers, positionMs);
        if (!self || m_closed)
            co_return true;
        // An error code counts as a failure even if the player is reported as launched. The viewer
        // sees the reason, and the caller falls back to the internal player.
        if (!result.launched || result.errorCode) {
            showNotice(mediaErrorText(result.errorCode.value_or(QStringLiteral("launch_failed")), m_services.language()));
            co_return false;
        }
        if (!live && controller) {
            // A finished play stores 0 with the clearing argument set, so the item starts from the
            // beginning next time. A reported position is stored in seconds, 90,500 ms as 90.5.
            // With neither, close() saves the page's own place as usual.
            if (result.completed) {
                m_progressHandledExternally = true;
                controller->saveResume(item, 0, 0, true);
            } else if (result.positionMs) {
                // Set before close() below, whose save would otherwise write the page's older
                // place over the reported one.
                m_progressHandledExternally = true;
                controller->saveResume(item, double(*result.positionMs) / 1000.0,
                                       double(result.durationMs.value_or(0)) / 1000.0);
            }
        }
        close();
        co_return true;
    } catch (const MediaBridgeException& error) {
        if (self && !m_closed)
            showNotice(mediaErrorText(error.errorCode(), m_services.language()));
        co_return false;
    }
}

} // namespace lumora
