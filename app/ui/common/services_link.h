#pragma once

// The `services` property of a view-model, written once: the AppServices it reads, the
// connections it holds to them (and to what they own), and the texts of the current language.
// Without services (a component previewed on its own) texts are Turkish and nothing is connected.
//
//     void SomeModel::setServices(AppServices* services)
//     {
//         if (!m_services.reset(services))
//             return;
//         m_services.connect(&AppServices::languageChanged, this, &SomeModel::changed);
//         Q_EMIT servicesChanged();
//         ...
//     }

#include "core/bilingual.h"
#include "ui/common/app_services.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>

namespace lumora {

class ServicesLink
{
public:
    ServicesLink() = default;
    ServicesLink(const ServicesLink&) = delete;
    ServicesLink& operator=(const ServicesLink&) = delete;
    ~ServicesLink() { dropConnections(); }

    AppServices* get() const { return m_services; }
    operator AppServices*() const { return m_services; }
    AppServices* operator->() const { return m_services; }

    // Takes other services and drops every connection made through this link. False, with
    // nothing done, when they are the ones already held.
    bool reset(AppServices* services)
    {
        if (services == m_services)
            return false;
        dropConnections();
        m_services = services;
        return true;
    }

    // A connection to a signal of the services, kept until they change; nothing without services.
    template <typename Signal, typename Receiver, typename Slot>
    void connect(Signal signal, const Receiver* receiver, Slot slot)
    {
        if (m_services)
            m_connections.append(QObject::connect(m_services.data(), signal, receiver, slot));
    }
    // The same for a signal of something the services own (the security controller, say).
    template <typename Sender, typename Signal, typename Receiver, typename Slot>
    void connect(Sender* sender, Signal signal, const Receiver* receiver, Slot slot)
    {
        if (sender)
            m_connections.append(QObject::connect(sender, signal, receiver, slot));
    }

    AppController* controller() const { return m_services ? m_services->controller() : nullptr; }
    SecurityController* security() const { return m_services ? m_services->security() : nullptr; }
    // "tr" without services.
    QString language() const { return m_services ? m_services->language() : QStringLiteral("tr"); }
    bool english() const { return isEnglish(language()); }
    QString t(const QString& turkish, const QString& english) const
    {
        return lumora::t(language(), turkish, english);
    }
    QString t(const char16_t* turkish, const char16_t* english) const
    {
        return lumora::t(language(), turkish, english);
    }

private:
    void dropConnections()
    {
        for (const QMetaObject::Connection& connection : std::as_const(m_connections))
            QObject::disconnect(connection);
        m_connections.clear();
    }

    QPointer<AppServices> m_services;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace lumora
