import QtQuick
import Lumora

// A focusable region that knows whether it has the focus and brings itself into view when it
// gains it: centred over 120 ms unless it is already entirely visible.
FocusScope {
    id: control
    property string debugLabel
    // The scroll area; the nearest enclosing Flickable when not given.
    property Flickable scrollArea: null
    readonly property bool highlighted: activeFocus

    activeFocusOnTab: true

    ScrollReveal {
        id: reveal
        duration: Theme.size.focusScrollMs
    }

    function bringIntoView() {
        if (control.activeFocus)
            reveal.show(control, control.scrollArea, RemoteRules.Centre)
    }

    // After the frame, when the focus is still here.
    onActiveFocusChanged: if (activeFocus) Qt.callLater(control.bringIntoView)
}
