/*
 * Turns a whole new list into the smallest row signals the model can give. The keys of both lists
 * are compared first, and a reorder or repeated key ends in a reset. Otherwise vanished rows are
 * removed, then one forward pass inserts new rows and updates changed ones.
 */
#include "ui/common/keyed_list_model.h"

#include <QSet>

namespace lumora {

KeyedListModel::KeyedListModel(QString keyField, QObject* parent)
    : QAbstractListModel(parent), m_keyField(std::move(keyField))
{
}

QString KeyedListModel::keyOf(const QVariant& row) const
{
    // A row without the key field gets an empty key, so two such rows count as repeated.
    return row.toMap().value(m_keyField).toString();
}

void KeyedListModel::setRows(const QVariantList& rows)
{
    const qsizetype before = m_rows.size();
    QStringList keys;
    keys.reserve(rows.size());
    for (const QVariant& row : rows)
        keys.append(keyOf(row));
    const QSet<QString> wanted(keys.cbegin(), keys.cend());

    QStringList kept;
    for (const QVariant& row : std::as_const(m_rows)) {
        if (wanted.contains(keyOf(row)))
            kept.append(keyOf(row));
    }
    // Surviving keys are listed in old order and in new order; the two lists match only if no row
    // changed places.
    QStringList keptInNewOrder;
    const QSet<QString> keptSet(kept.cbegin(), kept.cend());
    for (const QString& key : std::as_const(keys)) {
        if (keptSet.contains(key))
            keptInNewOrder.append(key);
    }
    // Repeated keys or rows that changed places: nothing to follow, start again.
    if (wanted.size() != keys.size() || keptSet.size() != kept.size() || kept != keptInNewOrder) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        if (before != m_rows.size())
            Q_EMIT countChanged();
        return;
    }

    // Going backwards keeps the indexes still to be visited valid after a removal.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (!wanted.contains(keyOf(m_rows.at(i)))) {
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }
    // Before step i, rows 0 to i-1 already equal the new list. From A, B, C to A, X, C the removal
    // leaves A, C, then X goes in at 1 and C is met at 2.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!keptSet.contains(keys.at(i))) {
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, rows.at(i));
            endInsertRows();
        } else if (m_rows.at(i) != rows.at(i)) {
            m_rows[i] = rows.at(i);
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {RowRole});
        }
    }
    if (before != m_rows.size())
        Q_EMIT countChanged();
}

int KeyedListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != RowRole)
        return {};
    return m_rows.at(index.row());
}

QHash<int, QByteArray> KeyedListModel::roleNames() const
{
    return {{RowRole, "modelData"}};
}

} // namespace lumora
