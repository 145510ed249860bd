#pragma once

// The player's text rules and fixed colours for QML: playback times, speed labels, subtitle sizes.

#include "ui/player/player_controls_state.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumora {

class PlayerFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The live badge and the recording status keep their colours in every theme.
    Q_PROPERTY(QColor liveColor READ liveColor CONSTANT)
    Q_PROPERTY(QColor recordingColor READ recordingColor CONSTANT)

public:
    explicit PlayerFormat(QObject* parent = nullptr) : QObject(parent) {}

    static QColor liveColor() { return QColor(0xFF, 0x7A, 0x2F); }
    static QColor recordingColor() { return QColor(0xED, 0x5B, 0x66); }

    Q_INVOKABLE QString time(double seconds) const { return formatPlaybackTime(seconds); }
    Q_INVOKABLE QString rate(double rate) const { return playbackRateLabel(rate); }
    Q_INVOKABLE double subtitleFontSize(double width, double height) const { return lumora::subtitleFontSize(width, height); }
    Q_INVOKABLE double subtitleMargin(double width, double height) const { return lumora::subtitleMargin(width, height); }
};

} // namespace lumora
