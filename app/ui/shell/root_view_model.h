#pragma once

// The root view's state: the desktop lifecycle mapped onto paused/resumed (locks the session,
// pauses playback, runs the catalog due check), the 15-minute due check, the Back request while
// locked or starting, the parental check before the player opens, and the controller/settings
// values the frame binds to (start-up gate, theme, display mode, language).

#include "ui/common/app_services.h"
#include "ui/common/services_link.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace lumora {

class RootViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(bool hasCatalog READ hasCatalog NOTIFY stateChanged)
    Q_PROPERTY(bool startupAnimation READ startupAnimation NOTIFY stateChanged)
    Q_PROPERTY(int displayMode READ displayMode NOTIFY stateChanged)
    Q_PROPERTY(int themeMode READ themeMode NOTIFY stateChanged)
    Q_PROPERTY(QString language READ language NOTIFY stateChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY stateChanged)
    Q_PROPERTY(bool foreground READ foreground NOTIFY stateChanged)
    Q_PROPERTY(bool exitArmed READ exitArmed NOTIFY stateChanged)
    Q_PROPERTY(QString exitNotice READ exitNotice NOTIFY stateChanged)

public:
    static constexpr int kRefreshPeriodMs = 900'000;
    static constexpr int kExitWindowMs = 2000;

    // The platform lifecycle states; on the desktop only resumed, inactive and paused occur.
    enum Lifecycle { Resumed, Inactive, Hidden, Paused, Detached };
    Q_ENUM(Lifecycle)

    enum PlayOutcome { PlayIgnored, PlayNeedsParentPin, PlayOpen };
    Q_ENUM(PlayOutcome)

    explicit RootViewModel(QObject* parent = nullptr);
    ~RootViewModel() override;

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);

    bool ready() const;
    bool hasCatalog() const;
    bool startupAnimation() const;
    int displayMode() const;
    int themeMode() const;
    QString language() const { return m_services.language(); }
    bool locked() const;
    bool foreground() const { return m_foreground; }
    bool exitArmed() const { return m_exitArmed; }
    QString exitNotice() const;

    // Window visibility (QWindow::Visibility) → lifecycle: minimised or hidden is paused, any
    // shown state resumed. Focus loss alone is only inactive and is not reported through here.
    Q_INVOKABLE static int lifecycleForVisibility(int visibility);
    Q_INVOKABLE void setLifecycle(int state);
    Q_INVOKABLE void windowVisibilityChanged(int visibility) { setLifecycle(lifecycleForVisibility(visibility)); }

    // The due check: only in the foreground, unlocked, ready and not loading.
    Q_INVOKABLE bool refreshIfDue();

    // Back that reached the root. False when the shell's own exit guard should handle it (unlocked
    // and started); otherwise the root's 2 s double-press window runs here.
    Q_INVOKABLE bool back();

    // Opening an item: ignored (series, no stream, locked, unknown), the parental PIN is needed
    // first (then call parentUnlockFinished), or the player may open.
    Q_INVOKABLE int play(const QString& itemId);
    // After the parental prompt for `itemId`: true when the player may open now.
    Q_INVOKABLE bool parentUnlockFinished(const QString& itemId, bool ok);

    const QTimer& refreshTimer() const { return m_refreshTimer; }

Q_SIGNALS:
    void servicesChanged();
    void stateChanged();
    void closeRequested();
    // The application left the foreground: the player pauses.
    void pausePlayback();

private:
    void onSecurityChanged();
    void installAccessFilter();
    void disarmExit();

    ServicesLink m_services;
    QTimer m_refreshTimer;
    QTimer m_exitTimer;
    bool m_exitArmed = false;
    bool m_foreground = true;
    bool m_wasLocked = true;
};

} // namespace lumora
