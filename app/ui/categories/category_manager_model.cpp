#include "ui/categories/category_manager_model.h"

#include "controller/app_controller.h"
#include "ui/categories/category_manager_run.h"
#include "core/bilingual.h"
#include "core/country_table.h"
#include "ui/categories/picker_sheet_model.h"
#include "ui/common/app_services.h"

namespace lumora {

namespace {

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

void CategoryManagerModel::setServices(AppServices* services)
{
    if (services == m_services)
        return;
    QObject::disconnect(m_connection);
    m_services = services;
    if (services)
        m_connection = connect(services, &AppServices::controllerChanged, this, &CategoryManagerModel::onControllerChanged);
    Q_EMIT servicesChanged();
    if (m_open)
        reload(true);
}

void CategoryManagerModel::setKind(int kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    Q_EMIT kindChanged();
    if (m_open)
        reload(true);
}

AppController* CategoryManagerModel::controller() const
{
    return m_services ? m_services->controller() : nullptr;
}

QString CategoryManagerModel::language() const
{
    return m_services ? m_services->language() : QStringLiteral("tr");
}

bool CategoryManagerModel::sourceChanged() const
{
    const AppController* c = controller();
    if (!c || !c->activeId() || m_sourceId.isEmpty())
        return true;
    return *c->activeId() != m_sourceId;
}

void CategoryManagerModel::open()
{
    m_open = true;
    ++m_session;
    const AppController* c = controller();
    m_sourceId = c && c->activeId() ? *c->activeId() : QString();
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

void CategoryManagerModel::close()
{
    m_open = false;
    ++m_session;
}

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
    m_shown.clear();
    endResetModel();
    refilter(true);
}

void CategoryManagerModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    m_needle = pickerSearchForm(query);
    Q_EMIT queryChanged();
    refilter(false);
}

void CategoryManagerModel::onControllerChanged()
{
    if (m_open)
        reload(false);
}

void CategoryManagerModel::reload(bool force)
{
    AppController* c = controller();
    const std::optional<QString> active = c ? c->activeId() : std::nullopt;
    const quint64 revision = c ? c->categoryLibrary().revision() : 0;
    const QString lang = language();
    if (!force && revision == m_revision && active == m_builtFor && lang == m_builtLanguage) {
        emitDerived();
        return;
    }
    m_revision = revision;
    m_builtFor = active;
    m_builtLanguage = lang;

    m_categories.clear();
    m_countries.clear();
    if (c && isSectionKind(m_kind) && !sourceChanged()) {
        const auto kind = MediaKind(m_kind);
        const QList<CategoryView> categories = c->categoriesFor(kind, true);
        const QString hiddenSuffix = t(lang, QStringLiteral(" · Ülke gizli"), QStringLiteral(" · Country hidden"));
        const QString separator = QStringLiteral(" · ");
        m_categories.reserve(size_t(categories.size()));
        for (const CategoryView& view : categories) {
            Row row;
            const QString key = view.countryKey();
            row.key = view.ref.id;
            row.title = view.labelFor(lang);
            row.subtitle = countryLabel(key, lang) + separator + QString::number(view.count);
            if (view.effectivelyHidden && !view.hidden)
                row.subtitle += hiddenSuffix;
            row.leading = countryFlag(key);
            row.providerLabel = view.providerLabel;
            row.searchForm = pickerSearchForm(row.title + QLatin1Char(' ') + view.providerLabel);
            row.visibleOn = !view.hidden;
            row.ref = view.ref;
            row.override = view.override;
            m_categories.push_back(std::move(row));
        }
        const QList<CountryView> countries = c->countriesFor(kind, true);
        const QString titles = t(lang, QStringLiteral(" içerik"), QStringLiteral(" titles"));
        m_countries.reserve(size_t(countries.size()));
        for (const CountryView& view : countries) {
            Row row;
            row.key = view.code;
            row.title = view.labelFor(lang);
            row.subtitle = QString::number(view.count) + titles;
            row.leading = view.flag();
            row.searchForm = pickerSearchForm(row.title);
            row.visibleOn = !view.hidden;
            m_countries.push_back(std::move(row));
        }
    }
    refilter(true);
}

void CategoryManagerModel::refilter(bool contentChanged)
{
    const std::vector<Row>& rows = currentRows();
    std::vector<int> shown;
    shown.reserve(rows.size());
    for (int i = 0; i < int(rows.size()); ++i) {
        if (m_needle.isEmpty() || rows[size_t(i)].searchForm.contains(m_needle))
            shown.push_back(i);
    }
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
    emitDerived();
}

void CategoryManagerModel::setError(const QString& error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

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
    if (m_busy || sourceChanged() || !controller())
        return false;
    const Row* row = findRow(key);
    if (!row)
        return false;
    if (m_tab == CategoriesTab) {
        CategoryOverride next = row->override;
        next.hidden = !next.hidden;
        const CategoryRef ref = *row->ref;
        return startChange([this, ref, next] { return controller()->updateCategory(ref, next); });
    }
    const bool hide = row->visibleOn;
    const QString countryKey = row->key;
    return startChange([this, countryKey, hide] {
        return controller()->setCountryHidden(countryKey, hide, MediaKind(m_kind), m_sourceId);
    });
}

bool CategoryManagerModel::canMove(const QString& key, int delta) const
{
    if (!movesEnabled() || (delta != -1 && delta != 1) || !controller())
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
    const int from = int(keys.indexOf(key));
    keys.removeAt(from);
    keys.insert(from + delta, key);
    if (m_tab == CategoriesTab)
        return startChange([this, keys] { return controller()->reorderCategories(keys, MediaKind(m_kind), m_sourceId); });
    return startChange([this, keys] { return controller()->reorderCountries(keys, MediaKind(m_kind), m_sourceId); });
}

bool CategoryManagerModel::restoreDefaults()
{
    if (m_busy || sourceChanged() || !controller() || !isSectionKind(m_kind))
        return false;
    return startChange([this] { return controller()->resetCategoryPreferences(MediaKind(m_kind), m_sourceId); });
}

bool CategoryManagerModel::startChange(const std::function<QCoro::Task<void>()>& change)
{
    setBusy(true);
    setError({});
    runChange(change(), m_session);
    return true;
}

QCoro::Task<void> CategoryManagerModel::runChange(QCoro::Task<void> change, quint64 session)
{
    QPointer<CategoryManagerModel> self(this);
    const bool ok = co_await changeSaved(std::move(change));
    if (!self)
        co_return;
    // A panel closed (or opened afresh) meanwhile keeps its own state.
    if (m_open && m_session == session) {
        if (!ok)
            setError(failureText(language()));
        setBusy(false);
    }
    Q_EMIT changeFinished(ok);
}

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
