import QtQuick
import QtQuick.Controls.Basic
import Lumora

// A switch row of the settings page with a title and an optional subtitle. OK flips it; the
// focused row carries the accent outline.
FocusHighlight {
    id: toggle
    required property SettingsViewModel model
    required property string key
    // The revision is used in the expression, not only read: a compiled binding drops a bare read
    // and with it the dependency, and the row would never show a stored change.
    readonly property var info: toggle.model.revision >= 0 ? toggle.model.toggle(toggle.key) : ({})
    readonly property bool checked: info.checked === true

    // While a write runs the row looks disabled and the model ignores it; it keeps the focus.
    readonly property bool inactive: model.saving

    objectName: key
    width: parent ? parent.width : implicitWidth
    implicitWidth: 320
    implicitHeight: Math.max(Theme.size.minControl, texts.implicitHeight + 2 * Theme.size.spacing)

    function flip() {
        if (!toggle.inactive)
            toggle.model.setToggle(toggle.key, !toggle.checked)
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
                || event.key === Qt.Key_Space) {
            event.accepted = true
            if (!event.isAutoRepeat)
                toggle.flip()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.size.tileRadius
        color: "transparent"
        border.color: Theme.accent
        border.width: toggle.activeFocus ? Theme.size.focusBorder : 0
    }

    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: mark.left
        anchors.leftMargin: Theme.size.spacing
        anchors.rightMargin: Theme.size.spacing
        anchors.verticalCenter: parent.verticalCenter
        opacity: toggle.inactive ? 0.45 : 1
        Text {
            width: parent.width
            text: toggle.info.title || ""
            color: Theme.text
            font: Theme.titleMedium
            wrapMode: Text.Wrap
        }
        SettingsNote {
            visible: text.length > 0
            text: toggle.info.subtitle || ""
        }
    }

    Switch {
        id: mark
        objectName: toggle.key + "-switch"
        anchors.right: parent.right
        anchors.rightMargin: Theme.size.spacing
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.NoFocus
        checkable: false
        checked: toggle.checked
        onClicked: toggle.flip()
        indicator: Rectangle {
            implicitWidth: Theme.size.minControl + Theme.size.spacing / 2
            implicitHeight: Theme.size.minControl * 2 / 3
            radius: height / 2
            color: mark.checked ? Theme.raised : Theme.background
            border.color: toggle.activeFocus ? Theme.accent : Theme.outline
            border.width: toggle.activeFocus ? Theme.size.focusBorder : Theme.size.border
            Rectangle {
                width: parent.height - Theme.size.spacing
                height: width
                radius: width / 2
                y: Theme.size.spacing / 2
                x: mark.checked ? parent.width - width - y : y
                color: toggle.inactive ? Theme.muted : (toggle.activeFocus ? Theme.accent : (mark.checked ? Theme.text : Theme.muted))
            }
        }
    }
    MouseArea {
        anchors.fill: texts
        onClicked: {
            toggle.forceActiveFocus()
            toggle.flip()
        }
    }
}
