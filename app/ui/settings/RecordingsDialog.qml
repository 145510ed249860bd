import QtQuick
import QtQuick.Controls.Basic
import Lumora

// "My recordings" over the settings page: the list the media bridge keeps, with retry, play and
// delete. It sits under the parental cover (protectAll, dialog shape), so locking the session
// hides it. Back closes the delete question first, then the dialog.
FocusScope {
    id: dialog
    property real panelWidth: 620
    property real heightShare: 0.55
    readonly property alias model: recordings
    // The recording waiting for the delete question's answer, or "".
    property string confirmId: ""
    signal playRecording(string recordingId, string title)
    signal closed()

    objectName: "recordings-dialog"
    anchors.fill: parent
    visible: false
    z: 50

    function open() {
        dialog.confirmId = ""
        focusMemory.forget()
        dialog.visible = true
        dialog.forceActiveFocus()
        recordings.reload()
        Qt.callLater(dialog.keepFocus)
    }
    function close() {
        if (!dialog.visible)
            return
        dialog.confirmId = ""
        dialog.visible = false
        dialog.closed()
    }
    function keepFocus() {
        if (!dialog.visible)
            return
        const list = chain.controls()
        if (chain.currentIndex(list) >= 0)
            return
        if (!focusMemory.restoreIn(list))
            chain.focusFirst()
    }

    RecordingsViewModel {
        id: recordings
        services: AppServices
        onPlayRequested: (recordingId, title) => dialog.playRecording(recordingId, title)
        onEntriesChanged: Qt.callLater(dialog.keepFocus)
        onChanged: Qt.callLater(dialog.keepFocus)
        onNotice: (text) => notice.show(text)
    }

    SettingsFocusChain {
        id: chain
        scope: dialog.confirmId.length > 0 ? question : panel
    }

    // The last focused control, restored when the rows are rebuilt.
    FocusMemory {
        id: focusMemory
        scope: panel
        active: dialog.visible
    }

    Back.onRequested: {
        if (dialog.confirmId.length > 0)
            dialog.answer(false)
        else
            dialog.close()
    }
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
            event.accepted = true
            chain.step(event.key === Qt.Key_Down)
        }
    }

    function askDelete(id) {
        dialog.confirmId = id
        Qt.callLater(chain.focusFirst)
    }
    function answer(yes) {
        const id = dialog.confirmId
        dialog.confirmId = ""
        // Back to the delete button that asked (gone after a delete, then the first control).
        focusMemory.lastKey = "recording-delete-" + id
        if (yes)
            recordings.discard(id)
        Qt.callLater(dialog.keepFocus)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
        opacity: 0.8
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
    }

    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: Math.min(dialog.panelWidth, dialog.width - 2 * Theme.size.spacing)
        height: Math.round(dialog.height * dialog.heightShare)
        radius: Theme.size.dialogRadius
        color: Theme.surface
        border.color: Theme.outline
        border.width: Theme.size.border

        ParentalContentGate {
            anchors.fill: parent
            anchors.margins: Theme.size.fieldPaddingH
            protectAll: true
            dialog: true
            onCloseRequested: dialog.close()

            Item {
                Text {
                    id: heading
                    width: parent.width
                    text: AppServices.t("Kayıtlarım", "My recordings")
                    color: Theme.text
                    font: Theme.titleLarge
                }

                BusyIndicator {
                    objectName: "recordings-loading"
                    anchors.centerIn: parent
                    running: recordings.loading
                    visible: recordings.loading
                }
                Text {
                    objectName: "recordings-error"
                    anchors.top: heading.bottom
                    anchors.topMargin: Theme.size.fieldPaddingV
                    width: parent.width
                    visible: !recordings.loading && recordings.errorText.length > 0
                    text: recordings.errorText
                    color: Theme.errorText
                    font: Theme.bodyMedium
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "recordings-empty"
                    anchors.top: heading.bottom
                    anchors.topMargin: Theme.size.fieldPaddingV
                    width: parent.width
                    visible: recordings.empty
                    text: AppServices.t("Henüz kayıt yok. İzleme ekranındaki kayıt düğmesini kullanın.",
                                        "No recordings yet. Use the recording button during playback.")
                    color: Theme.muted
                    font: Theme.bodyMedium
                    wrapMode: Text.Wrap
                }

                Flickable {
                    id: scroll
                    objectName: "recordings-scroll"
                    anchors.top: heading.bottom
                    anchors.topMargin: Theme.size.fieldPaddingV
                    anchors.bottom: closeButton.top
                    anchors.bottomMargin: Theme.size.spacing
                    width: parent.width
                    clip: true
                    visible: !recordings.loading
                    contentHeight: rows.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds

                    Column {
                        id: rows
                        width: scroll.width
                        spacing: Theme.size.spacing

                        Repeater {
                            model: recordings.entryModel
                            delegate: Column {
                                id: entry
                                required property var modelData
                                required property int index
                                width: rows.width
                                spacing: Theme.size.spacing / 2

                                Rectangle {
                                    visible: entry.index > 0
                                    width: parent.width
                                    height: Theme.size.border
                                    color: Theme.divider
                                }
                                Text {
                                    objectName: "recording-name-" + entry.modelData.id
                                    width: parent.width
                                    text: entry.modelData.fileName
                                    color: Theme.text
                                    font: Theme.titleMedium
                                    wrapMode: Text.WrapAnywhere
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                                SettingsNote {
                                    objectName: "recording-detail-" + entry.modelData.id
                                    text: entry.modelData.detail
                                }
                                SettingsNote {
                                    objectName: "recording-error-" + entry.modelData.id
                                    visible: text.length > 0
                                    text: entry.modelData.errorText
                                    color: Theme.errorText
                                }
                                Row {
                                    spacing: Theme.size.spacing
                                    SettingsButton {
                                        objectName: "recording-" + entry.modelData.action + "-" + entry.modelData.id
                                        visible: entry.modelData.action.length > 0
                                        glyph: entry.modelData.action === "play" ? "▶" : "⇩"
                                        text: entry.modelData.actionText
                                        enabled: !recordings.busy
                                        onClicked: recordings.runAction(entry.modelData.id)
                                    }
                                    SettingsButton {
                                        objectName: "recording-delete-" + entry.modelData.id
                                        visible: entry.modelData.canDelete
                                        style: ControlStyle.TextButton
                                        glyph: "✕"
                                        text: entry.modelData.deleteText
                                        enabled: !recordings.busy
                                        onClicked: dialog.askDelete(entry.modelData.id)
                                    }
                                }
                            }
                        }
                    }
                }

                SettingsButton {
                    id: closeButton
                    objectName: "recordings-close"
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    style: ControlStyle.TextButton
                    text: AppServices.t("Kapat", "Close")
                    enabled: !recordings.busy
                    onClicked: dialog.close()
                }
            }
        }

        // The delete question, inside the panel and so under the same cover.
        Rectangle {
            id: question
            objectName: "recording-delete-confirm"
            anchors.fill: parent
            visible: dialog.confirmId.length > 0
            radius: Theme.size.dialogRadius
            color: Theme.surface
            MouseArea {
                anchors.fill: parent
            }
            Column {
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.size.dialogRadius
                spacing: Theme.size.fieldPaddingV
                Text {
                    width: parent.width
                    text: AppServices.t("Bekleyen kayıt silinsin mi?", "Delete the pending recording?")
                    color: Theme.text
                    font: Theme.titleLarge
                    wrapMode: Text.Wrap
                }
                SettingsNote {
                    text: AppServices.t("Cihazda bekleyen kayıt kalıcı olarak silinecek. Bu işlem geri alınamaz.",
                                        "The pending recording on this device will be permanently deleted. This cannot be undone.")
                }
                Row {
                    anchors.right: parent.right
                    spacing: Theme.size.spacing
                    SettingsButton {
                        objectName: "recording-delete-cancel"
                        style: ControlStyle.TextButton
                        text: AppServices.t("Vazgeç", "Cancel")
                        onClicked: dialog.answer(false)
                    }
                    SettingsButton {
                        objectName: "recording-delete-accept"
                        style: ControlStyle.FilledButton
                        text: AppServices.t("Kaydı sil", "Delete recording")
                        onClicked: dialog.answer(true)
                    }
                }
            }
        }
    }

    TransientNotice {
        id: notice
        objectName: "recordings-notice"
        function show(message) {
            notice.text = ""
            notice.text = message
            noticeTimer.restart()
        }
        Timer {
            id: noticeTimer
            interval: 4000
            onTriggered: notice.text = ""
        }
    }
}
