/*
 * Turns the media bridge's recordings into translated rows and runs the actions on them as
 * coroutines. A reload replaces m_files, refreshEntries() derives the rows from it, and signals
 * tell QML. Retry, play and discard share the m_busy flag, taken with begin() and given back with
 * end(); reloads are ordered by m_generation instead and may overlap an action. The object can be
 * destroyed during a co_await, so the coroutines test a QPointer before they touch a member again.
 */
#include "ui/settings/recordings_view_model.h"

#include "core/log_categories.h"
#include "core/redact.h"

#include "controller/app_controller.h"
#include "core/bilingual.h"
#include "security/security_controller.h"
#include "ui/common/app_services.h"
#include "ui/settings/settings_options.h"

#include <QLocale>

namespace lumora {

QString recordingMegabytes(qint64 bytes)
{
    // 1572864 bytes divided by 1048576 gives "1.5"; the C locale keeps the decimal point in both
    // languages.
    return QLocale::c().toString(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

QVariantMap recordingEntry(const RecordingFile& file, const QString& language)
{
    const Texts texts(language);
    QString phase;
    QString phaseText;
    // Active is tested first, so a file that is both active and pending counts as recording and
    // gets neither an action nor a delete button.
    if (file.active) {
        phase = QStringLiteral("recording");
        phaseText = texts.t(QStringLiteral("Kayıt sürüyor"), QStringLiteral("Recording"));
    } else if (file.pending) {
        phase = QStringLiteral("pending");
        phaseText = texts.t(QStringLiteral("Aktarım bekliyor"), QStringLiteral("Waiting to save"));
    } else {
        phase = QStringLiteral("saved");
        phaseText = texts.t(QStringLiteral("Kaydedildi"), QStringLiteral("Saved"));
    }
    QString action;
    QString actionText;
    if (phase == QLatin1String("pending")) {
        action = QStringLiteral("retry");
        actionText = texts.t(QStringLiteral("Klasöre kaydetmeyi dene"), QStringLiteral("Retry saving to folder"));
    } else if (phase == QLatin1String("saved")) {
        action = QStringLiteral("play");
        actionText = texts.t(QStringLiteral("Oynat"), QStringLiteral("Play"));
    }
    const bool canDelete = phase == QLatin1String("pending");
    return {{QStringLiteral("id"), file.id},
            {QStringLiteral("fileName"), file.fileName},
            {QStringLiteral("phase"), phase},
            {QStringLiteral("detail"), phaseText + QStringLiteral(" · ") + recordingMegabytes(file.bytes) +
                                           QStringLiteral(" MB · ") + settingsDateText(file.createdAt, language)},
            {QStringLiteral("errorText"), file.errorCode ? mediaErrorText(*file.errorCode, language) : QString()},
            {QStringLiteral("action"), action},
            {QStringLiteral("actionText"), actionText},
            {QStringLiteral("canDelete"), canDelete},
            {QStringLiteral("deleteText"),
             canDelete ? texts.t(QStringLiteral("Bekleyen kaydı sil"), QStringLiteral("Delete pending recording"))
                       : QString()}};
}

RecordingsViewModel::RecordingsViewModel(QObject* parent)
    : QObject(parent), m_entryModel(new KeyedListModel(QStringLiteral("id"), this))
{
}

void RecordingsViewModel::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    // The rows hold translated strings, so a language switch rebuilds them from m_files without
    // asking the bridge again; `changed` makes QML read the error text anew.
    m_services.connect(&AppServices::languageChanged, this, [this] {
        refreshEntries();
        Q_EMIT changed();
    });
    Q_EMIT servicesChanged();
    refreshEntries();
    Q_EMIT changed();
}

LumoraMediaBridge* RecordingsViewModel::media() const
{
    return m_services ? m_services->media() : nullptr;
}

void RecordingsViewModel::refreshEntries()
{
    QVariantList list;
    const QString lang = m_services.language();
    for (const auto& file : m_files)
        list.append(recordingEntry(file, lang));
    if (list != m_entries) {
        m_entries = std::move(list);
        m_entryModel->setRows(m_entries);
        Q_EMIT entriesChanged();
    }
}

QString RecordingsViewModel::errorText() const
{
    return m_errorCode ? mediaErrorText(*m_errorCode, m_services.language()) : QString();
}

bool RecordingsViewModel::parentUnlockNeeded() const
{
    const SecurityController* security = m_services ? m_services->security() : nullptr;
    return security && security->hasParentalPin() && !security->parentUnlocked();
}

void RecordingsViewModel::runAction(const QString& id)
{
    const RecordingFile* file = find(id);
    if (!file || file->active)
        return;
    if (file->pending)
        retry(id);
    else
        play(id);
}

// The pointer leads into m_files and is good only until a reload replaces that vector, so it must
// not be used after a co_await.
const RecordingFile* RecordingsViewModel::find(const QString& id) const
{
    for (const auto& file : m_files) {
        if (file.id == id)
            return &file;
    }
    return nullptr;
}

void RecordingsViewModel::showMessage(const QString& text)
{
    // Stored before the signal, since `notice` is also the notify signal of `message`; the same
    // text twice in a row is announced twice.
    m_message = text;
    Q_EMIT notice(text);
}

void RecordingsViewModel::showError(const std::exception_ptr& failure)
{
    // A bridge error shows the text for its code; anything else the general one.
    QString code;
    try {
        std::rethrow_exception(failure);
    } catch (const MediaBridgeException& bridgeFailure) {
        code = bridgeFailure.errorCode();
    } catch (const std::exception& e) {
        qCWarning(lcRecording).noquote() << "recording operation failed:" << redactedWhat(e);
    }
    showMessage(mediaErrorText(code, m_services.language()));
}

bool RecordingsViewModel::begin()
{
    // No co_await lies between the test and the set, so two coroutines on this thread cannot both
    // take the flag. A true result must be followed by one end(), or the model stays busy.
    if (m_busy)
        return false;
    m_busy = true;
    Q_EMIT changed();
    return true;
}

void RecordingsViewModel::end()
{
    m_busy = false;
    Q_EMIT changed();
}

QCoro::Task<> RecordingsViewModel::runReload()
{
    // With two fetches under way, the first holds 1 and the second raises m_generation to 2.
    // Whichever ends first, the first one finds 1 != 2 and drops its result, leaving m_loading to
    // the second.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_errorCode.reset();
    Q_EMIT changed();
    QPointer<RecordingsViewModel> self(this);
    std::vector<RecordingFile> files;
    std::optional<QString> errorCode;
    LumoraMediaBridge* bridge = media();
    try {
        // Thrown inside the try so that a missing bridge ends like a failed fetch, with a code and
        // an empty list.
        if (!bridge)
            throw MediaBridgeException(QStringLiteral("unsupported_platform"));
        files = co_await bridge->listRecordings();
    } catch (const MediaBridgeException& failure) {
        errorCode = failure.errorCode();
    } catch (const std::exception& e) {
        qCWarning(lcRecording).noquote() << "recordings not listed:" << redactedWhat(e);
        // An empty code is still a set optional: errorText() asks for a text and empty() stays
        // false, so a failure is not shown as an empty list.
        errorCode = QString();
    }
    // A later fetch wins; a closed dialog takes nothing.
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    m_errorCode = errorCode;
    m_files = errorCode ? std::vector<RecordingFile>() : std::move(files);
    refreshEntries();
    Q_EMIT changed();
}

// The id is taken by value because a reference could dangle once the coroutine suspends.
QCoro::Task<> RecordingsViewModel::runRetry(QString id)
{
    LumoraMediaBridge* bridge = media();
    const AppController* controller = m_services ? m_services->controller() : nullptr;
    // begin() comes last in the condition, so a missing bridge or controller returns without
    // leaving m_busy set.
    if (!bridge || !controller || !begin())
        co_return;
    const auto folder = controller->settings().recordingFolderUri;
    if (!folder) {
        showMessage(mediaErrorText(QStringLiteral("folder_required"), m_services.language()));
        end();
        co_return;
    }
    QPointer<RecordingsViewModel> self(this);
    std::exception_ptr failure;
    std::optional<RecordingFile> file;
    try {
        file = co_await bridge->finalizeRecording(id, *folder);
    } catch (const std::exception&) {
        // Carried out of the handler so that one test of `self` covers success and failure before
        // a member is used.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Without an exception `file` is set; if it is still pending, its own error code, or an empty
    // one, picks the text.
    if (failure)
        showError(failure);
    else if (file->pending)
        showMessage(mediaErrorText(file->errorCode.value_or(QString()), m_services.language()));
    // Released before the reload, which reports itself through m_loading, so the buttons do not
    // wait for the new list.
    end();
    co_await runReload();
}

QCoro::Task<> RecordingsViewModel::runPlay(QString id)
{
    LumoraMediaBridge* bridge = media();
    const RecordingFile* file = find(id);
    if (!bridge || !file || !begin())
        co_return;
    // Copied before the suspension: a reload may run meanwhile and free the element that `file`
    // points to.
    const QString title = file->fileName;
    QPointer<RecordingsViewModel> self(this);
    std::exception_ptr failure;
    try {
        // Checked here so that a missing file is reported in the list rather than on a page.
        co_await bridge->resolveRecordingPlayback(id);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Cleared before playRequested, so a handler of that signal finds the model ready for another
    // action.
    end();
    if (failure)
        showError(failure);
    else
        Q_EMIT playRequested(id, title);
}

QCoro::Task<> RecordingsViewModel::runDiscard(QString id)
{
    LumoraMediaBridge* bridge = media();
    if (!bridge || !begin())
        co_return;
    QPointer<RecordingsViewModel> self(this);
    std::exception_ptr failure;
    try {
        co_await bridge->discardPendingRecording(id);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure does not end the method: the list is fetched again either way and shows what the
    // bridge holds now.
    if (failure)
        showError(failure);
    end();
    co_await runReload();
}

} // namespace lumora
