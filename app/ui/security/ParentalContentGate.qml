import QtQuick
import QtQuick.Controls
import Lumora

// The cover over restricted content. The child is built the first time it may be seen and then
// stays alive, hidden and out of input and focus, while covered. `itemId` names the item being
// protected; `protectAll` covers the child whatever the item; `dialog` draws the cover as an
// alert dialog instead of a centred column. "Close" emits closeRequested(): the owner closes
// the page or dialog the gate sits in. A focus scope: focus given to the gate (a pushed page,
// or the window content after a prompt closes) goes on to the child or to the cover's action.
FocusScope {
    id: gate
    property string itemId
    property bool protectAll: false
    property bool dialog: true
    default property Component content
    readonly property Item contentItem: loader.item
    readonly property bool locked: gateModel.locked
    readonly property alias model: gateModel
    signal closeRequested()

    // Covered, the gate is as large as its cover, so a dialog around it still shows the cover.
    implicitWidth: gateModel.locked ? 420 : loader.item ? loader.item.implicitWidth : 0
    implicitHeight: gateModel.locked ? body.implicitHeight + 2 * frame.padding
                                     : loader.item ? loader.item.implicitHeight : 0

    // The covered content's popups draw in the window overlay, outside this gate: close them.
    onLockedChanged: if (locked && loader.item) PopupSweep.closeWithin(loader.item)

    ParentalGateModel {
        id: gateModel
        services: AppServices
        itemId: gate.itemId
        protectAll: gate.protectAll
        prompt: prompt.model
    }

    Loader {
        id: loader
        objectName: "parental-private-content"
        anchors.fill: parent
        active: gateModel.revealed
        sourceComponent: gate.content
        visible: !gateModel.locked
        enabled: !gateModel.locked
        focus: !gateModel.locked
    }

    Rectangle {
        id: cover
        objectName: "parental-lock-cover"
        anchors.fill: parent
        visible: gateModel.locked
        color: Theme.background
        focus: gateModel.locked
        Accessible.role: Accessible.AlertMessage
        Accessible.name: gateModel.title

        onVisibleChanged: if (visible) Qt.callLater(cover.focusAction)
        Component.onCompleted: if (visible) Qt.callLater(cover.focusAction)

        function focusAction() {
            if (!cover.visible)
                return
            if (retryButton.visible)
                retryButton.forceActiveFocus()
            else if (unlockButton.visible && unlockButton.enabled)
                unlockButton.forceActiveFocus()
            else
                closeButton.forceActiveFocus()
        }

        // Swallows every pointer event so nothing beneath reacts.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => wheel.accepted = true
        }

        Rectangle {
            id: frame
            anchors.centerIn: parent
            width: Math.min(420, parent.width - 2 * Theme.size.spacing)
            height: body.implicitHeight + 2 * padding
            readonly property real padding: gate.dialog ? Theme.size.dialogRadius : 0
            color: gate.dialog ? Theme.surface : "transparent"
            radius: Theme.size.dialogRadius
            border.color: gate.dialog ? Theme.outline : "transparent"
            border.width: gate.dialog ? Theme.size.border : 0

            Column {
                id: body
                x: frame.padding
                y: frame.padding
                width: frame.width - 2 * frame.padding
                spacing: Theme.size.spacing * 2

                SecurityIcon {
                    visible: !gate.dialog
                    anchors.horizontalCenter: parent.horizontalCenter
                    kind: "lock"
                    size: 40
                }
                Text {
                    objectName: "parental-title"
                    width: parent.width
                    horizontalAlignment: gate.dialog ? Text.AlignLeft : Text.AlignHCenter
                    text: gateModel.title
                    color: Theme.text
                    font: Theme.titleLarge
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "parental-description"
                    width: parent.width
                    horizontalAlignment: gate.dialog ? Text.AlignLeft : Text.AlignHCenter
                    text: gateModel.description
                    color: Theme.muted
                    font: Theme.bodyMedium
                    wrapMode: Text.Wrap
                }
                ProgressBar {
                    width: parent.width
                    visible: gateModel.loading || gateModel.busy
                    indeterminate: true
                }
                Flow {
                    width: parent.width
                    spacing: Theme.size.spacing
                    layoutDirection: Qt.RightToLeft

                    SecurityButton {
                        id: unlockButton
                        objectName: "parental-unlock"
                        visible: gateModel.showUnlock
                        enabled: gateModel.unlockEnabled
                        glyph: "unlock"
                        text: AppServices.t("PIN ile aç", "Unlock with PIN")
                        KeyNavigation.right: closeButton
                        KeyNavigation.left: closeButton
                        onClicked: gateModel.unlock()
                    }
                    SecurityButton {
                        id: retryButton
                        objectName: "parental-retry"
                        visible: gateModel.showRetry
                        enabled: !gateModel.busy
                        text: AppServices.t("Tekrar dene", "Try again")
                        KeyNavigation.right: closeButton
                        KeyNavigation.left: closeButton
                        onClicked: gateModel.retry()
                    }
                    SecurityButton {
                        id: closeButton
                        objectName: "parental-close"
                        form: "text"
                        enabled: !gateModel.busy
                        text: AppServices.t("Kapat", "Close")
                        KeyNavigation.right: retryButton.visible ? retryButton : unlockButton
                        KeyNavigation.left: retryButton.visible ? retryButton : unlockButton
                        onClicked: gate.closeRequested()
                    }
                }
            }
        }
    }

    PinPrompt {
        id: prompt
    }
}
