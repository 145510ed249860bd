#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;
class QQuickItem;
class QQuickWindow;

namespace lumora {

// One Back for the whole program. Escape, the remote's Back key and Backspace outside a text
// field are Back; the mouse's back button is turned into the remote's Back key and sent to the
// window, so it travels the same way. Back goes to the focused control first and then up through
// its parents, so open sheets, menus and focused controls see it before the page and the shell.
//
// An item takes Back with the attached handler:
//     Back.onRequested: (event) => { event.accepted = model.back() }
// `event.accepted` starts true; a handler that leaves it false passes Back on to the parents.
// `Back.enabled: false` lets Back pass the item untouched.

// What a handler answers.
class BackEvent : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool accepted MEMBER m_accepted)
    // True when Back came from the mouse's back button.
    Q_PROPERTY(bool fromMouse READ fromMouse CONSTANT)

public:
    explicit BackEvent(bool fromMouse) : m_fromMouse(fromMouse) {}
    bool accepted() const { return m_accepted; }
    bool fromMouse() const { return m_fromMouse; }

private:
    bool m_accepted = true;
    bool m_fromMouse = false;
};

class BackAttached : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit BackAttached(QQuickItem* item);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

Q_SIGNALS:
    void requested(lumora::BackEvent* event);
    void enabledChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onWindowChanged(QQuickWindow* window);

    QQuickItem* m_item;
    bool m_enabled = true;
};

class Back : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Back is an attached property")
    QML_ATTACHED(BackAttached)

public:
    static BackAttached* qmlAttachedProperties(QObject* object);

    // Whether a key press is Back while `focused` has the keyboard focus: Escape and the remote's
    // Back always, Backspace unless the focus is in a text field (it deletes there).
    static bool isBackKey(const QKeyEvent& event, const QObject* focused);
    // Makes the mouse's back button act as the remote's Back key in `window` (once per window).
    static void routeMouseButton(QQuickWindow* window);
};

} // namespace lumora
