import QtQuick

// Root view. For now: the palette background and the brand mark; the start-up gate, the app lock
// and the shell are placed here as they arrive.
Rectangle {
    id: root
    objectName: "root-view"
    color: "#071329"
    focus: true

    BrandMark {
        objectName: "brand-logo"
        anchors.centerIn: parent
        size: Math.min(root.width, root.height) * 0.22
    }

    Text {
        objectName: "brand-name"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.verticalCenter
        anchors.topMargin: Math.min(root.width, root.height) * 0.14
        text: "Lumora IPTV"
        color: "#E8EEF9"
        font.pixelSize: Math.max(18, Math.min(root.width, root.height) * 0.045)
        font.weight: Font.DemiBold
    }
}
