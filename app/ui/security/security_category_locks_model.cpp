/*
 * Backs a list of lockable categories whose check marks are edited as a working copy and sent to
 * the security controller in one call. openWith builds the rows, copies the current policy and
 * keeps the PIN with the session revision it was verified at. toggle and setAutomaticAdult change
 * only the copy; save compares the revision and starts runSave, which sends the copy together with
 * the PIN. A save, a cancel and a change of services all leave through finish, which clears the
 * PIN.
 */
#include "ui/security/security_category_locks_model.h"

#include "core/log_categories.h"
#include "core/redact.h"

#include "controller/app_controller.h"
#include "security/security_controller.h"
#include "ui/common/app_services.h"
#include "ui/security/pin_prompt_model.h"

namespace lumora {

CategoryLocksModel::CategoryLocksModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

CategoryLocksModel::~CategoryLocksModel() = default;

void CategoryLocksModel::setServices(AppServices* services)
{
    if (services == m_services)
        return;
    // A verified PIN belongs to the controller it was verified with.
    if (m_open)
        finish(false);
    // Replaced after finish, so listeners of closed still see the old services.
    m_services.reset(services);
    m_services.connect(&AppServices::languageChanged, this, [this] {
        Q_EMIT stateChanged();
        // An empty list has no valid first or last index to report.
        if (!m_candidates.isEmpty())
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SubtitleRole});
    });
    m_services.connect(m_services.security(), &SecurityController::changed, this, &CategoryLocksModel::stateChanged);
    Q_EMIT servicesChanged();
    Q_EMIT stateChanged();
}

int CategoryLocksModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_candidates.size());
}

QVariant CategoryLocksModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_candidates.size())
        return {};
    const SecurityCategory& category = m_candidates.at(index.row());
    switch (role) {
    case KeyRole: return category.key;
    case Qt::DisplayRole:
    case TitleRole: return category.name;
    case SubtitleRole: return subtitleFor(category);
    case CheckedRole: return m_blocked.contains(category.key);
    // Independent of the check mark: an adult category can be locked automatically while its key
    // is absent from m_blocked.
    case AutoLockedRole: return m_automaticAdult && category.adult;
    case AdultRole: return category.adult;
    default: return {};
    }
}

QHash<int, QByteArray> CategoryLocksModel::roleNames() const
{
    return {{KeyRole, "key"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"},
            {CheckedRole, "checked"}, {AdultRole, "adult"}, {AutoLockedRole, "autoLocked"}};
}

QString CategoryLocksModel::subtitleFor(const SecurityCategory& category) const
{
    const bool en = m_services && m_services->english();
    QStringList parts;
    // A source without a known name is left out, and the line then starts with the media kind.
    if (const auto name = m_sourceNames.constFind(category.sourceId); name != m_sourceNames.cend())
        parts << *name;
    switch (category.kind) {
    case MediaKind::live: parts << (en ? QStringLiteral("Live TV") : QStringLiteral("Canlı TV")); break;
    case MediaKind::movie: parts << (en ? QStringLiteral("Movies") : QStringLiteral("Filmler")); break;
    case MediaKind::series:
    case MediaKind::episode: parts << (en ? QStringLiteral("Series") : QStringLiteral("Diziler")); break;
    }
    parts << QString::number(category.count) + (en ? QStringLiteral(" items") : QStringLiteral(" içerik"));
    if (m_automaticAdult && category.adult)
        parts << (en ? QStringLiteral("Automatically locked") : QStringLiteral("Otomatik kilitli"));
    // An adult movie category with 12 items from a source named "Home" reads in English "Home ·
    // Movies · 12 items · Automatically locked" while the automatic lock is on.
    return parts.join(QStringLiteral(" · "));
}

bool CategoryLocksModel::sessionLocked() const
{
    const SecurityController* controller = m_services.security();
    // Only equality counts: a PIN verified at revision 7 is outdated once the controller reports
    // 8. A missing controller also counts as locked.
    return !controller || controller->sessionRevision() != m_revision;
}

void CategoryLocksModel::setAutomaticAdult(bool on)
{
    // Edits are refused during a save, so the copy on screen stays the one that was submitted.
    if (m_busy || m_automaticAdult == on)
        return;
    m_automaticAdult = on;
    Q_EMIT stateChanged();
    // Both roles are computed from the flag; the check marks do not depend on it.
    if (!m_candidates.isEmpty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SubtitleRole, AutoLockedRole});
}

QString CategoryLocksModel::resultText() const
{
    if (!m_lastResult)
        return {};
    const SecurityController* controller = m_services.security();
    // Asked for the parental PIN, because that is the one save sends.
    const Millis remaining = controller ? controller->cooldownRemaining(SecurityPinKind::parent) : 0;
    return m_lastResult->message(m_services ? m_services->language() : QStringLiteral("tr"), remaining);
}

bool CategoryLocksModel::openWithVerifiedPin(PinPromptModel* prompt)
{
    if (!prompt || !m_services)
        return false;
    // Taken only after the checks above, so a call without services leaves the PIN in the prompt.
    std::optional<PinPromptModel::VerifiedPin> verified = prompt->takeVerifiedPin();
    if (!verified)
        return false;
    QList<MediaItemPtr> items;
    QHash<QString, QString> names;
    // Without an app controller or a loaded catalog the dialog still opens, just with no items to
    // build rows from.
    if (const AppController* controller = m_services->controller()) {
        if (const CatalogPtr& catalog = controller->catalog())
            items = catalog->items;
        const QList<SourceConfig> sources = controller->sources();
        for (const SourceConfig& source : sources)
            names.insert(source.id, source.name);
    }
    openWith(items, names, std::move(verified->pin), verified->revision);
    return true;
}

void CategoryLocksModel::openWith(const QList<MediaItemPtr>& items, const QHash<QString, QString>& sourceNames,
                                  QString pin, qint64 revision)
{
    // The policy copies change inside the reset as well, because data() reads them for the row
    // roles.
    beginResetModel();
    m_candidates = SecurityController::categoryCandidates(items);
    m_sourceNames = sourceNames;
    const SecurityController* controller = m_services.security();
    // A blocked key that has no row stays in the copy: toggle cannot reach it, blockedCount
    // includes it and save sends it back.
    m_blocked = controller ? controller->blockedCategoryKeys() : QSet<QString>();
    m_automaticAdult = controller ? controller->automaticAdult() : true;
    endResetModel();
    m_pin = std::move(pin);
    m_revision = revision;
    m_lastResult.reset();
    m_busy = false;
    m_open = true;
    Q_EMIT stateChanged();
}

void CategoryLocksModel::toggle(int row)
{
    if (m_busy || row < 0 || row >= m_candidates.size())
        return;
    const QString& key = m_candidates.at(row).key;
    // remove() returns false when the key was absent, and only then is it inserted, so toggling a
    // row twice restores its first state. The reference points into m_candidates and is not
    // affected by the removal.
    if (!m_blocked.remove(key))
        m_blocked.insert(key);
    Q_EMIT dataChanged(index(row), index(row), {CheckedRole});
    Q_EMIT stateChanged();
}

void CategoryLocksModel::save()
{
    if (m_busy || !m_open)
        return;
    // The dialog stays open to show the result, and the PIN is held until it closes.
    if (sessionLocked()) {
        m_lastResult = SecurityResult::fail(SecurityFailure::sessionExpired);
        Q_EMIT stateChanged();
        return;
    }
    runSave();
}

QCoro::Task<void> CategoryLocksModel::runSave()
{
    QPointer<CategoryLocksModel> self(this);
    QPointer<SecurityController> controller(m_services.security());
    // Set before the await, so toggle, setAutomaticAdult, save and close refuse until the outcome
    // is known.
    m_busy = true;
    m_lastResult.reset();
    Q_EMIT stateChanged();
    // Remains the result when the controller is gone, so save then ends with an error instead of
    // closing.
    SecurityResult result = SecurityResult::fail(SecurityFailure::storageUnavailable);
    if (controller) {
        try {
            result = co_await controller->updateParentalPolicy(m_automaticAdult, m_blocked, m_pin);
        } catch (const std::exception& e) {
            qCWarning(lcSecurity).noquote() << "parental policy not saved:" << redactedWhat(e);
            result = SecurityResult::fail(SecurityFailure::storageUnavailable);
        }
    }
    // The model may have been destroyed while the write was pending; its members are touched only
    // past this point.
    if (!self)
        co_return;
    m_busy = false;
    // finish sends the signals for a success. After a failure it is not called, so the edits and
    // the PIN remain for another try.
    if (result.ok()) {
        finish(true);
        co_return;
    }
    m_lastResult = result;
    Q_EMIT stateChanged();
}

bool CategoryLocksModel::close()
{
    if (m_busy)
        return false;
    if (m_open)
        finish(false);
    return true;
}

bool CategoryLocksModel::back()
{
    if (!m_busy)
        close();
    return true;
}

void CategoryLocksModel::finish(bool saved)
{
    // All state is cleared before the signals, so a listener of closed can open the dialog again
    // without losing the new PIN.
    m_pin.clear();
    m_open = false;
    m_lastResult.reset();
    Q_EMIT stateChanged();
    Q_EMIT closed(saved);
}

} // namespace lumora
