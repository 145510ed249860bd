import QtQuick
import QtQuick.Controls.Basic
import Lumora

// The shell's button: OK (Return, Enter, Select, Space) activates it, the accent marks focus,
// the theme's control states colour it. `icon` is an optional glyph before the label.
Button {
    id: control
    property int style: ControlStyle.OutlinedButton
    property bool selectedState: false
    property string glyph
    property string trailingGlyph
    property color foregroundColor: look.foreground

    focusPolicy: Qt.StrongFocus
    implicitHeight: Math.max(Theme.size.minControl, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: Math.max(Theme.size.minControl, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: style === ControlStyle.TextButton || style === ControlStyle.IconButton ? 12 : Theme.size.filledPaddingH
    rightPadding: leftPadding
    topPadding: Theme.size.filledPaddingV
    bottomPadding: Theme.size.filledPaddingV
    font: Theme.labelBold

    ControlStyle {
        id: look
        kind: control.style
        enabled: control.enabled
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

    contentItem: Row {
        spacing: Theme.size.spacing
        Text {
            visible: control.glyph.length > 0
            text: control.glyph
            font.pixelSize: control.font.pixelSize + 4
            color: control.foregroundColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: control.text.length > 0
            text: control.text
            font: control.font
            color: control.foregroundColor
            elide: Text.ElideRight
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: control.trailingGlyph.length > 0
            text: control.trailingGlyph
            font: control.font
            color: control.foregroundColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: control.style === ControlStyle.TextButton || control.style === ControlStyle.IconButton
                ? Theme.size.textButtonRadius : Theme.size.buttonRadius
        color: look.fill
        border.color: look.border
        border.width: look.borderWidth
    }
}
