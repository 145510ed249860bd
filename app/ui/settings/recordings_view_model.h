#pragma once

// "My recordings": the list the media bridge keeps, and the actions on one recording — retry
// saving a waiting one into the stored folder, play a saved one, delete a waiting one. Every
// failure ends in a notice with the bridge's text for its code; the list is fetched again after
// each action. All buttons are disabled while one action runs.

#include "playback/media_bridge.h"
#include "ui/common/services_link.h"
#include "ui/common/keyed_list_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <vector>

namespace lumora {

class AppServices;

// One row of the dialog: id, fileName, phase ("recording", "pending", "saved"), detail (phase ·
// size · date), errorText (empty without an error code), action ("retry", "play" or none) with
// its actionText, canDelete and deleteText.
QVariantMap recordingEntry(const RecordingFile& file, const QString& language);
// Megabytes (2^20 bytes) with one decimal: "1.5".
QString recordingMegabytes(qint64 bytes);

class RecordingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/common/app_services.h")
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The list could not be fetched: the bridge's text for its code.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // Announced only when the files or the language change, so the rows survive busy toggles.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    // The same rows as a model for the list: a row keeps its delegate while its recording stays.
    Q_PROPERTY(lumora::KeyedListModel* entryModel READ entryModel CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY notice)

public:
    explicit RecordingsViewModel(QObject* parent = nullptr);

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    QString errorText() const;
    QVariantList entries() const { return m_entries; }
    KeyedListModel* entryModel() const { return m_entryModel; }
    bool empty() const { return !m_loading && !m_errorCode && m_files.empty(); }
    const QString& message() const { return m_message; }
    const std::vector<RecordingFile>& files() const { return m_files; }

    // A parental PIN exists and restricted content is locked: the PIN comes first.
    Q_INVOKABLE bool parentUnlockNeeded() const;

    Q_INVOKABLE void reload() { runReload(); }
    Q_INVOKABLE void retry(const QString& id) { runRetry(id); }
    Q_INVOKABLE void play(const QString& id) { runPlay(id); }
    Q_INVOKABLE void discard(const QString& id) { runDiscard(id); }
    // The entry's own action: retry a pending recording, play a saved one, nothing while recording.
    Q_INVOKABLE void runAction(const QString& id);

    QCoro::Task<> runReload();
    QCoro::Task<> runRetry(QString id);
    QCoro::Task<> runPlay(QString id);
    QCoro::Task<> runDiscard(QString id);

Q_SIGNALS:
    void servicesChanged();
    void changed();
    void entriesChanged();
    void notice(const QString& text);
    // A saved recording that resolves to a trusted local file; the player asks again itself.
    void playRequested(const QString& recordingId, const QString& title);

private:
    LumoraMediaBridge* media() const;
    const RecordingFile* find(const QString& id) const;
    void showError(const std::exception_ptr& failure);
    void showMessage(const QString& text);
    // Runs one action when none runs; false when ignored.
    bool begin();
    void end();
    void refreshEntries();

    ServicesLink m_services;
    std::vector<RecordingFile> m_files;
    QVariantList m_entries;
    KeyedListModel* m_entryModel;
    quint64 m_generation = 0;
    bool m_loading = false;
    bool m_busy = false;
    std::optional<QString> m_errorCode; // of the last fetch
    QString m_message;
};

} // namespace lumora
