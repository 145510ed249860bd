/*
 * Works out whether animations should be reduced and signals when that changes. A recognised
 * environment override settles it in the constructor, and D-Bus is then not used. Otherwise
 * connectPortal() subscribes to changes and sends one asynchronous read; both answers pass through
 * reducedFromPortalValue() into setReduced(), which emits only on a real change. An answer that
 * does not hold a boolean leaves the current value alone.
 */
#include "ui/platform/motion_preference.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace lumora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");

} // namespace

MotionPreference::MotionPreference(QObject* parent) : QObject(parent)
{
    // An unset variable or unrecognised text gives no value, so the portal is asked.
    if (const auto forced = parseOverride(qEnvironmentVariable(kEnvironmentOverride))) {
        m_overridden = true;
        m_reduced = *forced;
        return;
    }
    connectPortal();
}

std::optional<bool> MotionPreference::parseOverride(const QString& text)
{
    const QString value = text.trimmed().toLower();
    if (value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes"))
        return true;
    if (value == QLatin1String("0") || value == QLatin1String("false") || value == QLatin1String("no"))
        return false;
    return std::nullopt;
}

std::optional<bool> MotionPreference::reducedFromPortalValue(const QVariant& value)
{
    QVariant inner = value;
    // Read() answers a variant holding the setting's variant; unwrap every level.
    for (int depth = 0; depth < 4 && inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>();
         ++depth)
        inner = inner.value<QDBusVariant>().variant();
    // A variant still in marshalled form has to be read out of its QDBusArgument before its type
    // can be tested.
    if (inner.userType() == qMetaTypeId<QDBusArgument>()) {
        QDBusVariant nested;
        inner.value<QDBusArgument>() >> nested;
        inner = nested.variant();
    }
    if (inner.typeId() != QMetaType::Bool)
        return std::nullopt;
    // The setting says whether animations are on, the result whether they are reduced, so true
    // becomes false.
    return !inner.toBool();
}

void MotionPreference::setConnectionName(const QString& name)
{
    if (m_overridden || name == m_connectionName)
        return;
    m_connectionName = name;
    connectPortal();
}

void MotionPreference::connectPortal()
{
    QDBusConnection bus = m_connectionName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(m_connectionName);
    if (!bus.isConnected())
        return;
    // Subscribed before the read is sent, so a change made while the answer is on its way is not
    // missed.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    // Parented to this object, so a reply arriving after its destruction calls nothing.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &MotionPreference::readReplied);
}

void MotionPreference::readReplied(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    // A reply whose content is not a variant also counts as an error here.
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    if (reply.isError())
        return; // no portal, or no such setting: animations stay on
    if (const auto reduced = reducedFromPortalValue(QVariant::fromValue(reply.value())))
        setReduced(*reduced);
}

void MotionPreference::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // The portal sends this signal for other settings too.
    if (group != kGroup || key != kKey)
        return;
    if (const auto reduced = reducedFromPortalValue(QVariant::fromValue(value)))
        setReduced(*reduced);
}

void MotionPreference::setReduced(bool reduced)
{
    if (m_reduced == reduced)
        return;
    m_reduced = reduced;
    Q_EMIT reducedMotionChanged();
}

} // namespace lumora
