import QtQuick
import Lumora

// The thin accent line under the navigation bar while the controller loads.
Item {
    id: line
    objectName: "shell-progress"
    height: 2
    clip: true

    Rectangle {
        id: runner
        width: line.width * 0.3
        height: line.height
        color: Theme.accent
        NumberAnimation on x {
            running: line.visible
            loops: Animation.Infinite
            from: -runner.width
            to: line.width
            duration: 1200
        }
    }
}
