import QtQuick
import QtQuick.Controls
import Lumora

// A themed button of the security screens: filled, outlined or text form, an optional glyph,
// OK (Return/Enter/Select/Space) activates it.
Button {
    id: control
    // "filled", "outlined" or "text"
    property string form: "filled"
    // "lock", "unlock", "family" or "" (none)
    property string glyph: ""

    focusPolicy: Qt.StrongFocus
    implicitHeight: Math.max(Theme.size.minControl, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: Math.max(Theme.size.minControl, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: form === "filled" ? Theme.size.filledPaddingH : Theme.size.fieldPaddingH
    rightPadding: leftPadding
    topPadding: Theme.size.filledPaddingV
    bottomPadding: Theme.size.filledPaddingV

    ControlStyle {
        id: style
        kind: control.form === "filled" ? ControlStyle.FilledButton
            : control.form === "outlined" ? ControlStyle.OutlinedButton : ControlStyle.TextButton
        enabled: control.enabled
        focused: control.activeFocus
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
            event.accepted = true
            if (control.enabled && !event.isAutoRepeat)
                control.clicked()
        }
    }

    contentItem: Row {
        spacing: Theme.size.spacing
        SecurityIcon {
            visible: control.glyph.length > 0
            kind: control.glyph
            color: style.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: control.text
            color: style.foreground
            font: Theme.labelBold
            verticalAlignment: Text.AlignVCenter
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        implicitWidth: Theme.size.minControl
        implicitHeight: Theme.size.minControl
        radius: control.form === "text" ? Theme.size.textButtonRadius : Theme.size.buttonRadius
        color: style.fill
        border.color: style.border
        border.width: style.borderWidth
    }
}
