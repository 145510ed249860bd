import QtQuick
import QtQuick.Controls.Basic
import Lumora

// A button of the settings page: OK (Return, Enter, Select, Space) activates it, the accent marks
// focus and the theme's control states colour it. `glyph` stands before the label and
// `trailingGlyph` after it.
Button {
    id: control
    property int style: ControlStyle.OutlinedButton
    property bool selectedState: false
    property string glyph
    property string trailingGlyph
    property int labelLines: 1

    focusPolicy: Qt.StrongFocus
    implicitHeight: Math.max(Theme.size.minControl, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: Math.max(Theme.size.minControl, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: Theme.size.filledPaddingH
    rightPadding: Theme.size.filledPaddingH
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

    // The natural width comes from the texts' own widths, never from the row's laid-out children:
    // the label's width follows the button's, so measuring the row fed the width back into itself.
    contentItem: Item {
        implicitWidth: (lead.visible ? lead.implicitWidth + row.spacing : 0) + label.implicitWidth
                       + (trail.visible ? trail.implicitWidth + row.spacing : 0)
        implicitHeight: Math.max(lead.visible ? lead.implicitHeight : 0, label.implicitHeight,
                                 trail.visible ? trail.implicitHeight : 0)
        Row {
            id: row
            width: parent.width
            spacing: Theme.size.spacing
            Text {
                id: lead
                visible: control.glyph.length > 0
                text: control.glyph
                font.pixelSize: control.font.pixelSize + 4
                color: look.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                width: Math.min(implicitWidth, row.width - (lead.visible ? lead.width + row.spacing : 0)
                                               - (trail.visible ? trail.width + row.spacing : 0))
                text: control.text
                font: control.font
                color: look.foreground
                wrapMode: Text.Wrap
                maximumLineCount: control.labelLines
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            id: trail
            visible: control.trailingGlyph.length > 0
            text: control.trailingGlyph
            font.pixelSize: control.font.pixelSize + 6
            color: look.foreground
            anchors.right: parent.right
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
