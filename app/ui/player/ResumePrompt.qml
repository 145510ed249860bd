import QtQuick
import QtQuick.Controls.Basic
import Lumora

// "Continue watching": where a movie or episode starts when a place was saved. Continue (focused
// first), Start over, or Cancel, which leaves the player; Back is Cancel. Inside the parental
// gate like every question over the player.
Popup {
    id: prompt
    objectName: "resume-prompt"
    property string title
    property real position
    // What the parental gate covers: the item, or everything (a saved recording).
    property string itemId
    property bool protectAll: false
    // "resume", "restart", or "" for no answer.
    signal answered(string choice)
    property bool answeredOnce: false

    function ask() {
        answeredOnce = false
        open()
    }
    function answer(choice) {
        if (answeredOnce)
            return
        answeredOnce = true
        close()
        answered(choice)
    }

    modal: true
    focus: true
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: Math.min(520, (parent ? parent.width : 520) - 48)
    padding: 24
    closePolicy: Popup.NoAutoClose
    onOpened: takeFocus()
    // The question keeps the keys: the answer buttons, or the PIN entry of a covered item.
    function takeFocus() {
        if (gate.contentItem && !gate.locked)
            gate.contentItem.focusFirst()
        else
            gate.forceActiveFocus()
    }
    background: Rectangle {
        color: Theme.surface
        radius: Theme.size.dialogRadius
        border.color: Theme.outline
        border.width: Theme.size.border
    }

    contentItem: ParentalContentGate {
        id: gate
        objectName: "resume-gate"
        itemId: prompt.itemId
        protectAll: prompt.protectAll
        focus: true
        onCloseRequested: prompt.answer("")
        Back.onRequested: prompt.answer("")

        FocusScope {
            implicitHeight: column.implicitHeight
            focus: true
            function focusFirst() { continueButton.forceActiveFocus() }
            Component.onCompleted: if (prompt.opened) focusFirst()
            Column {
                id: column
                width: parent.width
                spacing: 16
                Row {
                    spacing: Theme.size.spacing
                    Text {
                        text: "\u21BA"
                        color: PlayerFormat.liveColor
                        font: Theme.titleLarge
                    }
                    Text {
                        objectName: "resume-heading"
                        text: AppServices.t("Kaldığın yerden devam et", "Continue watching")
                        color: Theme.text
                        font: Theme.titleLarge
                    }
                }
                Text {
                    objectName: "resume-title"
                    width: parent.width
                    text: prompt.title
                    color: Theme.text
                    font: Theme.bodyLarge
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "resume-position"
                    width: parent.width
                    text: AppServices.english
                          ? "You stopped at " + PlayerFormat.time(prompt.position) + "."
                          : PlayerFormat.time(prompt.position) + " konumunda kaldın."
                    color: Theme.muted
                    font: Theme.bodyMedium
                    wrapMode: Text.Wrap
                }
                Row {
                    anchors.right: parent.right
                    spacing: Theme.size.spacing
                    ShellButton {
                        id: cancelButton
                        objectName: "resume-cancel"
                        style: ControlStyle.TextButton
                        text: AppServices.t("Vazgeç", "Cancel")
                        KeyNavigation.right: restartButton
                        onClicked: prompt.answer("")
                    }
                    ShellButton {
                        id: restartButton
                        objectName: "resume-restart"
                        style: ControlStyle.TextButton
                        text: AppServices.t("Baştan başlat", "Start over")
                        KeyNavigation.left: cancelButton
                        KeyNavigation.right: continueButton
                        onClicked: prompt.answer("restart")
                    }
                    ShellButton {
                        id: continueButton
                        objectName: "resume-continue"
                        focus: true
                        style: ControlStyle.FilledButton
                        text: AppServices.t("Devam et", "Continue")
                        KeyNavigation.left: restartButton
                        onClicked: prompt.answer("resume")
                    }
                }
            }
        }
    }
}
