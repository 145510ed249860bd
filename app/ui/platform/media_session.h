#pragma once

// What the desktop's media controls see of playback, and what they ask of it. The player page
// feeds the state (only it does) and listens to the requests; the MPRIS service on the session
// bus reads the state and emits the requests. With no player page open the session is stopped
// and requests go nowhere.

#include <QObject>
#include <QPointer>
#include <QString>

namespace lumora {

class MediaSession : public QObject
{
    Q_OBJECT

public:
    enum class Status { stopped, playing, paused };

    struct State
    {
        Status status = Status::stopped;
        QString trackId;   // stable for one opened item; "" while stopped
        QString title;
        QString artUrl;    // http(s) or file address of the artwork; "" when none
        qint64 lengthUs = 0; // 0 when unknown or live
        bool live = false;
        bool canPlay = false;
        bool canPause = false;
        bool canSeek = false;
        double volume = 1.0; // 0..1
        bool operator==(const State&) const = default;
    };

    explicit MediaSession(QObject* parent = nullptr);

    const State& state() const { return m_state; }
    qint64 positionUs() const { return m_positionUs; }

    // --- the player page's side ---
    // Takes the session for `owner`; the previous owner's state is replaced.
    void claim(QObject* owner);
    // Ends `owner`'s session (the page closed); nothing when another owner holds it now.
    void release(QObject* owner);
    bool ownedBy(const QObject* owner) const { return m_owner == owner && owner; }
    void setState(const State& state);
    // Polled by the desktop; no change signal, as MPRIS wants.
    void setPosition(qint64 us) { m_positionUs = us < 0 ? 0 : us; }
    // The position jumped (a seek finished).
    void reportSeeked(qint64 us);

    // --- the desktop's side (MPRIS) ---
    void requestPlay();
    void requestPause();
    void requestPlayPause();
    void requestStop();
    // Relative, in microseconds; ignored when the item cannot seek. Past the end: ignored.
    void requestSeekBy(qint64 offsetUs);
    // Absolute, only for the current `trackId` and within [0, length].
    void requestSetPosition(const QString& trackId, qint64 us);
    void requestVolume(double volume);
    void requestNext();
    void requestPrevious();

Q_SIGNALS:
    void stateChanged();
    void seeked(qint64 us);
    // Requests for the player page.
    void playRequested();
    void pauseRequested();
    void stopRequested();
    void seekRequested(qint64 us); // absolute
    void volumeRequested(double volume);
    void nextRequested();
    void previousRequested();

private:
    State m_state;
    qint64 m_positionUs = 0;
    QPointer<QObject> m_owner;
};

} // namespace lumora
