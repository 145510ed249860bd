import QtQuick
import QtQuick.Controls
import Lumora

// Sets up or changes a PIN: a modal dialog that a tap outside does not close. `open(kind, change)`
// ("app" or "parent"); `finished(ok)` is true when the PIN was saved. The fields keep their
// contents after a failure and are emptied when the dialog closes.
Popup {
    id: editor
    readonly property alias model: editorModel
    signal finished(bool ok)

    function openFor(kind, change) { editorModel.openFor(kind, change === true) }
    // The session locked: the editor closes unsaved (its model would otherwise open it again).
    function dismissForLock() {
        editorModel.cancel()
        close()
    }

    objectName: "pin-editor"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: Theme.size.dialogRadius
    width: 400 + leftPadding + rightPadding

    function clearFields() {
        currentField.clear()
        newField.clear()
        confirmField.clear()
    }

    PinEditorModel {
        id: editorModel
        services: AppServices
        onChanged: {
            if (editorModel.open && !editor.visible)
                editor.open()
            else if (!editorModel.open && editor.visible)
                editor.close()
        }
        onFinished: (ok) => editor.finished(ok)
    }

    onOpened: {
        editor.clearFields()
        if (editorModel.change)
            currentField.focusField()
        else
            newField.focusField()
    }
    onClosed: editor.clearFields()

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }

    background: Rectangle {
        color: Theme.surface
        radius: Theme.size.dialogRadius
        border.color: Theme.outline
        border.width: Theme.size.border
    }

    contentItem: FocusScope {
        implicitHeight: column.implicitHeight
        focus: true

        Back.onRequested: (event) => { event.accepted = editorModel.back() }

        Column {
            id: column
            width: parent.width
            spacing: Theme.size.spacing * 2

            Text {
                objectName: "pin-editor-title"
                width: parent.width
                text: editorModel.title
                color: Theme.text
                font: Theme.titleLarge
                wrapMode: Text.Wrap
            }
            PinField {
                id: currentField
                objectName: "pin-editor-current"
                visible: editorModel.change
                width: parent.width
                label: AppServices.t("Mevcut PIN", "Current PIN")
                errorText: editorModel.currentError
                enabled: !editorModel.busy
                nextTarget: newField
                previousTarget: cancelButton
                onEdited: editorModel.entryEdited(0)
            }
            PinField {
                id: newField
                objectName: "pin-editor-new"
                width: parent.width
                label: AppServices.t("Yeni PIN", "New PIN")
                errorText: editorModel.newError
                enabled: !editorModel.busy
                nextTarget: confirmField
                previousTarget: editorModel.change ? currentField : cancelButton
                onEdited: editorModel.entryEdited(1)
            }
            PinField {
                id: confirmField
                objectName: "pin-editor-confirm"
                width: parent.width
                label: AppServices.t("Yeni PIN tekrarı", "Confirm new PIN")
                errorText: editorModel.confirmError
                enabled: !editorModel.busy
                submitOnAccept: true
                nextTarget: saveButton
                previousTarget: newField
                onSubmitted: editor.save()
                onEdited: editorModel.entryEdited(2)
            }
            Text {
                objectName: "pin-editor-result"
                width: parent.width
                visible: text.length > 0
                text: editorModel.resultText
                color: Theme.errorText
                font: Theme.bodyMedium
                wrapMode: Text.Wrap
            }
            ProgressBar {
                width: parent.width
                visible: editorModel.busy
                indeterminate: true
            }
            Row {
                anchors.right: parent.right
                spacing: Theme.size.spacing
                SecurityButton {
                    id: cancelButton
                    objectName: "pin-editor-cancel"
                    form: "text"
                    text: AppServices.t("Vazgeç", "Cancel")
                    enabled: !editorModel.busy
                    KeyNavigation.right: saveButton
                    KeyNavigation.down: editorModel.change ? currentField : newField
                    onClicked: editorModel.cancel()
                }
                SecurityButton {
                    id: saveButton
                    objectName: "pin-editor-save"
                    text: AppServices.t("Kaydet", "Save")
                    enabled: editorModel.canConfirm
                    KeyNavigation.left: cancelButton
                    KeyNavigation.up: confirmField
                    onClicked: editor.save()
                }
            }
        }
    }

    function save() {
        editorModel.submit(currentField.text, newField.text, confirmField.text)
    }
}
