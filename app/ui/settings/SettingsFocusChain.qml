import QtQuick

// Arrow-key movement inside one region of the settings page: the focusable controls of `scope`
// in tree order (visible and enabled only), one step forward or backward, never wrapping.
QtObject {
    id: chain
    property Item scope

    function controls() {
        const found = []
        const walk = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible || !child.enabled)
                    continue
                if (child.activeFocusOnTab)
                    found.push(child)
                else
                    walk(child)
            }
        }
        if (scope)
            walk(scope)
        return found
    }

    // The control holding the active focus, or -1.
    function currentIndex(list) {
        for (let i = 0; i < list.length; ++i) {
            if (list[i].activeFocus)
                return i
        }
        return -1
    }

    function step(forward) {
        const list = controls()
        if (list.length === 0)
            return false
        const at = currentIndex(list)
        const next = at < 0 ? (forward ? 0 : list.length - 1) : at + (forward ? 1 : -1)
        if (next < 0 || next >= list.length)
            return false
        list[next].forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        return true
    }

    function focusFirst() {
        const list = controls()
        if (list.length > 0)
            list[0].forceActiveFocus()
        return list.length > 0
    }
}
