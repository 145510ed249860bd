import QtQuick
import QtQuick.Controls
import Lumora

// The detail dialog of the library: 92 % of the window, at most 1100 × 800, header "Details"
// with the favourite action and the close button (focused on opening), then LibraryDetail. Back
// closes it.
Popup {
    id: dialog
    property string itemId
    property bool leftByPlaying: false
    signal watch(string itemId)
    signal guide(string itemId)
    signal toggleFavorite(string itemId)
    signal dismissed()

    objectName: "library-detail-popup"
    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    width: parent ? Math.min(1100, parent.width * 0.92) : 600
    height: parent ? Math.min(800, parent.height * 0.92) : 500
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: Theme.size.spacing * 2

    function show(id) {
        leftByPlaying = false
        itemId = id
        open()
    }
    function dismiss() {
        if (opened || visible)
            close()
    }
    onOpened: closeButton.forceActiveFocus()
    onClosed: { dialog.dismissed(); itemId = "" }

    background: Rectangle { color: Theme.surface; radius: Theme.size.dialogRadius }

    contentItem: FocusScope {
        id: body
        objectName: "library-detail-dialog"
        focus: true

        Back.onRequested: dialog.dismiss()

        Item {
            id: headerRow
            width: parent.width
            height: Theme.size.minControl
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: detail.model.texts.title
                color: Theme.text
                font: Theme.titleLarge
            }
            LibraryButton {
                id: favoriteButton
                objectName: "detail-favorite"
                visible: detail.model.allowed
                anchors.right: closeButton.left
                anchors.rightMargin: Theme.size.spacing
                kind: ControlStyle.OutlinedButton
                text: (detail.model.favorite ? "\u2605  " : "\u2606  ")
                      + (detail.model.favorite ? detail.model.texts.favoriteRemove : detail.model.texts.favoriteAdd)
                onClicked: dialog.toggleFavorite(dialog.itemId)
                KeyNavigation.right: closeButton
                KeyNavigation.down: detail
            }
            LibraryButton {
                id: closeButton
                objectName: "detail-close"
                anchors.right: parent.right
                kind: ControlStyle.IconButton
                text: "\u2715"
                tooltip: detail.model.texts.close
                onClicked: dialog.dismiss()
                KeyNavigation.left: favoriteButton.visible ? favoriteButton : null
                KeyNavigation.down: detail
            }
        }

        LibraryDetail {
            id: detail
            y: headerRow.height + Theme.size.spacing
            width: parent.width
            height: parent.height - y
            itemId: dialog.itemId
            compact: dialog.height < 400
            screenHeight: dialog.parent ? dialog.parent.height : 600
            onWatch: (id) => dialog.watch(id)
            onGuide: (id) => dialog.guide(id)
            onMoveUp: closeButton.forceActiveFocus()
        }
    }
}
