import QtQuick
import QtQuick.Controls.Basic
import Lumora

// An option sheet over the player: rises from the bottom (at most 620 wide and 72 % of the
// window high), a title and a list of options, inside the parental gate of the item. Each
// option row carries its stable key (`key`, else "player-option-" + label), shows a check mark
// when selected and its subtitle below the label; pressing it closes the sheet with its value.
// `options`: [{ key, label, subtitle, value, selected, enabled, focused }]. Back closes it.
Popup {
    id: sheet
    objectName: "player-sheet"
    property string title
    property var options: []
    property string itemId
    property bool protectAll: false
    // Content other than a list (the volume slider) goes here instead of options.
    property Component extra: null
    signal chosen(var value)
    signal dismissed()
    property bool answered: false

    function show(sheetTitle, sheetOptions, sheetExtra) {
        title = sheetTitle
        options = sheetOptions
        extra = sheetExtra || null
        answered = false
        open()
    }
    // A row by its key (tests and remote navigation use the same names).
    function choose(value) {
        if (answered)
            return
        answered = true
        close()
        chosen(value)
    }

    modal: true
    focus: true
    width: Math.min(620, parent ? parent.width : 620)
    height: Math.min(implicitHeight, (parent ? parent.height : 600) * 0.72)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 16
    closePolicy: Popup.CloseOnPressOutside
    onClosed: if (!answered) { answered = true; dismissed() }
    onOpened: if (gate.contentItem && !gate.locked) gate.contentItem.focusFirst()
    background: Rectangle {
        color: Theme.surface
        radius: Theme.size.dialogRadius
        border.color: Theme.outline
        border.width: Theme.size.border
        // The drag handle.
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 6
            width: 40
            height: 4
            radius: 2
            color: Theme.outline
        }
    }

    contentItem: ParentalContentGate {
        id: gate
        objectName: "player-sheet-gate"
        itemId: sheet.itemId
        protectAll: sheet.protectAll
        focus: true
        implicitHeight: 420
        onCloseRequested: sheet.close()
        Back.onRequested: sheet.close()

        FocusScope {
            id: body
            focus: true
            implicitHeight: heading.implicitHeight + 12 + (extraLoader.item ? extraLoader.implicitHeight
                                                                            : list.contentHeight)
            function focusFirst() {
                if (extraLoader.item) {
                    extraLoader.item.forceActiveFocus()
                    return
                }
                let index = 0
                for (let i = 0; i < sheet.options.length; ++i)
                    if (sheet.options[i].focused || sheet.options[i].selected) { index = i; break }
                list.currentIndex = index
                list.forceActiveFocus()
            }
            Component.onCompleted: if (sheet.opened) focusFirst()

            Text {
                id: heading
                objectName: "player-sheet-title"
                width: parent.width
                text: sheet.title
                color: Theme.text
                font: Theme.titleMedium
            }
            Loader {
                id: extraLoader
                anchors.top: heading.bottom
                anchors.topMargin: 12
                width: parent.width
                sourceComponent: sheet.extra
                focus: sheet.extra !== null
            }
            ListView {
                id: list
                visible: sheet.extra === null
                anchors.top: heading.bottom
                anchors.topMargin: 12
                anchors.bottom: parent.bottom
                width: parent.width
                clip: true
                focus: sheet.extra === null
                keyNavigationEnabled: true
                model: sheet.options
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: modelData.key ? modelData.key : "player-option-" + modelData.label
                    width: ListView.view.width
                    height: Math.max(Theme.size.minControl, labels.implicitHeight + 16)
                    radius: Theme.size.buttonRadius
                    color: ListView.isCurrentItem && list.activeFocus ? Theme.focusColor
                                                                     : (hover.hovered ? Theme.hoverColor : "transparent")
                    opacity: modelData.enabled === false ? 0.5 : 1
                    readonly property bool focusHighlight: ListView.isCurrentItem && list.activeFocus
                    function press() {
                        if (modelData.enabled !== false && modelData.value !== undefined)
                            sheet.choose(modelData.value)
                    }
                    Column {
                        id: labels
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.right: check.left
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            text: row.modelData.label
                            color: Theme.text
                            font: Theme.bodyLarge
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            visible: text.length > 0
                            text: row.modelData.subtitle || ""
                            color: Theme.muted
                            font: Theme.bodySmall
                            elide: Text.ElideRight
                        }
                    }
                    Text {
                        id: check
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.selected ? "\u2713" : ""
                        color: Theme.accent
                        font: Theme.titleMedium
                    }
                    HoverHandler { id: hover }
                    TapHandler { onTapped: row.press() }
                }
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
                            || event.key === Qt.Key_Space) {
                        event.accepted = true
                        if (currentItem && !event.isAutoRepeat)
                            currentItem.press()
                    }
                }
            }
        }
    }
}
