/*
 * Turns a list of choices and a search query into the rows a list view shows. The choices sit in
 * one vector with their lower-cased labels in a parallel one, and m_rows holds indexes into both,
 * so a row number must pass through m_rows to reach its choice. New choices and new queries both
 * end in matchingRows(), whose result replaces m_rows inside a model reset. The selection is a
 * separate plain value, so filtering leaves it alone.
 */
#include "ui/categories/picker_sheet_model.h"

#include "core/text_fold.h"

#include <algorithm>

namespace lumora {

PickerSheetModel::PickerSheetModel(QObject* parent) : QAbstractListModel(parent) {}

void PickerSheetModel::setOptions(const QVariantList& options)
{
    std::vector<PickerChoice> choices;
    choices.reserve(size_t(options.size()));
    for (const QVariant& entry : options) {
        const QVariantMap map = entry.toMap();
        PickerChoice choice;
        // "key" wins whenever it is present, even if its text is empty; "value" is read only
        // without it.
        choice.value = map.contains(QStringLiteral("key")) ? map.value(QStringLiteral("key")).toString()
                                                           : map.value(QStringLiteral("value")).toString();
        choice.label = map.value(QStringLiteral("label")).toString();
        const QVariant count = map.value(QStringLiteral("count"));
        bool numeric = false;
        const qint64 number = count.toLongLong(&numeric);
        // The text "12" gives 12, while "abc" or a missing entry leaves the count unset rather
        // than 0.
        if (count.isValid() && !count.isNull() && numeric)
            choice.count = number;
        choice.leading = map.value(QStringLiteral("leading")).toString();
        choices.push_back(std::move(choice));
    }
    m_options = options;
    setChoices(std::move(choices));
    Q_EMIT optionsChanged();
}

void PickerSheetModel::setChoices(std::vector<PickerChoice> choices)
{
    m_choices = std::move(choices);
    m_searchForms.clear();
    m_searchForms.reserve(m_choices.size());
    for (const auto& choice : m_choices)
        m_searchForms.push_back(lowerInvariant(choice.label));
    // Resets even when the row indexes come out the same, because they now stand for other
    // choices. The current query still applies to the new list.
    beginResetModel();
    m_rows = matchingRows();
    endResetModel();
    Q_EMIT rowsChanged();
}

std::vector<int> PickerSheetModel::matchingRows() const
{
    std::vector<int> rows;
    rows.reserve(m_choices.size());
    for (int i = 0; i < int(m_choices.size()); ++i) {
        if (m_needle.isEmpty() || m_needle.foundIn(m_searchForms[size_t(i)]))
            rows.push_back(i);
    }
    if (!m_needle.isEmpty()) {
        // The stable partition keeps the given order inside both groups: rows {0, 1, 2} with only
        // 2 exact become {2, 0, 1}.
        std::stable_partition(rows.begin(), rows.end(),
                              [&](int i) { return m_needle.exactlyIn(m_searchForms[size_t(i)]); });
    }
    return rows;
}

void PickerSheetModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    m_needle = SearchNeedle(query);
    refilter();
    Q_EMIT queryChanged();
}

void PickerSheetModel::refilter()
{
    std::vector<int> rows = matchingRows();
    // A keystroke that leaves the same rows causes no reset, so views keep their delegates and
    // position.
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    Q_EMIT rowsChanged();
}

void PickerSheetModel::setSelected(const QString& value)
{
    if (value == m_selected)
        return;
    m_selected = value;
    // The old and the new selection may both be on show, so the whole range is reported; an empty
    // list has no valid index to report.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
    Q_EMIT selectedChanged();
}

QString PickerSheetModel::valueAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    return m_choices[size_t(m_rows[size_t(row)])].value;
}

int PickerSheetModel::rowOf(const QString& value) const
{
    for (int row = 0; row < int(m_rows.size()); ++row) {
        // With duplicate values the first shown row wins.
        if (m_choices[size_t(m_rows[size_t(row)])].value == value)
            return row;
    }
    return -1;
}

int PickerSheetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PickerSheetModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PickerChoice& choice = m_choices[size_t(m_rows[size_t(index.row())])];
    switch (role) {
    case KeyRole:
        return choice.value;
    case Qt::DisplayRole:
    case LabelRole:
        return choice.label;
    case CountRole:
        // An unset count gives an invalid variant here and empty text below; a count of 0 gives 0
        // and "0".
        return choice.count ? QVariant(*choice.count) : QVariant();
    case CountTextRole:
        return choice.count ? QString::number(*choice.count) : QString();
    case LeadingRole:
        return choice.leading;
    case SelectedRole:
        return choice.value == m_selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> PickerSheetModel::roleNames() const
{
    return {{KeyRole, "key"},         {LabelRole, "label"},     {CountRole, "count"},
            {CountTextRole, "countText"}, {LeadingRole, "leading"}, {SelectedRole, "isSelected"}};
}

} // namespace lumora
