#pragma once

// The PIN prompt's rules: which question to ask (the parental unlock, the app unlock, removing a
// PIN, verifying the parental PIN for the category locks), whether a dialog is needed at all,
// the submission and its outcome. PinPrompt.qml draws it; the app PIN screen reuses it with the
// unlockApp action.
//
// Completion is the `finished(bool ok)` signal, also when no dialog was needed (then it is sent
// in a later event-loop turn, so a caller may connect after asking). C++ callers can await it:
// `co_await qCoro(model, &PinPromptModel::finished)`.

#include "ui/security/pin_entry_state.h"

namespace lumora {

class PinPromptModel : public PinEntryState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString action READ action WRITE setAction NOTIFY changed)
    // Empty while the entry is valid or untouched; "Enter 4 digits." after a refused entry.
    Q_PROPERTY(QString fieldError READ fieldError NOTIFY changed)

public:
    enum class Action { unlockApp, unlockParent, removeAppPin, removeParentalPin, verifyParentalPin };

    explicit PinPromptModel(QObject* parent = nullptr);
    ~PinPromptModel() override;

    QString title() const;
    QString message() const;
    QString action() const;
    void setAction(const QString& action);
    QString fieldError() const;

    // Asks for the PIN of `kind` ("app" or "parent") before something protected. Without such a
    // PIN the answer is yes at once (for "parent": unless the app is locked); when the session is
    // already unlocked and not `force`, also yes. Otherwise the prompt opens. Returns whether it
    // opened; `finished` follows either way.
    Q_INVOKABLE bool ask(const QString& kind, bool force = false);
    // "May restricted content be shown?" — ask("parent", force).
    Q_INVOKABLE bool requestParentUnlock(bool force = false) { return ask(QStringLiteral("parent"), force); }
    // Opens the prompt for one of the actions by name with its title and message texts.
    Q_INVOKABLE void run(const QString& title, const QString& message, const QString& kind, const QString& action);

    // Confirms the entry. Ignored while busy or locked out; an invalid entry only sets
    // fieldError. Returns whether the operation started.
    Q_INVOKABLE bool submit(const QString& pin);
    // The field's text changed: a shown entry error goes away.
    Q_INVOKABLE void entryEdited();

    // The PIN verified by the last successful verifyParentalPin and the session revision at
    // that moment; taking it forgets it here.
    struct VerifiedPin
    {
        QString pin;
        qint64 revision = 0;
    };
    std::optional<VerifiedPin> takeVerifiedPin();
    bool hasVerifiedPin() const { return m_verified.has_value(); }
    // The category flow ended early (the section went away): drop the verified PIN.
    Q_INVOKABLE void forgetVerifiedPin();

    // Whether a parental (or app) unlock needs the prompt; none = it does, else the answer.
    static std::optional<bool> immediateAnswer(const SecurityController* security, SecurityPinKind kind, bool force);

Q_SIGNALS:
    // The prompt empties its field after every operation …
    void clearField();
    // … and puts the focus back into it after a failure.
    void focusField();

private:
    void openWith(Action action, QString title, QString message, SecurityPinKind kind);
    void closing(bool ok) override;

    Action m_action = Action::unlockParent;
    QString m_titleTr, m_titleEn, m_messageTr, m_messageEn;
    QString m_title, m_message; // explicit texts given to run()
    bool m_explicitTexts = false;
    bool m_entryRefused = false;
    std::optional<VerifiedPin> m_verified;
};

} // namespace lumora
