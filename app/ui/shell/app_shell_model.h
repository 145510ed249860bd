#pragma once

// The home page's rules: the six sections and what each shows (loading view, first-run page,
// library, settings), the error banner, the source switcher, and the flows that add, remove and
// demo a source behind the parental PIN. QML asks the PIN prompt when `parentPinRequested` is
// emitted and answers through `parentPinFinished`; the model runs the held action only on yes.

#include "ui/common/app_services.h"
#include "ui/common/services_link.h"
#include "storage/preferences_document.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace lumora {

class AppShellModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(int section READ section NOTIFY sectionChanged)
    Q_PROPERTY(QVariantList navigationOrder READ navigationOrder CONSTANT)
    Q_PROPERTY(int content READ content NOTIFY stateChanged)
    Q_PROPERTY(int libraryKind READ libraryKind NOTIFY sectionChanged)
    Q_PROPERTY(bool libraryFavorites READ libraryFavorites NOTIFY sectionChanged)
    Q_PROPERTY(QString libraryKey READ libraryKey NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool showRetry READ showRetry NOTIFY stateChanged)
    Q_PROPERTY(bool hasActiveSource READ hasActiveSource NOTIFY stateChanged)
    Q_PROPERTY(bool hasSources READ hasSources NOTIFY stateChanged)
    Q_PROPERTY(QString activeSourceLabel READ activeSourceLabel NOTIFY stateChanged)
    Q_PROPERTY(QVariantList sources READ sources NOTIFY stateChanged)
    Q_PROPERTY(bool addingSource READ addingSource NOTIFY stateChanged)
    Q_PROPERTY(bool awaitingPin READ awaitingPin NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY stateChanged)
    Q_PROPERTY(QStringList sectionLabels READ sectionLabels NOTIFY stateChanged)

public:
    enum Section { LiveSection, MoviesSection, SeriesSection, FavoritesSection, SettingsSection, SourcesSection };
    Q_ENUM(Section)
    enum Content { SourcesContent, SettingsContent, LoadingContent, EmptyHomeContent, LibraryContent };
    Q_ENUM(Content)
    enum InitialFocus { FocusNavigation, FocusFirstRun };
    Q_ENUM(InitialFocus)

    explicit AppShellModel(QObject* parent = nullptr);
    ~AppShellModel() override;

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);

    int section() const { return m_section; }
    static QVariantList navigationOrder();
    int content() const;
    int libraryKind() const;
    bool libraryFavorites() const { return m_section == FavoritesSection; }
    QString libraryKey() const;
    bool loading() const;
    bool ready() const;
    QString errorText() const;
    bool showRetry() const;
    bool hasActiveSource() const;
    bool hasSources() const;
    QString activeSourceLabel() const;
    QVariantList sources() const;
    bool addingSource() const { return m_addingSource; }
    bool awaitingPin() const { return m_pending != Pending::None; }
    QVariantMap texts() const;
    QStringList sectionLabels() const;

    // The wide layout of the first-run page, by display mode (TvDisplay.Mode values).
    Q_INVOKABLE static bool isWide(double width, int displayMode, bool tvEnabled);
    static QString sectionLabel(int section, bool english);

    // Where the focus goes when the shell is the current page again and the control that had it
    // is gone: a TV layout lands on "Add my first source" when the first-run page shows, anything
    // else on the selected section's button (a desktop window with nothing focused would ignore
    // the keyboard, so there is always a target).
    Q_INVOKABLE int initialFocus(bool tvEnabled) const;

    Q_INVOKABLE void navigate(int section);
    Q_INVOKABLE void selectSource(const QString& sourceId);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void dismissError();

    // Source changes; each asks the parental PIN first when one is set (every time).
    Q_INVOKABLE void addSource();
    Q_INVOKABLE void sourcePageClosed();
    Q_INVOKABLE void loadDemo();
    Q_INVOKABLE void remove(const QString& sourceId);
    Q_INVOKABLE void answerRemove(bool yes);
    Q_INVOKABLE void parentPinFinished(bool ok);

    // A library item was activated: playable items go to the root view's player.
    Q_INVOKABLE void open(const QString& itemId);

Q_SIGNALS:
    void servicesChanged();
    void sectionChanged();
    void stateChanged();
    // Ask the parental PIN, forced (also when restricted content is already unlocked).
    void parentPinRequested();
    void openSourcePage();
    void confirmRemoveRequested(const QString& sourceId, const QString& title, const QString& text);
    void notice(const QString& text);
    void playRequested(const QString& itemId);
    // The demo task finished (either way); for tests and the progress of the buttons.
    void demoFinished(bool ok);

private:
    void followController();
    QString arrivalText(const CatalogSummary& summary) const;
    // Live TV, or Movies / Series when a list has no channels.
    static int firstSectionWithItems(const CatalogSummary& summary);
    enum class Pending { None, Add, Demo, Remove };
    void authorize(Pending action, const QString& sourceId = {});
    void run(Pending action, const QString& sourceId);
    void setSection(int section);
    QCoro::Task<void> runDemo();
    QCoro::Task<void> runRemove(QString sourceId);

    ServicesLink m_services;
    int m_section = SourcesSection;
    // Set once start-up has finished and the first section was decided (the welcome page when
    // there is no source yet).
    bool m_startSettled = false;
    // The catalog on screen and its source, to tell an added or refreshed source from start-up.
    const Catalog* m_seenCatalog = nullptr;
    QString m_seenSourceId;
    QStringList m_knownSources;
    bool m_addingSource = false;
    Pending m_pending = Pending::None;
    QString m_pendingSourceId;
    QString m_confirmingSourceId;
};

} // namespace lumora
