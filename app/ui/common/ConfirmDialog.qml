import QtQuick
import QtQuick.Controls.Basic
import Lumora

// A yes/no question on the surface colour: Cancel (no) and the filled confirm button (yes).
// Back answers no.
Popup {
    id: dialog
    objectName: "confirm-dialog"
    property string title
    property string text
    property string cancelLabel
    property string acceptLabel
    signal answered(bool yes)
    property bool answeredOnce: false

    function ask() {
        answeredOnce = false
        open()
    }
    function answer(yes) {
        if (answeredOnce)
            return
        answeredOnce = true
        close()
        answered(yes)
    }

    modal: true
    focus: true
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: Math.min(480, (parent ? parent.width : 480) - 48)
    padding: 24
    closePolicy: Popup.NoAutoClose
    onOpened: cancelButton.forceActiveFocus()
    background: Rectangle {
        color: Theme.surface
        radius: Theme.size.dialogRadius
        border.color: Theme.outline
        border.width: Theme.size.border
    }

    contentItem: FocusScope {
        implicitHeight: column.implicitHeight
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || event.key === Qt.Key_Backspace) {
                event.accepted = true
                dialog.answer(false)
            }
        }
        Column {
            id: column
            width: parent.width
            spacing: 16
            Text {
                objectName: "confirm-title"
                width: parent.width
                text: dialog.title
                color: Theme.text
                font: Theme.titleLarge
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "confirm-text"
                width: parent.width
                text: dialog.text
                color: Theme.muted
                font: Theme.bodyMedium
                wrapMode: Text.Wrap
            }
            Row {
                anchors.right: parent.right
                spacing: Theme.size.spacing
                ShellButton {
                    id: cancelButton
                    objectName: "confirm-cancel"
                    style: ControlStyle.TextButton
                    text: dialog.cancelLabel
                    KeyNavigation.right: acceptButton
                    onClicked: dialog.answer(false)
                }
                ShellButton {
                    id: acceptButton
                    objectName: "confirm-accept"
                    style: ControlStyle.FilledButton
                    text: dialog.acceptLabel
                    KeyNavigation.left: cancelButton
                    onClicked: dialog.answer(true)
                }
            }
        }
    }
}
