/*
 * Keeps the category manager's rows in step with the controller and sends the user's changes back
 * to it. `open()` fixes the source and calls `reload()`, which builds rows for both tabs and hands
 * them to `replaceRows()`; that announces a single row move or falls back to `refilter()`. The
 * view sees `m_shown`, a list of indexes into the current tab's rows, not the rows themselves. A
 * change runs through `startChange()` and `runChange()`, and `m_session` tells a late completion
 * whether its panel is still the one on screen.
 */
#include "ui/categories/category_manager_model.h"

#include "controller/app_controller.h"
#include "ui/categories/category_manager_run.h"
#include "core/bilingual.h"
#include "core/country_table.h"
#include "core/text_fold.h"
#include "ui/categories/picker_sheet_model.h"
#include "ui/common/app_services.h"

#include <optional>

namespace lumora {

namespace {

// `m_kind` is a plain int that a caller can set to anything, so it is checked here before it is
// used to read lists or restore defaults.
bool isSectionKind(int kind)
{
    return kind == int(MediaKind::live) || kind == int(MediaKind::movie) || kind == int(MediaKind::series);
}

} // namespace

CategoryManagerModel::CategoryManagerModel(QObject* parent) : QAbstractListModel(parent) {}

CategoryManagerModel::~CategoryManagerModel() = default;

QString CategoryManagerModel::failureText(const QString& language)
{
    return t(language, QStringLiteral("Değişiklik kaydedilemedi. Tekrar deneyin."),
             QStringLiteral("Could not save this change. Please try again."));
}

// The rebuild is forced because the new services may report the same revision, source and language
// as the old ones, which `reload(false)` would take as unchanged.
void CategoryManagerModel::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    m_services.connect(&AppServices::controllerChanged, this, &CategoryManagerModel::onControllerChanged);
    Q_EMIT servicesChanged();
    if (m_open)
        reload(true);
}

// The section is not among the values `reload()` compares, so without force the rows of the
// previous section would stay.
void CategoryManagerModel::setKind(int kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    Q_EMIT kindChanged();
    if (m_open)
        reload(true);
}

// Also true before the first `open()`, while `m_sourceId` is still empty. A true result empties
// both lists in `reload()` and blocks toggling, moving and restoring.
bool CategoryManagerModel::sourceChanged() const
{
    const AppController* c = m_services.controller();
    if (!c || !c->activeId() || m_sourceId.isEmpty())
        return true;
    return *c->activeId() != m_sourceId;
}

void CategoryManagerModel::open()
{
    m_open = true;
    // A change started in an earlier panel still holds the old number, so its completion touches
    // neither `busy` nor `error` of this one.
    ++m_session;
    const AppController* c = m_services.controller();
    // Must be set before `reload()`, which builds no rows while `sourceChanged()` is true.
    m_sourceId = c && c->activeId() ? *c->activeId() : QString();
    // Cleared here because the completion of an earlier session will not do it.
    setBusy(false);
    setError({});
    if (m_tab != CategoriesTab) {
        m_tab = CategoriesTab;
        Q_EMIT tabChanged();
    }
    if (!m_query.isEmpty()) {
        m_query.clear();
        m_needle.clear();
        Q_EMIT queryChanged();
    }
    reload(true);
}

// With `m_open` false, controller notifications no longer rebuild the rows. The next `open()` does
// that with force.
void CategoryManagerModel::close()
{
    m_open = false;
    ++m_session;
}

// Refused while a change is being saved, and for values other than the two tabs. The search text
// does not carry over to the other tab.
void CategoryManagerModel::setTab(int tab)
{
    if (m_busy || tab == m_tab || (tab != CountriesTab && tab != CategoriesTab))
        return;
    m_tab = tab;
    if (!m_query.isEmpty()) {
        m_query.clear();
        m_needle.clear();
        Q_EMIT queryChanged();
    }
    Q_EMIT tabChanged();
    beginResetModel();
    // `m_shown` holds indexes, and two tabs with three rows each would both give 0, 1, 2. Emptied
    // first, it cannot make `refilter()` mistake the new tab's rows for the old ones and keep
    // their delegates.
    m_shown.clear();
    endResetModel();
    refilter(true);
}

void CategoryManagerModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    m_needle = searchForm(query);
    Q_EMIT queryChanged();
    // The rows themselves are unchanged, so when the same ones still match, no `dataChanged` is
    // needed.
    refilter(false);
}

void CategoryManagerModel::onControllerChanged()
{
    if (m_open)
        reload(false);
}

// Rebuilds both tabs from the controller, not just the visible one, so switching tabs needs no new
// read. Without force it returns early when revision, active source and language all equal those
// of the last build.
void CategoryManagerModel::reload(bool force)
{
    AppController* c = m_services.controller();
    const std::optional<QString> active = c ? c->activeId() : std::nullopt;
    const quint64 revision = c ? c->categoryLibrary().revision() : 0;
    const QString lang = m_services.language();
    if (!force && revision == m_revision && active == m_builtFor && lang == m_builtLanguage) {
        emitDerived();
        return;
    }
    m_revision = revision;
    m_builtFor = active;
    m_builtLanguage = lang;

    std::vector<Row> builtCategories;
    std::vector<Row> builtCountries;
    // When this fails both lists stay empty and replace the old rows, so entries of another source
    // are never shown under this panel.
    if (c && isSectionKind(m_kind) && !sourceChanged()) {
        const auto kind = MediaKind(m_kind);
        const QList<CategoryView> categories = c->categoriesFor(kind, true);
        const QString hiddenSuffix = t(lang, QStringLiteral(" · Ülke gizli"), QStringLiteral(" · Country hidden"));
        const QString separator = QStringLiteral(" · ");
        builtCategories.reserve(size_t(categories.size()));
        for (const CategoryView& view : categories) {
            Row row;
            const QString key = view.countryKey();
            row.key = view.ref.id;
            row.title = view.labelFor(lang);
            row.subtitle = countryLabel(key, lang) + separator + QString::number(view.count);
            // The category's own switch is on, but it is hidden all the same. The suffix explains
            // why, since `visibleOn` below shows the category's own flag alone.
            if (view.effectivelyHidden && !view.hidden)
                row.subtitle += hiddenSuffix;
            row.leading = countryFlag(key);
            row.providerLabel = view.providerLabel;
            // The provider's label is searched too, so a renamed category is still found under its
            // provider name.
            row.searchForm = searchForm(row.title + QLatin1Char(' ') + view.providerLabel);
            row.visibleOn = !view.hidden;
            // `toggleVisible()` needs these two to write the change. Country rows leave `ref`
            // empty and are addressed by their key.
            row.ref = view.ref;
            row.override = view.override;
            builtCategories.push_back(std::move(row));
        }
        const QList<CountryView> countries = c->countriesFor(kind, true);
        const QString titles = t(lang, QStringLiteral(" içerik"), QStringLiteral(" titles"));
        builtCountries.reserve(size_t(countries.size()));
        for (const CountryView& view : countries) {
            Row row;
            row.key = view.code;
            row.title = view.labelFor(lang);
            row.subtitle = QString::number(view.count) + titles;
            row.leading = view.flag();
            row.searchForm = searchForm(row.title);
            row.visibleOn = !view.hidden;
            builtCountries.push_back(std::move(row));
        }
    }
    replaceRows(std::move(builtCategories), std::move(builtCountries));
}

namespace {

// Both values are row indexes, `to` being where the row ends up once the move is done.
struct RowMove
{
    int from;
    int to;
};

// The one move that turns `before` into `after`, if that is all that differs. Two neighbours that
// swap places read either way: the row keyed `moved` is the one that moves, so its delegate (and
// the focus on it) goes along.
std::optional<RowMove> singleMove(const QStringList& before, const QStringList& after, const QString& moved)
{
    if (before.size() != after.size())
        return std::nullopt;
    // Strip the common start and end. From A B C D to A C D B this leaves `first` 1 and `last` 3.
    int first = 0;
    int last = int(before.size()) - 1;
    while (first <= last && before[first] == after[first])
        ++first;
    while (last >= first && before[last] == after[last])
        --last;
    // Past each other means equal lists. Meeting at one index means one key was replaced by
    // another, which is not a move.
    if (first >= last)
        return std::nullopt;
    const auto span = [](const QStringList& list, int from, int to) { return list.mid(from, to - from); };
    // Down: the first differing row went to the end and the others slid up by one. In A B C D to A
    // C D B, B is at 3 and C D matches C D, giving a move from 1 to 3. `up` is the mirror image.
    const bool down = after[last] == before[first] && span(after, first, last) == span(before, first + 1, last + 1);
    const bool up = after[first] == before[last] && span(after, first + 1, last + 1) == span(before, first, last);
    if (down && (!up || before[first] == moved))
        return RowMove{first, last};
    if (up)
        return RowMove{last, first};
    return std::nullopt;
}

} // namespace

// Returns indexes into `rows`, in ascending order, so the display order is kept. An empty needle
// matches everything.
std::vector<int> CategoryManagerModel::matchingRows(const std::vector<Row>& rows) const
{
    std::vector<int> shown;
    shown.reserve(rows.size());
    for (int i = 0; i < int(rows.size()); ++i) {
        if (m_needle.isEmpty() || rows[size_t(i)].searchForm.contains(m_needle))
            shown.push_back(i);
    }
    return shown;
}

void CategoryManagerModel::replaceRows(std::vector<Row> categories, std::vector<Row> countries)
{
    // Refers to one of the two parameters, so `shown` and the keys must be worked out before these
    // are moved into the members below.
    const std::vector<Row>& next = m_tab == CountriesTab ? countries : categories;
    std::vector<int> shown = matchingRows(next);
    const auto keysOf = [](const std::vector<Row>& rows, const std::vector<int>& order) {
        QStringList keys;
        keys.reserve(qsizetype(order.size()));
        for (int i : order)
            keys.append(rows[size_t(i)].key);
        return keys;
    };
    const std::optional<RowMove> move = singleMove(keysOf(currentRows(), m_shown), keysOf(next, shown), m_movedKey);
    if (!move) {
        m_categories = std::move(categories);
        m_countries = std::move(countries);
        refilter(true);
        return;
    }
    // Qt counts the destination in rows as they were before the move, so a downward move needs one
    // more: from 1 to 3 is announced as 4. The rows must change between the begin and end calls. A
    // move implies at least two shown rows, so the `dataChanged` range below is never empty.
    beginMoveRows({}, move->from, move->from, {}, move->to > move->from ? move->to + 1 : move->to);
    m_categories = std::move(categories);
    m_countries = std::move(countries);
    m_shown = std::move(shown);
    endMoveRows();
    // First and last flags, counts and labels may have changed with it.
    Q_EMIT dataChanged(index(0), index(int(m_shown.size()) - 1));
    Q_EMIT rowsChanged();
    emitDerived();
}

// Brings `m_shown` up to date with the current rows and search text. `contentChanged` says that
// the rows' texts or flags may differ even if the same indexes are shown.
void CategoryManagerModel::refilter(bool contentChanged)
{
    std::vector<int> shown = matchingRows(currentRows());
    if (shown == m_shown) {
        // Same rows in the same places: keep the delegates (and the focus inside them).
        if (contentChanged && !m_shown.empty())
            Q_EMIT dataChanged(index(0), index(int(m_shown.size()) - 1));
    } else {
        beginResetModel();
        m_shown = std::move(shown);
        endResetModel();
    }
    Q_EMIT rowsChanged();
    emitDerived();
}

// These two flags are computed from several inputs, so they are compared with the values last
// announced and signalled only on a real difference.
void CategoryManagerModel::emitDerived()
{
    const bool changed = sourceChanged();
    if (changed != m_lastSourceChanged) {
        m_lastSourceChanged = changed;
        Q_EMIT sourceChangedChanged();
    }
    const bool moves = movesEnabled();
    if (moves != m_lastMovesEnabled) {
        m_lastMovesEnabled = moves;
        Q_EMIT movesEnabledChanged();
    }
}

void CategoryManagerModel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
    // `movesEnabled` depends on `m_busy`.
    emitDerived();
}

void CategoryManagerModel::setError(const QString& error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

// Searches the whole current tab, including rows the search text hides. The pointer holds only
// until the rows are next replaced.
const CategoryManagerModel::Row* CategoryManagerModel::findRow(const QString& key) const
{
    for (const Row& row : currentRows()) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

QStringList CategoryManagerModel::allKeys(int tab) const
{
    const std::vector<Row>& rows = tab == CountriesTab ? m_countries : m_categories;
    QStringList keys;
    keys.reserve(qsizetype(rows.size()));
    for (const Row& row : rows)
        keys.append(row.key);
    return keys;
}

bool CategoryManagerModel::toggleVisible(const QString& key)
{
    if (m_busy || sourceChanged() || !m_services.controller())
        return false;
    const Row* row = findRow(key);
    if (!row)
        return false;
    if (m_tab == CategoriesTab) {
        // Starts from the stored override, so flipping `hidden` leaves a custom name or country in
        // place.
        CategoryOverride next = row->override;
        next.hidden = !next.hidden;
        const CategoryRef ref = *row->ref;
        return startChange([this, ref, next] { return m_services.controller()->updateCategory(ref, next); });
    }
    // Copied out of the row before the change starts, since a notification from the controller can
    // replace the rows. A visible country gives `hide` true.
    const bool hide = row->visibleOn;
    const QString countryKey = row->key;
    return startChange([this, countryKey, hide] {
        return m_services.controller()->setCountryHidden(countryKey, hide, MediaKind(m_kind), m_sourceId);
    });
}

// Checks against the full list. With three rows, the one at index 2 cannot go down, because 3 is
// not below 3. An unknown key gives false.
bool CategoryManagerModel::canMove(const QString& key, int delta) const
{
    if (!movesEnabled() || (delta != -1 && delta != 1) || !m_services.controller())
        return false;
    const std::vector<Row>& rows = currentRows();
    for (int i = 0; i < int(rows.size()); ++i) {
        if (rows[size_t(i)].key == key)
            return i + delta >= 0 && i + delta < int(rows.size());
    }
    return false;
}

bool CategoryManagerModel::move(const QString& key, int delta)
{
    if (!canMove(key, delta))
        return false;
    // The full list, hidden entries included, so they keep their places relative to the rest.
    QStringList keys = allKeys(m_tab);
    // `canMove()` has made sure that the key exists and the target is in range. Moving B down in A
    // B C: `from` is 1, removal leaves A C, and inserting at 2 gives A C B.
    const int from = int(keys.indexOf(key));
    keys.removeAt(from);
    keys.insert(from + delta, key);
    // Set before the change starts, because the reordered rows may arrive while it runs. It
    // settles which row moved when two neighbours swap.
    m_movedKey = key;
    if (m_tab == CategoriesTab)
        return startChange([this, keys] { return m_services.controller()->reorderCategories(keys, MediaKind(m_kind), m_sourceId); });
    return startChange([this, keys] { return m_services.controller()->reorderCountries(keys, MediaKind(m_kind), m_sourceId); });
}

bool CategoryManagerModel::restoreDefaults()
{
    if (m_busy || sourceChanged() || !m_services.controller() || !isSectionKind(m_kind))
        return false;
    return startChange([this] { return m_services.controller()->resetCategoryPreferences(MediaKind(m_kind), m_sourceId); });
}

// Busy is set before `change()` is called: a QCoro task starts at once, and one that never
// suspends would reach `setBusy(false)` before this returns. True means started, not saved.
bool CategoryManagerModel::startChange(const std::function<QCoro::Task<void>()>& change)
{
    setBusy(true);
    setError({});
    runChange(change(), m_session);
    return true;
}

QCoro::Task<void> CategoryManagerModel::runChange(QCoro::Task<void> change, quint64 session)
{
    // The model can be destroyed during the wait, after which no member may be touched.
    QPointer<CategoryManagerModel> self(this);
    const bool ok = co_await changeSaved(std::move(change));
    if (!self)
        co_return;
    // A panel closed (or opened afresh) meanwhile keeps its own state.
    if (m_open && m_session == session) {
        if (!ok)
            setError(failureText(m_services.language()));
        setBusy(false);
    }
    // Sent even when the panel was closed or reopened meanwhile.
    Q_EMIT changeFinished(ok);
}

// Gives the row in the view, not the position in the full list: with entries 0 and 2 shown, the
// third entry is row 1. An entry filtered out gives -1.
int CategoryManagerModel::rowOf(const QString& key) const
{
    const std::vector<Row>& rows = currentRows();
    for (int i = 0; i < int(m_shown.size()); ++i) {
        if (rows[size_t(m_shown[size_t(i)])].key == key)
            return i;
    }
    return -1;
}

QString CategoryManagerModel::keyAt(int row) const
{
    if (row < 0 || row >= int(m_shown.size()))
        return {};
    return currentRows()[size_t(m_shown[size_t(row)])].key;
}

int CategoryManagerModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant CategoryManagerModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const std::vector<Row>& rows = currentRows();
    // Position, first and last refer to the full list. If a search shows entries 1 and 3 of four,
    // view row 0 is not first, while view row 1 is last.
    const int position = m_shown[size_t(index.row())];
    const Row& row = rows[size_t(position)];
    switch (role) {
    case KeyRole:
        return row.key;
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case LeadingRole:
        return row.leading;
    case VisibleOnRole:
        return row.visibleOn;
    case PositionRole:
        return position;
    case IsFirstRole:
        return position == 0;
    case IsLastRole:
        return position == int(rows.size()) - 1;
    case ProviderLabelRole:
        return row.providerLabel;
    default:
        return {};
    }
}

QHash<int, QByteArray> CategoryManagerModel::roleNames() const
{
    return {{KeyRole, "key"},           {TitleRole, "title"},       {SubtitleRole, "subtitle"},
            {LeadingRole, "leading"},   {VisibleOnRole, "visibleOn"}, {PositionRole, "position"},
            {IsFirstRole, "isFirst"},   {IsLastRole, "isLast"},     {ProviderLabelRole, "providerLabel"}};
}

} // namespace lumora
