/*
 * Loads one category into editable fields and saves them as a new override. Kind, source id and
 * category id are set first, then `load()` copies the matching category into `m_view` and fills
 * the fields from it; `save()` turns the fields back into an override and passes it to the
 * controller. `runSave()` awaits the result and reports it by signal. `m_session`, raised by
 * `load()` and `close()`, keeps a late result from altering the fields of a later dialog.
 */
#include "ui/categories/edit_category_model.h"

#include "controller/app_controller.h"
#include "ui/categories/category_manager_run.h"
#include "core/bilingual.h"
#include "core/catalog_types.h"
#include "core/country_table.h"
#include "ui/common/app_services.h"

#include <QVariantMap>

namespace lumora {

EditCategoryModel::EditCategoryModel(QObject* parent) : QObject(parent) {}

// Starts from an empty override, so a blank name removes an earlier custom label. A name of " News
// " with the choice "unknown" gives the label "News" and manual mode without a code.
CategoryOverride EditCategoryModel::buildOverride(const QString& name, const QString& countryChoice, bool hidden)
{
    CategoryOverride result;
    const QString label = trimmed(name);
    if (!label.isEmpty())
        result.label = label;
    result.hidden = hidden;
    if (countryChoice == kAutomatic) {
        result.countryMode = CountryAssignmentMode::automatic;
    } else {
        result.countryMode = CountryAssignmentMode::manual;
        if (countryChoice != unknownCountryKey())
            result.countryCode = countryChoice;
    }
    return result;
}

// The inverse of `buildOverride()` for the country: manual without a code becomes "unknown", which
// is stored as manual without a code again.
QString EditCategoryModel::choiceFor(const CategoryOverride& override)
{
    if (override.countryMode == CountryAssignmentMode::automatic)
        return kAutomatic;
    return override.countryCode ? *override.countryCode : unknownCountryKey();
}

// Nothing is read here. The controller is consulted in `load()` and `save()`, so the fields keep
// their values until the next `load()`.
void EditCategoryModel::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    Q_EMIT servicesChanged();
}

// This and the two setters below just record the target. `m_view` still holds the earlier category
// until `load()` is called.
void EditCategoryModel::setKind(int kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    Q_EMIT targetChanged();
}

void EditCategoryModel::setSourceId(const QString& sourceId)
{
    if (sourceId == m_sourceId)
        return;
    m_sourceId = sourceId;
    Q_EMIT targetChanged();
}

void EditCategoryModel::setCategoryId(const QString& categoryId)
{
    if (categoryId == m_categoryId)
        return;
    m_categoryId = categoryId;
    Q_EMIT targetChanged();
}

QString EditCategoryModel::failureText(const QString& language)
{
    return t(language, QStringLiteral("Değişiklik kaydedilemedi."), QStringLiteral("Could not save this change."));
}

QString EditCategoryModel::currentLabel() const
{
    return m_view ? m_view->labelFor(m_services.language()) : QString();
}

void EditCategoryModel::setName(const QString& name)
{
    // Cut before comparing: if the name already has 80 characters, typing one more at the end
    // gives the same text and no signal.
    const QString bounded = name.left(kMaxNameLength);
    if (bounded == m_name)
        return;
    m_name = bounded;
    Q_EMIT nameChanged();
}

void EditCategoryModel::setCountryChoice(const QString& choice)
{
    if (choice == m_countryChoice)
        return;
    // Only the picker's own values: a stray text must not become a stored country.
    if (choice != kAutomatic && choice != unknownCountryKey() && !isCountryCode(choice))
        return;
    m_countryChoice = choice;
    Q_EMIT countryChoiceChanged();
}

QString EditCategoryModel::countryButtonText() const
{
    const QString lang = m_services.language();
    // "auto" is a choice of this dialog and not a country, so it is handled before
    // `countryLabel()`.
    if (m_countryChoice == kAutomatic)
        return t(lang, QStringLiteral("Ülke: Otomatik"), QStringLiteral("Country: Automatic"));
    return countryLabel(m_countryChoice, lang);
}

QVariantList EditCategoryModel::countryOptions() const
{
    const QString lang = m_services.language();
    QVariantList options;
    const QStringList& codes = countryCodes();
    // Two fixed entries come before the countries. They carry no `leading` value, so the picker
    // must cope with its absence.
    options.reserve(codes.size() + 2);
    options.append(QVariantMap{{QStringLiteral("key"), kAutomatic},
                               {QStringLiteral("label"), t(lang, QStringLiteral("Otomatik algıla"),
                                                          QStringLiteral("Detect automatically"))}});
    options.append(QVariantMap{{QStringLiteral("key"), unknownCountryKey()},
                               {QStringLiteral("label"), countryLabel(unknownCountryKey(), lang)}});
    for (const QString& code : codes) {
        options.append(QVariantMap{{QStringLiteral("key"), code},
                                   {QStringLiteral("label"), countryLabel(code, lang)},
                                   {QStringLiteral("leading"), countryFlag(code)}});
    }
    return options;
}

bool EditCategoryModel::load()
{
    ++m_session;
    m_shown = true;
    // Cleared first, so a category that is not found leaves the model unloaded and `save()`
    // refuses.
    m_view.reset();
    if (AppController* c = m_services.controller()) {
        const MediaKind kind = MediaKind(m_kind);
        const QList<CategoryView> views = c->categoriesFor(kind, true);
        for (const CategoryView& view : views) {
            // The source must match as well as the id, so a category of another source with the
            // same id is not edited by mistake.
            if (view.ref.id == m_categoryId && view.ref.sourceId == m_sourceId) {
                m_view = view;
                break;
            }
        }
    }
    // A save from an earlier session no longer clears this flag itself.
    setSaving(false);
    setError({});
    m_name = m_view && m_view->override.label ? *m_view->override.label : QString();
    m_countryChoice = m_view ? choiceFor(m_view->override) : kAutomatic;
    // Sent without comparing old and new values, and after all the fields are set, so a handler of
    // the first signal already sees the new state in full.
    Q_EMIT nameChanged();
    Q_EMIT countryChoiceChanged();
    Q_EMIT loadedChanged();
    return m_view.has_value();
}

// If a save is under way, `saving` stays true until the next `load()`, which has to come before
// another `save()`.
void EditCategoryModel::close()
{
    m_shown = false;
    ++m_session;
}

bool EditCategoryModel::save()
{
    AppController* c = m_services.controller();
    if (m_saving || !m_view || !c)
        return false;
    // Set before the controller is called, since the task may finish without suspending and
    // `runSave()` would then clear the flag first.
    setSaving(true);
    setError({});
    // The dialog does not edit `hidden`, so the value read by `load()` is passed on.
    const CategoryOverride next = buildOverride(m_name, m_countryChoice, m_view->hidden);
    runSave(c->updateCategory(m_view->ref, next), m_session);
    return true;
}

QCoro::Task<void> EditCategoryModel::runSave(QCoro::Task<void> change, quint64 session)
{
    // Guards against the model being destroyed while the save is awaited.
    QPointer<EditCategoryModel> self(this);
    const bool ok = co_await changeSaved(std::move(change));
    if (!self)
        co_return;
    if (ok) {
        // Cleared before `saved()` goes out, so its handlers find the model idle.
        if (m_session == session)
            setSaving(false);
        Q_EMIT saved();
        co_return;
    }
    // The error text belongs to the dialog that started the save, whereas `saveFailed()` is sent
    // in either case.
    if (m_shown && m_session == session) {
        setSaving(false);
        setError(failureText(m_services.language()));
    }
    Q_EMIT saveFailed();
}

void EditCategoryModel::setSaving(bool saving)
{
    if (saving == m_saving)
        return;
    m_saving = saving;
    Q_EMIT savingChanged();
}

void EditCategoryModel::setError(const QString& error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

} // namespace lumora
