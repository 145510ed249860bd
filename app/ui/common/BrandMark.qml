import QtQuick
import QtQuick.Window
import Lumora

// The brand logo asset; a raised tile stands in while it loads or when it cannot be read.
Item {
    id: mark
    property real size: Theme.size.gateLogo
    property url source
    readonly property bool loaded: logo.status === Image.Ready
    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: mark.size * 0.2
        color: Theme.raised
        visible: !mark.loaded
    }

    Image {
        id: logo
        objectName: "brand-logo-image"
        anchors.fill: parent
        source: mark.source
        fillMode: Image.PreserveAspectFit
        sourceSize.width: RemoteRules.gateLogoDecodeWidth(Screen.devicePixelRatio)
        asynchronous: false
        smooth: true
        mipmap: true
    }
}
