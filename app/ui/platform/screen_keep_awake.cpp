#include "ui/platform/screen_keep_awake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace lumora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

QDBusConnection busFor(const QString& name)
{
    return name.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(name);
}

} // namespace

ScreenKeepAwake::ScreenKeepAwake(QObject* parent) : QObject(parent) {}

ScreenKeepAwake::~ScreenKeepAwake()
{
    // A pending request's reply finds no object and is dropped; the service ends a hold when
    // its owner leaves the bus, so at worst it lasts until the application exits.
    release();
}

void ScreenKeepAwake::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    sync();
}

void ScreenKeepAwake::sync()
{
    if (m_requestPending)
        return; // the reply decides
    if (!m_active) {
        release();
        return;
    }
    if (m_cookie)
        return;
    QDBusConnection bus = busFor(m_connectionName);
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("Lumora IPTV") << QStringLiteral("Playing video");
    m_requestPending = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &ScreenKeepAwake::inhibitReplied);
}

void ScreenKeepAwake::inhibitReplied(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    m_requestPending = false;
    QDBusPendingReply<quint32> reply = *watcher;
    if (reply.isError())
        return; // no screen saver service: nothing to hold
    m_cookie = reply.value();
    Q_EMIT inhibitedChanged();
    if (!m_active)
        release();
}

void ScreenKeepAwake::release()
{
    if (!m_cookie)
        return;
    const quint32 cookie = *std::exchange(m_cookie, std::nullopt);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << cookie;
    busFor(m_connectionName).asyncCall(call);
    Q_EMIT inhibitedChanged();
}

} // namespace lumora
