import QtQuick
import QtQuick.Controls
import Lumora

// A searchable-free list picker sheet: a title and one row per option ({key, label, count,
// flag, selected}); OK or a tap picks, Back dismisses without a choice.
Popup {
    id: picker
    property string title
    property var options: []
    signal picked(string key)

    objectName: "library-picker"
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: parent ? Math.min(420, parent.width * 0.9) : 420
    height: parent ? Math.min(560, parent.height * 0.85) : 560
    padding: Theme.size.spacing * 2

    background: Rectangle { color: Theme.surface; radius: Theme.size.dialogRadius }

    onOpened: {
        let row = 0
        for (let i = 0; i < options.length; ++i)
            if (options[i].selected) row = i
        list.currentIndex = row
        list.positionViewAtIndex(row, ListView.Center)
        list.forceActiveFocus()
    }

    contentItem: Column {
        spacing: Theme.size.spacing
        Text {
            width: parent.width
            text: picker.title
            color: Theme.text
            font: Theme.titleLarge
        }
        ListView {
            id: list
            objectName: "library-picker-list"
            width: parent.width
            height: picker.availableHeight - y
            clip: true
            model: picker.options
            keyNavigationEnabled: true
            focus: true
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Backspace || event.key === Qt.Key_Back) {
                    event.accepted = true
                    picker.close()
                }
            }
            delegate: LibraryButton {
                objectName: "picker-" + modelData.key
                width: ListView.view.width
                kind: ControlStyle.TextButton
                selected: modelData.selected
                text: (modelData.flag ? modelData.flag + "  " : "") + modelData.label
                      + (modelData.count ? "  ·  " + modelData.count : "")
                onClicked: { picker.close(); picker.picked(modelData.key) }
            }
        }
    }
}
