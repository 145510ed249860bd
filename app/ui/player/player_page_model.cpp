#include "ui/player/player_page_model.h"

#include "controller/app_controller.h"
#include "playback/mpv_engine.h"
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

Micros micros(double seconds)
{
    return std::isfinite(seconds) ? Micros(std::llround(seconds * 1e6)) : Micros(0);
}

double seconds(Micros value)
{
    return double(value.count()) / 1e6;
}

} // namespace

PlayerPageModel::PlayerPageModel(QObject* parent) : QObject(parent) {}

PlayerPageModel::~PlayerPageModel()
{
    if (!m_closed)
        saveProgress(); // runs on without this object once handed to the controller
    m_closed = true;
    cancelTimer(m_progressTimer);
    cancelTimer(m_reconnectTimer);
    cancelTimer(m_startTimer);
    if (m_errorRecovery)
        m_errorRecovery->dispose();
    disposeEngine();
}

void PlayerPageModel::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    Q_EMIT servicesChanged();
}

void PlayerPageModel::setItemId(const QString& id)
{
    if (m_itemId == id || m_startRequested)
        return;
    m_itemId = id;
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
    if (ready && m_openWaitingForSurface) {
        m_openWaitingForSurface = false;
        open();
    }
}

bool PlayerPageModel::playing() const
{
    return m_engine && !m_engine->isDisposed() && m_engine->playing();
}

bool PlayerPageModel::loading() const
{
    const bool buffering = m_engine && !m_engine->isDisposed() && m_engine->buffering();
    return buffering || (!m_opened && !m_failed && !m_pausedByUser);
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

void PlayerPageModel::fail(const QString& statusText)
{
    m_failed = true;
    m_statusText = statusText;
    Q_EMIT stateChanged();
}

void PlayerPageModel::cancelTimer(PlaybackClock::TimerId& id)
{
    if (id)
        m_clock->cancel(std::exchange(id, 0));
}

void PlayerPageModel::start()
{
    if (m_startRequested || m_closed)
        return;
    m_startRequested = true;

    AppController* controller = m_services ? m_services->controller() : nullptr;
    const QUrl web(m_url);
    if (!m_url.isEmpty() && (web.scheme() == QLatin1String("http") || web.scheme() == QLatin1String("https"))) {
        // A stream address opened with the program: played as given, never stored in the library
        // (the id is a digest, as the address may carry credentials).
        MediaItem opened;
        opened.id = QStringLiteral("opened:")
            + QString::fromLatin1(QCryptographicHash::hash(m_url.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
        opened.kind = MediaKind::movie;
        opened.name = m_title;
        opened.sourceId = QStringLiteral("opened");
        opened.category = QStringLiteral("Lumora");
        opened.streamUrl = m_url;
        m_item = makeItem(std::move(opened));
        m_standalone = true;
    } else if (!m_url.isEmpty()) {
        // A saved recording or a local media file: a movie-like item of its own, never stored
        // in the library.
        MediaItem recording;
        recording.id = QStringLiteral("recording:") + m_url;
        recording.kind = MediaKind::movie;
        recording.name = m_title;
        recording.sourceId = QStringLiteral("recordings");
        recording.category = QStringLiteral("Lumora");
        recording.extension = QStringLiteral("mkv");
        m_item = makeItem(std::move(recording));
        m_recording = true;
        m_standalone = true;
    } else if (m_services) {
        m_item = m_services->itemById(m_itemId);
    }
    // The desktop's media controls follow this page from now on.
    if (m_services && m_services->mediaSession())
        new PlayerSessionFeed(this, m_services->mediaSession());
    Q_EMIT sourceChanged();
    if (!m_item) {
        fail(m_services.t(QStringLiteral("Bu yayın adresi desteklenmiyor."), QStringLiteral("This stream address is not supported.")));
        return;
    }

    const bool live = m_item->kind == MediaKind::live;
    const qint64 saved = (controller && !m_standalone) ? controller->resumeFor(*m_item) : 0;
    m_resume = std::make_unique<PlaybackResume>(Micros(saved * 1'000'000), live);
    const ResumeBehavior behavior = controller ? controller->settings().resumeBehavior : ResumeBehavior::ask;
    // The page has no resume question yet: "ask" continues where the viewer stopped.
    m_resume->choose(behavior == ResumeBehavior::never ? PlaybackResumeChoice::restart : PlaybackResumeChoice::resume);

    MpvEngine::Options options;
    options.title = m_item->name;
    options.localMedia = m_recording;
    options.overrides = {{QStringLiteral("vo"), QStringLiteral("libmpv")}};
    options.overrides.insert(options.overrides.end(), m_overrides.begin(), m_overrides.end());
    try {
        m_engine = std::make_unique<MpvEngine>(std::move(options));
    } catch (const std::exception&) {
        fail(m_services.t(QStringLiteral("Yayın açılamadı. Sağlayıcının bağlantısını, hesap süresini ve cihaz sınırını kontrol edin."),
                  QStringLiteral("The stream could not be opened. Check the provider, account expiry and device limit.")));
        return;
    }
    MpvEngine* engine = m_engine.get();
    connect(engine, &MpvEngine::positionChanged, this, &PlayerPageModel::onPosition);
    connect(engine, &MpvEngine::completedChanged, this, &PlayerPageModel::onCompleted);
    connect(engine, &MpvEngine::engineError, this, &PlayerPageModel::onEngineError);
    for (auto signal : {&MpvEngine::playingChanged, &MpvEngine::bufferingChanged})
        connect(engine, signal, this, &PlayerPageModel::stateChanged);
    connect(engine, &MpvEngine::durationChanged, this, &PlayerPageModel::stateChanged);
    m_errorRecovery = std::make_unique<PlaybackErrorRecovery>([this] { handleFailure(); },
                                                              [this] { playbackProgressed(); }, *m_clock);
    Q_EMIT engineChanged();
    scheduleProgressSave();
    open();
}

void PlayerPageModel::retry()
{
    if (m_closed || m_closing || !m_engine)
        return;
    m_reconnectAttempts = 0;
    m_pausedByUser = false;
    open();
}

void PlayerPageModel::open()
{
    if (m_closed || m_closing || !m_engine || !m_item)
        return;
    m_errorRecovery->reset();
    cancelTimer(m_reconnectTimer);
    cancelTimer(m_startTimer);
    const int g = ++m_generation;

    QString address;
    if (m_recording) {
        QUrl location(m_url);
        if (location.scheme().isEmpty() && QDir::isAbsolutePath(m_url))
            location = QUrl::fromLocalFile(m_url);
        if (location.scheme() == QLatin1String("file") && QDir::isAbsolutePath(location.toLocalFile()))
            address = location.toLocalFile();
    } else {
        const QUrl location(m_item->streamUrl.value_or(QString()));
        if ((location.scheme() == QLatin1String("http") || location.scheme() == QLatin1String("https"))
            && !location.authority().isEmpty())
            address = location.toString(QUrl::FullyEncoded);
    }
    m_started = m_opened = m_failed = false;
    m_statusText.clear();
    if (address.isEmpty()) {
        fail(m_services.t(QStringLiteral("Bu yayın adresi desteklenmiyor."), QStringLiteral("This stream address is not supported.")));
        return;
    }
    Q_EMIT stateChanged();
    if (!m_surfaceReady) {
        // libmpv must not load a file before the render context exists.
        m_openWaitingForSurface = true;
        return;
    }

    const bool live = m_item->kind == MediaKind::live;
    std::optional<double> start;
    if (!live && m_resume->openPosition() > Micros(0))
        start = seconds(m_resume->openPosition());
    AppController* controller = m_services ? m_services->controller() : nullptr;
    const double speed = live || !controller ? 1.0 : controller->settings().playbackSpeed;
    std::vector<std::pair<QString, QString>> headers(m_item->headers.begin(), m_item->headers.end());

    m_startTimer = m_clock->schedule(startTimeoutMs, [this, g] {
        m_startTimer = 0;
        if (!m_started && !m_pausedByUser && m_generation == g)
            handleFailure();
    });
    openBody(g, address, std::move(headers), start, speed);
}

QCoro::Task<> PlayerPageModel::openBody(int g, QString address, std::vector<std::pair<QString, QString>> headers,
                                        std::optional<double> startSeconds, double speed)
{
    // A page destroyed while opening disposes its engine, which fails every pending step on a
    // later turn, when page and engine may both be gone: each wait is followed by a check of
    // both before anything of theirs is touched.
    QPointer<PlayerPageModel> self = this;
    QPointer<MpvEngine> engine = m_engine.get();
    const auto current = [self, engine, g] {
        return self && engine && !engine->isDisposed() && !self->m_closed && self->m_generation == g;
    };
    try {
        co_await engine->stop();
        if (!current())
            co_return;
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
        if (!m_pausedByUser) {
            co_await engine->setPaused(false);
            if (!current())
                co_return;
        }
        m_opened = true;
        Q_EMIT stateChanged();
    } catch (const std::invalid_argument&) {
        // A request header that could smuggle another header in: never sent, and retrying
        // cannot help.
        if (current()) {
            cancelTimer(m_startTimer);
            fail(m_services.t(QStringLiteral("Yayın açılamadı. Sağlayıcının bağlantısını, hesap süresini ve cihaz sınırını kontrol edin."),
                      QStringLiteral("The stream could not be opened. Check the provider, account expiry and device limit.")));
        }
    } catch (const std::exception&) {
        if (current())
            handleFailure();
    }
}

void PlayerPageModel::handleFailure()
{
    if (m_closed || m_closing || !m_engine || m_reconnectTimer || m_failed || m_pausedByUser)
        return;
    cancelTimer(m_startTimer);
    if (m_reconnectAttempts < maxReconnects) {
        const int n = ++m_reconnectAttempts;
        m_statusText = m_services.t(QStringLiteral("Yeniden bağlanılıyor (%1/2)…").arg(n),
                            QStringLiteral("Reconnecting (%1/2)…").arg(n));
        Q_EMIT stateChanged();
        m_reconnectTimer = m_clock->schedule(n * 2000, [this] {
            m_reconnectTimer = 0;
            open();
        });
        return;
    }
    m_started = false;
    fail(m_services.t(QStringLiteral("Yayın açılamadı. Sağlayıcının bağlantısını, hesap süresini ve cihaz sınırını kontrol edin."),
              QStringLiteral("The stream could not be opened. Check the provider, account expiry and device limit.")));
    m_engine->stop(); // errors ignored
}

void PlayerPageModel::playbackProgressed()
{
    m_started = true;
    cancelTimer(m_startTimer);
    cancelTimer(m_reconnectTimer);
    m_statusText.clear();
    m_failed = false;
    Q_EMIT stateChanged();
}

void PlayerPageModel::onPosition(double value)
{
    if (m_closed || !m_engine)
        return;
    m_errorRecovery->position(micros(value), m_engine->buffering(), m_engine->playing());
    if (m_started)
        m_resume->record(micros(value), micros(m_engine->duration()));
    Q_EMIT stateChanged();
}

void PlayerPageModel::onCompleted(bool completed)
{
    if (m_closed || !completed || !m_engine)
        return;
    if (isLive()) {
        handleFailure(); // a live stream that ends has dropped
        return;
    }
    if (m_started) {
        const Micros total = micros(m_engine->duration());
        if (total > Micros(0))
            m_resume->record(total, total);
        m_started = false;
        Q_EMIT stateChanged();
        saveProgress(false);
    }
}

void PlayerPageModel::onEngineError(const QString& message)
{
    if (m_closed || m_pausedByUser || message.startsWith(QLatin1String("Cache dumping")))
        return;
    m_errorRecovery->error();
}

void PlayerPageModel::scheduleProgressSave()
{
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
    if (m_closed || !m_item || !m_resume || m_standalone || !m_services || !m_services->controller())
        co_return;
    if (capture && m_started && m_engine && !m_engine->isDisposed())
        m_resume->record(micros(m_engine->position()), micros(m_engine->duration()));
    const auto& checkpoint = m_resume->checkpoint();
    if (!checkpoint)
        co_return;
    // Nothing below touches this object: the page may be gone when the write completes.
    AppController* controller = m_services->controller();
    try {
        co_await controller->saveResume(m_item, seconds(checkpoint->position), seconds(checkpoint->duration),
                                        m_resume->clearPreviousIfShort());
    } catch (const std::exception&) {
        // A failed progress save is not shown.
    }
}

void PlayerPageModel::seekTo(double seconds)
{
    if (m_closed || m_closing || !m_engine || m_engine->isDisposed() || !m_opened || isLive() || !(seconds >= 0))
        return;
    m_engine->command(JsonArray{QStringLiteral("seek"), seconds, QStringLiteral("absolute")}); // errors ignored
}

void PlayerPageModel::setVolume(double percent)
{
    if (m_closed || m_closing || !m_engine || m_engine->isDisposed() || !(percent >= 0))
        return;
    m_engine->setProperty(QStringLiteral("volume"), std::min(percent, 100.0)); // errors ignored
}

void PlayerPageModel::pause()
{
    if (m_closed || m_closing || !m_engine || m_pausedByUser)
        return;
    m_pausedByUser = true;
    if (m_errorRecovery)
        m_errorRecovery->reset();
    // A dropped stream waiting for its reconnect opens afresh on resume().
    if (m_reconnectTimer)
        m_started = false;
    cancelTimer(m_reconnectTimer);
    cancelTimer(m_startTimer);
    m_engine->setPaused(true); // errors ignored
    Q_EMIT stateChanged();
    saveProgress();
}

void PlayerPageModel::resume()
{
    if (m_closed || m_closing || !m_engine || !m_pausedByUser)
        return;
    m_pausedByUser = false;
    if (m_failed) {
        // "Try again" stays the way forward.
        Q_EMIT stateChanged();
        return;
    }
    if (!m_started) {
        // Held while opening or reconnecting: open again, with the start time-out.
        open();
        return;
    }
    m_engine->setPaused(false); // errors ignored
    Q_EMIT stateChanged();
}

void PlayerPageModel::close()
{
    if (m_closed || m_closing)
        return;
    runClose();
}

QCoro::Task<> PlayerPageModel::runClose()
{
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
    co_await saveProgress();
    if (!self || m_closed)
        co_return;
    m_closed = true;
    cancelTimer(m_progressTimer);
    if (m_errorRecovery)
        m_errorRecovery->dispose();
    disposeEngine();
    Q_EMIT stateChanged();
    Q_EMIT closed();
}

void PlayerPageModel::disposeEngine()
{
    if (!m_engine)
        return;
    // Playback stops now; a video surface still drawing it frees its render context before the
    // core goes. The object itself goes on a later turn, outside any of its own signals.
    m_engine->dispose();
    m_engine.release()->deleteLater();
    Q_EMIT engineChanged();
}

} // namespace lumora
