#pragma once

// The searchable single-choice list behind PickerSheet.qml: the choices as given, narrowed by a
// plain lower-cased substring of their labels. Choices are copied once when set; a keystroke only
// rebuilds the index vector of the rows that match.

#include "core/text_fold.h"

#include <QAbstractListModel>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace lumora {

struct PickerChoice
{
    QString value;
    QString label;
    std::optional<qint64> count;
    QString leading; // e.g. a flag; empty when none
};

class PickerSheetModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    // Each entry an object {key (or value), label, count?, leading?}.
    Q_PROPERTY(QVariantList options READ options WRITE setOptions NOTIFY optionsChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY rowsChanged)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY rowsChanged)

public:
    enum Role { KeyRole = Qt::UserRole + 1, LabelRole, CountRole, CountTextRole, LeadingRole, SelectedRole };
    Q_ENUM(Role)

    explicit PickerSheetModel(QObject* parent = nullptr);

    QVariantList options() const { return m_options; }
    void setOptions(const QVariantList& options);
    void setChoices(std::vector<PickerChoice> choices);
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    QString selected() const { return m_selected; }
    void setSelected(const QString& value);
    bool isEmpty() const { return m_rows.empty(); }

    // The value of a shown row, empty when out of range.
    Q_INVOKABLE QString valueAt(int row) const;
    // The shown row of a value, -1 when it is filtered out or absent.
    Q_INVOKABLE int rowOf(const QString& value) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void optionsChanged();
    void queryChanged();
    void selectedChanged();
    void rowsChanged();

private:
    void refilter();
    std::vector<int> matchingRows() const;

    QVariantList m_options;
    std::vector<PickerChoice> m_choices;
    std::vector<QString> m_searchForms; // per choice, lower-cased
    std::vector<int> m_rows;            // choice indexes shown: exact matches first, each part in the given order
    QString m_query;
    SearchNeedle m_needle;
    QString m_selected;
};

} // namespace lumora
