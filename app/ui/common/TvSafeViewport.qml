import QtQuick
import Lumora

// Keeps content away from the screen edges on a TV; elsewhere the insets pass unchanged.
Item {
    id: viewport
    // Insets the system reports (none for a desktop window).
    property real systemLeft: 0
    property real systemTop: 0
    property real systemRight: 0
    property real systemBottom: 0
    readonly property var insets: RemoteRules.safeInsets(TvDisplay.enabled, width, height,
                                                         systemLeft, systemTop, systemRight, systemBottom)
    default property alias content: inner.data

    Item {
        id: inner
        objectName: "tv-safe-content"
        anchors.fill: parent
        anchors.leftMargin: viewport.insets.left
        anchors.topMargin: viewport.insets.top
        anchors.rightMargin: viewport.insets.right
        anchors.bottomMargin: viewport.insets.bottom
    }
}
