import QtQuick
import QtQuick.Controls
import Lumora

// The shared 4-digit PIN input: obscured, digits only, at most four, no selection or
// suggestions. Enter submits when `submitOnAccept`, else moves on; arrow down/up move to the
// next/previous target. The text lives only in the field and is emptied by its owner after use.
FocusScope {
    id: pinField
    property string label
    property string errorText
    property bool submitOnAccept: false
    property Item nextTarget: null
    property Item previousTarget: null
    property bool autofocus: false
    readonly property alias text: input.text
    readonly property alias field: input.field
    signal submitted()
    signal edited()

    function clear() { input.text = "" }
    // Only a field on screen takes the focus: a hidden surface (the lock screen built behind the
    // unlocked app) must not pull it away from what the user is on. A field about to be shown
    // (its dialog opening in the same turn) is checked again once the bindings have settled.
    function focusField() {
        if (pinField.visible)
            input.field.forceActiveFocus()
        else
            Qt.callLater(function() {
                if (pinField.visible)
                    input.field.forceActiveFocus()
            })
    }

    implicitWidth: 320
    implicitHeight: column.implicitHeight
    activeFocusOnTab: true

    Component.onCompleted: if (autofocus) Qt.callLater(pinField.focusField)
    Component.onDestruction: clear()

    Column {
        id: column
        width: parent.width
        spacing: Theme.size.spacing / 2

        Text {
            text: pinField.label
            color: Theme.muted
            font: Theme.bodySmall
            width: parent.width
            elide: Text.ElideRight
        }

        RemoteTextInput {
            id: input
            objectName: pinField.objectName
            focus: true
            width: parent.width
            enabled: pinField.enabled
            echoMode: TextInput.Password
            customMoveDown: pinField.nextTarget !== null
            customMoveUp: pinField.previousTarget !== null
            field.maximumLength: 4
            field.inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                                    | Qt.ImhSensitiveData | Qt.ImhHiddenText
            field.selectByMouse: false
            field.persistentSelection: false
            field.validator: RegularExpressionValidator { regularExpression: /[0-9]{0,4}/ }
            onMoveDownRequested: if (pinField.nextTarget) pinField.nextTarget.forceActiveFocus()
            onMoveUpRequested: if (pinField.previousTarget) pinField.previousTarget.forceActiveFocus()
            onAccepted: {
                if (pinField.submitOnAccept)
                    pinField.submitted()
                else if (pinField.nextTarget)
                    pinField.nextTarget.forceActiveFocus()
            }
            onTextChanged: pinField.edited()
        }

        Text {
            objectName: pinField.objectName.length > 0 ? pinField.objectName + "-error" : ""
            visible: text.length > 0
            text: pinField.errorText
            color: Theme.errorText
            font: Theme.bodySmall
            width: parent.width
            wrapMode: Text.Wrap
        }
    }
}
