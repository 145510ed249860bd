/*
 * Drives a TV guide grid: channels are the model's rows, while programmes, time marks and the
 * selection are read through separate methods. The selection is a row, a cell (a programme or a
 * gap) and a focus time; moves compute a new cell with cellAt() and hand all three to place(),
 * which scrolls the window if the focus left it. New items or a new guide clear the row-to-channel
 * cache and place the selection again. Changes to the window, and a timer each minute, go through
 * bumpWindow(). activate() turns the selected cell into an action for the view.
 */
#include "ui/library/guide_grid_model.h"

#include "controller/app_controller.h"
#include "controller/guide_store.h"
#include "core/bilingual.h"
#include "core/catchup.h"
#include "ui/common/app_services.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace lumora {

namespace {

// Cache values for m_channels. A row found to have no channel is stored as kNoChannel, so the
// lookup is not repeated; kUnknown means it has not been asked yet. Real channel numbers must not
// be negative.
constexpr qint32 kNoChannel = -1;
constexpr qint32 kUnknown = -2;

Millis systemNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

GuideGridModel::GuideGridModel(QObject* parent) : QAbstractListModel(parent), m_clock(systemNow)
{
    m_minute.setInterval(60'000);
    connect(&m_minute, &QTimer::timeout, this, &GuideGridModel::bumpWindow);
    m_minute.start();
    goToNow();
}

void GuideGridModel::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    m_services.connect(&AppServices::controllerChanged, this, &GuideGridModel::follow);
    m_services.connect(&AppServices::languageChanged, this, [this] { setLanguage(m_services.language()); });
    Q_EMIT servicesChanged();
    setLanguage(m_services.language());
    follow();
}

void GuideGridModel::setResults(LibraryResultsModel* results)
{
    if (results == m_results)
        return;
    // Otherwise resets of the former results would go on replacing the items here.
    if (m_results)
        disconnect(m_results, nullptr, this, nullptr);
    m_results = results;
    if (m_results)
        connect(m_results, &QAbstractItemModel::modelReset, this, &GuideGridModel::readResults);
    Q_EMIT resultsChanged();
    readResults();
}

void GuideGridModel::readResults()
{
    setItems(m_results ? m_results->items() : ItemList());
}

void GuideGridModel::follow()
{
    const AppController* c = m_services.controller();
    GuideStore* store = c ? c->guideStore() : nullptr;
    disconnect(m_guideConnection);
    if (store) {
        m_guideConnection = connect(store, &GuideStore::changed, this, &GuideGridModel::readGuide);
        m_clock = [store] { return store->now(); };
    }
    const CatalogPtr& catalog = c ? c->catalog() : CatalogPtr();
    setArchiveSource(c ? c->activeSource() : std::nullopt, catalog ? catalog->serverTimezone : std::nullopt);
    readGuide();
}

void GuideGridModel::readGuide()
{
    const AppController* c = m_services.controller();
    const GuideStore* store = c ? c->guideStore() : nullptr;
    const SourceGuide guide = store ? store->guide() : SourceGuide();
    // The store can signal without a new guide; stopping here keeps the channel cache and spares
    // the views a refresh.
    if (guide.index == m_guide.index && guide.byItemId == m_guide.byItemId)
        return;
    setGuide(guide);
}

void GuideGridModel::setItems(const ItemList& items)
{
    const bool sameCount = items.size() == m_items.size();
    beginResetModel();
    m_items = items;
    // Filled before endResetModel(), because views may read rows as soon as it signals and
    // channelOf() indexes this by row.
    m_channels.assign(size_t(m_items.size()), kUnknown);
    endResetModel();
    if (!sameCount)
        Q_EMIT countChanged();
    // The row number is kept, not the channel: row 12 becomes row 4 in a new list of five. The
    // inner max keeps the upper bound at 0 for an empty list, as std::clamp needs bounds in order.
    m_row = std::clamp(m_row, 0, std::max(0, count() - 1));
    place(m_row, cellAt(m_row, m_focus), m_focus);
    bumpWindow();
}

void GuideGridModel::setGuide(SourceGuide guide)
{
    m_guide = std::move(guide);
    // Channel numbers belong to one guide index, so each row must be looked up again.
    std::fill(m_channels.begin(), m_channels.end(), kUnknown);
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1), {HasGuideRole});
    // The held cell pointed into the previous index.
    place(m_row, cellAt(m_row, m_focus), m_focus);
    bumpWindow();
}

void GuideGridModel::setClock(std::function<Millis()> clock)
{
    m_clock = std::move(clock);
    goToNow();
}

void GuideGridModel::setArchiveSource(std::optional<SourceConfig> source, std::optional<QString> serverTimezone)
{
    m_source = std::move(source);
    m_serverTimezone = std::move(serverTimezone);
}

void GuideGridModel::setLanguage(const QString& language)
{
    if (language == m_language)
        return;
    m_language = language;
    Q_EMIT textsChanged();
    // The selected title and time are worded in the current language too, and so is the day text
    // that goes with the window.
    Q_EMIT selectionChanged();
    bumpWindow();
}

void GuideGridModel::setSpan(Millis span)
{
    // A window is at least one slot wide, also for a zero or negative span.
    span = std::max<Millis>(span, kSlot);
    if (span == m_span)
        return;
    m_span = span;
    bumpWindow();
}

int GuideGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant GuideGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const MediaItem& item = *m_items.at(index.row());
    switch (role) {
    case ItemIdRole:
        return item.id;
    case NameRole:
        return item.name;
    case LogoUrlRole:
        return item.logoUrl.value_or(QString());
    case NumberRole:
        return item.channelNumber ? QString::number(*item.channelNumber) : QString();
    case HasGuideRole:
        return channelOf(index.row()).has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> GuideGridModel::roleNames() const
{
    return {{ItemIdRole, "itemId"}, {NameRole, "name"}, {LogoUrlRole, "logoUrl"}, {NumberRole, "number"},
            {HasGuideRole, "hasGuide"}};
}

std::optional<qsizetype> GuideGridModel::channelOf(int row) const
{
    if (row < 0 || row >= count() || !m_guide.index)
        return std::nullopt;
    // Looked up once per row and guide, and only for rows a view or a move asks about.
    qint32& known = m_channels[size_t(row)];
    if (known == kUnknown) {
        const auto channel = m_guide.channelOf(*m_items.at(row));
        known = channel ? qint32(*channel) : kNoChannel;
    }
    if (known == kNoChannel)
        return std::nullopt;
    return qsizetype(known);
}

Millis GuideGridModel::floorSlot(Millis at) const
{
    // Half hours of the local clock (zones a quarter off keep their own marks).
    const Millis offset = Millis(QDateTime::fromMSecsSinceEpoch(at).offsetFromUtc()) * 1000;
    // What is left is the time past the last local half hour: at 10:40 it is 10 minutes, giving
    // 10:30. In a zone at +05:45, local 10:50 also gives local 10:30, which is 04:45 UTC.
    Millis into = (at + offset) % kSlot;
    // The remainder takes the sign of the dividend, so a time before 1970 would otherwise round up
    // instead of down.
    if (into < 0)
        into += kSlot;
    return at - into;
}

Millis GuideGridModel::reachStart() const
{
    return floorSlot(now() - kReachBack);
}

Millis GuideGridModel::reachEnd() const
{
    return now() + kReachAhead;
}

GuideGridModel::Cell GuideGridModel::cellAt(int row, Millis at) const
{
    const auto channel = channelOf(row);
    // The default cell is the half hour around the time, used as it is for a channel without a
    // guide, so such rows can still be walked through.
    Cell gap{floorSlot(at), floorSlot(at) + kSlot, nullptr};
    if (!channel)
        return gap;
    const GuideIndex& index = *m_guide.index;
    const GuideIndex::NowNext found = index.nowNext(*channel, at);
    // A programme is returned whole, even where it reaches beyond the half hour or the window.
    if (found.now)
        return {found.now->start, found.now->stop, found.now};
    // The gap runs from the last programme to end before `at` to the next one to start, within
    // the half hour around `at`.
    for (const GuideIndex::Programme& p : index.programmesOf(*channel, gap.start, at + 1)) {
        // Example: at 10:50 the slot is 10:30 to 11:00. A programme that ended at 10:40 moves the
        // start there, and one starting at 10:55 ends the gap below, leaving 10:40 to 10:55.
        if (p.stop <= at)
            gap.start = std::max(gap.start, p.stop);
    }
    if (found.next && found.next->start < gap.stop)
        gap.stop = found.next->start;
    return gap;
}

std::vector<GuideGridModel::Cell> GuideGridModel::cellsIn(int row, Millis from, Millis to) const
{
    std::vector<Cell> cells;
    // Each cell begins the search for the next one at its end, so the cells follow on without
    // holes. The first may start before the range and the last may end after it.
    for (Millis at = from; at < to;) {
        const Cell cell = cellAt(row, at);
        cells.push_back(cell);
        at = cell.stop;
    }
    return cells;
}

QVariantList GuideGridModel::programmes(int row) const
{
    QVariantList out;
    const auto channel = channelOf(row);
    if (!channel)
        return out;
    const GuideIndex& index = *m_guide.index;
    const Millis from = m_viewStart;
    const Millis to = m_viewStart + m_span;
    const Millis at = now();
    for (const GuideIndex::Programme& p : index.programmesOf(*channel, from, to)) {
        if (p.stop <= from)
            continue; // covered by a longer one that ended before the window
        // Times go out as double because they exceed a 32-bit int; a double holds such millisecond
        // values exactly.
        out.append(QVariantMap{{QStringLiteral("start"), double(p.start)},
                               {QStringLiteral("stop"), double(p.stop)},
                               {QStringLiteral("title"), index.title(p)},
                               {QStringLiteral("past"), p.stop <= at},
                               {QStringLiteral("onAir"), p.start <= at && at < p.stop}});
    }
    return out;
}

QVariantList GuideGridModel::marks() const
{
    QVariantList out;
    for (Millis at = floorSlot(m_viewStart); at < m_viewStart + m_span; at += kSlot) {
        // Rounding down can put the first mark before the window when the window does not start on
        // a half hour.
        if (at < m_viewStart)
            continue;
        out.append(QVariantMap{{QStringLiteral("at"), double(at)}, {QStringLiteral("label"), timeText(at)}});
    }
    return out;
}

void GuideGridModel::place(int row, const Cell& cell, Millis focus)
{
    m_row = row;
    m_cell = cell;
    m_focus = focus;
    // Keep the remembered time inside the window: moving on, the cell opens the window; moving
    // back, it closes it.
    if (focus < m_viewStart) {
        // Going back with a span of three hours, a focus at 10:40 gives a start of 08:30, so the
        // window ends at 11:30 with one slot after the focused one. The min matters for a span
        // under two slots, where the second value would start after the focus.
        m_viewStart = std::min(floorSlot(focus), floorSlot(focus) + 2 * kSlot - m_span);
        bumpWindow();
    } else if (focus >= m_viewStart + m_span) {
        // Going on, a focus at 14:10 gives a start of 13:30, one slot before its own.
        m_viewStart = floorSlot(focus) - kSlot;
        bumpWindow();
    }
    Q_EMIT selectionChanged();
}

void GuideGridModel::bumpWindow()
{
    // The minute timer comes here as well: the past and onAir flags of programmes() depend on the
    // clock even while the window stands still.
    ++m_revision;
    Q_EMIT windowChanged();
}

bool GuideGridModel::moveLeft()
{
    if (m_items.isEmpty() || m_cell.start <= reachStart())
        return false;
    // A cell's stop is exclusive, so the millisecond before this start lies in the previous cell.
    const Cell cell = cellAt(m_row, m_cell.start - 1);
    // Focus goes to the last half hour of the cell: a film from 18:00 to 21:00 gets 20:30, so its
    // near end comes into view first. A cell shorter than a slot gets its own start.
    place(m_row, cell, std::max(cell.start, cell.stop - kSlot));
    return true;
}

bool GuideGridModel::moveRight()
{
    if (m_items.isEmpty() || m_cell.stop >= reachEnd())
        return false;
    const Cell cell = cellAt(m_row, m_cell.stop);
    // Normally the cell's start. If the cell began before the window, the window's start is taken,
    // so the view does not jump back; stop - 1 is the last time still inside the cell.
    place(m_row, cell, std::clamp(m_viewStart, cell.start, cell.stop - 1));
    return true;
}

bool GuideGridModel::moveByRows(int delta)
{
    if (m_items.isEmpty())
        return false;
    const int target = std::clamp(m_row + delta, 0, count() - 1);
    if (target == m_row)
        return false;
    // The focus time is passed on unchanged, not moved to the new cell's start, so going down and
    // up again returns to the same programme.
    place(target, cellAt(target, m_focus), m_focus);
    return true;
}

bool GuideGridModel::moveDays(int days)
{
    const Millis focus = m_focus + Millis(days) * kDay;
    if (m_items.isEmpty() || days == 0 || focus < reachStart() || focus >= reachEnd())
        return false;
    // The window moves by the same amount as the focus, which therefore keeps its place on screen
    // and gives place() no reason to scroll when it was in view.
    m_viewStart += Millis(days) * kDay;
    bumpWindow();
    place(m_row, cellAt(m_row, focus), focus);
    return true;
}

void GuideGridModel::goToNow()
{
    const Millis at = now();
    // One slot of the past stays visible: at 14:10 the window starts at 13:30.
    m_viewStart = floorSlot(at) - kSlot;
    bumpWindow();
    place(m_row, cellAt(m_row, at), at);
}

bool GuideGridModel::select(int row, double at)
{
    if (row < 0 || row >= count())
        return false;
    // The end of the reach is exclusive, hence the last millisecond before it.
    const Millis time = std::clamp(Millis(at), reachStart(), reachEnd() - 1);
    place(row, cellAt(row, time), time);
    return true;
}

void GuideGridModel::pan(double by)
{
    // Moves only the window; the selection stays and may go out of view until the next place().
    // The upper limit leaves room for a whole span before the end of the reach.
    const Millis start = std::clamp(m_viewStart + Millis(by), reachStart(), reachEnd() - m_span);
    if (start == m_viewStart)
        return;
    m_viewStart = start;
    bumpWindow();
}

GuideGridModel::Outcome GuideGridModel::activate() const
{
    if (m_items.isEmpty())
        return {};
    const MediaItem& item = *m_items.at(m_row);
    const Millis at = now();
    // The cell's times decide, not the focus, and a gap around the present plays the channel as
    // well.
    if (m_cell.start <= at && at < m_cell.stop)
        return {Action::play, item.id, {}, {}};
    if (m_cell.start > at)
        return m_cell.programme ? Outcome{Action::details, item.id, {}, {}} : Outcome{};
    // From here on the cell has ended; a gap in the past has nothing to replay.
    if (!m_cell.programme)
        return {};
    if (!m_source)
        return {Action::notice, item.id, {}, catchupFailureText(CatchupFailure::noArchive, m_language)};
    // Yields either an address or the reason there is none; the reason becomes a notice in the
    // current language.
    const CatchupAddress address = catchupAddress(*m_source, m_serverTimezone, item, m_cell.start, m_cell.stop, at);
    if (const auto* failure = std::get_if<CatchupFailure>(&address))
        return {Action::notice, item.id, {}, catchupFailureText(*failure, m_language)};
    return {Action::archive, item.id, std::get<QString>(address), {}};
}

QVariantMap GuideGridModel::activateSelection() const
{
    const Outcome outcome = activate();
    // Indexed by the value of Action, so the order must follow that enum.
    static const char* const names[] = {"none", "play", "archive", "details", "notice"};
    return {{QStringLiteral("action"), QString::fromLatin1(names[int(outcome.action)])},
            {QStringLiteral("itemId"), outcome.itemId},
            {QStringLiteral("url"), outcome.url},
            {QStringLiteral("message"), outcome.message}};
}

QString GuideGridModel::timeText(Millis at) const
{
    return QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("HH:mm"));
}

QString GuideGridModel::selectedTitle() const
{
    // A null programme means either an empty list, shown as no text, or a gap, which gets the
    // message.
    if (!m_cell.programme)
        return m_items.isEmpty() ? QString() : t(m_language, u"Program bilgisi yok", u"No programme information");
    return m_guide.index->title(*m_cell.programme);
}

QString GuideGridModel::selectedTime() const
{
    if (m_items.isEmpty())
        return {};
    const QLocale locale(isEnglish(m_language) ? QLocale::English : QLocale::Turkish);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(m_cell.start);
    return locale.toString(start, QStringLiteral("ddd d MMM")) + QStringLiteral("  ") + timeText(m_cell.start)
           + QStringLiteral(" – ") + timeText(m_cell.stop);
}

QString GuideGridModel::selectedDescription() const
{
    return m_cell.programme ? m_guide.index->description(*m_cell.programme) : QString();
}

QString GuideGridModel::selectedChannel() const
{
    return m_items.isEmpty() ? QString() : m_items.at(m_row)->name;
}

QString GuideGridModel::dayText() const
{
    const QLocale locale(isEnglish(m_language) ? QLocale::English : QLocale::Turkish);
    // The middle of the window names the day: from 22:30 to 01:30 the middle is midnight, so the
    // new day is shown.
    return locale.toString(QDateTime::fromMSecsSinceEpoch(m_viewStart + m_span / 2), QStringLiteral("dddd d MMMM"));
}

QVariantMap GuideGridModel::texts() const
{
    return {{QStringLiteral("title"), t(m_language, u"Yayın akışı", u"TV guide")},
            {QStringLiteral("now"), t(m_language, u"Şimdi", u"Now")},
            {QStringLiteral("noGuide"), t(m_language, u"Yayın akışı yok", u"No guide")},
            {QStringLiteral("empty"), t(m_language, u"Bu listede kanal yok.", u"There are no channels in this list.")},
            {QStringLiteral("close"), t(m_language, u"Kapat", u"Close")},
            {QStringLiteral("watch"), t(m_language, u"İzle", u"Watch")},
            {QStringLiteral("keys"), t(m_language, u"OK: izle  ·  ◀ ▶ program  ·  ▲ ▼ kanal  ·  Ctrl+◀ ▶ gün  ·  Home: şimdi",
                                        u"OK: watch  ·  ◀ ▶ programme  ·  ▲ ▼ channel  ·  Ctrl+◀ ▶ day  ·  Home: now")}};
}

} // namespace lumora
