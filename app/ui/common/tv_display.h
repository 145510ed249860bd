#pragma once

#include "core/app_settings.h"

#include <QMarginsF>
#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumora {

// What the display host publishes to every screen: whether to lay out for a TV, and the setting.
struct TvDisplay
{
    std::optional<bool> enabled;
    std::optional<DisplayMode> mode;

    // The nearest published values; a screen outside any host sees a non-TV automatic display.
    static bool isEnabled(const TvDisplay* nearest);
    static DisplayMode modeOf(const TvDisplay* nearest);
};

// tv → on, mobile/tablet → off, automatic → whether a remote was detected.
bool tvLayoutEnabled(DisplayMode mode, bool remoteDetected);

// Safe insets on a TV: every side raised to at least 2 % of the screen (left/right clamped to
// 8–24, top/bottom to 8–16). Off a TV the insets are returned unchanged.
QMarginsF tvSafeInsets(const QMarginsF& current, const QSizeF& screen, bool tvEnabled);

// The player calls this on leaving full screen; only Android has an orientation to restore.
void configureAndroidOrientation();

// The display host of the application, published to QML as the singleton `TvDisplay`. On the
// desktop no key reveals a remote, so `automatic` lays out as a non-TV display.
class TvDisplayHost : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(TvDisplay)
    QML_SINGLETON
    Q_PROPERTY(Mode displayMode READ displayMode WRITE setDisplayMode NOTIFY changed)
    Q_PROPERTY(bool remoteDetected READ remoteDetected NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)

public:
    enum Mode {
        Automatic = int(DisplayMode::automatic),
        Mobile = int(DisplayMode::mobile),
        Tablet = int(DisplayMode::tablet),
        Tv = int(DisplayMode::tv),
    };
    Q_ENUM(Mode)

    explicit TvDisplayHost(QObject* parent = nullptr);

    Mode displayMode() const { return m_mode; }
    void setDisplayMode(Mode mode);
    void setSetting(DisplayMode mode) { setDisplayMode(Mode(int(mode))); }
    bool remoteDetected() const { return m_remoteDetected; }
    bool enabled() const { return tvLayoutEnabled(DisplayMode(int(m_mode)), m_remoteDetected); }
    TvDisplay display() const { return {enabled(), DisplayMode(int(m_mode))}; }

    // The hardware-key observer: returns whether the key was consumed. Every key passes here.
    Q_INVOKABLE bool observeKey(int key);

Q_SIGNALS:
    void changed();

private:
    Mode m_mode = Automatic;
    bool m_remoteDetected = false;
};

} // namespace lumora
