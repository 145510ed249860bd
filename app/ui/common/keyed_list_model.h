#pragma once

// A list model of rows that carry their own key (QVariantMaps with a key field), for lists whose
// rows come and go while the user stands on one of them. Replacing the rows changes only what
// changed: rows with the same key keep their delegates (and the focus inside them); rows that went
// are removed and new ones inserted where they are. Only a reorder resets the model.
//
// Each row is one role, `modelData`, so a delegate reads `modelData.field` as with a plain list.

#include <QAbstractListModel>
#include <QString>
#include <QVariantList>

namespace lumora {

class KeyedListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { RowRole = Qt::UserRole + 1 };

    explicit KeyedListModel(QString keyField, QObject* parent = nullptr);

    void setRows(const QVariantList& rows);
    const QVariantList& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QString keyOf(const QVariant& row) const;

    QString m_keyField;
    QVariantList m_rows;
};

} // namespace lumora
