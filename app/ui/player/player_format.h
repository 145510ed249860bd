#pragma once

// The player's text rules for QML: playback times and speed labels.

#include "ui/player/player_controls_state.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumora {

class PlayerFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PlayerFormat(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QString time(double seconds) const { return formatPlaybackTime(seconds); }
    Q_INVOKABLE QString rate(double rate) const { return playbackRateLabel(rate); }
};

} // namespace lumora
