#pragma once

// Keeps the display awake while `active`: asks the session's screen saver service
// (org.freedesktop.ScreenSaver over D-Bus) to hold off, and releases the hold when inactive or
// destroyed. Without a session bus or the service nothing happens. Calls never block: a hold
// granted after the wish went away is released as soon as it arrives.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QDBusPendingCallWatcher;

namespace lumora {

class ScreenKeepAwake : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // The screen saver currently holds off for this object.
    Q_PROPERTY(bool inhibited READ inhibited NOTIFY inhibitedChanged)

public:
    explicit ScreenKeepAwake(QObject* parent = nullptr);
    ~ScreenKeepAwake() override;

    bool active() const { return m_active; }
    void setActive(bool active);
    bool inhibited() const { return m_cookie.has_value(); }

    // Tests: a named connection to another bus (QDBusConnection name).
    void setConnectionName(const QString& name) { m_connectionName = name; }

Q_SIGNALS:
    void activeChanged();
    void inhibitedChanged();

private:
    void sync();
    void inhibitReplied(QDBusPendingCallWatcher* watcher);
    void release();

    bool m_active = false;
    bool m_requestPending = false;
    std::optional<quint32> m_cookie;
    QString m_connectionName;
};

} // namespace lumora
