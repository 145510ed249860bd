import QtQuick
import QtQuick.Controls.Basic
import Lumora

// The source menu button: the active source's name (or "Choose source"); the menu lists every
// source, the active one checked; entries are disabled while a source loads.
ShellButton {
    id: switcher
    objectName: "source-switcher"
    property AppShellModel shell
    style: ControlStyle.OutlinedButton
    glyph: "▦"
    trailingGlyph: "▾"
    text: shell ? shell.activeSourceLabel : ""
    onClicked: menu.opened ? menu.close() : menu.open()

    Popup {
        id: menu
        objectName: "source-switcher-menu"
        y: switcher.height + 4
        width: Math.min(280, Math.max(switcher.width, 200))
        padding: 6
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onOpened: list.forceActiveFocus()
        onClosed: switcher.forceActiveFocus()
        background: Rectangle {
            color: Theme.surface
            radius: Theme.size.buttonRadius
            border.color: Theme.outline
            border.width: Theme.size.border
        }

        contentItem: ListView {
            id: list
            implicitHeight: Math.min(contentHeight, 360)
            clip: true
            model: switcher.shell ? switcher.shell.sources : []
            keyNavigationEnabled: true
            currentIndex: 0
            delegate: Rectangle {
                id: entry
                required property var modelData
                required property int index
                objectName: "source-option-" + modelData.id
                readonly property bool enabledEntry: !switcher.shell.loading
                width: ListView.view.width
                height: Math.max(Theme.size.minControl, label.implicitHeight + 16)
                radius: Theme.size.tileRadius
                color: ListView.isCurrentItem && list.activeFocus ? Theme.focusColor : "transparent"
                border.color: ListView.isCurrentItem && list.activeFocus ? Theme.accent : "transparent"
                border.width: Theme.size.focusBorder
                opacity: enabledEntry ? 1 : 0.45

                Row {
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: Theme.size.spacing
                    Text {
                        text: entry.modelData.active ? "✔" : "○"
                        color: entry.modelData.active ? Theme.text : Theme.muted
                        font: Theme.bodyMedium
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        id: label
                        width: parent.width - 30
                        text: entry.modelData.name
                        color: Theme.text
                        font: Theme.bodyMedium
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: entry.enabledEntry
                    onClicked: switcher.choose(entry.modelData.id)
                }
            }
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
                        || event.key === Qt.Key_Space) {
                    event.accepted = true
                    const entry = model[currentIndex]
                    if (entry && !switcher.shell.loading)
                        switcher.choose(entry.id)
                }
            }
        }
    }

    function choose(sourceId) {
        menu.close()
        shell.selectSource(sourceId)
    }
}
