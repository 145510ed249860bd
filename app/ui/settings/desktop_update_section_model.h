#pragma once

// The update section of the desktop settings page: one DesktopUpdateService, created with the
// section and disposed with it (leaving the page cancels a download and removes its partial
// files). Every action is refused while the window is not in the foreground or the app lock is
// not cleared; locking the session during an operation cancels it. QML only lays it out.

#include "updates/desktop_update_service.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lumora {

class AppServices;
class SecurityController;

class DesktopUpdateSectionModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/common/app_services.h")
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    // Follows the application state (true until one is reported); tests may set it.
    Q_PROPERTY(bool foreground READ foreground WRITE setForeground NOTIFY changed)
    Q_PROPERTY(bool allowed READ allowed NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString installedText READ installedText NOTIFY changed)
    Q_PROPERTY(QString latestText READ latestText NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
    Q_PROPERTY(bool showDownload READ showDownload NOTIFY changed)
    Q_PROPERTY(bool showCancel READ showCancel NOTIFY changed)
    Q_PROPERTY(bool showOpenFolder READ showOpenFolder NOTIFY changed)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY changed)
    Q_PROPERTY(bool canDownload READ canDownload NOTIFY changed)
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY changed)
    Q_PROPERTY(bool canOpenFolder READ canOpenFolder NOTIFY changed)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY changed)
    Q_PROPERTY(QString checkLabel READ checkLabel NOTIFY changed)
    Q_PROPERTY(QString downloadLabel READ downloadLabel NOTIFY changed)
    Q_PROPERTY(QString cancelLabel READ cancelLabel NOTIFY changed)
    Q_PROPERTY(QString openFolderLabel READ openFolderLabel NOTIFY changed)
    Q_PROPERTY(QString helpText READ helpText NOTIFY changed)
    Q_PROPERTY(QString notesHeading READ notesHeading NOTIFY changed)
    Q_PROPERTY(QStringList notes READ notes NOTIFY changed)

public:
    explicit DesktopUpdateSectionModel(QObject* parent = nullptr);
    ~DesktopUpdateSectionModel() override;

    // Replaces the service with one made with these options (tests; the program uses the
    // defaults, or a loopback base named by LUMORA_UPDATE_BASE for local walks).
    void setServiceOptions(DesktopUpdateOptions options);
    DesktopUpdateService* service() const { return m_service.get(); }

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    bool foreground() const { return m_foreground; }
    void setForeground(bool foreground);

    bool allowed() const;
    QString status() const;
    QString installedText() const;
    QString latestText() const;
    QString statusText() const;
    bool checking() const;
    bool downloading() const;
    double progress() const;
    QString sizeText() const;
    bool showDownload() const;
    bool showCancel() const;
    bool showOpenFolder() const;
    bool canCheck() const;
    bool canDownload() const;
    bool canCancel() const;
    bool canOpenFolder() const;
    QString progressLabel() const;
    QString checkLabel() const;
    QString downloadLabel() const;
    QString cancelLabel() const;
    QString openFolderLabel() const;
    QString helpText() const;
    QString notesHeading() const;
    QStringList notes() const;

    Q_INVOKABLE void check();
    Q_INVOKABLE void download();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void openFolder();

Q_SIGNALS:
    void servicesChanged();
    void changed();

private:
    QString language() const;
    SecurityController* security() const;
    void securityChanged();
    void applicationStateChanged(Qt::ApplicationState state);

    QPointer<AppServices> m_services;
    QPointer<SecurityController> m_security;
    std::unique_ptr<DesktopUpdateService> m_service;
    bool m_foreground = true;
};

// The options the program's section uses: the build's update host, or a loopback base from
// LUMORA_UPDATE_BASE (anything else there is ignored).
DesktopUpdateOptions programUpdateOptions();

} // namespace lumora
