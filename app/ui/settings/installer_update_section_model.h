#pragma once

// The update section of builds whose package is installed by a native component (Android): a view
// over an UpdateController that belongs to the settings screen, so a download goes on while the
// section is closed. The desktop build never shows it; it runs there only over a fake channel.
// Every action is refused outside the foreground or behind the app lock; unlike the desktop
// section, locking does not cancel (the installer itself asks again).

#include "core/async.h"
#include "updates/update_controller.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumora {

class AppServices;
class SecurityController;

class InstallerUpdateSectionModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/common/app_services.h")
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    // An UpdateController (QML hands it over as a plain object; anything else counts as none).
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY controllerChanged)
    Q_PROPERTY(bool foreground READ foreground WRITE setForeground NOTIFY changed)
    Q_PROPERTY(bool allowed READ allowed NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString installedText READ installedText NOTIFY changed)
    Q_PROPERTY(QString latestText READ latestText NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool error READ showsError NOTIFY changed)
    Q_PROPERTY(bool progressVisible READ progressVisible NOTIFY changed)
    Q_PROPERTY(bool progressIndeterminate READ progressIndeterminate NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY changed)
    Q_PROPERTY(QString bytesText READ bytesText NOTIFY changed)
    Q_PROPERTY(QString permissionHelp READ permissionHelp NOTIFY changed)
    // The buttons' keys in order, the shown and the enabled ones, and every button's label: QML
    // keeps one control per key, so a change of state never rebuilds (and unfocuses) them.
    Q_PROPERTY(QStringList buttonKeys READ buttonKeys CONSTANT)
    Q_PROPERTY(QStringList shownKeys READ shownKeys NOTIFY changed)
    Q_PROPERTY(QStringList enabledKeys READ enabledKeys NOTIFY changed)
    Q_PROPERTY(QVariantMap labels READ labels NOTIFY changed)
    Q_PROPERTY(QString notesHeading READ notesHeading NOTIFY changed)
    Q_PROPERTY(QStringList notes READ notes NOTIFY changed)

public:
    struct Button
    {
        QString key;
        QString label;
        bool enabled = false;
    };

    explicit InstallerUpdateSectionModel(QObject* parent = nullptr);
    ~InstallerUpdateSectionModel() override;

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    UpdateController* controller() const { return m_controller; }
    // Adopts another controller: busy, install attempt, local error and message start afresh and
    // the installed version is read again.
    void setController(UpdateController* controller);
    QObject* controllerObject() const;
    void setControllerObject(QObject* controller);
    bool foreground() const { return m_foreground; }
    void setForeground(bool foreground);

    bool allowed() const;
    bool actionBusy() const { return m_actionBusy; }
    QString status() const;
    QString installedText() const;
    QString latestText() const;
    QString statusText() const;
    bool showsError() const;
    bool progressVisible() const;
    bool progressIndeterminate() const;
    double progress() const;
    QString progressLabel() const;
    QString bytesText() const;
    QString permissionHelp() const;
    QList<Button> shownButtons() const;
    static QStringList buttonKeys();
    QStringList shownKeys() const;
    QStringList enabledKeys() const;
    QVariantMap labels() const;
    QString notesHeading() const;
    QStringList notes() const;

    // Runs the action of the button with this key when it is shown and enabled.
    Q_INVOKABLE void press(const QString& key);

    // "1023 B", "1.0 KB", "1.5 MB": the sizes this section prints.
    static QString sizeText(qint64 bytes);

Q_SIGNALS:
    void servicesChanged();
    void controllerChanged();
    void changed();

private:
    enum class Action { check, download, cancel, permission, install };

    QString language() const;
    bool busy() const;
    QCoro::Task<void> run(Action action);
    QCoro::Task<void> loadInstalledInfo();
    void applicationStateChanged(Qt::ApplicationState state);

    QPointer<AppServices> m_services;
    QPointer<SecurityController> m_security;
    QPointer<UpdateController> m_controller;
    bool m_foreground = true;
    bool m_actionBusy = false;
    bool m_installAttempted = false;
    std::optional<UpdateException> m_localError;
    QString m_localMessage;
    Lifetime m_lifetime; // closed first in the destructor
};

} // namespace lumora
