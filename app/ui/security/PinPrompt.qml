import QtQuick
import QtQuick.Controls
import Lumora

// The PIN prompt: a modal dialog that a tap outside does not close. `ask(kind, force)` asks for
// the app ("app") or parental ("parent") PIN when needed; `run(...)` asks for one action (removing
// a PIN, verifying the parental PIN). Completion is `finished(ok)` in every case.
Popup {
    id: prompt
    readonly property alias model: promptModel
    readonly property bool busy: promptModel.busy
    signal finished(bool ok)

    function ask(kind, force) { return promptModel.ask(kind, force === true) }
    function requestParentUnlock(force) { return promptModel.requestParentUnlock(force === true) }
    function run(title, message, kind, action) { promptModel.run(title, message, kind, action) }
    // The session locked: the question is answered "no" (a running check is voided by the lock).
    function dismissForLock() {
        promptModel.cancel()
        close()
    }

    objectName: "pin-prompt"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: Theme.size.dialogRadius
    width: 380 + leftPadding + rightPadding

    PinPromptModel {
        id: promptModel
        services: AppServices
        onChanged: {
            if (promptModel.open && !prompt.visible)
                prompt.open()
            else if (!promptModel.open && prompt.visible)
                prompt.close()
        }
        onFinished: (ok) => prompt.finished(ok)
        onClearField: pinField.clear()
        onFocusField: pinField.focusField()
    }

    onOpened: pinField.focusField()
    onClosed: pinField.clear()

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

        // Refused while busy.
        Back.onRequested: (event) => { event.accepted = promptModel.back() }

        Column {
            id: column
            width: parent.width
            spacing: Theme.size.spacing * 2

            Text {
                objectName: "pin-prompt-title"
                width: parent.width
                text: promptModel.title
                color: Theme.text
                font: Theme.titleLarge
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "pin-prompt-message"
                width: parent.width
                text: promptModel.message
                color: Theme.muted
                font: Theme.bodyMedium
                wrapMode: Text.Wrap
            }
            PinField {
                id: pinField
                objectName: "pin-prompt-field"
                width: parent.width
                label: AppServices.t("4 haneli PIN", "4-digit PIN")
                errorText: promptModel.fieldError
                enabled: !promptModel.busy
                submitOnAccept: true
                nextTarget: verifyButton
                previousTarget: cancelButton
                onSubmitted: promptModel.submit(pinField.text)
                onEdited: promptModel.entryEdited()
            }
            Text {
                objectName: "pin-prompt-result"
                width: parent.width
                visible: text.length > 0
                text: promptModel.resultText
                color: Theme.errorText
                font: Theme.bodyMedium
                wrapMode: Text.Wrap
            }
            ProgressBar {
                objectName: "pin-prompt-progress"
                width: parent.width
                visible: promptModel.busy
                indeterminate: true
            }
            Row {
                anchors.right: parent.right
                spacing: Theme.size.spacing
                SecurityButton {
                    id: cancelButton
                    objectName: "pin-prompt-cancel"
                    form: "text"
                    text: AppServices.t("Vazgeç", "Cancel")
                    enabled: !promptModel.busy
                    KeyNavigation.right: verifyButton
                    KeyNavigation.up: pinField
                    onClicked: promptModel.cancel()
                }
                SecurityButton {
                    id: verifyButton
                    objectName: "pin-prompt-verify"
                    text: AppServices.t("Doğrula", "Verify")
                    enabled: promptModel.canConfirm
                    KeyNavigation.left: cancelButton
                    KeyNavigation.up: pinField
                    onClicked: promptModel.submit(pinField.text)
                }
            }
        }
    }
}
