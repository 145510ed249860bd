/*
 * Gathers what the detail dialog shows about one item and decides what can be watched. The getters
 * hold no copies: they look the item up and check access again on each read, and views refresh on
 * the shared changed() signal. For a series, request() starts a coroutine that fills the episode
 * list, and the list counts only in the Ready state. The user then picks a season and after it an
 * episode, which becomes the Watch target; other kinds are their own target.
 */
#include "ui/library/detail_model.h"

#include "core/log_categories.h"
#include "core/redact.h"

#include "controller/app_controller.h"
#include "ui/common/app_services.h"
#include "ui/library/library_text_table.h"

#include <algorithm>
#include <map>

namespace lumora {

namespace {

constexpr FixedText kTexts[] = {
    {u"title", u"Ayrıntılar", u"Details"},
    {u"close", u"Kapat", u"Close"},
    {u"noDescription", u"Bu içerik için açıklama bulunmuyor.", u"No description available."},
    {u"showMore", u"Devamını göster", u"Show more"},
    {u"showLess", u"Daha az göster", u"Show less"},
    {u"guide", u"Yayın akışı", u"Program guide"},
    {u"watch", u"İzle", u"Watch"},
    {u"favoriteAdd", u"Favorilere ekle", u"Add to favorites"},
    {u"favoriteRemove", u"Favorilerden çıkar", u"Remove from favorites"},
    {u"loadingEpisodes", u"Bölümler yükleniyor…", u"Loading episodes…"},
    {u"episodesFailed", u"Bölümler yüklenemedi.", u"Could not load episodes."},
    {u"retry", u"Tekrar dene", u"Retry"},
    {u"noEpisodes", u"Gösterilecek bölüm yok.", u"No episodes available."},
    {u"chooseSeason", u"Bölümleri görmek için sezon seçin.", u"Select a season to see episodes."},
};

int seasonOf(const MediaItem& episode)
{
    // An episode without a season number counts as season 1, so it still appears in the browser.
    return episode.extras->season.value_or(1);
}

} // namespace

LibraryDetailModel::LibraryDetailModel(QObject* parent) : QObject(parent) {}

LibraryDetailModel::~LibraryDetailModel() = default;

QString LibraryDetailModel::text(const QString& name) const
{
    return fixedText(kTexts, name, m_services && m_services->english());
}

QVariantMap LibraryDetailModel::texts() const
{
    return fixedTexts(kTexts, m_services && m_services->english());
}

QString LibraryDetailModel::seasonLabel(int number) const
{
    return m_services && m_services->english() ? QStringLiteral("Season ") + QString::number(number)
                                               : QString::number(number) + QStringLiteral(". sezon");
}

void LibraryDetailModel::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    m_services.connect(&AppServices::controllerChanged, this, &LibraryDetailModel::changed);
    Q_EMIT servicesChanged();
    request();
    Q_EMIT changed();
}

void LibraryDetailModel::setItemId(const QString& itemId)
{
    if (itemId == m_itemId)
        return;
    m_itemId = itemId;
    // Season and episode belong to the previous item and are dropped before the new one is
    // requested.
    m_season.reset();
    m_episode.clear();
    Q_EMIT itemIdChanged();
    request();
    Q_EMIT changed();
}

MediaItemPtr LibraryDetailModel::item() const
{
    return m_services && !m_itemId.isEmpty() ? m_services->itemById(m_itemId) : nullptr;
}

bool LibraryDetailModel::isAllowed(const MediaItem& item) const
{
    AppController* c = m_services.controller();
    // An item of another source is refused even if it can still be found by id, because the active
    // source decides.
    return c && c->activeId() && item.sourceId == *c->activeId() && c->isItemVisible(item);
}

bool LibraryDetailModel::allowed() const
{
    const MediaItemPtr current = item();
    return current && isAllowed(*current);
}

// Not allowed: the content is empty.
QString LibraryDetailModel::name() const
{
    return allowed() ? item()->name : QString();
}

bool LibraryDetailModel::hasDescription() const
{
    return allowed() && m_services.controller()->itemDescription(*item()).has_value();
}

QString LibraryDetailModel::description() const
{
    if (!allowed())
        return {};
    // Falls back to the fixed text, so this alone does not tell whether a description exists;
    // hasDescription() does.
    return m_services.controller()->itemDescription(*item()).value_or(text(QStringLiteral("noDescription")));
}

QString LibraryDetailModel::logoUrl() const
{
    return allowed() ? item()->logoUrl.value_or(QString()) : QString();
}

QString LibraryDetailModel::kindName() const
{
    const MediaItemPtr current = item();
    return current ? mediaKindName(current->kind) : QString();
}

bool LibraryDetailModel::favorite() const
{
    return allowed() && m_services.controller()->isFavorite(*item());
}

bool LibraryDetailModel::live() const
{
    return allowed() && item()->kind == MediaKind::live;
}

bool LibraryDetailModel::series() const
{
    return allowed() && item()->kind == MediaKind::series;
}

// --- episodes -----------------------------------------------------------------------------------

void LibraryDetailModel::request()
{
    // Raised even when nothing is loaded, so that an answer still on its way for the previous item
    // is dropped.
    ++m_generation;
    const MediaItemPtr current = item();
    if (!m_services.controller() || !current || current->kind != MediaKind::series) {
        m_state = NoEpisodes;
        m_loaded.clear();
        return;
    }
    // Set before load(), which runs at once up to its first wait and may already move the state to
    // Ready or Failed. The old m_loaded can stay meanwhile, since seasonNumbers() and episodesOf()
    // return nothing outside Ready.
    m_state = Loading;
    load(m_generation, current);
}

QCoro::Task<void> LibraryDetailModel::load(quint64 generation, MediaItemPtr series)
{
    // The model can be destroyed while the coroutine waits; this pointer then turns null.
    QPointer<LibraryDetailModel> self(this);
    AppController* c = m_services.controller();
    QList<MediaItemPtr> list;
    bool failed = false;
    try {
        list = co_await c->episodes(series);
    } catch (const std::exception& e) {
        qCWarning(lcUi).noquote() << "episodes not loaded:" << redactedWhat(e);
        failed = true;
    }
    // The pointer is tested first, as m_generation may be read only while the model lives.
    // Example: item A starts generation 1, item B raises it to 2, and A's late answer is dropped
    // here whether it succeeded or failed.
    if (!self || generation != m_generation)
        co_return;
    m_loaded = failed ? QList<MediaItemPtr>() : list;
    m_state = failed ? Failed : Ready;
    Q_EMIT changed();
}

void LibraryDetailModel::retry()
{
    if (m_state != Failed)
        return;
    request();
    Q_EMIT changed();
}

QList<int> LibraryDetailModel::seasonNumbers() const
{
    QList<int> out;
    if (m_state != Ready || !allowed())
        return out;
    for (const auto& episode : m_loaded) {
        // Only episodes that pass the access rule count, so a season whose episodes are all hidden
        // is not offered.
        if (episode && isAllowed(*episode) && !out.contains(seasonOf(*episode)))
            out.append(seasonOf(*episode));
    }
    std::sort(out.begin(), out.end());
    return out;
}

QList<MediaItemPtr> LibraryDetailModel::episodesOf(int season) const
{
    QList<MediaItemPtr> out;
    if (m_state != Ready || !allowed())
        return out;
    for (const auto& episode : m_loaded) {
        // Keeps the order in which the controller returned the episodes; only the seasons are
        // sorted.
        if (episode && seasonOf(*episode) == season && isAllowed(*episode))
            out.append(episode);
    }
    return out;
}

QVariantList LibraryDetailModel::seasons() const
{
    QVariantList out;
    for (int number : seasonNumbers()) {
        // With no season chosen the optional is empty and equals no number, so nothing is marked
        // as selected.
        out.append(QVariantMap{{QStringLiteral("number"), number},
                               {QStringLiteral("label"), seasonLabel(number)},
                               {QStringLiteral("selected"), m_season == number}});
    }
    return out;
}

QVariantList LibraryDetailModel::episodes() const
{
    QVariantList out;
    if (!m_season)
        return out;
    for (const auto& episode : episodesOf(*m_season)) {
        // An episode without a stream stays in the list but disabled. chooseEpisode() applies the
        // same test and must change together with this one.
        const bool playable = episode->streamUrl.has_value() && episode->kind != MediaKind::series;
        out.append(QVariantMap{{QStringLiteral("id"), episode->id},
                               {QStringLiteral("name"), episode->name},
                               {QStringLiteral("enabled"), playable},
                               {QStringLiteral("selected"), episode->id == m_episode}});
    }
    return out;
}

void LibraryDetailModel::chooseSeason(int number)
{
    // Choosing the current season again changes nothing, which also keeps its chosen episode.
    if (!allowed() || m_season == number || !seasonNumbers().contains(number))
        return;
    m_season = number;
    m_episode.clear();
    Q_EMIT changed();
}

bool LibraryDetailModel::chooseEpisode(const QString& episodeId)
{
    if (!allowed() || !m_season)
        return false;
    // Searching only the chosen season means an id from another season is refused.
    for (const auto& episode : episodesOf(*m_season)) {
        if (episode->id != episodeId)
            continue;
        if (!episode->streamUrl || episode->kind == MediaKind::series)
            return false;
        m_episode = episodeId;
        Q_EMIT changed();
        return true;
    }
    return false;
}

MediaItemPtr LibraryDetailModel::selectedEpisode() const
{
    if (m_episode.isEmpty() || !m_season)
        return nullptr;
    // Looked up again rather than stored, so an episode that has since become hidden stops being
    // the selection.
    for (const auto& episode : episodesOf(*m_season)) {
        if (episode->id == m_episode)
            return episode;
    }
    return nullptr;
}

// --- watch and guide ----------------------------------------------------------------------------

QString LibraryDetailModel::watchTargetId() const
{
    if (!allowed())
        return {};
    const MediaItemPtr current = item();
    // A series is never watched itself: until an episode is chosen there is no target, and Watch
    // stays hidden.
    const MediaItemPtr target = current->kind == MediaKind::series ? selectedEpisode() : current;
    if (!target || target->kind == MediaKind::series || !target->streamUrl || !isAllowed(*target))
        return {};
    return target->id;
}

bool LibraryDetailModel::watchVisible() const
{
    return !watchTargetId().isEmpty();
}

QString LibraryDetailModel::watchTargetName() const
{
    // Empty for anything but a series, where the target is the item itself.
    const MediaItemPtr episode = series() ? selectedEpisode() : nullptr;
    return episode && watchVisible() ? episode->name : QString();
}

void LibraryDetailModel::watch()
{
    // The target is worked out anew at the moment of the action, so a button drawn earlier cannot
    // start an item that is no longer allowed.
    const QString target = watchTargetId();
    if (!target.isEmpty())
        Q_EMIT watchRequested(target);
}

void LibraryDetailModel::openGuide()
{
    if (live())
        Q_EMIT guideRequested(m_itemId);
}

// --- layout -------------------------------------------------------------------------------------

bool LibraryDetailModel::artworkBeside(double width, bool compact) const
{
    return series() || width >= 600 || compact;
}

double LibraryDetailModel::artworkWidth(double width, bool compact) const
{
    const MediaItemPtr current = item();
    // With no item the widths of a live channel apply: 180 from a width of 600 up, 140 below.
    const MediaKind kind = current ? current->kind : MediaKind::live;
    if (compact || kind == MediaKind::series)
        return 84;
    if (width >= 600)
        return kind == MediaKind::movie ? 220 : 180;
    return 140;
}

double LibraryDetailModel::seasonBrowserHeight(double screenHeight)
{
    // Two fifths of the screen within limits: 720 gives 288, 500 would give 200 and is raised to
    // 220, 1000 would give 400 and is cut to 360.
    return std::clamp(screenHeight * 0.4, 220.0, 360.0);
}

double LibraryDetailModel::seasonColumnWidth(double areaWidth)
{
    // An area of 600 gives 168; 300 would give 84 and is raised to 90.
    return std::clamp(areaWidth * 0.28, 90.0, 200.0);
}

} // namespace lumora
