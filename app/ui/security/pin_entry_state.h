#pragma once

// What the three PIN-entry surfaces (the app PIN screen, the PIN prompt and the PIN editor) share:
// the security controller they talk to, the PIN kind, `busy`, the last result shown and the live
// lock-out display refreshed once a second.
//
// PIN texts pass through here only as call arguments; nothing keeps them after an operation.

#include "ui/common/app_services.h"
#include "ui/common/services_link.h"

#include "security/security_result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace lumora {

class SecurityController;

// The PIN field's own rule, for QML: `PinRules.fieldError(text, language)`.
class PinRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Exactly four ASCII digits.
    Q_INVOKABLE static bool isValid(const QString& text);
    // "Enter 4 digits." in the language, or empty when the text is valid.
    Q_INVOKABLE static QString fieldError(const QString& text, const QString& language);
    // What the field accepts while typing: ASCII digits, at most four.
    Q_INVOKABLE static bool acceptsTyping(const QString& text);
};

SecurityPinKind pinKindFromName(const QString& name);

class PinEntryState : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_MOC_INCLUDE("ui/common/app_services.h")
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool lockedOut READ lockedOut NOTIFY changed)
    // The line under the fields: the running lock-out with its live seconds, else the last result.
    Q_PROPERTY(QString resultText READ resultText NOTIFY changed)
    // The confirming button: not while busy, not during a lock-out.
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    // The dialog is shown (the prompt and the editor; the app PIN screen is never "open").
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)

public:
    static constexpr int kTickMs = 1000;

    explicit PinEntryState(QObject* parent = nullptr);
    ~PinEntryState() override;

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    SecurityController* security() const { return m_services.security(); }
    QString language() const { return m_services.language(); }

    QString kind() const { return m_kind == SecurityPinKind::app ? QStringLiteral("app") : QStringLiteral("parent"); }
    SecurityPinKind pinKind() const { return m_kind; }
    void setKind(const QString& kind);
    bool busy() const { return m_busy; }
    bool lockedOut() const;
    QString resultText() const;
    bool canConfirm() const { return !m_busy && !lockedOut(); }
    std::optional<SecurityResult> lastResult() const { return m_lastResult; }

    // One lock-out tick: rebuilds while a lock-out runs, in the tick it ends, and while a
    // lock-out result is still shown. Called by the one-second timer; tests call it directly.
    Q_INVOKABLE void tick();
    // Forgets the shown result (a new question starts clean).
    Q_INVOKABLE void clearResult();

    bool isOpen() const { return m_open; }
    // Closes with false; ignored while busy.
    Q_INVOKABLE bool cancel();
    // The Back key: refused (but consumed) while busy, otherwise cancels. Always handled.
    Q_INVOKABLE bool back();

Q_SIGNALS:
    void servicesChanged();
    void changed();
    // The dialog closed: true when its operation succeeded.
    void finished(bool ok);

protected:
    using Operation = std::function<QCoro::Task<SecurityResult>(SecurityController&)>;
    // Runs `operation` unless busy or locked out. Sets busy, clears the shown result, maps any
    // error to storageUnavailable and, if this object still exists, shows the result and calls
    // `done` with it. Returns false when the submission was ignored.
    bool start(Operation operation, std::function<void(const SecurityResult&)> done);
    virtual void securityChanged() {}
    void setOpen() { m_open = true; }
    // Closes the dialog and reports `ok`.
    void close(bool ok);
    // Subclasses forget what belongs to the closed question.
    virtual void closing(bool ok) { Q_UNUSED(ok); }

private:
    QCoro::Task<void> runOperation(Operation operation, std::function<void(const SecurityResult&)> done);
    void attach();

    ServicesLink m_services;
    SecurityPinKind m_kind = SecurityPinKind::parent;
    bool m_busy = false;
    bool m_open = false;
    bool m_wasActive = false;
    std::optional<SecurityResult> m_lastResult;
    QTimer m_timer;
};

} // namespace lumora
