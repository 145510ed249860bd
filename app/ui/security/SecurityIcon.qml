import QtQuick
import Lumora

// Small line icons drawn from rectangles: a closed lock, an open lock, a family (two heads).
Item {
    id: icon
    property string kind: "lock"
    property color color: Theme.muted
    property real size: 18
    implicitWidth: size
    implicitHeight: size

    // Lock: body with a shackle; the open lock lifts the shackle to one side.
    Rectangle {
        visible: icon.kind === "lock" || icon.kind === "unlock"
        x: icon.kind === "unlock" ? icon.size * 0.35 : icon.size * 0.22
        y: icon.kind === "unlock" ? 0 : icon.size * 0.05
        width: icon.size * 0.56
        height: icon.size * 0.55
        radius: width / 2
        color: "transparent"
        border.color: icon.color
        border.width: Math.max(1, icon.size / 9)
    }
    Rectangle {
        visible: icon.kind === "lock" || icon.kind === "unlock"
        y: icon.size * 0.42
        width: icon.size
        height: icon.size * 0.58
        radius: icon.size / 8
        color: icon.color
    }

    // Family: a larger and a smaller figure.
    Repeater {
        model: icon.kind === "family" ? 2 : 0
        Item {
            readonly property real scale_: index === 0 ? 1.0 : 0.75
            x: index === 0 ? 0 : icon.size * 0.55
            y: icon.size * (1 - scale_)
            width: icon.size * 0.45
            height: icon.size * scale_
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width * 0.6
                height: width
                radius: width / 2
                color: icon.color
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: parent.height * 0.5
                radius: width / 3
                color: icon.color
            }
        }
    }
}
