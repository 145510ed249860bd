import QtQuick
import QtQuick.Controls
import Lumora

// The app lock around the whole application. The child is built the first time the app is
// unlocked and then stays alive, hidden and out of input and focus, while the app is locked.
// On top: a progress indicator until the security settings are read, a "could not be loaded"
// screen with Try again, or the app PIN screen. A focus scope, so focus given to the gate goes
// on to the content or to the lock screen.
FocusScope {
    id: gate
    default property Component content
    readonly property Item contentItem: loader.item
    readonly property bool locked: gateModel.locked
    readonly property alias model: gateModel

    AppLockGateModel {
        id: gateModel
        services: AppServices
    }

    Loader {
        id: loader
        objectName: "app-lock-content"
        anchors.fill: parent
        active: gateModel.revealed
        sourceComponent: gate.content
        visible: !gateModel.locked
        enabled: !gateModel.locked
        focus: !gateModel.locked
    }

    Rectangle {
        objectName: "app-lock-loading"
        anchors.fill: parent
        visible: gateModel.cover === AppLockGateModel.LoadingCover
        color: Theme.background
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true; onWheel: (wheel) => wheel.accepted = true }
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }

    Rectangle {
        objectName: "app-lock-failed"
        anchors.fill: parent
        visible: gateModel.cover === AppLockGateModel.FailedCover
        color: Theme.background
        onVisibleChanged: if (visible) retryButton.forceActiveFocus()
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true; onWheel: (wheel) => wheel.accepted = true }
        Column {
            anchors.centerIn: parent
            width: Math.min(380, parent.width - 2 * Theme.size.noticeMargin)
            spacing: Theme.size.spacing * 2
            SecurityIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "lock"
                size: 40
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: AppServices.t("Güvenlik ayarları yüklenemedi.", "Security settings could not be loaded.")
                color: Theme.text
                font: Theme.titleMedium
                wrapMode: Text.Wrap
            }
            SecurityButton {
                id: retryButton
                objectName: "app-lock-retry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: AppServices.t("Tekrar dene", "Try again")
                onClicked: gateModel.retry()
            }
        }
    }

    PinLockScreen {
        id: pinScreen
        anchors.fill: parent
        visible: gateModel.cover === AppLockGateModel.PinCover
        MouseArea { anchors.fill: parent; z: -1; acceptedButtons: Qt.AllButtons; hoverEnabled: true; onWheel: (wheel) => wheel.accepted = true }
    }
}
