import QtQuick
import QtQuick.Controls
import Lumora

// One rail entry: label and count; neutral fill when selected, accent border when focused.
FocusHighlight {
    id: entry
    property string entryKey
    property string label
    property string countText
    property string tooltip
    property string accessibleName
    property bool selected: false
    signal chosen()

    objectName: entryKey
    debugLabel: entryKey
    height: Theme.size.minControl
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.description: tooltip

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
                || event.key === Qt.Key_Space) {
            event.accepted = true
            if (!event.isAutoRepeat)
                entry.chosen()
        }
    }

    TapHandler { onTapped: { entry.forceActiveFocus(); entry.chosen() } }
    HoverHandler { id: hover }
    ToolTip.visible: tooltip.length > 0 && hover.hovered
    ToolTip.text: tooltip
    ToolTip.delay: 600

    Rectangle {
        anchors.fill: parent
        radius: Theme.size.tileRadius
        color: entry.selected ? Theme.raised : "transparent"
        border.color: Theme.accent
        border.width: entry.activeFocus ? Theme.size.focusBorder : 0
    }
    Text {
        anchors.left: parent.left
        anchors.leftMargin: Theme.size.spacing * 1.5
        anchors.right: count.left
        anchors.rightMargin: Theme.size.spacing
        anchors.verticalCenter: parent.verticalCenter
        text: entry.label
        color: entry.selected ? Theme.text : Theme.muted
        font: Theme.bodyMedium
        elide: Text.ElideRight
    }
    Text {
        id: count
        objectName: entry.entryKey + "-count"
        anchors.right: parent.right
        anchors.rightMargin: Theme.size.spacing * 1.5
        anchors.verticalCenter: parent.verticalCenter
        text: entry.countText
        color: Theme.muted
        font: Theme.bodySmall
    }
}
