#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumora {

// The state behind RemoteTextInput: whether the field is being edited and a token that makes
// pending on-screen-keyboard requests stale after a move or a focus loss. The keyboard itself
// is a platform matter: the signals are not connected on the desktop, where none pops up.
class RemoteTextInputState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(int token READ token NOTIFY changed)
    Q_PROPERTY(bool editable READ editable NOTIFY changed)

public:
    explicit RemoteTextInputState(QObject* parent = nullptr);
    ~RemoteTextInputState() override;

    // Android keeps a field read-only until OK makes it editable; the desktop edits at once.
    static constexpr bool kEditOnRequestOnly =
#ifdef Q_OS_ANDROID
        true;
#else
        false;
#endif

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool editing() const { return m_editing; }
    int token() const { return m_token; }
    bool editable() const { return m_enabled && (!kEditOnRequestOnly || m_editing); }

    // A keyboard request: returns the token to check after the frame, or -1 when ignored.
    Q_INVOKABLE int requestKeyboard(bool withFocusRequest, bool hasPrimaryFocus);
    // After the frame: still the same request and the field still focused → show the keyboard.
    Q_INVOKABLE bool completeKeyboardRequest(int token, bool hasPrimaryFocus);
    // An arrow key moved out of the field.
    Q_INVOKABLE void moved();
    Q_INVOKABLE void focusLost();
    Q_INVOKABLE void fieldReplaced();

Q_SIGNALS:
    void changed();
    void keyboardShowRequested();
    void keyboardHideRequested();

private:
    void invalidate(bool editing);

    bool m_enabled = true;
    bool m_editing = false;
    int m_token = 0;
};

} // namespace lumora
