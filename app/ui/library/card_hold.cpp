#include "ui/library/card_hold.h"

namespace lumora {

CardHold::CardHold(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kHoldMs);
    connect(&m_timer, &QTimer::timeout, this, &CardHold::holdElapsed);
}

CardHold::~CardHold()
{
    m_timer.stop();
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
    m_timer.start();
    Q_EMIT holdingChanged();
    return true;
}

bool CardHold::keyReleased(int key, bool autoRepeat)
{
    if (!isActivationKey(key))
        return false;
    if (autoRepeat || key != m_heldKey)
        return true;
    const bool fired = m_holdFired;
    cancel();
    if (!fired)
        Q_EMIT selectRequested();
    return true;
}

void CardHold::cancel()
{
    m_timer.stop();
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
