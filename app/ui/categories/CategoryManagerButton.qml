import QtQuick
import QtQuick.Controls
import Lumora

// The button of the category screens: OK (Return, Enter, Select, Space) or a click emits
// `activated` while `available`. An unavailable button looks disabled but keeps the focus, so a
// remote user's place survives the moments a change is being saved.
Button {
    id: control
    property int style: ControlStyle.OutlinedButton
    property bool selectedState: false
    property bool available: true
    signal activated()

    onClicked: if (available) activated()

    focusPolicy: Qt.StrongFocus
    implicitHeight: Math.max(Theme.size.minControl, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: Math.max(Theme.size.minControl, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: Theme.size.filledPaddingH
    rightPadding: Theme.size.filledPaddingH
    font: Theme.labelBold

    ControlStyle {
        id: look
        kind: control.style
        enabled: control.enabled && control.available
        focused: control.activeFocus
        selected: control.selectedState
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
            event.accepted = true
            if (control.enabled && !event.isAutoRepeat)
                control.clicked()
        }
    }

    contentItem: Text {
        text: control.text
        font: control.font
        color: look.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: control.style === ControlStyle.TextButton || control.style === ControlStyle.IconButton
                ? Theme.size.textButtonRadius : Theme.size.buttonRadius
        color: look.fill
        border.color: look.border
        border.width: look.borderWidth
    }
}
