#pragma once

// ChannelNowNext: what one live channel shows now and next in the shown source's guide, for the
// player's header (the library's cards read the same from their model's roles). Follows the
// guide store, the item and the clock (looked at again every minute).
//
// QML: ChannelNowNext { services: AppServices; itemId: "…" }

#include "ui/common/services_link.h"

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace lumora {

class AppServices;

class ChannelNowNext : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY itemIdChanged)
    Q_PROPERTY(QString nowTitle READ nowTitle NOTIFY changed)
    // 0–1 into the programme on now; -1 with nothing on.
    Q_PROPERTY(double nowProgress READ nowProgress NOTIFY changed)
    Q_PROPERTY(QString nextTitle READ nextTitle NOTIFY changed)

public:
    explicit ChannelNowNext(QObject* parent = nullptr);

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    QString itemId() const { return m_itemId; }
    void setItemId(const QString& itemId);
    QString nowTitle() const { return m_nowTitle; }
    double nowProgress() const { return m_nowProgress; }
    QString nextTitle() const { return m_nextTitle; }

    // Looks again (the minute timer calls it; tests too).
    Q_INVOKABLE void update();

Q_SIGNALS:
    void servicesChanged();
    void itemIdChanged();
    void changed();

private:
    void follow();

    ServicesLink m_services;
    QMetaObject::Connection m_guides;
    QString m_itemId;
    QString m_nowTitle;
    double m_nowProgress = -1;
    QString m_nextTitle;
    QTimer m_minute;
};

} // namespace lumora
