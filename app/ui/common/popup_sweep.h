#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QQuickItem>

namespace lumora {

// Closes the popups, sheets and dialogs that belong to a part of the scene (singleton
// `PopupSweep`). Popups draw in the window's overlay, outside the item that declares them, so
// hiding a locked part of the scene leaves them painted and usable; the locks call this first.
class PopupSweep : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PopupSweep(QObject* parent = nullptr) : QObject(parent) {}

    // Every open popup declared in `root`'s item tree (nested popups included) is dismissed: a
    // popup that defines `dismissForLock()` is asked to answer "no" through it, others are
    // closed. Returns how many were open.
    Q_INVOKABLE int closeWithin(QQuickItem* root) const;
    // Whether an open popup declared in `root`'s tree remains (tests and assertions).
    Q_INVOKABLE bool anyOpenWithin(QQuickItem* root) const;

    // The popups declared in `root`'s item tree, open or not.
    static QList<QObject*> popupsWithin(QQuickItem* root);
    static bool isPopup(const QObject* object);
};

} // namespace lumora
