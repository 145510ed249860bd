import QtQuick
import QtQuick.Controls
import Lumora

// A labelled text field of the source page, passed through with the arrow keys. `key` names the
// field (its RemoteTextInput carries it as objectName). The keyboard action moves on as well.
Column {
    id: entry
    property string key
    property string label
    property string hint
    property string errorText
    property string helperText
    property int helperLines: 5
    property alias input: input
    property alias text: input.text
    // Room kept at the right end of the field for an item placed in `trailing`.
    property int trailingWidth: 0
    default property alias trailing: trailingSlot.data
    signal moveRequested(int step)

    spacing: Theme.size.spacing / 2

    Text {
        objectName: entry.key.length > 0 ? entry.key + "-label" : ""
        width: parent.width
        text: entry.label
        color: input.activeFocus ? Theme.text : Theme.muted
        font: Theme.titleMedium
        wrapMode: Text.Wrap
    }

    Item {
        width: parent.width
        height: input.implicitHeight

        RemoteTextInput {
            id: input
            objectName: entry.key
            anchors.fill: parent
            placeholderText: entry.hint
            customMoveDown: true
            customMoveUp: true
            field.rightPadding: Theme.size.fieldPaddingH + entry.trailingWidth
            onMoveDownRequested: entry.moveRequested(1)
            onMoveUpRequested: entry.moveRequested(-1)
            onAccepted: input.move(true)
            Accessible.name: entry.label
        }

        Item {
            id: trailingSlot
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: entry.trailingWidth
            height: parent.height
        }
    }

    Text {
        objectName: entry.key.length > 0 ? entry.key + "-error" : ""
        visible: entry.errorText.length > 0
        width: parent.width
        text: entry.errorText
        color: Theme.errorText
        font: Theme.bodySmall
        wrapMode: Text.Wrap
    }

    Text {
        objectName: entry.key.length > 0 ? entry.key + "-helper" : ""
        visible: entry.helperText.length > 0
        width: parent.width
        text: entry.helperText
        color: Theme.muted
        font: Theme.bodySmall
        wrapMode: Text.Wrap
        maximumLineCount: entry.helperLines
        elide: Text.ElideRight
    }
}
