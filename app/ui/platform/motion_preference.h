#pragma once

// The desktop's wish for less motion (`reducedMotion`): the environment variable
// LUMORA_REDUCED_MOTION ("1"/"true" or "0"/"false") decides when set; otherwise the XDG settings
// portal's org.gnome.desktop.interface "enable-animations" (false = reduced), read once without
// blocking and followed while it changes. Without a bus or portal: animations stay on.

#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QDBusPendingCallWatcher;

namespace lumora {

class MotionPreference : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY reducedMotionChanged)

public:
    static constexpr char kEnvironmentOverride[] = "LUMORA_REDUCED_MOTION";

    explicit MotionPreference(QObject* parent = nullptr);

    bool reducedMotion() const { return m_reduced; }

    // "1"/"true"/"yes" → true, "0"/"false"/"no" → false (any case), anything else → none.
    static std::optional<bool> parseOverride(const QString& text);
    // The portal's answer (the value, possibly wrapped in D-Bus variants) → reduced motion.
    static std::optional<bool> reducedFromPortalValue(const QVariant& value);

    // Tests: follow another bus (QDBusConnection name) instead of the session bus.
    void setConnectionName(const QString& name);

Q_SIGNALS:
    void reducedMotionChanged();

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void connectPortal();
    void readReplied(QDBusPendingCallWatcher* watcher);
    void setReduced(bool reduced);

    bool m_reduced = false;
    bool m_overridden = false;
    QString m_connectionName;
};

} // namespace lumora
