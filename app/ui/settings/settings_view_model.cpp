/*
 * Supplies the settings and sources pages with text, state and actions, read from the controller
 * that the services hold. A changed service, mode, section or busy flag leads to touch, which
 * raises the revision, rebuilds the section and source lists and signals, so that bindings read
 * the getters again. Choices and toggles become change sets that go through save. The longer
 * actions are coroutines of one shape: test a busy flag, raise it, await the controller or the
 * media bridge, then confirm that the view-model still exists before using its members again.
 * Without a controller the actions do nothing.
 */
#include "ui/settings/settings_view_model.h"

#include "ui/common/catalog_count_text.h"

#include "core/log_categories.h"
#include "core/redact.h"

#include "controller/app_controller.h"
#include "playback/media_bridge.h"
#include "ui/common/app_services.h"
#include "ui/settings/settings_options.h"

namespace lumora {

// The model tells rows apart by their "id" entry, which buildSources fills in. It is a child of
// the view-model, so Qt deletes it along with its parent. Both lists stay empty until the first
// touch.
SettingsViewModel::SettingsViewModel(QObject* parent)
    : QObject(parent), m_sourceModel(new KeyedListModel(QStringLiteral("id"), this))
{
}

void SettingsViewModel::setServices(AppServices* services)
{
    // When reset reports nothing to do, stop here: going on would connect the signals again and
    // run touch several times for one change.
    if (!m_services.reset(services))
        return;
    // A new controller and a new language both affect almost all the text shown, so either one
    // rebuilds everything through touch instead of updating single properties.
    m_services.connect(&AppServices::controllerChanged, this, &SettingsViewModel::touch);
    m_services.connect(&AppServices::languageChanged, this, &SettingsViewModel::touch);
    Q_EMIT servicesChanged();
    touch();
}

void SettingsViewModel::setSourcesMode(bool sourcesMode)
{
    if (sourcesMode == m_sourcesMode)
        return;
    // Must be stored before sectionKeys is called, because that filters by m_sourcesMode. An open
    // section that belongs only to the old mode is then not found, and the page falls back to the
    // first level.
    m_sourcesMode = sourcesMode;
    if (!m_section.isEmpty() && !sectionKeys().contains(m_section))
        m_section.clear();
    // One signal is enough for both changes, as sourcesMode and section share modeChanged.
    Q_EMIT modeChanged();
    touch();
}

void SettingsViewModel::setSection(const QString& key)
{
    // The key is mapped before it is compared, so an unknown key on the first level becomes empty,
    // equals the current section and signals nothing.
    const QString next = sectionKeys().contains(key) ? key : QString();
    if (next == m_section)
        return;
    m_section = next;
    Q_EMIT modeChanged();
    touch();
}

// The single refresh point of the page. New state must be in the members before this is called,
// since the lists are built from them and bindings read them during the signals.
void SettingsViewModel::touch()
{
    // Raised before any signal goes out, so a binding that runs on one of them already sees the
    // new number.
    ++m_revision;
    // The rows carry translated titles, so a language switch makes the lists differ, while a mere
    // busy flag does not and leaves the rows alone.
    if (auto next = buildSections(); next != m_sections) {
        m_sections = std::move(next);
        Q_EMIT sectionsChanged();
    }
    if (auto next = buildSources(); next != m_sources) {
        m_sources = std::move(next);
        // The model gets its rows before sourcesChanged, so listeners find the list property and
        // the model in agreement.
        m_sourceModel->setRows(m_sources);
        Q_EMIT sourcesChanged();
    }
    Q_EMIT changed();
}

void SettingsViewModel::showMessage(const QString& text)
{
    m_message = text;
    Q_EMIT notice(text);
}

// Takes one of the busy members by reference and refreshes only on a real change. The flags have
// no signals of their own: their properties, and texts such as refreshCatalogText, follow the
// changed signal from touch.
void SettingsViewModel::setFlag(bool& flag, bool value)
{
    if (flag == value)
        return;
    flag = value;
    touch();
}

// --- first level -----------------------------------------------------------------------------------

QStringList SettingsViewModel::sectionKeys() const
{
    QStringList keys;
    for (const auto& section : settingsSections()) {
        if (section.sourcesMode == m_sourcesMode)
            keys.append(section.key);
    }
    return keys;
}

QVariantList SettingsViewModel::buildSections() const
{
    QVariantList list;
    for (const QString& key : sectionKeys()) {
        // The key has just come from the section table, so the lookup is expected to find it and
        // the result is used without a null test.
        const auto* section = findSettingsSection(key);
        list.append(QVariantMap{{QStringLiteral("key"), key},
                                {QStringLiteral("controlKey"), QStringLiteral("settings-section-") + key},
                                {QStringLiteral("title"), m_services.t(section->turkish, section->english)}});
    }
    return list;
}

QString SettingsViewModel::title() const
{
    // With a section open the page heading is empty; sectionTitle gives the name instead.
    if (!m_section.isEmpty())
        return {};
    return m_sourcesMode ? m_services.t(QStringLiteral("Kaynaklar"), QStringLiteral("Sources"))
                         : m_services.t(QStringLiteral("Ayarlar"), QStringLiteral("Settings"));
}

QString SettingsViewModel::subtitle() const
{
    return m_sourcesMode ? m_services.t(QStringLiteral("Listelerinizi ve güncellemelerini buradan yönetin."),
                             QStringLiteral("Manage your playlists and updates here."))
                         : m_services.t(QStringLiteral("İzleme deneyiminizi kendinize göre ayarlayın."),
                             QStringLiteral("Make your viewing experience your own."));
}

QString SettingsViewModel::sectionTitle() const
{
    // On the first level m_section is empty and matches no section, which gives an empty title.
    const auto* section = findSettingsSection(m_section);
    return section ? m_services.t(section->turkish, section->english) : QString();
}

bool SettingsViewModel::loading() const
{
    const auto* c = m_services.controller();
    return c && c->loading();
}

bool SettingsViewModel::hasActiveSource() const
{
    const auto* c = m_services.controller();
    return c && c->activeSource().has_value();
}

QString SettingsViewModel::selectedSourceText() const
{
    const auto* c = m_services.controller();
    // No controller and no active source both end as an empty optional, so one test covers the two
    // cases.
    const auto active = c ? c->activeSource() : std::nullopt;
    if (!active)
        return {};
    return m_services.t(QStringLiteral("Seçili liste"), QStringLiteral("Selected list")) + QStringLiteral(": ") + active->name;
}

// --- choices and toggles ---------------------------------------------------------------------------

QVariantMap SettingsViewModel::choice(const QString& key) const
{
    const auto* entry = findSettingsChoice(key);
    const auto* c = m_services.controller();
    if (!entry || !c)
        return {};
    const Texts texts(m_services.language());
    const QString current = entry->current(c->settings(), m_services.language());
    QVariantList options;
    // Stays -1 when no offered option has the current value's text form, meaning that nothing is
    // selected.
    int currentIndex = -1;
    const auto list = entry->options(c->settings(), texts);
    for (const auto& option : list) {
        // The size is read before the append, so it is the index this option is about to get: if
        // the third option matches, two are already in the list and currentIndex becomes 2.
        if (option.key == current)
            currentIndex = int(options.size());
        options.append(QVariantMap{{QStringLiteral("key"), option.key}, {QStringLiteral("label"), option.label}});
    }
    // fieldKey changes along with the value: "app-language" gives "app-language-tr" and, after a
    // switch, "app-language-en".
    return {{QStringLiteral("key"), key},
            {QStringLiteral("fieldKey"), key + u'-' + current},
            {QStringLiteral("title"), texts.t(entry->titleTurkish, entry->titleEnglish)},
            {QStringLiteral("hint"), texts.t(entry->hintTurkish, entry->hintEnglish)},
            {QStringLiteral("options"), options},
            {QStringLiteral("currentIndex"), currentIndex}};
}

// True means that the option was accepted, not that it was stored: the write goes on after the
// return, and a failure shows up later as a notice.
bool SettingsViewModel::choose(const QString& key, const QString& optionKey)
{
    const auto* entry = findSettingsChoice(key);
    auto* c = m_services.controller();
    if (!entry || !c)
        return false;
    // The language has to leave here, because its options carry an empty apply and calling an
    // empty std::function throws. It also comes before the saving test, so the language can be
    // switched while a settings write runs.
    if (key == kLanguageChoiceKey) {
        if (optionKey != QLatin1String("tr") && optionKey != QLatin1String("en"))
            return false;
        c->setLanguage(optionKey);
        return true;
    }
    if (m_saving)
        return false;
    // The options are built again from the current settings, so a key from an outdated list is
    // refused unless it is still offered.
    const auto options = entry->options(c->settings(), Texts(m_services.language()));
    for (const auto& option : options) {
        if (option.key == optionKey) {
            AppSettings::Changes changes;
            option.apply(changes);
            // Not awaited. save takes the changes by value, so the coroutine keeps its own copy
            // after this local one is gone.
            save(changes);
            return true;
        }
    }
    return false;
}

QVariantMap SettingsViewModel::toggle(const QString& key) const
{
    const auto* entry = findSettingsToggle(key);
    const auto* c = m_services.controller();
    if (!entry || !c)
        return {};
    return {{QStringLiteral("key"), key},
            {QStringLiteral("title"), m_services.t(entry->titleTurkish, entry->titleEnglish)},
            {QStringLiteral("subtitle"), m_services.t(entry->subtitleTurkish, entry->subtitleEnglish)},
            {QStringLiteral("checked"), entry->get(c->settings())}};
}

// Like choose, returns true once the write is started. It does not compare with the current state,
// so setting a toggle to the value it already has still writes.
bool SettingsViewModel::setToggle(const QString& key, bool on)
{
    const auto* entry = findSettingsToggle(key);
    if (!entry || !m_services.controller() || m_saving)
        return false;
    AppSettings::Changes changes;
    entry->set(changes, on);
    save(changes);
    return true;
}

// Writes a full copy of the current settings with the given changes applied. Only one write runs
// at a time; a call made meanwhile returns false without a notice and is not queued.
QCoro::Task<bool> SettingsViewModel::save(AppSettings::Changes changes)
{
    auto* c = m_services.controller();
    if (m_saving || !c)
        co_return false;
    // Raised before the first suspension, so a second call arriving during the wait is turned
    // away.
    setFlag(m_saving, true);
    // The view-model can be destroyed while the coroutine waits. The pointer then turns null,
    // which is the only thing that may be tested before members are used again.
    QPointer<SettingsViewModel> self(this);
    bool stored = true;
    try {
        co_await c->updateSettings(c->settings().copyWith(changes));
    } catch (const std::exception& e) {
        qCWarning(lcUi).noquote() << "settings not saved:" << redactedWhat(e);
        stored = false;
    }
    // The caller still learns the outcome, but no message or flag is touched on a destroyed
    // object.
    if (!self)
        co_return stored;
    if (!stored)
        showMessage(m_services.t(QStringLiteral("Tercih kaydedilemedi. Tekrar deneyin."),
                      QStringLiteral("Could not save the preference. Please try again.")));
    // Lowered after a failure too, or later changes would be refused for good. The touch behind it
    // also makes the controls read the settings again, so after a failed write they show what the
    // controller still holds.
    setFlag(m_saving, false);
    co_return stored;
}

// --- playlist and guide ----------------------------------------------------------------------------

bool SettingsViewModel::canRefreshCatalog() const
{
    // Playlist and guide have separate flags, so refreshing one does not by itself disable the
    // other; a loading controller disables both.
    return !m_refreshingCatalog && !loading() && hasActiveSource();
}

bool SettingsViewModel::canRefreshEpg() const
{
    return !m_refreshingEpg && !loading() && hasActiveSource();
}

QString SettingsViewModel::refreshCatalogText() const
{
    return m_refreshingCatalog ? m_services.t(QStringLiteral("Liste yenileniyor…"), QStringLiteral("Refreshing playlist…"))
                               : m_services.t(QStringLiteral("Listeyi şimdi güncelle"), QStringLiteral("Refresh playlist now"));
}

QString SettingsViewModel::lastCatalogUpdateText() const
{
    const auto* c = m_services.controller();
    // Without a controller the date is empty, which reads the same as a source that was not
    // updated yet.
    return settingsDateText(c ? c->lastCatalogUpdate() : std::nullopt, m_services.language());
}

QString SettingsViewModel::lastEpgUpdateText() const
{
    const auto* c = m_services.controller();
    return settingsDateText(c ? c->lastEpgUpdate() : std::nullopt, m_services.language());
}

QCoro::Task<> SettingsViewModel::runRefreshCatalog()
{
    auto* c = m_services.controller();
    if (m_refreshingCatalog || !c)
        co_return;
    // The flag goes up before the wait: it blocks a second run and switches the button text to the
    // refreshing form.
    setFlag(m_refreshingCatalog, true);
    QPointer<SettingsViewModel> self(this);
    bool failed = false;
    try {
        co_await c->refresh();
    } catch (const std::exception& e) {
        qCWarning(lcUi).noquote() << "catalog not refreshed:" << redactedWhat(e);
        failed = true;
    }
    if (!self)
        co_return;
    // A refresh can fail in two ways: by throwing, which gives a general text, or by returning
    // with an error set on the controller, whose own text is shown. Only when neither happened is
    // success announced.
    if (failed)
        showMessage(m_services.t(QStringLiteral("Liste güncellenemedi. Tekrar deneyin."),
                      QStringLiteral("Could not refresh the playlist. Please try again.")));
    else if (c->error())
        showMessage(*c->error());
    else
        showMessage(m_services.t(QStringLiteral("Liste güncellendi."), QStringLiteral("Playlist updated.")));
    setFlag(m_refreshingCatalog, false);
}

QCoro::Task<> SettingsViewModel::runRefreshEpg()
{
    auto* c = m_services.controller();
    // Each action runs once at a time; the button is disabled meanwhile.
    if (m_refreshingEpg || !c)
        co_return;
    setFlag(m_refreshingEpg, true);
    QPointer<SettingsViewModel> self(this);
    bool failed = false;
    try {
        co_await c->refreshEpg();
    } catch (const std::exception& e) {
        qCWarning(lcUi).noquote() << "guide not refreshed:" << redactedWhat(e);
        failed = true;
    }
    if (!self)
        co_return;
    // Differs from the playlist refresh: when the call returns but the controller holds an error,
    // no notice is shown here at all.
    if (failed)
        showMessage(m_services.t(QStringLiteral("Program rehberi güncellenemedi. Kaynağınızı kontrol edin."),
                      QStringLiteral("Could not update the program guide. Check your source.")));
    else if (!c->error())
        showMessage(m_services.t(QStringLiteral("Program rehberi güncellendi."), QStringLiteral("Program guide updated.")));
    setFlag(m_refreshingEpg, false);
}

// --- library ---------------------------------------------------------------------------------------

QCoro::Task<> SettingsViewModel::runClearHistory()
{
    auto* c = m_services.controller();
    if (m_clearingHistory || !c)
        co_return;
    setFlag(m_clearingHistory, true);
    QPointer<SettingsViewModel> self(this);
    bool failed = false;
    try {
        co_await c->clearWatchHistory();
    } catch (const std::exception& e) {
        qCWarning(lcUi).noquote() << "watch history not cleared:" << redactedWhat(e);
        failed = true;
    }
    if (!self)
        co_return;
    // The message is sent while the flag is still up; lowering it last refreshes the page once the
    // outcome is known.
    showMessage(failed ? m_services.t(QStringLiteral("İzleme geçmişi kaydedilemedi. Tekrar deneyin."),
                           QStringLiteral("Could not save cleared watch history. Please try again."))
                       : m_services.t(QStringLiteral("İzleme geçmişi temizlendi."), QStringLiteral("Watch history cleared.")));
    setFlag(m_clearingHistory, false);
}

// --- recordings ------------------------------------------------------------------------------------

bool SettingsViewModel::hasRecordingFolder() const
{
    const auto* c = m_services.controller();
    return c && c->settings().recordingFolderUri.has_value();
}

QString SettingsViewModel::recordingFolderText() const
{
    const auto* c = m_services.controller();
    // The text comes from the stored label, while hasRecordingFolder looks at the address.
    // runChooseFolder writes both in one change set to keep them matched.
    if (c && c->settings().recordingFolderLabel)
        return *c->settings().recordingFolderLabel;
    return m_services.t(QStringLiteral("Kayıt klasörü seçilmedi"), QStringLiteral("No recording folder selected"));
}

QString SettingsViewModel::chooseFolderText() const
{
    return hasRecordingFolder() ? m_services.t(QStringLiteral("Kayıt klasörünü değiştir"), QStringLiteral("Change recording folder"))
                                : m_services.t(QStringLiteral("Kayıt klasörü seç"), QStringLiteral("Choose recording folder"));
}

QCoro::Task<> SettingsViewModel::runChooseFolder()
{
    auto* c = m_services.controller();
    // The media bridge hangs off the services, so these are tested before the pointer is followed;
    // without a bridge the action ends quietly.
    LumoraMediaBridge* media = m_services ? m_services->media() : nullptr;
    if (m_choosingFolder || !c || !media)
        co_return;
    setFlag(m_choosingFolder, true);
    QPointer<SettingsViewModel> self(this);
    std::optional<RecordingFolder> folder;
    // Three outcomes are told apart: no value means no failure, an empty string is a failure
    // without a specific code, and other text is the bridge's code.
    std::optional<QString> errorCode;
    try {
        // The current folder, if there is one, is passed along to the chooser.
        folder = co_await media->chooseRecordingFolder(c->settings().recordingFolderUri);
    } catch (const MediaBridgeException& failure) {
        // This handler has to stay ahead of the general one, which would lose the code if it
        // caught the exception first.
        errorCode = failure.errorCode();
    } catch (const std::exception& e) {
        qCWarning(lcRecording).noquote() << "recording folder not chosen:" << redactedWhat(e);
        // No caller above the page to take it: shown as the bridge's general failure.
        errorCode = QString();
    }
    if (!self)
        co_return;
    // Lowered before the result is handled, because choosing is over; storing the folder is
    // covered by the separate saving flag inside save.
    setFlag(m_choosingFolder, false);
    if (errorCode) {
        showMessage(mediaErrorText(*errorCode, m_services.language()));
        co_return;
    }
    // No folder and no error leaves the settings as they were, without a notice.
    if (folder) {
        AppSettings::Changes changes;
        changes.recordingFolderUri = std::optional<QString>(folder->uri);
        changes.recordingFolderLabel = std::optional<QString>(folder->label);
        // Awaited, unlike in choose, so whoever awaits this task resumes after the settings write
        // has finished. save reports its own failure.
        co_await save(changes);
    }
}

// --- sources ---------------------------------------------------------------------------------------

QVariantList SettingsViewModel::buildSources() const
{
    QVariantList list;
    const auto* c = m_services.controller();
    if (!c)
        return list;
    const auto& active = c->activeId();
    const auto all = c->sources();
    for (const auto& source : all) {
        // These maps are compared as a whole in touch. Selecting another source changes "active"
        // in the old and the new row but no id, so the keyed model can match the rows.
        list.append(QVariantMap{{QStringLiteral("id"), source.id},
                                {QStringLiteral("name"), source.name},
                                {QStringLiteral("active"), active && *active == source.id},
                                {QStringLiteral("detail"), sourceDetail(source.id)}});
    }
    return list;
}

// "284 channels · 46 films · Updated 18.12.2026 05:40": what each source's last list held and when
// it came, from the summaries the controller keeps with the preferences.
QString SettingsViewModel::sourceDetail(const QString& sourceId) const
{
    const auto* c = m_services.controller();
    if (!c)
        return {};
    // A source without a summary gets an empty detail line.
    const auto summary = c->catalogSummary(sourceId);
    if (!summary)
        return {};
    QStringList parts = catalogCountTexts(*summary, m_services.language());
    // The time is in milliseconds since 1970, and zero or less counts as unknown: the date part is
    // then left out, giving "284 channels · 46 films" instead of a date in 1970.
    if (summary->at > 0)
        parts << m_services.t(u"Güncellendi: ", u"Updated ") +
                     settingsDateText(QDateTime::fromMSecsSinceEpoch(summary->at), m_services.language());
    return parts.join(QStringLiteral(" · "));
}

QVariantMap SettingsViewModel::sourceNames() const
{
    QVariantMap names;
    if (const auto* c = m_services.controller()) {
        const auto all = c->sources();
        // Keyed by id, so sources that share a name stay separate; if an id came twice, the later
        // name would replace the earlier one.
        for (const auto& source : all)
            names.insert(source.id, source.name);
    }
    return names;
}

void SettingsViewModel::selectSource(const QString& sourceId)
{
    // A selection made while the controller is loading is dropped, not remembered for later.
    auto* c = m_services.controller();
    if (!c || c->loading())
        return;
    // Failures of a selection reach the controller's banner.
    c->selectSource(sourceId);
}

// --- about -----------------------------------------------------------------------------------------

QString SettingsViewModel::versionText() const
{
    // The build number after '+' is not part of the version shown.
    const QString version = QStringLiteral(LUMORA_VERSION_TEXT).section(u'+', 0, 0);
    // For example, "1.4.2+37" is shown as "1.4.2"; a text without '+' is kept whole, since its
    // first part is the entire string.
    return QStringLiteral(LUMORA_PRODUCT_NAME) + QStringLiteral(" · ") + version;
}

QString SettingsViewModel::demoCredit() const
{
    return m_services.t(QStringLiteral("Demo filmi: Big Buck Bunny, © 2008 Blender Foundation / www.bigbuckbunny.org, "
                            "CC BY 3.0 lisansıyla. Demo isteğe bağlıdır."),
             QStringLiteral("Demo film: Big Buck Bunny, © 2008 Blender Foundation / www.bigbuckbunny.org, "
                            "licensed under CC BY 3.0. The demo is optional."));
}

QVariantMap SettingsViewModel::layout() const
{
    return {{QStringLiteral("aboutLogo"), 160},
            {QStringLiteral("recordingsDialogWidth"), 620},
            {QStringLiteral("recordingsDialogHeight"), 0.55},
            {QStringLiteral("pageMaxWidth"), 760}};
}

} // namespace lumora
