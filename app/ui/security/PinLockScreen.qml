import QtQuick
import QtQuick.Controls
import Lumora

// The app PIN screen of the app lock: the logo, the question, the PIN field and Unlock. Centred,
// at most 380 wide, scrolling when the window is short.
Rectangle {
    id: screen
    property url logoSource: typeof lumoraAssets === "string" && lumoraAssets.length > 0
                             ? "file://" + lumoraAssets + "/branding/lumora-logo.webp" : ""
    readonly property alias model: unlockModel
    color: Theme.background
    objectName: "app-pin-screen"

    function focusField() { pinField.focusField() }

    PinPromptModel {
        id: unlockModel
        services: AppServices
        kind: "app"
        action: "unlockApp"
        onClearField: pinField.clear()
        onFocusField: pinField.focusField()
    }

    onVisibleChanged: visible ? Qt.callLater(pinField.focusField) : pinField.clear()

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 2 * Theme.size.noticeMargin)
        clip: true

        Column {
            id: column
            width: Math.min(380, flick.width - 2 * Theme.size.noticeMargin)
            x: (flick.width - width) / 2
            y: Math.max(Theme.size.noticeMargin, (flick.height - implicitHeight) / 2)
            spacing: Theme.size.spacing * 2

            BrandMark {
                anchors.horizontalCenter: parent.horizontalCenter
                size: screen.height < 460 ? 112 : 160
                source: screen.logoSource
            }
            Text {
                objectName: "app-pin-message"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: AppServices.t("Devam etmek için giriş PIN’inizi girin.", "Enter your app PIN to continue.")
                color: Theme.text
                font: Theme.bodyLarge
                wrapMode: Text.Wrap
            }
            PinField {
                id: pinField
                objectName: "app-pin-field"
                width: parent.width
                label: AppServices.t("4 haneli PIN", "4-digit PIN")
                errorText: unlockModel.fieldError
                enabled: !unlockModel.busy
                autofocus: true
                submitOnAccept: true
                nextTarget: unlockButton
                previousTarget: unlockButton
                onSubmitted: unlockModel.submit(pinField.text)
                onEdited: unlockModel.entryEdited()
            }
            Text {
                objectName: "app-pin-result"
                width: parent.width
                visible: text.length > 0
                text: unlockModel.resultText
                color: Theme.errorText
                font: Theme.bodyMedium
                wrapMode: Text.Wrap
            }
            SecurityButton {
                id: unlockButton
                objectName: "app-pin-unlock"
                width: parent.width
                text: AppServices.t("Kilidi aç", "Unlock")
                glyph: "unlock"
                enabled: unlockModel.canConfirm
                KeyNavigation.up: pinField
                onClicked: unlockModel.submit(pinField.text)
            }
            ProgressBar {
                width: parent.width
                visible: unlockModel.busy
                indeterminate: true
            }
        }
    }
}
