/*
 * Two event filters cooperate through the key event that passes between them. The filter on a
 * window swallows the mouse's back button and sends that window a Back key press and release
 * instead. The filter on an item with the attached handler tests key presses and lets the handler
 * answer. Returning true ends the event at that filter, while false lets it continue to the
 * filtered object. The scan code put on the made-up key is how the second filter knows the mouse
 * was the source.
 */
#include "ui/common/back_router.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace lumora {

namespace {

constexpr char kMouseRouteName[] = "lumora-back-mouse-route";
// Marks the key events made from the mouse's back button.
constexpr quint32 kFromMouseScanCode = 0x4C424D42; // "LBMB"

// Turns back-button presses into the remote's Back key. Press, release and double-click are all
// swallowed, so nothing below reads the button on its own.
class MouseBackRoute : public QObject
{
public:
    explicit MouseBackRoute(QQuickWindow* window) : QObject(window), m_window(window)
    {
        // The name is what routeMouseButton searches for, so without it a window could get a
        // second filter and send Back twice for one click.
        setObjectName(QLatin1String(kMouseRouteName));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        if (static_cast<QMouseEvent*>(event)->button() != Qt::BackButton)
            return false;
        // Only the press makes keys, so the release and double-click events of the same click add
        // no further Back.
        if (type == QEvent::MouseButtonPress) {
            // Both key events can live on the stack because sendEvent delivers them before it
            // returns.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Back, Qt::NoModifier, kFromMouseScanCode, 0, 0);
            QGuiApplication::sendEvent(m_window, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Back, Qt::NoModifier, kFromMouseScanCode, 0, 0);
            QGuiApplication::sendEvent(m_window, &release);
        }
        event->accept();
        return true;
    }

private:
    QQuickWindow* m_window;
};

} // namespace

bool Back::isBackKey(const QKeyEvent& event, const QObject* focused)
{
    switch (event.key()) {
    case Qt::Key_Escape:
    case Qt::Key_Back:
        return true;
    // With no focused object the test below is true, so Backspace then counts as Back.
    case Qt::Key_Backspace:
        // TextInput, TextEdit and the controls built on them all have a cursor.
        return !(focused && focused->metaObject()->indexOfProperty("cursorPosition") >= 0);
    default:
        return false;
    }
}

void Back::routeMouseButton(QQuickWindow* window)
{
    // The window is null when an item leaves its scene, since onWindowChanged passes on whatever
    // it gets.
    if (!window || window->findChild<QObject*>(QLatin1String(kMouseRouteName), Qt::FindDirectChildrenOnly))
        return;
    window->installEventFilter(new MouseBackRoute(window));
}

BackAttached* Back::qmlAttachedProperties(QObject* object)
{
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        qWarning("Back can only be attached to an Item");
        return nullptr;
    }
    return new BackAttached(item);
}

BackAttached::BackAttached(QQuickItem* item) : QObject(item), m_item(item)
{
    item->installEventFilter(this);
    connect(item, &QQuickItem::windowChanged, this, &BackAttached::onWindowChanged);
    // An item already in a window sends no windowChanged for it, so the current window is handled
    // here.
    onWindowChanged(item->window());
}

void BackAttached::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged();
}

void BackAttached::onWindowChanged(QQuickWindow* window)
{
    Back::routeMouseButton(window);
}

bool BackAttached::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_item || event->type() != QEvent::KeyPress || !m_enabled)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    QQuickWindow* window = m_item->window();
    // The focus is read from the window, not from m_item: the key may have climbed here from a
    // text field further down, where Backspace must still delete.
    if (!Back::isBackKey(*key, window ? window->activeFocusItem() : nullptr))
        return false;
    // An answer starts out accepted, so without this check an item with no handler would swallow
    // Back.
    if (!isSignalConnected(QMetaMethod::fromSignal(&BackAttached::requested)))
        return false;
    // The answer lives on the stack, so a handler must not keep it after returning.
    BackEvent answer(key->key() == Qt::Key_Back && key->nativeScanCode() == kFromMouseScanCode);
    Q_EMIT requested(&answer);
    if (!answer.accepted())
        return false;
    // Returning true keeps the key from the item itself; the accepted flag keeps it from climbing
    // to the parents.
    key->accept();
    return true;
}

} // namespace lumora
