import QtQuick
import QtQuick.Controls.Basic
import Lumora

// The controller's error under the navigation bar: Retry only with an active source.
Rectangle {
    id: banner
    objectName: "error-banner"
    property string text
    property bool showRetry: false
    property bool retryEnabled: true
    property string retryLabel
    property string dismissLabel
    signal retry()
    signal dismiss()

    implicitHeight: Math.max(row.implicitHeight + 2 * Theme.size.errorPadding, Theme.size.minControl)
    radius: Theme.size.errorRadius
    color: Theme.errorFill

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: Theme.size.errorPadding
        anchors.rightMargin: Theme.size.errorPadding / 2
        spacing: Theme.size.spacing

        Text {
            id: infoIcon
            text: "ℹ"
            color: Theme.errorText
            font.pixelSize: 20
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "error-text"
            width: row.width - infoIcon.width - (retryButton.visible ? retryButton.width + row.spacing : 0)
                   - closeButton.width - 3 * row.spacing
            text: banner.text
            color: Theme.errorText
            font: Theme.bodyMedium
            wrapMode: Text.Wrap
            anchors.verticalCenter: parent.verticalCenter
        }
        ShellButton {
            id: retryButton
            objectName: "error-retry"
            style: ControlStyle.TextButton
            visible: banner.showRetry
            enabled: banner.retryEnabled
            text: banner.retryLabel
            anchors.verticalCenter: parent.verticalCenter
            KeyNavigation.right: closeButton
            onClicked: banner.retry()
        }
        ShellButton {
            id: closeButton
            objectName: "error-dismiss"
            style: ControlStyle.IconButton
            glyph: "✕"
            anchors.verticalCenter: parent.verticalCenter
            KeyNavigation.left: retryButton.visible ? retryButton : null
            ToolTip.visible: hovered || activeFocus
            ToolTip.text: banner.dismissLabel
            onClicked: banner.dismiss()
        }
    }
}
