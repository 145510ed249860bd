import QtQuick
import Lumora

// Scrolls the nearest enclosing Flickable so that an item is seen (see RemoteRules.revealOffset).
QtObject {
    id: reveal
    property int duration: Theme.size.focusScrollMs
    property int easing: Easing.Linear

    property ParallelAnimation animation: ParallelAnimation {
        NumberAnimation { id: xAnim; property: "contentX"; duration: reveal.duration; easing.type: reveal.easing }
        NumberAnimation { id: yAnim; property: "contentY"; duration: reveal.duration; easing.type: reveal.easing }
    }

    function scrollAreaOf(item) {
        for (let p = item ? item.parent : null; p; p = p.parent) {
            if (p instanceof Flickable)
                return p
        }
        return null
    }

    // Returns whether a scroll started.
    function show(item, area, alignment) {
        const view = area || scrollAreaOf(item)
        if (!item || !view)
            return false
        const box = item.mapToItem(view.contentItem, 0, 0)
        const target = RemoteRules.revealOffset(view.contentX, view.contentY, view.width, view.height,
                                                box.x, box.y, item.width, item.height,
                                                view.contentWidth, view.contentHeight, alignment)
        if (target === undefined)
            return false
        reveal.animation.stop()
        xAnim.target = view
        yAnim.target = view
        xAnim.to = target.x
        yAnim.to = target.y
        reveal.animation.start()
        return true
    }
}
