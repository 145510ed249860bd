#pragma once

// The decisions of the two covers: the app lock over the whole application and the parental
// cover over restricted content. Both build their child only once it may be seen (`revealed`)
// and keep it alive, hidden, while locked.

#include "ui/common/app_services.h"
#include "ui/common/services_link.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace lumora {

class SecurityController;
class PinPromptModel;

class AppLockGateModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/common/app_services.h")
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool storageFailed READ storageFailed NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool revealed READ revealed NOTIFY changed)
    // What lies on top.
    Q_PROPERTY(Cover cover READ cover NOTIFY changed)

public:
    enum Cover { NoCover, LoadingCover, FailedCover, PinCover };
    Q_ENUM(Cover)

    explicit AppLockGateModel(QObject* parent = nullptr);

    AppServices* services() const { return m_services; }
    // A new controller: forget `revealed` and initialise it.
    void setServices(AppServices* services);
    bool ready() const;
    bool storageFailed() const;
    bool locked() const;
    bool revealed() const { return m_revealed; }
    Cover cover() const;

    // "Try again" after the security document could not be read.
    Q_INVOKABLE void retry();

Q_SIGNALS:
    void servicesChanged();
    void changed();

private:
    void update();

    ServicesLink m_services;
    bool m_revealed = false;
};

class ParentalGateModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/common/app_services.h")
    Q_MOC_INCLUDE("ui/security/pin_prompt_model.h")
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY changed)
    Q_PROPERTY(bool protectAll READ protectAll WRITE setProtectAll NOTIFY changed)
    // The prompt that asks for the parental PIN when "Unlock with PIN" is chosen.
    Q_PROPERTY(lumora::PinPromptModel* prompt READ prompt WRITE setPrompt NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool revealed READ revealed NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(bool showRetry READ showRetry NOTIFY changed)
    Q_PROPERTY(bool showUnlock READ showUnlock NOTIFY changed)
    Q_PROPERTY(bool unlockEnabled READ unlockEnabled NOTIFY changed)

public:
    explicit ParentalGateModel(QObject* parent = nullptr);

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    QString itemId() const { return m_itemId; }
    void setItemId(const QString& itemId);
    bool protectAll() const { return m_protectAll; }
    void setProtectAll(bool protectAll);
    PinPromptModel* prompt() const { return m_prompt; }
    void setPrompt(PinPromptModel* prompt);

    bool locked() const;
    bool revealed() const { return m_revealed; }
    bool busy() const { return m_busy; }
    bool loading() const;
    QString title() const;
    QString description() const;
    bool showRetry() const;
    bool showUnlock() const;
    bool unlockEnabled() const;

    // From QML, nothing is revealed before every input is set (an item id bound after the
    // services would otherwise show restricted content for a moment).
    void classBegin() override { m_complete = false; }
    void componentComplete() override;

    Q_INVOKABLE void retry();
    // "Unlock with PIN": asks the prompt for the parental unlock, busy meanwhile.
    Q_INVOKABLE void unlock();

Q_SIGNALS:
    void servicesChanged();
    void changed();

private:
    void update();
    QCoro::Task<void> runRetry();

    ServicesLink m_services;
    QPointer<PinPromptModel> m_prompt;
    QMetaObject::Connection m_promptConnection;
    QString m_itemId;
    bool m_protectAll = false;
    bool m_revealed = false;
    bool m_busy = false;
    bool m_complete = true;
};

} // namespace lumora
