import QtQuick
import QtQuick.Controls
import Lumora

// A themed button of the library screens: filled, outlined or text/icon form, the accent marking
// the focus, `selected` the neutral fill. OK (Return/Enter/Space) presses it.
AbstractButton {
    id: button
    property int kind: ControlStyle.OutlinedButton
    property bool selected: false
    property string tooltip
    property alias style: controlStyle

    focusPolicy: Qt.StrongFocus
    implicitWidth: Math.max(Theme.size.minControl, label.implicitWidth + 2 * Theme.size.fieldPaddingH)
    implicitHeight: Theme.size.minControl
    Accessible.name: text.length > 0 ? text : tooltip

    ControlStyle {
        id: controlStyle
        kind: button.kind
        enabled: button.enabled
        focused: button.activeFocus
        selected: button.selected
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
            event.accepted = true
            if (!event.isAutoRepeat && button.enabled)
                button.clicked()
        }
    }

    ToolTip.visible: tooltip.length > 0 && (hovered || activeFocus)
    ToolTip.text: tooltip
    ToolTip.delay: 600

    background: Rectangle {
        radius: button.kind === ControlStyle.TextButton || button.kind === ControlStyle.IconButton
                ? Theme.size.textButtonRadius : Theme.size.buttonRadius
        color: controlStyle.fill
        border.color: controlStyle.border
        border.width: controlStyle.borderWidth
    }

    contentItem: Text {
        id: label
        text: button.text
        color: controlStyle.foreground
        font: Theme.labelBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
