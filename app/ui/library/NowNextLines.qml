import QtQuick
import Lumora

// What a channel shows now, a thin line of how far it is, and what comes next. Used by the
// library's live cards and the player's header.
Column {
    id: lines
    property string nowTitle
    property real nowProgress: -1
    property string nextTitle
    property color textColor: Theme.text
    property color mutedColor: Theme.muted
    property font font: Theme.bodySmall
    spacing: 3

    Text {
        objectName: "now-title"
        width: parent.width
        visible: lines.nowTitle.length > 0
        text: lines.nowTitle
        color: lines.textColor
        font: lines.font
        maximumLineCount: 1
        elide: Text.ElideRight
    }
    Rectangle {
        objectName: "now-progress"
        width: parent.width
        height: 3
        radius: 1.5
        visible: lines.nowProgress >= 0
        color: Qt.rgba(1, 1, 1, 0.22)
        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, lines.nowProgress))
            height: parent.height
            radius: parent.radius
            color: Theme.accent
        }
    }
    Text {
        objectName: "next-title"
        width: parent.width
        visible: lines.nextTitle.length > 0
        text: AppServices.t("Sonra: ", "Next: ") + lines.nextTitle
        color: lines.mutedColor
        font: lines.font
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
