import QtQuick
import Lumora

// The note under the form: a small padlock and the text saying how details are kept.
Row {
    id: note
    property string text
    spacing: Theme.size.spacing

    Item {
        id: lock
        width: Theme.size.errorText + Theme.size.spacing / 2
        height: width
        anchors.top: parent.top
        anchors.topMargin: Theme.size.border * 2

        Rectangle {
            // shackle
            anchors.horizontalCenter: parent.horizontalCenter
            y: 0
            width: parent.width * 0.6
            height: parent.height * 0.7
            radius: width / 2
            color: "transparent"
            border.color: Theme.muted
            border.width: Theme.size.focusBorder
        }
        Rectangle {
            // body
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.height * 0.55
            radius: Theme.size.border * 2
            color: Theme.muted
        }
    }

    Text {
        objectName: "source-note"
        width: note.width - lock.width - note.spacing
        text: note.text
        color: Theme.muted
        font: Theme.bodySmall
        wrapMode: Text.Wrap
    }
}
