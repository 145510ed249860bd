#pragma once

// The player page's state: one engine per page, the item's stream opened with its request
// headers once the video surface is ready, engine errors turned into reconnects and then a
// failure text, progress saved through the controller every 15 s and on close.
//
// Everything runs on the GUI thread. `generation` is the cancellation token of every
// asynchronous step (open, reconnect, start time-out); `closed` ends them all.

#include "core/catalog_types.h"
#include "ui/common/services_link.h"
#include "playback/playback_clock.h"
#include "playback/playback_policies.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumora {

class AppServices;
class MpvEngine;

class PlayerPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/common/app_services.h")
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    // A catalog item, or (for a saved recording) a local file `url` with its `title`.
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY sourceChanged)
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
    // Held by pause() until resume(): the window left the foreground, or the user paused.
    Q_PROPERTY(bool paused READ paused NOTIFY stateChanged)

public:
    static constexpr qint64 progressIntervalMs = 15'000;
    static constexpr qint64 startTimeoutMs = 20'000;
    static constexpr int maxReconnects = 2;

    explicit PlayerPageModel(QObject* parent = nullptr);
    ~PlayerPageModel() override;

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    QString itemId() const { return m_itemId; }
    void setItemId(const QString& id);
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

    // Resolves the item, creates the engine and opens once the surface is ready. Runs once.
    Q_INVOKABLE void start();
    // "Try again": a fresh open with the reconnect count reset.
    Q_INVOKABLE void retry();
    // Holds the picture where it is and saves the place; no time-out or reconnect runs while
    // held, and nothing continues by itself (the window coming back does not resume).
    Q_INVOKABLE void pause();
    // Continues a held page; one held before it ever started opens afresh.
    Q_INVOKABLE void resume();
    // Back: stops playback, saves progress, releases the engine, then emits closed().
    Q_INVOKABLE void close();
    // The desktop's media controls: an absolute position (not for live items) and the volume
    // (0..100). Nothing before the stream opened.
    Q_INVOKABLE void seekTo(double seconds);
    Q_INVOKABLE void setVolume(double percent);

    // Saves the current checkpoint through the controller (network items only).
    QCoro::Task<> saveProgress(bool capture = true);

Q_SIGNALS:
    void servicesChanged();
    void sourceChanged();
    void engineChanged();
    void surfaceReadyChanged();
    void stateChanged();
    void closed();

private:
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

    ServicesLink m_services;
    QString m_itemId;
    QString m_url;
    QString m_title;
    MediaItemPtr m_item;
    bool m_recording = false;  // a local file: a saved recording or a file opened with the program
    bool m_standalone = false; // not a library item: no resume position, no progress saved

    PlaybackClock* m_clock = &PlaybackClock::system();
    std::vector<std::pair<QString, QString>> m_overrides;
    std::unique_ptr<MpvEngine> m_engine;
    std::unique_ptr<PlaybackResume> m_resume;
    std::unique_ptr<PlaybackErrorRecovery> m_errorRecovery;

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
    bool m_pausedByUser = false;
    QString m_statusText;
    PlaybackClock::TimerId m_reconnectTimer = 0;
    PlaybackClock::TimerId m_startTimer = 0;
    PlaybackClock::TimerId m_progressTimer = 0;
};

} // namespace lumora
