#pragma once

// GuideModel: the programme guide of one live channel as the guide dialog shows it. The request
// starts when the item is set and again on retry; entries keep the order returned, with local
// 24-hour times and the on-air marker decided when the entries are built.
//
// QML: GuideModel { services: AppServices; itemId: "…" }

#include "core/epg_parser.h"
#include "ui/common/services_link.h"
#include "core/iso_time.h"

#include <QObject>
#include <QVariantMap>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

namespace lumora {

class AppServices;

// "HH:mm" of a moment in local time.
QString guideClockText(Millis at);
// start + " – " + end, followed by the on-air marker ("  ·  NOW" / "  ·  ŞİMDİ") when current.
QString guideTimeLine(const EpgProgram& program, Millis now, bool english);

class GuideModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The fixed texts by name in the current language (`texts.name` in QML).
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY itemIdChanged)
    Q_PROPERTY(State state READ state NOTIFY changed)
    Q_PROPERTY(QString channelName READ channelName NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    // Empty, or why the channel's programmes may be incomplete (a limit cut the guide).
    Q_PROPERTY(QString cutNote READ cutNote NOTIFY changed)

public:
    enum State { Idle, Loading, Failed, Empty, Ready };
    Q_ENUM(State)

    explicit GuideModel(QObject* parent = nullptr);
    ~GuideModel() override;

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    QString itemId() const { return m_itemId; }
    void setItemId(const QString& itemId);
    State state() const { return m_state; }
    QString channelName() const;
    QVariantList entries() const { return m_entries; }
    QString cutNote() const;

    // The present moment (tests set a fixed clock).
    void setClock(std::function<Millis()> clock) { m_clock = std::move(clock); }

    Q_INVOKABLE QString text(const QString& name) const;
    QVariantMap texts() const;
    Q_INVOKABLE void retry();

Q_SIGNALS:
    void servicesChanged();
    void itemIdChanged();
    void changed();

private:
    void request();
    QCoro::Task<void> load(quint64 generation);

    ServicesLink m_services;
    QString m_itemId;
    State m_state = Idle;
    QList<EpgProgram> m_programs;
    qsizetype m_cutAt = 0;
    QVariantList m_entries;
    quint64 m_generation = 0;
    std::function<Millis()> m_clock;
};

} // namespace lumora
