import QtQuick
import QtQuick.Controls.Basic
import Lumora

// A yes/no question on the surface colour: Cancel (no) and the filled confirm button (yes).
// Back answers no. The question sits inside a parental gate: with `protectAll` it is covered
// until the parental PIN is entered.
Popup {
    id: dialog
    objectName: "confirm-dialog"
    property string title
    property string text
    property string cancelLabel
    property string acceptLabel
    // Covered by the parental gate whatever the item (the question changes the source list).
    property bool protectAll: false
    signal answered(bool yes)
    property bool answeredOnce: false

    function ask() {
        answeredOnce = false
        open()
    }
    // The session locked: the question is answered "no".
    function dismissForLock() { answer(false) }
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
    onOpened: if (gate.contentItem && !gate.locked) gate.contentItem.focusFirst()
    background: Rectangle {
        color: Theme.surface
        radius: Theme.size.dialogRadius
        border.color: Theme.outline
        border.width: Theme.size.border
    }

    contentItem: ParentalContentGate {
        id: gate
        objectName: "confirm-gate"
        protectAll: dialog.protectAll
        focus: true
        onCloseRequested: dialog.answer(false)
        // Back on the cover answers no, as on the question.
        Back.onRequested: dialog.answer(false)

        FocusScope {
            implicitHeight: column.implicitHeight
            focus: true
            function focusFirst() { cancelButton.forceActiveFocus() }
            Component.onCompleted: if (dialog.opened) focusFirst()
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
                        // Where the focus lands whenever the question gets it (also on unlock).
                        focus: true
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
}
