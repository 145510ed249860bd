import QtQuick
import QtQuick.Controls
import Lumora

// A text field a remote user can pass through: arrow down/up leave it (hiding any on-screen
// keyboard); Enter reaches the field unchanged on the desktop.
FocusScope {
    id: input
    property alias text: field.text
    property alias placeholderText: field.placeholderText
    property alias echoMode: field.echoMode
    property alias field: field
    property alias state: inputState
    // Set to handle the moves yourself through moveDownRequested / moveUpRequested.
    property bool customMoveDown: false
    property bool customMoveUp: false
    signal moveDownRequested()
    signal moveUpRequested()
    signal accepted()

    implicitWidth: 320
    implicitHeight: Math.max(Theme.size.minControl, field.implicitHeight)

    RemoteTextInputState {
        id: inputState
        enabled: input.enabled
    }

    ScrollReveal {
        id: reveal
        duration: Theme.size.fieldScrollMs
        easing: Easing.OutCubic
    }

    function showKeyboard(withFocusRequest) {
        const token = inputState.requestKeyboard(withFocusRequest, field.activeFocus)
        if (token < 0)
            return
        if (withFocusRequest)
            field.forceActiveFocus()
        Qt.callLater(function() {
            if (inputState.completeKeyboardRequest(token, field.activeFocus))
                Qt.inputMethod.show()
        })
    }

    function move(forward) {
        inputState.moved()
        Qt.inputMethod.hide()
        if (forward && input.customMoveDown)
            input.moveDownRequested()
        else if (!forward && input.customMoveUp)
            input.moveUpRequested()
        else {
            const next = field.nextItemInFocusChain(forward)
            if (next && next !== field)
                next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        }
        Qt.callLater(function() {
            const focused = input.Window.activeFocusItem
            if (focused)
                reveal.show(focused, null, forward ? RemoteRules.KeepAtEnd : RemoteRules.KeepAtStart)
        })
    }

    TextField {
        id: field
        objectName: input.objectName.length > 0 ? input.objectName + "-field" : ""
        anchors.fill: parent
        focus: true
        readOnly: !inputState.editable
        color: Theme.text
        placeholderTextColor: Theme.muted
        font: Theme.bodyLarge
        leftPadding: Theme.size.fieldPaddingH
        rightPadding: Theme.size.fieldPaddingH
        topPadding: Theme.size.fieldPaddingV
        bottomPadding: Theme.size.fieldPaddingV
        background: Rectangle {
            radius: Theme.size.fieldRadius
            color: Theme.background
            border.color: field.activeFocus ? Theme.accent : Theme.outline
            border.width: field.activeFocus ? Theme.size.focusBorder : Theme.size.border
        }

        Keys.onDownPressed: (event) => { event.accepted = input.enabled; if (input.enabled) input.move(true) }
        Keys.onUpPressed: (event) => { event.accepted = input.enabled; if (input.enabled) input.move(false) }
        onAccepted: input.accepted()
        onPressed: input.showKeyboard(true)
        onActiveFocusChanged: if (!activeFocus) inputState.focusLost()
    }
}
