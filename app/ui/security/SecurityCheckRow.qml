import QtQuick
import Lumora

// A focusable row with a title, a subtitle and a checkbox (or a switch). OK or a tap toggles it.
FocusScope {
    id: row
    property string title
    property string subtitle
    property bool checked: false
    property bool switchStyle: false
    signal toggled()
    signal clickedRow()

    implicitHeight: Math.max(Theme.size.minControl, texts.implicitHeight + 2 * Theme.size.spacing)
    activeFocusOnTab: true
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.checked: checked

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
                || event.key === Qt.Key_Space) {
            event.accepted = true
            if (row.enabled && !event.isAutoRepeat)
                row.toggled()
        }
    }

    ControlStyle {
        id: mark
        kind: row.switchStyle ? ControlStyle.Mark : ControlStyle.Checkbox
        enabled: row.enabled
        focused: row.activeFocus
        selected: row.checked
    }
    ControlStyle {
        id: track
        kind: ControlStyle.SwitchTrack
        enabled: row.enabled
        focused: row.activeFocus
        selected: row.checked
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.size.tileRadius
        color: row.activeFocus ? Theme.focusColor : "transparent"
        border.color: Theme.accent
        border.width: row.activeFocus ? Theme.size.focusBorder : 0
    }

    MouseArea {
        anchors.fill: parent
        enabled: row.enabled
        onClicked: { row.forceActiveFocus(); row.clickedRow(); row.toggled() }
    }

    Column {
        id: texts
        x: Theme.size.spacing * 1.5
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - x - indicator.width - Theme.size.spacing * 3
        Text {
            width: parent.width
            text: row.title
            color: row.enabled ? Theme.text : Theme.muted
            font: Theme.bodyLarge
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: row.subtitle
            color: Theme.muted
            font: Theme.bodySmall
            wrapMode: Text.Wrap
        }
    }

    // Checkbox: filled as marks when checked; switch: track and thumb.
    Item {
        id: indicator
        anchors.right: parent.right
        anchors.rightMargin: Theme.size.spacing * 1.5
        anchors.verticalCenter: parent.verticalCenter
        width: row.switchStyle ? 44 : 22
        height: row.switchStyle ? 26 : 22

        Rectangle {
            visible: !row.switchStyle
            anchors.fill: parent
            radius: 4
            color: row.checked ? mark.fill : "transparent"
            border.color: mark.border
            border.width: mark.borderWidth
            Text {
                anchors.centerIn: parent
                visible: row.checked
                text: "✓"
                color: mark.foreground
                font: Theme.titleMedium
            }
        }
        Rectangle {
            visible: row.switchStyle
            anchors.fill: parent
            radius: height / 2
            color: track.fill
            border.color: track.border
            border.width: track.borderWidth
            Rectangle {
                width: parent.height - 8
                height: width
                radius: width / 2
                y: 4
                x: row.checked ? parent.width - width - 4 : 4
                color: mark.foreground
            }
        }
    }
}
