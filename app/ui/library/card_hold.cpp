/*
 * Tells a short press of an activation key from a hold. A press stores its key and schedules a
 * callback. If the release comes first, it cancels the callback and asks for selection; if the
 * callback comes first, it asks for the favourite toggle and sets a flag that keeps the release
 * quiet.
 */
#include "ui/library/card_hold.h"

#include <utility>

namespace lumora {

CardHold::CardHold(QObject* parent) : CardHold(PlaybackClock::system(), parent) {}

CardHold::CardHold(PlaybackClock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

CardHold::~CardHold()
{
    stopTimer();
}

void CardHold::stopTimer()
{
    m_clock.cancel(std::exchange(m_timer, 0));
}

bool CardHold::isActivationKey(int key)
{
    return key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

bool CardHold::keyPressed(int key, bool autoRepeat)
{
    if (!isActivationKey(key))
        return false;
    // Repeats of a held key (and a second key while one is held) neither restart nor select.
    if (autoRepeat || m_heldKey != 0)
        return true;
    m_heldKey = key;
    m_holdFired = false;
    stopTimer();
    m_timer = m_clock.schedule(kHoldMs, [this] {
        // The callback has run, so its id is dropped first and holdTimerActive() turns false.
        m_timer = 0;
        holdElapsed();
    });
    Q_EMIT holdingChanged();
    return true;
}

bool CardHold::keyReleased(int key, bool autoRepeat)
{
    if (!isActivationKey(key))
        return false;
    if (autoRepeat || key != m_heldKey)
        return true;
    // Read before cancel(), which clears the flag.
    const bool fired = m_holdFired;
    cancel();
    if (!fired)
        Q_EMIT selectRequested();
    return true;
}

void CardHold::cancel()
{
    stopTimer();
    m_holdFired = false;
    if (std::exchange(m_heldKey, 0) != 0)
        Q_EMIT holdingChanged();
}

void CardHold::holdElapsed()
{
    if (m_heldKey == 0 || m_holdFired)
        return;
    m_holdFired = true;
    Q_EMIT toggleFavoriteRequested();
}

} // namespace lumora
