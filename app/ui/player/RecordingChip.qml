import QtQuick
import Lumora

// "REC 00:42" in the recording red, with figures that do not jump.
Rectangle {
    objectName: "player-recording-status"
    property real elapsed
    width: label.implicitWidth + 16
    height: label.implicitHeight + 8
    radius: height / 2
    color: "#99000000"
    Text {
        id: label
        anchors.centerIn: parent
        text: "REC " + PlayerFormat.time(parent.elapsed)
        color: PlayerFormat.recordingColor
        font: Theme.labelBold
    }
}
