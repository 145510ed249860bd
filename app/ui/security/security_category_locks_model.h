#pragma once

// The category locks dialog: a working copy of the blocked category keys and of the automatic
// adult lock, one row per lockable category of the loaded catalog, saved with the parental PIN
// verified just before the dialog opened. The PIN lives here only while the dialog is open; when
// the session is locked meanwhile (the revision moved on) the dialog turns into "Session locked"
// and never writes.

#include "ui/common/app_services.h"
#include "ui/common/services_link.h"

#include "security/security_categories.h"
#include "security/security_result.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace lumora {

class SecurityController;
class PinPromptModel;

class CategoryLocksModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/common/app_services.h")
    Q_MOC_INCLUDE("ui/security/pin_prompt_model.h")
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY stateChanged)
    Q_PROPERTY(bool sessionLocked READ sessionLocked NOTIFY stateChanged)
    Q_PROPERTY(bool automaticAdult READ automaticAdult WRITE setAutomaticAdult NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY stateChanged)
    Q_PROPERTY(int blockedCount READ blockedCount NOTIFY stateChanged)

public:
    enum Role { KeyRole = Qt::UserRole + 1, TitleRole, SubtitleRole, CheckedRole, AdultRole, AutoLockedRole };

    explicit CategoryLocksModel(QObject* parent = nullptr);
    ~CategoryLocksModel() override;

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isOpen() const { return m_open; }
    bool sessionLocked() const;
    bool automaticAdult() const { return m_automaticAdult; }
    void setAutomaticAdult(bool on);
    bool busy() const { return m_busy; }
    bool empty() const { return m_candidates.isEmpty(); }
    QString resultText() const;
    int blockedCount() const { return int(m_blocked.size()); }
    QSet<QString> workingBlocked() const { return m_blocked; }

    // Opens the dialog with the PIN the prompt just verified (taken from the prompt, which then
    // forgets it). Returns false, and stays closed, when the prompt holds no verified PIN.
    Q_INVOKABLE bool openWithVerifiedPin(lumora::PinPromptModel* prompt);
    // The same from C++: candidates come from `items`, names from `sourceNames`.
    void openWith(const QList<MediaItemPtr>& items, const QHash<QString, QString>& sourceNames,
                  QString pin, qint64 revision);
    // Adds or removes the key of `row`; ignored while busy.
    Q_INVOKABLE void toggle(int row);
    // Ignored while busy; after a session lock shows sessionExpired and writes nothing.
    Q_INVOKABLE void save();
    // Cancel / Close: ignored while busy. Forgets the PIN.
    Q_INVOKABLE bool close();
    // Back: refused (but consumed) while busy.
    Q_INVOKABLE bool back();

Q_SIGNALS:
    void servicesChanged();
    void stateChanged();
    void closed(bool saved);

private:
    QString subtitleFor(const SecurityCategory& category) const;
    QCoro::Task<void> runSave();
    void finish(bool saved);

    ServicesLink m_services;
    QList<SecurityCategory> m_candidates;
    QHash<QString, QString> m_sourceNames;
    QSet<QString> m_blocked;
    bool m_automaticAdult = true;
    bool m_open = false;
    bool m_busy = false;
    std::optional<SecurityResult> m_lastResult;
    QString m_pin;
    qint64 m_revision = 0;
};

} // namespace lumora
