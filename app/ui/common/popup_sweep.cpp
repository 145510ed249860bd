#include "ui/common/popup_sweep.h"

#include <QQuickItem>
#include <QSet>

namespace lumora {

namespace {

bool isOpen(const QObject* popup)
{
    return popup->property("visible").toBool() || popup->property("opened").toBool();
}

void collect(QQuickItem* item, QList<QObject*>& popups, QSet<const QObject*>& seen)
{
    if (!item || seen.contains(item))
        return;
    seen.insert(item);
    // Popups are declared as plain children of an item; their own content hangs off the popup.
    for (QObject* child : item->children()) {
        if (!PopupSweep::isPopup(child) || seen.contains(child))
            continue;
        seen.insert(child);
        popups.append(child);
        collect(child->property("contentItem").value<QQuickItem*>(), popups, seen);
        collect(child->property("background").value<QQuickItem*>(), popups, seen);
    }
    for (QQuickItem* childItem : item->childItems())
        collect(childItem, popups, seen);
}

} // namespace

bool PopupSweep::isPopup(const QObject* object)
{
    // QQuickPopup is private to Qt Quick Templates: known by its class name.
    for (const QMetaObject* meta = object ? object->metaObject() : nullptr; meta; meta = meta->superClass()) {
        if (qstrcmp(meta->className(), "QQuickPopup") == 0)
            return true;
    }
    return false;
}

QList<QObject*> PopupSweep::popupsWithin(QQuickItem* root)
{
    QList<QObject*> popups;
    QSet<const QObject*> seen;
    collect(root, popups, seen);
    return popups;
}

int PopupSweep::closeWithin(QQuickItem* root) const
{
    int closed = 0;
    // Innermost last in the list: close from the end so a sheet goes before the dialog under it.
    const QList<QObject*> popups = popupsWithin(root);
    for (auto it = popups.crbegin(); it != popups.crend(); ++it) {
        QObject* popup = *it;
        if (!isOpen(popup))
            continue;
        ++closed;
        if (popup->metaObject()->indexOfMethod("dismissForLock()") >= 0)
            QMetaObject::invokeMethod(popup, "dismissForLock");
        if (isOpen(popup))
            QMetaObject::invokeMethod(popup, "close");
    }
    return closed;
}

bool PopupSweep::anyOpenWithin(QQuickItem* root) const
{
    const QList<QObject*> popups = popupsWithin(root);
    return std::any_of(popups.cbegin(), popups.cend(), [](const QObject* popup) { return isOpen(popup); });
}

} // namespace lumora
