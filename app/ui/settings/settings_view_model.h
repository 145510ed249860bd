#pragma once

// The settings page and the sources page: which sections a mode shows, every choice and toggle
// with its current value, the actions (refresh the playlist or the guide, clear the history,
// choose the recording folder) and the notices they end in. Every change of a setting goes to
// the controller as a copy of the settings with one field changed; the language goes through
// `setLanguage`. QML only lays the page out from here.

#include "core/app_settings.h"
#include "ui/common/keyed_list_model.h"
#include "ui/common/services_link.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace lumora {

class AppController;
class AppServices;

class SettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/common/app_services.h")
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(bool sourcesMode READ sourcesMode WRITE setSourcesMode NOTIFY modeChanged)
    // The section shown alone, or empty for the first level.
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY modeChanged)
    // Increases whenever anything shown may have changed; bindings over the invokables read it.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    // Only announced when they differ, so that lists over them keep their rows (and the focus).
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString sectionTitle READ sectionTitle NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool choosingFolder READ choosingFolder NOTIFY changed)
    Q_PROPERTY(bool refreshingCatalog READ refreshingCatalog NOTIFY changed)
    Q_PROPERTY(bool refreshingEpg READ refreshingEpg NOTIFY changed)
    Q_PROPERTY(bool clearingHistory READ clearingHistory NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasActiveSource READ hasActiveSource NOTIFY changed)
    Q_PROPERTY(QString selectedSourceText READ selectedSourceText NOTIFY changed)
    Q_PROPERTY(bool canRefreshCatalog READ canRefreshCatalog NOTIFY changed)
    Q_PROPERTY(bool canRefreshEpg READ canRefreshEpg NOTIFY changed)
    Q_PROPERTY(QString refreshCatalogText READ refreshCatalogText NOTIFY changed)
    Q_PROPERTY(QString lastCatalogUpdateText READ lastCatalogUpdateText NOTIFY changed)
    Q_PROPERTY(QString lastEpgUpdateText READ lastEpgUpdateText NOTIFY changed)
    Q_PROPERTY(bool hasRecordingFolder READ hasRecordingFolder NOTIFY changed)
    Q_PROPERTY(QString recordingFolderText READ recordingFolderText NOTIFY changed)
    Q_PROPERTY(QString chooseFolderText READ chooseFolderText NOTIFY changed)
    Q_PROPERTY(QVariantList sources READ sources NOTIFY sourcesChanged)
    // The same rows as a model for the list: choosing a source keeps every row's delegate.
    Q_PROPERTY(lumora::KeyedListModel* sourceModel READ sourceModel CONSTANT)
    Q_PROPERTY(QVariantMap sourceNames READ sourceNames NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString demoCredit READ demoCredit NOTIFY changed)
    // Sizes of this page that the shared theme does not carry.
    Q_PROPERTY(QVariantMap layout READ layout CONSTANT)
    // The last notice shown (empty until one is).
    Q_PROPERTY(QString message READ message NOTIFY notice)

public:
    explicit SettingsViewModel(QObject* parent = nullptr);

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    bool sourcesMode() const { return m_sourcesMode; }
    void setSourcesMode(bool sourcesMode);
    const QString& section() const { return m_section; }
    // Only a section of the current mode can be opened; anything else shows the first level.
    void setSection(const QString& key);

    int revision() const { return m_revision; }
    QVariantList sections() const { return m_sections; }
    // Keys of the sections of the current mode, in page order.
    QStringList sectionKeys() const;
    QString title() const;
    QString subtitle() const;
    QString sectionTitle() const;
    bool saving() const { return m_saving; }
    bool choosingFolder() const { return m_choosingFolder; }
    bool refreshingCatalog() const { return m_refreshingCatalog; }
    bool refreshingEpg() const { return m_refreshingEpg; }
    bool clearingHistory() const { return m_clearingHistory; }
    bool loading() const;
    bool hasActiveSource() const;
    QString selectedSourceText() const;
    bool canRefreshCatalog() const;
    bool canRefreshEpg() const;
    QString refreshCatalogText() const;
    QString lastCatalogUpdateText() const;
    QString lastEpgUpdateText() const;
    bool hasRecordingFolder() const;
    QString recordingFolderText() const;
    QString chooseFolderText() const;
    QVariantList sources() const { return m_sources; }
    KeyedListModel* sourceModel() const { return m_sourceModel; }
    QVariantMap sourceNames() const;
    QString versionText() const;
    QString demoCredit() const;
    QVariantMap layout() const;
    const QString& message() const { return m_message; }

    // A choice as the page shows it: key, fieldKey (key + "-" + the current value's text form),
    // title, hint, options [{key, label}], currentIndex. Empty for an unknown key.
    Q_INVOKABLE QVariantMap choice(const QString& key) const;
    // Stores the option (ignored while a write runs or for an option not offered).
    Q_INVOKABLE bool choose(const QString& key, const QString& optionKey);
    // A toggle: key, title, subtitle, checked. Empty for an unknown key.
    Q_INVOKABLE QVariantMap toggle(const QString& key) const;
    Q_INVOKABLE bool setToggle(const QString& key, bool on);

    Q_INVOKABLE void selectSource(const QString& sourceId);
    Q_INVOKABLE void refreshCatalog() { runRefreshCatalog(); }
    Q_INVOKABLE void refreshEpg() { runRefreshEpg(); }
    Q_INVOKABLE void clearHistory() { runClearHistory(); }
    Q_INVOKABLE void chooseFolder() { runChooseFolder(); }

    // The awaitable forms (the invokables above start them and let them run).
    // save: false when ignored (a write runs) or failed.
    QCoro::Task<bool> save(AppSettings::Changes changes);
    QCoro::Task<> runRefreshCatalog();
    QCoro::Task<> runRefreshEpg();
    QCoro::Task<> runClearHistory();
    QCoro::Task<> runChooseFolder();

Q_SIGNALS:
    void servicesChanged();
    void modeChanged();
    void changed();
    void sectionsChanged();
    void sourcesChanged();
    // A snack message: the page hides the one on screen and shows this one.
    void notice(const QString& text);

private:
    void touch();
    QVariantList buildSections() const;
    QVariantList buildSources() const;
    QString sourceDetail(const QString& sourceId) const;
    void showMessage(const QString& text);
    void setFlag(bool& flag, bool value);

    ServicesLink m_services;
    bool m_sourcesMode = false;
    QString m_section;
    int m_revision = 0;
    bool m_saving = false;
    bool m_choosingFolder = false;
    bool m_refreshingCatalog = false;
    bool m_refreshingEpg = false;
    bool m_clearingHistory = false;
    QString m_message;
    QVariantList m_sections;
    QVariantList m_sources;
    KeyedListModel* m_sourceModel;
};

} // namespace lumora
