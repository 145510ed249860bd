/*
 * Feeds two lists to the library screen: the result tiles and the rail. Both reset when they are
 * given different rows and otherwise send dataChanged, so that delegates survive. Result rows hold
 * just the items; favourite, category label and guide values are asked of the controller in data()
 * at each read, so a change in one of those needs the matching refresh. The rail instead receives
 * finished texts and compares them with its old ones.
 */
#include "ui/library/library_list_models.h"

#include "controller/app_controller.h"


namespace lumora {

// --- results ------------------------------------------------------------------------------------

LibraryResultsModel::LibraryResultsModel(QObject* parent) : QAbstractListModel(parent), m_minute(new QTimer(this))
{
    // Programme progress moves with the clock even when the guide store signals nothing, hence the
    // minute tick.
    m_minute->setInterval(60'000);
    connect(m_minute, &QTimer::timeout, this, &LibraryResultsModel::refreshGuide);
    m_minute->start();
}

void LibraryResultsModel::setController(AppController* controller)
{
    if (controller == m_controller)
        return;
    // Without this the previous controller's store would keep refreshing these rows.
    disconnect(m_guideConnection);
    m_controller = controller;
    if (controller && controller->guideStore())
        m_guideConnection = connect(controller->guideStore(), &GuideStore::changed, this, &LibraryResultsModel::refreshGuide);
}

// Runs on the minute tick and on the guide store's change signal. An empty list has no last row to
// name, so nothing is sent then.
void LibraryResultsModel::refreshGuide()
{
    // One signal for every row: views ask again only for the delegates they show.
    if (!m_items.isEmpty() && m_controller && m_controller->guideStore())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), {NowTitleRole, NowProgressRole, NextTitleRole});
}

// Only the subtitle depends on the language; naming that role spares delegates the other reads.
void LibraryResultsModel::setLanguage(const QString& language)
{
    if (language == m_language)
        return;
    m_language = language;
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), {SubtitleRole});
}

// Returns whether the rows were replaced. An unchanged list leaves the delegates alone, and
// countChanged follows the reset so that listeners read the new size.
bool LibraryResultsModel::setItems(const ItemList& items)
{
    if (items.isSameAs(m_items))
        return false;
    const qsizetype before = m_items.size();
    beginResetModel();
    m_items = items;
    endResetModel();
    if (before != m_items.size())
        Q_EMIT countChanged();
    return true;
}

// The model stores no favourite flag, so this must be called after one changes for the tiles to
// ask again.
void LibraryResultsModel::refreshFavorites()
{
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), {FavoriteRole});
}

int LibraryResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant LibraryResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const MediaItemPtr& item = m_items.at(index.row());
    // Null entries keep their row and give empty values, so row numbers still match the list.
    if (!item)
        return {};
    switch (role) {
    case ItemIdRole:
        return item->id;
    case Qt::DisplayRole:
    case NameRole:
        return item->name;
    case LogoUrlRole:
        return item->logoUrl.value_or(QString());
    case KindRole:
        return mediaKindName(item->kind);
    case FavoriteRole:
        return m_controller ? m_controller->isFavorite(*item) : false;
    case SubtitleRole: {
        if (!m_controller)
            return item->category;
        const auto view = m_controller->categoryFor(*item);
        return view ? view->labelFor(m_language) : item->category;
    }
    case NowTitleRole:
    case NowProgressRole:
    case NextTitleRole: {
        const GuideStore* guides = m_controller ? m_controller->guideStore() : nullptr;
        if (item->kind != MediaKind::live || !guides) {
            // -1 says there is no programme to show; 0 could be taken for one that has just begun.
            if (role == NowProgressRole)
                return -1.0;
            return QString();
        }
        // One moment serves both lookup and progress; two clock reads could straddle a programme's
        // end.
        const Millis at = guides->now();
        const GuideStore::NowNext found = guides->nowNext(*item, at);
        if (role == NowTitleRole)
            return found.now ? found.now->title : QString();
        if (role == NextTitleRole)
            return found.next ? found.next->title : QString();
        if (!found.now)
            return -1.0;
        return found.now->progressAt(at);
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> LibraryResultsModel::roleNames() const
{
    return {{ItemIdRole, "itemId"},         {NameRole, "name"},
            {LogoUrlRole, "logoUrl"},       {KindRole, "kind"},
            {FavoriteRole, "favorite"},     {SubtitleRole, "subtitle"},
            {NowTitleRole, "nowTitle"},     {NowProgressRole, "nowProgress"},
            {NextTitleRole, "nextTitle"}};
}

QString LibraryResultsModel::itemIdAt(int row) const
{
    if (row < 0 || row >= m_items.size() || !m_items.at(row))
        return {};
    return m_items.at(row)->id;
}

// Linear search where the first match wins; the row found holds only until the next reset.
int LibraryResultsModel::rowOf(const QString& itemId) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i) && m_items.at(i)->id == itemId)
            return int(i);
    }
    return -1;
}

// --- rail ---------------------------------------------------------------------------------------

LibraryRailModel::LibraryRailModel(QObject* parent) : QAbstractListModel(parent) {}

// The same keys in the same order decide between updating in place and a reset. Keys a, b, c
// becoming a, c, b reset the model; if only the count text of b goes from 12 to 13, one
// dataChanged is sent, for row 1.
void LibraryRailModel::setEntries(QList<LibraryRailEntry> entries)
{
    bool sameKeys = entries.size() == m_entries.size();
    for (qsizetype i = 0; sameKeys && i < entries.size(); ++i)
        sameKeys = entries[i].key == m_entries[i].key;
    if (!sameKeys) {
        const qsizetype before = m_entries.size();
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
        if (before != m_entries.size())
            Q_EMIT countChanged();
        return;
    }
    // Same entries in the same order: update the texts in place so delegates (and focus) stay.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i] == m_entries[i])
            continue;
        m_entries[i] = entries[i];
        // No roles are named, so all are read again, including the accessible name built from
        // label and count.
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}

int LibraryRailModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant LibraryRailModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return {};
    const LibraryRailEntry& entry = m_entries.at(index.row());
    switch (role) {
    case KeyRole:
        return entry.key;
    case CategoryIdRole:
        return entry.categoryId;
    case Qt::DisplayRole:
    case LabelRole:
        return entry.label;
    case CountTextRole:
        return entry.countText;
    case TooltipRole:
        return entry.tooltip;
    case AccessibleNameRole:
        // Built here rather than stored: label "News" and count text "12" give "News, 12".
        return entry.label + QStringLiteral(", ") + entry.countText;
    case SelectedRole:
        return entry.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> LibraryRailModel::roleNames() const
{
    return {{KeyRole, "key"},
            {CategoryIdRole, "categoryId"},
            {LabelRole, "label"},
            {CountTextRole, "countText"},
            {TooltipRole, "tooltip"},
            {AccessibleNameRole, "accessibleName"},
            {SelectedRole, "selected"}};
}

int LibraryRailModel::rowOfKey(const QString& key) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].key == key)
            return int(i);
    }
    return -1;
}

// The first selected entry wins; -1 when none is selected or the rail is empty.
int LibraryRailModel::selectedRow() const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].selected)
            return int(i);
    }
    return -1;
}

} // namespace lumora
