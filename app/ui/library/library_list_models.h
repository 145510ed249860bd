#pragma once

// The two list models of the library screen. Both are thin: the results model is a view over
// the controller's memoised ItemList (no item is copied, data() is O(1) plus one hash lookup for
// the favourite mark and the category label of the rows actually shown); the rail model holds
// the few dozen rail entries and updates them in place when only their texts changed, so a
// focused rail entry survives a controller notification.

#include "core/category_item_list.h"

#include <QAbstractListModel>
#include <QTimer>
#include <QString>

namespace lumora {

class AppController;

class LibraryResultsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        NameRole,
        LogoUrlRole,
        KindRole, // "live", "movie", "series", "episode"
        FavoriteRole,
        SubtitleRole,
        // Live items in the shown source's guide: the programme on now, how far it is (0–1, or
        // -1 with nothing on) and the next one. Computed only for the rows a view asks for.
        NowTitleRole,
        NowProgressRole,
        NextTitleRole,
    };

    explicit LibraryResultsModel(QObject* parent = nullptr);

    void setController(AppController* controller);
    void setLanguage(const QString& language);
    // Replaces the rows; the very same list (isSameAs) keeps the rows and their delegates.
    // Returns whether the rows were replaced.
    bool setItems(const ItemList& items);
    // The favourite marks may have changed (the rows did not).
    void refreshFavorites();
    // Now and next may have changed (the guide changed, or time passed).
    void refreshGuide();
    const ItemList& items() const { return m_items; }

    int count() const { return int(m_items.size()); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QString itemIdAt(int row) const;
    // The row of an id, or -1 (a linear scan: for tests and focus restoring, not per frame).
    Q_INVOKABLE int rowOf(const QString& itemId) const;

Q_SIGNALS:
    void countChanged();

private:
    AppController* m_controller = nullptr; // outlives the screen (owned by the composition root)
    QMetaObject::Connection m_guideConnection;
    QTimer* m_minute = nullptr; // now and next move on while the rows stay
    QString m_language = QStringLiteral("tr");
    ItemList m_items;
};

struct LibraryRailEntry
{
    enum class Type { all, recentAdded, recentWatched, category };
    Type type = Type::all;
    QString key;        // control key: "category-all", "category-recent", "category-watched", "category-<id>"
    QString categoryId; // for categories
    QString label;
    QString countText;
    QString tooltip;
    bool selected = false;

    bool operator==(const LibraryRailEntry&) const = default;
};

class LibraryRailModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        CategoryIdRole,
        LabelRole,
        CountTextRole,
        TooltipRole,
        AccessibleNameRole,
        SelectedRole,
    };

    explicit LibraryRailModel(QObject* parent = nullptr);

    void setEntries(QList<LibraryRailEntry> entries);
    const QList<LibraryRailEntry>& entries() const { return m_entries; }

    int count() const { return int(m_entries.size()); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE int rowOfKey(const QString& key) const;
    Q_INVOKABLE int selectedRow() const;

Q_SIGNALS:
    void countChanged();

private:
    QList<LibraryRailEntry> m_entries;
};

} // namespace lumora
