/*
 * Decides whether to lay out for a TV and how wide the safe margins are, and holds the display
 * setting that QML reads and changes.
 */
#include "ui/common/tv_display.h"

#include <QtGlobal>

namespace lumora {

bool TvDisplay::isEnabled(const TvDisplay* nearest)
{
    return nearest && nearest->enabled.value_or(false);
}

DisplayMode TvDisplay::modeOf(const TvDisplay* nearest)
{
    // A missing host and a host without a mode both give automatic.
    return nearest && nearest->mode ? *nearest->mode : DisplayMode::automatic;
}

bool tvLayoutEnabled(DisplayMode mode, bool remoteDetected)
{
    switch (mode) {
    case DisplayMode::tv:
        return true;
    case DisplayMode::mobile:
    case DisplayMode::tablet:
        return false;
    case DisplayMode::automatic:
        break;
    }
    return remoteDetected;
}

QMarginsF tvSafeInsets(const QMarginsF& current, const QSizeF& screen, bool tvEnabled)
{
    if (!tvEnabled)
        return current;
    // A 1920 by 1080 screen gives 38.4 and 21.6, clamped to 24 and 16; at 640 by 360 it is 12.8
    // and 7.2, the latter raised to 8.
    const qreal horizontal = qBound(8.0, screen.width() * 0.02, 24.0);
    const qreal vertical = qBound(8.0, screen.height() * 0.02, 16.0);
    return QMarginsF(qMax(current.left(), horizontal), qMax(current.top(), vertical),
                     qMax(current.right(), horizontal), qMax(current.bottom(), vertical));
}

void configureAndroidOrientation() {}

TvDisplayHost::TvDisplayHost(QObject* parent) : QObject(parent) {}

void TvDisplayHost::setDisplayMode(Mode mode)
{
    // exchange stores the new mode and returns the old one, so setting the same mode again emits
    // nothing.
    if (std::exchange(m_mode, mode) != mode)
        Q_EMIT changed();
}

bool TvDisplayHost::observeKey(int key)
{
    Q_UNUSED(key)
    return false;
}

} // namespace lumora
