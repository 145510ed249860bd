/*
 * Checks the fields of a PIN form and, if they pass, starts one of four security operations,
 * chosen by the PIN kind and by whether an existing PIN is changed. Each field has a refusal flag
 * from which its error text is derived. The text refreshes through changed(), so code that alters
 * a flag must emit it.
 */
#include "ui/security/pin_editor_model.h"

#include "core/bilingual.h"
#include "security/security_controller.h"

namespace lumora {

PinEditorModel::PinEditorModel(QObject* parent)
    : PinEntryState(parent)
{
}

PinEditorModel::~PinEditorModel() = default;

void PinEditorModel::setChange(bool change)
{
    if (m_change == change)
        return;
    m_change = change;
    Q_EMIT changed();
}

QString PinEditorModel::title() const
{
    const bool en = isEnglish(language());
    if (pinKind() == SecurityPinKind::app)
        return en ? QStringLiteral("App entry PIN") : QStringLiteral("Uygulama giriş PIN’i");
    return en ? QStringLiteral("Parental PIN") : QStringLiteral("Ebeveyn PIN’i");
}

QString PinEditorModel::errorFor(bool refused) const
{
    return refused ? PinRules::fieldError(QString(), language()) : QString();
}

void PinEditorModel::openFor(const QString& kind, bool change)
{
    setKind(kind);
    m_change = change;
    // Errors from an earlier use of the editor must not show when it opens again.
    m_currentRefused = m_newRefused = m_confirmRefused = false;
    clearResult();
    setOpen();
    Q_EMIT changed();
}

bool PinEditorModel::submit(const QString& current, const QString& pin, const QString& confirmation)
{
    if (busy() || lockedOut())
        return false;
    // All three flags are set before the test, so every invalid field shows its error at once.
    // Whether the PIN and its confirmation match is not compared here.
    m_currentRefused = m_change && !PinRules::isValid(current);
    m_newRefused = !PinRules::isValid(pin);
    m_confirmRefused = !PinRules::isValid(confirmation);
    if (m_currentRefused || m_newRefused || m_confirmRefused) {
        Q_EMIT changed();
        return false;
    }
    // Copied now, so reopening the editor for another kind cannot alter an operation already
    // started.
    const bool changing = m_change;
    const SecurityPinKind kind = pinKind();
    Operation operation = [changing, kind, current, pin, confirmation](SecurityController& c) -> QCoro::Task<SecurityResult> {
        if (kind == SecurityPinKind::app)
            return changing ? c.changeAppPin(current, pin, confirmation) : c.setupAppPin(pin, confirmation);
        return changing ? c.changeParentalPin(current, pin, confirmation) : c.setupParentalPin(pin, confirmation);
    };
    return start(std::move(operation), [this](const SecurityResult& result) {
        // The editor may have been closed while the operation ran.
        if (result.ok() && isOpen())
            close(true);
    });
}

void PinEditorModel::entryEdited(int field)
{
    // Any number other than 0 or 1 counts as the confirmation field.
    bool* flag = field == 0 ? &m_currentRefused : field == 1 ? &m_newRefused : &m_confirmRefused;
    if (!*flag)
        return;
    *flag = false;
    Q_EMIT changed();
}

} // namespace lumora
