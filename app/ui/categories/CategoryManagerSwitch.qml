import QtQuick
import QtQuick.Controls
import Lumora

// A visibility switch that shows the model's state: OK (Space through the control itself,
// Return/Enter/Select here) or a click asks for the change through `activated` while
// `available`; the bound `checked` follows once the model changed, so a refused change never
// shows as done. Unavailable looks disabled but keeps the focus.
Switch {
    id: control
    property bool available: true
    signal activated()

    onClicked: if (available) activated()
    checkable: false
    focusPolicy: Qt.StrongFocus
    implicitHeight: Theme.size.minControl

    ControlStyle {
        id: thumb
        kind: ControlStyle.Mark
        enabled: control.enabled && control.available
        focused: control.activeFocus
        selected: control.checked
    }
    ControlStyle {
        id: track
        kind: ControlStyle.SwitchTrack
        enabled: control.enabled && control.available
        focused: control.activeFocus
        selected: control.checked
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
            event.accepted = true
            if (control.enabled && !event.isAutoRepeat)
                control.clicked()
        }
    }

    indicator: Rectangle {
        implicitWidth: Theme.size.minControl
        implicitHeight: Theme.size.minControl / 2
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        color: track.fill
        border.color: track.border
        border.width: track.borderWidth
        Rectangle {
            width: parent.height - 2 * Theme.size.focusBorder
            height: width
            radius: width / 2
            y: Theme.size.focusBorder
            x: control.checked ? parent.width - width - Theme.size.focusBorder : Theme.size.focusBorder
            color: thumb.foreground
        }
    }
}
