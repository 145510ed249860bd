#pragma once

#include "playback/playback_clock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumora {

// The OK-hold gesture of a library card: a short press selects, holding an activation key for
// 550 ms toggles the favourite once and does not select on release. Time comes from a clock (the
// system's in QML), so tests move it by hand.
class CardHold : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)

public:
    static constexpr int kHoldMs = 550;

    explicit CardHold(QObject* parent = nullptr);
    explicit CardHold(PlaybackClock& clock, QObject* parent = nullptr);
    ~CardHold() override;

    // Select, Enter, keypad Enter and Space. (Game-pad buttons arrive as no key here.)
    static bool isActivationKey(int key);

    bool holding() const { return m_heldKey != 0; }
    bool holdTimerActive() const { return m_timer != 0; }

    // Both return whether the event is consumed: every event of an activation key is.
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key, bool autoRepeat);
    // Focus lost or the card removed: forget the hold without selecting.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void holdingChanged();
    void selectRequested();
    void toggleFavoriteRequested();

private:
    void holdElapsed();
    void stopTimer();

    PlaybackClock& m_clock;
    PlaybackClock::TimerId m_timer = 0;
    int m_heldKey = 0;
    bool m_holdFired = false;
};

} // namespace lumora
