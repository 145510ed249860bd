import QtQuick
import Lumora

// A notice floating above the content near the bottom edge.
Rectangle {
    id: notice
    property string text
    objectName: "app-notice"
    visible: text.length > 0
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: Theme.size.noticeMargin
    z: 1000
    width: label.implicitWidth + 2 * Theme.size.fieldPaddingH
    height: label.implicitHeight + 2 * Theme.size.fieldPaddingV
    radius: Theme.size.buttonRadius
    color: Theme.raised
    border.color: Theme.outline
    border.width: Theme.size.border

    Text {
        id: label
        anchors.centerIn: parent
        text: notice.text
        color: Theme.text
        font: Theme.bodyMedium
    }
}
