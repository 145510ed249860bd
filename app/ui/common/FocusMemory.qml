import QtQuick
import QtQuick.Window

// Remembers the control inside `scope` that last had the keyboard focus, so a screen can hand the
// focus back after a page closes or its rows are rebuilt: the item itself (null once destroyed)
// and its control key (for rows that are made again). A control is the nearest item at or above
// the focused one that takes the focus by Tab; scopes that only pass the focus on are not places
// a remote user stands on.
QtObject {
    id: memory

    property Item scope: null
    // While false, focus changes are not recorded (the screen is hidden, say).
    property bool active: true
    property Item lastItem: null
    property string lastKey: ""

    // A Connections at the root of its own file does not see this file's ids in its handlers
    // (Qt 6.4), so it sits inside.
    readonly property Connections watcher: Connections {
        target: memory.scope ? memory.scope.Window.window : null
        function onActiveFocusItemChanged() { memory.record() }
    }

    function record() {
        if (!memory.active || !memory.scope)
            return
        const window = memory.scope.Window.window
        let control = null
        for (let item = window ? window.activeFocusItem : null; item; item = item.parent) {
            if (!control && item.activeFocusOnTab)
                control = item
            if (item === memory.scope) {
                if (control) {
                    memory.lastItem = control
                    if (control.objectName.length > 0)
                        memory.lastKey = control.objectName
                }
                return
            }
        }
    }

    // Focuses the remembered item; false when it is gone, hidden, disabled or refuses the focus.
    function restoreItem() {
        const last = memory.lastItem
        if (!last || !last.visible || !last.enabled)
            return false
        last.forceActiveFocus()
        return last.activeFocus
    }
    // Focuses the control of `controls` that has the remembered key; false when none has it.
    function restoreIn(controls) {
        if (memory.lastKey.length === 0)
            return false
        for (let i = 0; i < controls.length; ++i) {
            if (controls[i].objectName === memory.lastKey) {
                controls[i].forceActiveFocus()
                return true
            }
        }
        return false
    }
    function forget() {
        memory.lastItem = null
        memory.lastKey = ""
    }
}
