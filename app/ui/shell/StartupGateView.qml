import QtQuick
import Lumora

// Covers its content with the logo until the gate is done (see StartupGateModel).
Item {
    id: gate
    property alias ready: model.ready
    property alias animate: model.animate
    property alias hasCatalog: model.hasCatalog
    property alias reducedMotion: model.reducedMotion
    property url logoSource
    readonly property alias model: model
    default property alias content: holder.data

    StartupGateModel {
        id: model
        objectName: "startup-gate-model"
    }

    Item {
        id: holder
        objectName: "startup-content"
        anchors.fill: parent
        visible: model.done
    }

    Rectangle {
        id: cover
        objectName: "startup-gate"
        anchors.fill: parent
        color: Theme.background
        visible: !model.done

        Item {
            readonly property real side: Math.min(gate.height, Theme.size.gateBox)
            anchors.centerIn: parent
            width: side
            height: side

            BrandMark {
                objectName: "startup-logo"
                anchors.centerIn: parent
                size: Math.min(parent.side, Theme.size.gateLogo)
                source: gate.logoSource
                opacity: model.logoOpacity
                scale: model.logoScale
            }
        }
    }
}
