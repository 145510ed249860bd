#pragma once

// The PIN editor's rules: set up a PIN of one kind, or change it (current, new, confirmation).
// The fields keep their contents after a failure; the editor closes itself with true on success.

#include "ui/security/pin_entry_state.h"

namespace lumora {

class PinEditorModel : public PinEntryState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool change READ change WRITE setChange NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // Per field: "Enter 4 digits." after a refused save, else empty.
    Q_PROPERTY(QString currentError READ currentError NOTIFY changed)
    Q_PROPERTY(QString newError READ newError NOTIFY changed)
    Q_PROPERTY(QString confirmError READ confirmError NOTIFY changed)

public:
    explicit PinEditorModel(QObject* parent = nullptr);
    ~PinEditorModel() override;

    bool change() const { return m_change; }
    void setChange(bool change);
    QString title() const;
    QString currentError() const { return errorFor(m_currentRefused); }
    QString newError() const { return errorFor(m_newRefused); }
    QString confirmError() const { return errorFor(m_confirmRefused); }

    // Opens for `kind`; `change` asks for the current PIN as well.
    Q_INVOKABLE void openFor(const QString& kind, bool change);
    // Save: ignored while busy or locked out; invalid fields only show their errors (the
    // current PIN is checked only when changing). Returns whether the operation started.
    Q_INVOKABLE bool submit(const QString& current, const QString& pin, const QString& confirmation);
    // A field was edited: its shown error goes away. 0 current, 1 new, 2 confirmation.
    Q_INVOKABLE void entryEdited(int field);

private:
    QString errorFor(bool refused) const;
    bool m_change = false;
    bool m_currentRefused = false;
    bool m_newRefused = false;
    bool m_confirmRefused = false;
};

} // namespace lumora
