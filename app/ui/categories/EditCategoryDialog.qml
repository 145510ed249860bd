import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumora

// Rename a category and assign its country. Set kind, sourceId and categoryId, then open().
Popup {
    id: dialog
    property int kind: 0
    property string sourceId
    property string categoryId
    readonly property int maxDialogWidth: 400
    readonly property alias model: editModel

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: editModel.saving ? Popup.NoAutoClose : Popup.CloseOnEscape
    width: parent ? Math.min(maxDialogWidth, parent.width) : maxDialogWidth
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: Theme.size.spacing * 2

    EditCategoryModel {
        id: editModel
        services: AppServices
        kind: dialog.kind
        sourceId: dialog.sourceId
        categoryId: dialog.categoryId
        onSaved: dialog.close()
    }

    onAboutToShow: {
        editModel.load()
        nameInput.text = editModel.name
        nameInput.forceActiveFocus()
    }
    onClosed: editModel.close()

    background: Rectangle {
        color: Theme.surface
        radius: Theme.size.dialogRadius
    }

    contentItem: FocusScope {
        id: content
        focus: true
        implicitHeight: column.implicitHeight

        Back.onRequested: if (!editModel.saving) dialog.close()

        ColumnLayout {
            id: column
            width: parent.width
            spacing: Theme.size.spacing

            Text {
                Layout.fillWidth: true
                text: AppServices.t("Kategoriyi düzenle", "Edit category")
                font: Theme.titleLarge
                color: Theme.text
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "edit-category-provider-label"
                Layout.fillWidth: true
                text: editModel.providerLabel
                font: Theme.bodySmall
                color: Theme.muted
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: AppServices.t("Görünen ad", "Display name")
                font: Theme.bodyMedium
                color: Theme.text
            }
            RemoteTextInput {
                id: nameInput
                objectName: "edit-category-name"
                Layout.fillWidth: true
                focus: true
                enabled: !editModel.saving
                placeholderText: editModel.currentLabel
                field.maximumLength: editModel.maxNameLength
                onTextChanged: editModel.name = text
                customMoveDown: true
                customMoveUp: true
                onMoveDownRequested: countryButton.forceActiveFocus()
                onMoveUpRequested: {}
            }
            Text {
                Layout.fillWidth: true
                text: AppServices.t("Boş bırakın: sağlayıcı adı kullanılır.", "Leave blank to use the provider name.")
                font: Theme.bodySmall
                color: Theme.muted
                wrapMode: Text.Wrap
            }
            CategoryManagerButton {
                id: countryButton
                objectName: "edit-category-country"
                Layout.fillWidth: true
                available: !editModel.saving
                text: editModel.countryButtonText
                KeyNavigation.up: nameInput
                KeyNavigation.down: saveButton
                onActivated: picker.open()
            }
            InlineError {
                objectName: "edit-category-error"
                Layout.fillWidth: true
                visible: editModel.error.length > 0
                text: editModel.error
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignRight
                spacing: Theme.size.spacing
                Item { Layout.fillWidth: true }
                CategoryManagerButton {
                    id: cancelButton
                    objectName: "edit-category-cancel"
                    style: ControlStyle.TextButton
                    available: !editModel.saving
                    text: AppServices.t("Vazgeç", "Cancel")
                    KeyNavigation.up: countryButton
                    KeyNavigation.right: saveButton
                    onActivated: dialog.close()
                }
                CategoryManagerButton {
                    id: saveButton
                    objectName: "edit-category-save"
                    style: ControlStyle.FilledButton
                    available: !editModel.saving
                    text: editModel.saving ? AppServices.t("Kaydediliyor…", "Saving…") : AppServices.t("Kaydet", "Save")
                    KeyNavigation.up: countryButton
                    KeyNavigation.left: cancelButton
                    onActivated: editModel.save()
                }
            }
        }
    }

    PickerSheet {
        id: picker
        objectName: "edit-category-picker"
        title: AppServices.t("Kategori ülkesi", "Category country")
        options: editModel.countryOptions
        selected: editModel.countryChoice
        onPicked: (key) => { editModel.countryChoice = key; countryButton.forceActiveFocus() }
        onDismissed: countryButton.forceActiveFocus()
    }
}
