import QtQuick
import QtQuick.Controls
import Lumora

// The category locks: the automatic adult lock and one checkbox per category of the loaded
// catalog, saved with the parental PIN verified just before. A modal dialog that a tap outside
// does not close; after a session lock it only says "Session locked".
// `openWithVerifiedPin(promptModel)` takes the verified PIN from the prompt; `closed(saved)`.
Popup {
    id: dialog
    readonly property alias model: locks
    signal closed(bool saved)

    function openWithVerifiedPin(promptModel) { return locks.openWithVerifiedPin(promptModel) }
    // The session locked: the dialog closes unsaved (its model would otherwise open it again).
    function dismissForLock() {
        locks.close()
        close()
    }

    objectName: "category-locks"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: Theme.size.dialogRadius
    width: Math.min(locks.sessionLocked ? 420 : 720, (parent ? parent.width : 720) - 2 * Theme.size.spacing)
    // The tallest the dialog gets; the list's height is worked out from it, not from the dialog's
    // own height (which follows the list's, and left the list one row tall).
    readonly property real maxHeight: (parent ? parent.height : 600) * 0.84
    height: locks.sessionLocked ? implicitHeight : Math.min(implicitHeight, maxHeight)

    CategoryLocksModel {
        id: locks
        services: AppServices
        onStateChanged: {
            if (locks.open && !dialog.visible)
                dialog.open()
            else if (!locks.open && dialog.visible)
                dialog.close()
        }
        onClosed: (saved) => dialog.closed(saved)
    }

    onOpened: Qt.callLater(function() {
        if (locks.sessionLocked) lockedClose.forceActiveFocus(); else adultSwitch.forceActiveFocus()
    })

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }

    background: Rectangle {
        color: Theme.surface
        radius: Theme.size.dialogRadius
        border.color: Theme.outline
        border.width: Theme.size.border
    }

    contentItem: FocusScope {
        implicitHeight: locks.sessionLocked ? lockedColumn.implicitHeight : editColumn.implicitHeight
        focus: true

        Back.onRequested: (event) => { event.accepted = locks.back() }

        // After a session lock: the alert only.
        Column {
            id: lockedColumn
            visible: locks.sessionLocked
            width: parent.width
            spacing: Theme.size.spacing * 2
            Text {
                objectName: "category-locks-expired-title"
                text: AppServices.t("Oturum kilitlendi", "Session locked")
                color: Theme.text
                font: Theme.titleLarge
            }
            Text {
                width: parent.width
                text: AppServices.t("Kategori ayarlarına yeniden PIN ile girin.", "Re-enter the PIN to access category settings.")
                color: Theme.muted
                font: Theme.bodyMedium
                wrapMode: Text.Wrap
            }
            SecurityButton {
                id: lockedClose
                objectName: "category-locks-expired-close"
                anchors.right: parent.right
                form: "text"
                text: AppServices.t("Kapat", "Close")
                onClicked: locks.close()
            }
        }

        Column {
            id: editColumn
            visible: !locks.sessionLocked
            width: parent.width
            spacing: Theme.size.spacing * 1.5

            Text {
                id: titleText
                objectName: "category-locks-title"
                text: AppServices.t("Kategori kilitleri", "Category locks")
                color: Theme.text
                font: Theme.titleLarge
            }
            SecurityCheckRow {
                id: adultSwitch
                objectName: "category-locks-adult"
                width: parent.width
                switchStyle: true
                checked: locks.automaticAdult
                enabled: !locks.busy
                title: AppServices.t("Yetişkin kategorilerini otomatik kilitle", "Automatically lock adult categories")
                subtitle: AppServices.t("Adında 18+, Adult, XXX veya Yetişkin etiketi olan kategoriler.",
                                        "Categories explicitly labeled 18+, Adult, XXX or Yetişkin.")
                KeyNavigation.down: list.count > 0 ? list : cancelButton
                onToggled: locks.automaticAdult = !locks.automaticAdult
            }
            Rectangle { id: divider; width: parent.width; height: Theme.size.border; color: Theme.divider }
            Text {
                id: hint
                width: parent.width
                text: AppServices.t("Ayrıca kilitlemek istediğiniz kategorileri seçin.", "Select any additional categories to lock.")
                color: Theme.muted
                font: Theme.bodyMedium
                wrapMode: Text.Wrap
            }
            Text {
                id: emptyText
                objectName: "category-locks-empty"
                visible: locks.empty
                width: parent.width
                text: AppServices.t("Kategoriler için önce bir kaynak yükleyin.", "Load a source to manage its categories.")
                color: Theme.muted
                font: Theme.bodyMedium
                wrapMode: Text.Wrap
            }
            ListView {
                id: list
                objectName: "category-locks-list"
                visible: count > 0
                width: parent.width
                // The rest of the dialog's height; rows scroll inside.
                height: Math.max(Theme.size.minControl,
                                 Math.min(contentHeight,
                                          dialog.maxHeight - dialog.topPadding - dialog.bottomPadding
                                          - titleText.height - adultSwitch.height - divider.height
                                          - hint.height - footer.height - 5 * editColumn.spacing))
                clip: true
                model: locks
                keyNavigationEnabled: true
                interactive: !locks.busy
                KeyNavigation.up: adultSwitch
                KeyNavigation.down: cancelButton
                delegate: SecurityCheckRow {
                    objectName: "category-lock-" + index
                    width: ListView.view.width
                    focus: ListView.isCurrentItem
                    // A category the automatic adult lock covers shows as locked whatever its own choice.
                    checked: model.checked || model.autoLocked
                    enabled: !locks.busy
                    title: model.title
                    subtitle: model.subtitle
                    onToggled: locks.toggle(index)
                    onClickedRow: ListView.view.currentIndex = index
                }
            }
            Column {
                id: footer
                width: parent.width
                spacing: Theme.size.spacing
                Text {
                    objectName: "category-locks-result"
                    width: parent.width
                    visible: text.length > 0
                    text: locks.resultText
                    color: Theme.errorText
                    font: Theme.bodyMedium
                    wrapMode: Text.Wrap
                }
                ProgressBar {
                    width: parent.width
                    visible: locks.busy
                    indeterminate: true
                }
                Row {
                    anchors.right: parent.right
                    spacing: Theme.size.spacing
                    SecurityButton {
                        id: cancelButton
                        objectName: "category-locks-cancel"
                        form: "text"
                        enabled: !locks.busy
                        text: AppServices.t("Vazgeç", "Cancel")
                        KeyNavigation.right: saveButton
                        KeyNavigation.up: list.count > 0 ? list : adultSwitch
                        onClicked: locks.close()
                    }
                    SecurityButton {
                        id: saveButton
                        objectName: "category-locks-save"
                        enabled: !locks.busy
                        text: AppServices.t("Kaydet", "Save")
                        KeyNavigation.left: cancelButton
                        KeyNavigation.up: list.count > 0 ? list : adultSwitch
                        onClicked: locks.save()
                    }
                }
            }
        }
    }
}
