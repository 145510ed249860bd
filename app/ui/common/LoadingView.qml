import QtQuick
import Lumora

// A centred accent spinner with "Preparing your library…".
Item {
    id: view
    objectName: "loading-view"
    property string text

    Column {
        anchors.centerIn: parent
        spacing: 16

        Item {
            id: spinner
            width: 40
            height: 40
            anchors.horizontalCenter: parent.horizontalCenter
            Repeater {
                model: 8
                Rectangle {
                    required property int index
                    width: 6
                    height: 6
                    radius: 3
                    color: Theme.accent
                    opacity: 0.25 + index * 0.1
                    x: spinner.width / 2 - 3 + 16 * Math.cos(index * Math.PI / 4)
                    y: spinner.height / 2 - 3 + 16 * Math.sin(index * Math.PI / 4)
                }
            }
            RotationAnimation on rotation {
                running: view.visible
                loops: Animation.Infinite
                from: 0
                to: 360
                duration: 1000
            }
        }

        Text {
            objectName: "loading-text"
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.text
            color: Theme.muted
            font: Theme.bodyMedium
        }
    }
}
