import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumora

// Organise one section (kind: live 0, movie 1, series 2) of the active source: show or hide
// countries and categories, move them, rename a category and pick its country, or restore the
// provider's defaults. open() shows it as a bottom sheet; closed() follows when it goes away.
Item {
    id: root
    property int kind: 0
    readonly property alias model: manager
    readonly property alias sheet: sheet
    readonly property int maxSheetWidth: 760
    readonly property real heightShare: 0.94
    signal closed()

    function open() {
        manager.open()
        sheet.open()
    }
    function close() {
        sheet.close()
    }

    CategoryManagerModel {
        id: manager
        services: AppServices
        kind: root.kind
    }

    Popup {
        id: sheet
        objectName: "category-manager"
        parent: Overlay.overlay
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        width: parent ? Math.min(root.maxSheetWidth, parent.width) : root.maxSheetWidth
        height: parent ? Math.round(parent.height * root.heightShare) : 600
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? parent.height - height : 0
        padding: Theme.size.spacing

        onOpened: tabCategories.forceActiveFocus()
        onClosed: {
            editDialog.close()
            manager.close()
            root.closed()
        }

        background: Rectangle {
            color: Theme.surface
            radius: Theme.size.dialogRadius
            Rectangle {
                width: Theme.size.minControl
                height: Theme.size.focusBorder * 2
                radius: height / 2
                color: Theme.outline
                anchors.horizontalCenter: parent.horizontalCenter
                y: Theme.size.spacing / 2
            }
        }

        contentItem: FocusScope {
            id: content
            focus: true

            Back.onRequested: sheet.close()

            ColumnLayout {
                anchors.fill: parent
                spacing: Theme.size.spacing

                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: AppServices.t("Kütüphaneni düzenle", "Organize your library")
                        font: Theme.titleLarge
                        color: Theme.text
                        elide: Text.ElideRight
                    }
                    CategoryManagerButton {
                        id: closeButton
                        objectName: "close-category-manager"
                        style: ControlStyle.IconButton
                        text: "✕"
                        available: !manager.busy
                        ToolTip.visible: hovered || activeFocus
                        ToolTip.text: AppServices.t("Kapat", "Close")
                        Accessible.name: AppServices.t("Kapat", "Close")
                        KeyNavigation.down: manager.tab === 0 ? tabCountries : tabCategories
                        onActivated: sheet.close()
                    }
                }

                Text {
                    Layout.fillWidth: true
                    text: AppServices.t("Gizlenen içerikler silinmez. İstediğiniz zaman geri getirebilirsiniz.",
                                        "Hidden titles are not deleted. You can bring them back at any time.")
                    font: Theme.bodySmall
                    color: Theme.muted
                    wrapMode: Text.Wrap
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.size.spacing
                    CategoryManagerButton {
                        id: tabCountries
                        objectName: "category-manager-tab-countries"
                        Layout.fillWidth: true
                        style: ControlStyle.SegmentedButton
                        selectedState: manager.tab === 0
                        available: !manager.busy
                        text: AppServices.t("Ülkeler", "Countries")
                        KeyNavigation.right: tabCategories
                        KeyNavigation.up: closeButton
                        KeyNavigation.down: search
                        onActivated: manager.tab = 0
                    }
                    CategoryManagerButton {
                        id: tabCategories
                        objectName: "category-manager-tab-categories"
                        Layout.fillWidth: true
                        style: ControlStyle.SegmentedButton
                        selectedState: manager.tab === 1
                        available: !manager.busy
                        text: AppServices.t("Kategoriler", "Categories")
                        KeyNavigation.left: tabCountries
                        KeyNavigation.up: closeButton
                        KeyNavigation.down: search
                        onActivated: manager.tab = 1
                    }
                }

                RemoteTextInput {
                    id: search
                    objectName: "category-manager-search"
                    Layout.fillWidth: true
                    placeholderText: manager.tab === 0 ? AppServices.t("Ülke ara…", "Search countries…")
                                                       : AppServices.t("Kategori ara…", "Search categories…")
                    customMoveDown: true
                    customMoveUp: true
                    onTextChanged: manager.query = text
                    onMoveDownRequested: restoreButton.forceActiveFocus()
                    onMoveUpRequested: (manager.tab === 0 ? tabCountries : tabCategories).forceActiveFocus()
                    Connections {
                        target: manager
                        // A tab switch clears the search text.
                        function onQueryChanged() { if (search.text !== manager.query) search.text = manager.query }
                    }
                }

                ProgressBar {
                    objectName: "category-manager-progress"
                    Layout.fillWidth: true
                    visible: manager.busy
                    indeterminate: true
                }

                InlineError {
                    objectName: "category-manager-error"
                    Layout.fillWidth: true
                    visible: manager.error.length > 0
                    text: manager.error
                }

                CategoryManagerButton {
                    id: restoreButton
                    objectName: "category-manager-restore"
                    style: ControlStyle.TextButton
                    available: !manager.busy && !manager.sourceChanged
                    text: AppServices.t("Varsayılanlara dön", "Restore defaults")
                    KeyNavigation.up: search
                    Keys.onDownPressed: (event) => { event.accepted = true; list.enter() }
                    onActivated: manager.restoreDefaults()
                }

                Text {
                    objectName: "category-manager-source-changed"
                    Layout.fillWidth: true
                    visible: manager.sourceChanged
                    text: AppServices.t("Kaynak değişti. Bu paneli kapatıp yeniden açın.",
                                        "The source changed. Close and reopen this panel.")
                    font: Theme.bodyMedium
                    color: Theme.text
                    wrapMode: Text.Wrap
                }

                CategoryManagerList {
                    id: list
                    objectName: "category-manager-list"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: !manager.sourceChanged
                    manager: manager
                    onLeaveUp: restoreButton.forceActiveFocus()
                    onEditRequested: (key) => {
                        editDialog.kind = root.kind
                        editDialog.sourceId = manager.sourceId
                        editDialog.categoryId = key
                        editDialog.open()
                    }
                }
                Item {
                    visible: manager.sourceChanged
                    Layout.fillHeight: true
                }
            }
        }
    }

    EditCategoryDialog {
        id: editDialog
        objectName: "edit-category-dialog"
        // Back on the row that was edited: a saved rename rebuilds the rows, which moved the list's
        // current row to the first one meanwhile.
        onClosed: if (sheet.visible) list.refocusOn(editDialog.categoryId)
    }
}
