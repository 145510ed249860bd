import QtQuick
import Lumora

// A dot and "LIVE" in the live orange.
Row {
    objectName: "player-live-badge"
    property string label
    spacing: 6
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 8
        height: 8
        radius: 4
        color: PlayerFormat.liveColor
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: parent.label
        color: PlayerFormat.liveColor
        font: Theme.labelBold
    }
}
