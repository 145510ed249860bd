/*
 * Drives the home page from one selected section and the state of the controller reached through
 * the services link. Controller changes arrive in followController(), which settles the first
 * section, notices newly arrived catalogs and emits stateChanged() so that QML reads the derived
 * properties again. Adding, removing and loading the demo go through authorize(), which either
 * calls run() at once or holds a single action until parentPinFinished(). Removal needs one more
 * step, the answer to confirmRemoveRequested(). The demo and removal run as coroutines whose tasks
 * are discarded, so they handle their own exceptions.
 */
#include "ui/shell/app_shell_model.h"

#include "ui/common/catalog_count_text.h"

#include "core/log_categories.h"
#include "core/redact.h"

#include "controller/app_controller.h"
#include "security/security_controller.h"

namespace lumora {

namespace {

struct SectionText
{
    const char* english;
    const char* turkish;
};

// Indexed directly by Section value, so the rows must keep the order of that enum: row 1 is Movies
// because MoviesSection is 1. A new section needs its row at the same position.
constexpr SectionText kSections[] = {
    {"Live TV", "Canlı TV"}, {"Movies", "Filmler"},   {"Series", "Diziler"},
    {"Favorites", "Favoriler"}, {"Settings", "Ayarlar"}, {"Sources", "Kaynaklar"},
};

} // namespace

AppShellModel::AppShellModel(QObject* parent) : QObject(parent) {}

AppShellModel::~AppShellModel() = default;

void AppShellModel::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    m_services.connect(&AppServices::controllerChanged, this, &AppShellModel::followController);
    Q_EMIT servicesChanged();
    // The services may already have a controller, so its state is taken in now rather than at the
    // next controllerChanged().
    followController();
}

void AppShellModel::followController()
{
    // Until the controller is ready only stateChanged() is emitted; the start-up decision and the
    // record of known sources wait for the first ready pass.
    AppController* controller = m_services ? m_services->controller() : nullptr;
    if (controller && controller->ready()) {
        QStringList sources;
        for (const SourceConfig& source : controller->sources())
            sources.append(source.id);
        // The first start (no source yet) opens on the welcome page rather than an empty list of
        // sources.
        const bool afterStart = m_startSettled;
        // afterStart was read before this block sets the flag, so it is still false during the
        // first ready pass. A catalog that is already there at start-up is therefore recorded
        // without a notice or a change of section.
        if (!m_startSettled) {
            m_startSettled = true;
            if (sources.isEmpty() && m_section == SourcesSection && !m_addingSource)
                setSection(LiveSection);
        }
        // A catalog that arrives after start-up for a source that was just added, or again for
        // the source on screen (a refresh): say what arrived; an added one opens its library.
        const CatalogPtr& catalog = controller->catalog();
        const std::optional<SourceConfig> active = controller->activeSource();
        // Catalogs are told apart by address, so repeated signals about the same one do nothing
        // here. While loading, the new catalog is not recorded yet, which leaves it to be handled
        // by a later pass.
        if (catalog && active && catalog.get() != m_seenCatalog && !controller->loading()) {
            // m_knownSources still holds the ids of the previous ready pass, which is how a new id
            // shows up. It must be replaced only after this test, at the end of the block.
            const bool added = afterStart && !m_knownSources.contains(active->id);
            // Example: with source A seen last, a new catalog for A is a refresh and gives a
            // notice; switching to the known source B differs in id and stays quiet.
            const bool refreshed = afterStart && m_seenCatalog != nullptr && m_seenSourceId == active->id;
            m_seenCatalog = catalog.get();
            m_seenSourceId = active->id;
            // Counted by the controller when it adopted the catalog.
            const CatalogSummary summary = controller->catalogSummary(active->id).value_or(CatalogSummary{});
            // An added source moves the user only from Sources, Settings or Live TV; someone
            // already in Movies, Series or Favorites stays there. A refresh never changes the
            // section.
            if (added || refreshed)
                Q_EMIT notice(arrivalText(summary));
            // To the first section that has something: a list of films alone opens on Movies, not
            // on an empty Live TV.
            if (added && (m_section == SourcesSection || m_section == SettingsSection || m_section == LiveSection))
                setSection(firstSectionWithItems(summary));
        }
        m_knownSources = sources;
    }
    Q_EMIT stateChanged();
}

int AppShellModel::firstSectionWithItems(const CatalogSummary& summary)
{
    // With 0 channels, 120 films and 30 series this gives Movies; with 0, 0 and 30 it gives
    // Series. An entirely empty list falls through to Live TV.
    if (summary.live == 0 && summary.movies > 0)
        return MoviesSection;
    if (summary.live == 0 && summary.series > 0)
        return SeriesSection;
    return LiveSection;
}

QString AppShellModel::arrivalText(const CatalogSummary& summary) const
{
    const QStringList parts = catalogCountTexts(summary, m_services.language());
    if (parts.isEmpty())
        return m_services.t(u"Liste yüklendi; içinde oynatılabilir içerik yok.", u"The list loaded; it has nothing to play.");
    return parts.join(QStringLiteral(", "));
}

QString AppShellModel::sectionLabel(int section, bool english)
{
    if (section < 0 || section > SourcesSection)
        return {};
    // The table holds UTF-8 bytes, needed for letters such as "ı", so the conversion names that
    // encoding.
    return QString::fromUtf8(english ? kSections[section].english : kSections[section].turkish);
}

QVariantList AppShellModel::navigationOrder()
{
    // The order of the buttons, not of the enum: Sources comes first although its value is 5,
    // giving 5, 0, 1, 2, 3, 4.
    return {int(SourcesSection), int(LiveSection), int(MoviesSection), int(SeriesSection),
            int(FavoritesSection), int(SettingsSection)};
}

QStringList AppShellModel::sectionLabels() const
{
    QStringList labels;
    // Labels follow the enum values, so QML must look one up by section value and not by its
    // position in navigationOrder().
    for (int i = 0; i <= SourcesSection; ++i)
        labels.append(sectionLabel(i, m_services.english()));
    return labels;
}

bool AppShellModel::loading() const
{
    return m_services && m_services->controller() && m_services->controller()->loading();
}

bool AppShellModel::ready() const
{
    return m_services && m_services->controller() && m_services->controller()->ready();
}

bool AppShellModel::hasActiveSource() const
{
    return m_services && m_services->controller() && m_services->controller()->activeSource().has_value();
}

bool AppShellModel::hasSources() const
{
    return m_services && m_services->controller() && !m_services->controller()->sources().isEmpty();
}

int AppShellModel::content() const
{
    // The order of the checks matters. Sources and Settings come first, so they can be opened with
    // no controller or during loading.
    if (m_section == SourcesSection)
        return SourcesContent;
    if (m_section == SettingsSection)
        return SettingsContent;
    AppController* controller = m_services ? m_services->controller() : nullptr;
    if (!controller || !controller->ready())
        return LoadingContent;
    if (!controller->activeSource())
        return EmptyHomeContent;
    // Only a load with no catalog to show takes over the page; during a refresh the existing
    // library stays on screen. A load that ended without a catalog also shows the library view,
    // with errorText() available beside it.
    if (controller->loading() && !controller->catalog())
        return LoadingContent;
    return LibraryContent;
}

int AppShellModel::initialFocus(bool tvEnabled) const
{
    // While a source is being added the first-run button is not a target, even if that page is the
    // current content.
    if (tvEnabled && !m_addingSource && content() == EmptyHomeContent)
        return FocusFirstRun;
    return FocusNavigation;
}

int AppShellModel::libraryKind() const
{
    switch (m_section) {
    case MoviesSection:
        return int(MediaKind::movie);
    case SeriesSection:
        return int(MediaKind::series);
    // Favorites, Settings and Sources also land here. Favorites is told apart by
    // libraryFavorites(), not by this kind.
    default:
        return int(MediaKind::live);
    }
}

QString AppShellModel::libraryKey() const
{
    const auto& active = m_services && m_services->controller() ? m_services->controller()->activeId()
                                                                : std::optional<QString>();
    // Changes with either the source or the section: source "a1" in Movies gives "a1:1", and with
    // no active source it is ":1".
    return active.value_or(QString()) + QLatin1Char(':') + QString::number(m_section);
}

QString AppShellModel::errorText() const
{
    if (!m_services || !m_services->controller())
        return {};
    return m_services->controller()->error().value_or(QString());
}

bool AppShellModel::showRetry() const
{
    // An error with no active source still shows its text but offers no retry, as there is nothing
    // to refresh; retry() applies the same test.
    return !errorText().isEmpty() && hasActiveSource();
}

QString AppShellModel::activeSourceLabel() const
{
    if (m_services && m_services->controller()) {
        if (auto active = m_services->controller()->activeSource())
            return active->name;
    }
    return m_services.t("Kaynak seç", "Choose source");
}

QVariantList AppShellModel::sources() const
{
    QVariantList list;
    if (!m_services || !m_services->controller())
        return list;
    const auto& active = m_services->controller()->activeId();
    for (const SourceConfig& source : m_services->controller()->sources())
        list.append(QVariantMap{{QStringLiteral("id"), source.id},
                                {QStringLiteral("name"), source.name},
                                {QStringLiteral("active"), active && *active == source.id}});
    return list;
}

QVariantMap AppShellModel::texts() const
{
    // Built on each read in the current language; bindings pick up another language at the next
    // stateChanged().
    return {
        {QStringLiteral("tag"), m_services.t("YAYIN DÜNYANIZ, TEK YERDE", "YOUR STREAMING WORLD, TOGETHER")},
        {QStringLiteral("heading"), m_services.t("Bir kaynak ekleyin.\nİzlemeye başlayın.", "Add your source.\nFind your next watch.")},
        {QStringLiteral("intro"),
         m_services.t("Canlı yayınlarınız, filmleriniz ve dizileriniz için sade bir alan. Kendi sağlayıcınızın "
              "bilgileriyle bağlanın; kütüphaneniz burada görünsün.",
              "A considered space for your live channels, movies and series. Connect with your own "
              "provider to bring your library into view.")},
        {QStringLiteral("addFirst"), m_services.t("İlk kaynağımı ekle", "Add my first source")},
        {QStringLiteral("exploreDemo"), m_services.t("Demoyu keşfet", "Explore the demo")},
        {QStringLiteral("featureXtream"), QStringLiteral("Xtream Codes")},
        {QStringLiteral("featureM3uUrl"), m_services.t("M3U bağlantısı", "M3U URL")},
        {QStringLiteral("featureM3uFile"), m_services.t("M3U dosyası", "M3U file")},
        {QStringLiteral("note"),
         m_services.t("TV paketi veya kanal sağlanmaz. Yalnızca izleme hakkına sahip olduğunuz kaynakları "
              "kullanın. Demo: Creative Commons lisanslı Blender filmi.",
              "No TV package or channels are included. Use only sources you are authorized to watch. "
              "Demo: a Creative Commons licensed Blender film.")},
        {QStringLiteral("loading"), m_services.t("Kütüphaneniz hazırlanıyor…", "Preparing your library…")},
        {QStringLiteral("retry"), m_services.t("Tekrar dene", "Retry")},
        {QStringLiteral("dismiss"), m_services.t("Kapat", "Dismiss")},
        {QStringLiteral("cancel"), m_services.t("Vazgeç", "Cancel")},
        {QStringLiteral("remove"), m_services.t("Kaldır", "Remove")},
        {QStringLiteral("chooseSource"), m_services.t("Kaynak seç", "Choose source")},
    };
}

bool AppShellModel::isWide(double width, int displayMode, bool tvEnabled)
{
    switch (DisplayMode(displayMode)) {
    case DisplayMode::automatic:
        // At a width of 700 the page is wide only with TV enabled; from 960 it is wide either way,
        // and below 640 never.
        return width >= 960 || (tvEnabled && width >= 640);
    case DisplayMode::mobile:
        return false;
    case DisplayMode::tablet:
        return width >= 720;
    case DisplayMode::tv:
        return width >= 640;
    }
    // Reached by a displayMode that matches none of the modes, since the cast accepts other
    // integers; the narrow layout is the fallback.
    return false;
}

void AppShellModel::setSection(int section)
{
    if (section < 0 || section > SourcesSection || section == m_section)
        return;
    m_section = section;
    // Both signals are needed: section and libraryKind notify through the first, content and
    // libraryKey through the second.
    Q_EMIT sectionChanged();
    Q_EMIT stateChanged();
}

void AppShellModel::navigate(int section)
{
    setSection(section);
}

void AppShellModel::selectSource(const QString& sourceId)
{
    AppController* controller = m_services ? m_services->controller() : nullptr;
    // A choice made during a load is dropped, not queued.
    if (!controller || controller->loading())
        return;
    (void)controller->selectSource(sourceId);
}

void AppShellModel::retry()
{
    AppController* controller = m_services ? m_services->controller() : nullptr;
    if (!controller || controller->loading() || !showRetry())
        return;
    (void)controller->refresh();
}

void AppShellModel::dismissError()
{
    if (m_services && m_services->controller())
        m_services->controller()->clearError();
}

void AppShellModel::authorize(Pending action, const QString& sourceId)
{
    // One prompt at a time: a second request while the first waits for its PIN is dropped.
    if (m_pending != Pending::None)
        return;
    SecurityController* security = m_services ? m_services->security() : nullptr;
    if (!security || !security->hasParentalPin()) {
        run(action, sourceId);
        return;
    }
    // The action is stored before the signals, so a listener that answers from inside
    // parentPinRequested() finds it in place.
    m_pending = action;
    m_pendingSourceId = sourceId;
    Q_EMIT stateChanged();
    Q_EMIT parentPinRequested();
}

void AppShellModel::parentPinFinished(bool ok)
{
    // The held action is copied and cleared before it runs. A repeated answer then finds None and
    // does nothing, and the action itself may start a new request.
    const Pending action = m_pending;
    const QString sourceId = m_pendingSourceId;
    m_pending = Pending::None;
    m_pendingSourceId.clear();
    Q_EMIT stateChanged();
    if (ok && action != Pending::None)
        run(action, sourceId);
}

void AppShellModel::run(Pending action, const QString& sourceId)
{
    AppController* controller = m_services ? m_services->controller() : nullptr;
    switch (action) {
    case Pending::None:
        return;
    case Pending::Add:
        if (m_addingSource)
            return;
        // Stays set until sourcePageClosed(); in between, addSource() is ignored and the start-up
        // switch to the welcome page is held back.
        m_addingSource = true;
        Q_EMIT stateChanged();
        Q_EMIT openSourcePage();
        return;
    case Pending::Demo:
        if (controller)
            (void)runDemo();
        return;
    case Pending::Remove: {
        if (!controller)
            return;
        // The list is looked up now because the source may have gone while the PIN was being
        // asked; an unknown id ends the request quietly.
        const QList<SourceConfig> list = controller->sources();
        const auto it = std::find_if(list.cbegin(), list.cend(), [&](const SourceConfig& s) { return s.id == sourceId; });
        if (it == list.cend())
            return;
        // Nothing is deleted yet. The id waits here for answerRemove(), which takes only yes or
        // no.
        m_confirmingSourceId = sourceId;
        const QString name = it->name;
        const QString body = m_services.english()
            ? QStringLiteral("“") + name + QStringLiteral("” and its credentials, favorites and playback positions will be deleted from this device.")
            : QStringLiteral("“") + name + QStringLiteral("” ve bu kaynağa ait giriş bilgileri, favoriler ve izleme konumları cihazdan silinecek.");
        Q_EMIT confirmRemoveRequested(sourceId, m_services.t("Kaynak kaldırılsın mı?", "Remove this source?"), body);
        return;
    }
    }
}

void AppShellModel::addSource()
{
    if (m_addingSource)
        return;
    authorize(Pending::Add);
}

void AppShellModel::sourcePageClosed()
{
    if (!m_addingSource)
        return;
    m_addingSource = false;
    Q_EMIT stateChanged();
}

void AppShellModel::loadDemo()
{
    authorize(Pending::Demo);
}

void AppShellModel::remove(const QString& sourceId)
{
    authorize(Pending::Remove, sourceId);
}

void AppShellModel::answerRemove(bool yes)
{
    // Cleared for either answer, so a second yes cannot start another removal.
    const QString sourceId = m_confirmingSourceId;
    m_confirmingSourceId.clear();
    if (yes && !sourceId.isEmpty() && m_services && m_services->controller())
        (void)runRemove(sourceId);
}

// The id is taken by value so that the coroutine owns its copy; a reference to the caller's string
// would dangle once the call is suspended.
QCoro::Task<void> AppShellModel::runRemove(QString sourceId)
{
    QPointer<AppController> controller = m_services->controller();
    try {
        co_await controller->removeSource(sourceId);
    } catch (const std::exception& e) {
        qCWarning(lcUi).noquote() << "source not removed:" << redactedWhat(e);
        // The controller reports a failed removal in its banner.
    }
}

QCoro::Task<void> AppShellModel::runDemo()
{
    // The model or the controller can be destroyed while the load is awaited. Guarded pointers let
    // the code after it notice this and stop before touching a member or emitting a signal.
    QPointer<AppShellModel> self(this);
    QPointer<AppController> controller = m_services->controller();
    bool failed = false;
    try {
        co_await controller->loadDemo();
    } catch (const std::exception& e) {
        qCWarning(lcUi).noquote() << "demo not loaded:" << redactedWhat(e);
        failed = true;
    }
    if (!self || !controller)
        co_return;
    if (failed) {
        // An error held by the controller already appears through errorText(), so the notice is
        // only for a failure that left none.
        if (!controller->error())
            Q_EMIT notice(m_services.t("Demo açılamadı. Tekrar deneyin.", "Could not open the demo. Please try again."));
        Q_EMIT demoFinished(false);
        co_return;
    }
    // The section changes only if the catalog has a film; otherwise the demo still counts as
    // finished and the user stays put.
    if (const CatalogPtr& catalog = controller->catalog()) {
        const bool hasMovie = std::any_of(catalog->items.cbegin(), catalog->items.cend(),
                                          [](const MediaItemPtr& item) { return item->kind == MediaKind::movie; });
        if (hasMovie)
            setSection(MoviesSection);
    }
    Q_EMIT demoFinished(true);
}

void AppShellModel::open(const QString& itemId)
{
    const MediaItemPtr item = m_services ? m_services->itemById(itemId) : nullptr;
    // A series is not playable itself, and an unknown id or an item without a stream address is
    // ignored, so playRequested() carries only ids that had a non-empty one.
    if (!item || item->kind == MediaKind::series || !item->streamUrl || item->streamUrl->isEmpty())
        return;
    Q_EMIT playRequested(itemId);
}

} // namespace lumora
