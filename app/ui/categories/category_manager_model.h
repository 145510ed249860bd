#pragma once

// The state and rules of the category manager: one section (live, movie or series) of the
// source that was active when the panel opened, shown as a countries tab and a categories tab.
// Rows are the controller's full lists (hidden entries included) narrowed by the search text;
// every change goes through the controller, which notifies, and the rows are rebuilt only when
// the library's revision, the active source or the language changed.

#include "core/category_views.h"
#include "ui/common/services_link.h"
#include "ui/common/app_services.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace lumora {

class AppController;

class CategoryManagerModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    // MediaKind as int: live 0, movie 1, series 2.
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString sourceId READ sourceId NOTIFY sourceChangedChanged)
    // The active source is no longer the one the panel opened for (or none is active).
    Q_PROPERTY(bool sourceChanged READ sourceChanged NOTIFY sourceChangedChanged)
    // Rows may be moved: no search text, not busy, the panel's source still active.
    Q_PROPERTY(bool movesEnabled READ movesEnabled NOTIFY movesEnabledChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY rowsChanged)
    // Entries of the current tab before filtering.
    Q_PROPERTY(int totalCount READ totalCount NOTIFY rowsChanged)

public:
    enum Tab { CountriesTab = 0, CategoriesTab = 1 };
    Q_ENUM(Tab)
    enum Role {
        KeyRole = Qt::UserRole + 1, // category id or country key
        TitleRole,
        SubtitleRole,
        LeadingRole,  // flag
        VisibleOnRole, // the switch: the entry's own hidden flag is off
        PositionRole, // index in the full list
        IsFirstRole,
        IsLastRole,
        ProviderLabelRole,
    };
    Q_ENUM(Role)

    explicit CategoryManagerModel(QObject* parent = nullptr);
    ~CategoryManagerModel() override;

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    int kind() const { return m_kind; }
    void setKind(int kind);
    int tab() const { return m_tab; }
    void setTab(int tab);
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    QString sourceId() const { return m_sourceId; }
    bool sourceChanged() const;
    bool movesEnabled() const { return m_query.isEmpty() && !m_busy && !sourceChanged(); }
    int totalCount() const { return int(currentRows().size()); }

    // A fresh panel: captures the active source, categories tab, no search, no error.
    Q_INVOKABLE void open();
    // The panel is gone: completions arriving later change nothing on screen.
    Q_INVOKABLE void close();
    bool isOpen() const { return m_open; }

    // The actions of a row, addressed by its key. Ignored while busy or when not applicable.
    Q_INVOKABLE bool toggleVisible(const QString& key);
    Q_INVOKABLE bool canMove(const QString& key, int delta) const;
    Q_INVOKABLE bool move(const QString& key, int delta);
    Q_INVOKABLE bool restoreDefaults();
    Q_INVOKABLE int rowOf(const QString& key) const;
    Q_INVOKABLE QString keyAt(int row) const;

    // The full lists as last read from the controller (display order).
    QStringList allKeys(int tab) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QString failureText(const QString& language);

Q_SIGNALS:
    void servicesChanged();
    void kindChanged();
    void tabChanged();
    void queryChanged();
    void busyChanged();
    void errorChanged();
    void sourceChangedChanged();
    void movesEnabledChanged();
    void rowsChanged();
    // A change finished (successfully or not); for tests and focus restoring.
    void changeFinished(bool ok);

private:
    struct Row
    {
        QString key;
        QString title;
        QString subtitle;
        QString leading;
        QString providerLabel;
        QString searchForm;
        bool visibleOn = true;
        std::optional<CategoryRef> ref;
        CategoryOverride override;
    };

    void onControllerChanged();
    void reload(bool force);
    void refilter(bool force);
    // Takes rebuilt rows. When they only move one shown row (a reorder), the views are told of
    // that move, so the row's delegate, and the focus inside it, moves along.
    void replaceRows(std::vector<Row> categories, std::vector<Row> countries);
    std::vector<int> matchingRows(const std::vector<Row>& rows) const;
    const std::vector<Row>& currentRows() const { return m_tab == CountriesTab ? m_countries : m_categories; }
    const Row* findRow(const QString& key) const;
    void setBusy(bool busy);
    void setError(const QString& error);
    void emitDerived();
    bool startChange(const std::function<QCoro::Task<void>()>& change);
    QCoro::Task<void> runChange(QCoro::Task<void> change, quint64 session);

    ServicesLink m_services;
    int m_kind = 0;
    int m_tab = CategoriesTab;
    QString m_query;
    QString m_needle;
    bool m_busy = false;
    QString m_error;
    QString m_sourceId;
    bool m_open = false;
    quint64 m_session = 0;
    bool m_lastSourceChanged = true;
    bool m_lastMovesEnabled = false;

    // What the rows were built from.
    quint64 m_revision = ~quint64(0);
    std::optional<QString> m_builtFor;
    QString m_builtLanguage;

    std::vector<Row> m_categories;
    std::vector<Row> m_countries;
    std::vector<int> m_shown; // indexes into the current tab's rows
    QString m_movedKey; // the row last asked to move
};

} // namespace lumora
