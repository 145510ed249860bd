import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lumora

// A choice of the settings page: its title, a drop-down field with the current option and an
// optional hint of up to four lines. The control key is the choice key, "-" and the current
// value's text form. OK opens the option list; OK on an option stores it; Back closes the list.
FocusHighlight {
    id: choice
    required property SettingsViewModel model
    required property string key
    // The revision is used in the expression, not only read: a compiled binding drops a bare read
    // and with it the dependency, and the row would never show a stored change.
    readonly property var info: choice.model.revision >= 0 ? choice.model.choice(choice.key) : ({})
    readonly property var options: info.options || []
    readonly property int currentIndex: info.currentIndex === undefined ? -1 : info.currentIndex
    readonly property bool listOpen: list.opened

    // While a write runs the field looks disabled and the model ignores it; it keeps the focus.
    readonly property bool inactive: model.saving

    objectName: info.fieldKey || key
    width: parent ? parent.width : implicitWidth
    implicitWidth: 320
    implicitHeight: column.implicitHeight

    function openList() {
        if (choice.inactive)
            return
        list.open()
    }
    function pick(optionKey) {
        list.close()
        choice.model.choose(choice.key, optionKey)
        choice.forceActiveFocus()
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
                || event.key === Qt.Key_Space) {
            event.accepted = true
            if (!event.isAutoRepeat)
                choice.openList()
        }
    }

    Column {
        id: column
        width: parent.width
        spacing: Theme.size.spacing / 2

        Text {
            width: parent.width
            text: choice.info.title || ""
            color: Theme.text
            font: Theme.titleMedium
            wrapMode: Text.Wrap
        }
        Rectangle {
            id: field
            width: parent.width
            height: Math.max(Theme.size.minControl, current.implicitHeight + 2 * Theme.size.fieldPaddingV)
            radius: Theme.size.fieldRadius
            color: Theme.background
            border.color: choice.activeFocus ? Theme.accent : Theme.outline
            border.width: choice.activeFocus ? Theme.size.focusBorder : Theme.size.border
            opacity: choice.inactive ? 0.45 : 1

            Text {
                id: current
                objectName: choice.key + "-current"
                anchors.left: parent.left
                anchors.right: arrow.left
                anchors.leftMargin: Theme.size.fieldPaddingH
                anchors.verticalCenter: parent.verticalCenter
                text: choice.currentIndex >= 0 && choice.currentIndex < choice.options.length
                      ? choice.options[choice.currentIndex].label : ""
                color: Theme.text
                font: Theme.bodyMedium
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                id: arrow
                anchors.right: parent.right
                anchors.rightMargin: Theme.size.fieldPaddingH
                anchors.verticalCenter: parent.verticalCenter
                text: "▾"
                color: choice.activeFocus ? Theme.accent : Theme.muted
                font: Theme.titleMedium
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    choice.forceActiveFocus()
                    choice.openList()
                }
            }
        }
        SettingsNote {
            visible: text.length > 0
            text: choice.info.hint || ""
            maximumLineCount: 4
            elide: Text.ElideRight
        }
    }

    Popup {
        id: list
        objectName: choice.key + "-options-popup"
        parent: T.Overlay.overlay
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        width: Math.min(choice.width, parent ? parent.width : choice.width)
        height: Math.min(view.contentHeight + topPadding + bottomPadding, parent ? parent.height * 0.8 : 400)
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        padding: Theme.size.spacing

        onOpened: {
            view.currentIndex = Math.max(0, choice.currentIndex)
            view.forceActiveFocus()
        }
        onClosed: if (choice.visible) choice.forceActiveFocus()

        background: Rectangle {
            color: Theme.surface
            radius: Theme.size.buttonRadius
            border.color: Theme.outline
            border.width: Theme.size.border
        }

        contentItem: ListView {
            id: view
            // The key on an item, so the open list is found like any other control.
            objectName: choice.key + "-options"
            clip: true
            focus: true
            model: choice.options
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds

            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
                        || event.key === Qt.Key_Space) {
                    event.accepted = true
                    if (!event.isAutoRepeat && view.currentIndex >= 0)
                        choice.pick(choice.options[view.currentIndex].key)
                }
            }
            Back.onRequested: list.close()

            delegate: Rectangle {
                id: option
                required property var modelData
                required property int index
                readonly property bool current: index === choice.currentIndex
                readonly property bool focused: ListView.isCurrentItem && view.activeFocus
                objectName: choice.key + "-option-" + modelData.key
                width: ListView.view.width
                height: Math.max(Theme.size.minControl, label.implicitHeight + Theme.size.fieldPaddingV)
                radius: Theme.size.tileRadius
                color: focused ? Theme.focusColor : (current ? Theme.raised : "transparent")
                border.color: Theme.accent
                border.width: focused ? Theme.size.focusBorder : 0

                Text {
                    id: label
                    anchors.left: parent.left
                    anchors.right: check.left
                    anchors.leftMargin: Theme.size.fieldPaddingH
                    anchors.verticalCenter: parent.verticalCenter
                    text: option.modelData.label
                    color: Theme.text
                    font: Theme.bodyMedium
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    id: check
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.size.fieldPaddingH
                    anchors.verticalCenter: parent.verticalCenter
                    text: option.current ? "✓" : ""
                    color: Theme.text
                    font: Theme.titleMedium
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: choice.pick(option.modelData.key)
                }
            }
        }
    }
}
