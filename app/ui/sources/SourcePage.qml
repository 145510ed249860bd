import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Lumora

// The page on which the user adds a source. Pushed on the root StackView; emits closed() when
// it should be popped: Back, the close button, or once the source was added. The view-model
// holds the form and its rules; this file lays it out and moves the focus.
FocusScope {
    id: page
    objectName: "source-page"
    property AppServices services
    // The picker the page reads playlist files through; the file dialog unless a test gives one.
    property SourceFilePicker filePicker: dialogPicker
    readonly property alias model: form
    signal closed()

    // Page layout constants: content column limit and outer margin.
    readonly property int contentMaxWidth: 720
    readonly property int pageMargin: Theme.size.noticeMargin

    // Bound texts re-evaluate when the language changes (services.english notifies).
    function t(turkish, english) { return page.services && page.services.english ? english : turkish }

    // Back: nothing while a submission runs.
    function back() {
        if (!form.busy)
            page.closed()
    }

    function controlFor(key) {
        switch (key) {
        case "source-close": return closeButton
        case "source-type": return typeSelector
        case "source-name": return nameField.input
        case "source-url": return urlField.input
        case "source-file": return fileButton
        case "source-user": return userField.input
        case "source-password": return passwordField.input
        case "source-password-toggle": return passwordToggle
        case "source-epg": return epgField.input
        case "source-submit": return submitButton
        }
        return null
    }

    function moveInput(key, step) {
        const target = controlFor(form.moveTarget(key, step))
        if (!target)
            return
        Qt.inputMethod.hide()
        target.forceActiveFocus(step > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        Qt.callLater(function() {
            if (target.activeFocus)
                reveal.show(target, scroller, RemoteRules.Centre)
        })
    }

    function submit() {
        // Editing ends before the form is checked; the focus stays on a control a remote can use.
        Qt.inputMethod.hide()
        if (!submitButton.activeFocus)
            submitButton.forceActiveFocus()
        form.submit()
        // The addition may already have failed at once; only a running one parks the focus.
        if (form.busy)
            busySink.forceActiveFocus()
    }

    // "Open with" a playlist: {name, location, file} filled in before the user confirms.
    property var prefill: null
    Component.onCompleted: {
        if (prefill)
            form.prefill(prefill)
        typeSelector.forceActiveFocus()
    }
    StackView.onActivated: if (!page.activeFocus) typeSelector.forceActiveFocus()

    SourceDialogModel {
        id: form
        services: page.services
        filePicker: page.filePicker
        onAdded: page.closed()
        onBusyChanged: if (!busy) submitButton.forceActiveFocus()
        // Back from the dialog, the remote continues where it was.
        onPickingChanged: if (!picking && fileButton.visible) fileButton.forceActiveFocus()
    }

    DialogSourceFilePicker {
        id: dialogPicker
        onOpenRequested: fileDialog.open()
    }

    FileDialog {
        id: fileDialog
        objectName: "source-file-dialog"
        title: page.t("M3U dosyası seç", "Choose M3U file")
        fileMode: FileDialog.OpenFile
        nameFilters: dialogPicker.nameFilters
        onAccepted: dialogPicker.accept(selectedFile)
        onRejected: dialogPicker.reject()
    }

    ScrollReveal {
        id: reveal
        duration: Theme.size.focusScrollMs
    }

    Back.onRequested: page.back()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // Holds the keys while the form is disabled, so Back still reaches the page.
    Item {
        id: busySink
        objectName: "source-busy-focus"
    }

    Flickable {
        id: scroller
        objectName: "source-scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 2 * page.pageMargin
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            x: Math.max(page.pageMargin, (scroller.width - width) / 2)
            y: page.pageMargin
            width: Math.min(page.contentMaxWidth, scroller.width - 2 * page.pageMargin)
            spacing: Theme.size.spacing * 2

            Row {
                width: parent.width
                spacing: Theme.size.spacing * 2

                SourceButton {
                    id: closeButton
                    objectName: "source-close"
                    styleKind: ControlStyle.IconButton
                    text: "\u2190"
                    tooltip: page.t("Geri", "Back")
                    enabled: !form.busy
                    onClicked: page.back()
                    onMoveRequested: (step) => page.moveInput(objectName, step)
                }

                Column {
                    width: parent.width - closeButton.width - parent.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.size.spacing / 2

                    Text {
                        objectName: "source-title"
                        width: parent.width
                        text: page.t("Kaynak ekle", "Add a source")
                        color: Theme.text
                        font: Theme.headlineMedium
                        wrapMode: Text.Wrap
                    }
                    Text {
                        objectName: "source-subtitle"
                        width: parent.width
                        text: page.t("Sağlayıcınızın bilgileriyle kütüphanenize bağlanın.",
                                     "Connect your library using your provider’s details.")
                        color: Theme.muted
                        font: Theme.bodyMedium
                        wrapMode: Text.Wrap
                    }
                }
            }

            Column {
                width: parent.width
                spacing: Theme.size.spacing / 2

                Text {
                    width: parent.width
                    text: page.t("Kaynak türü", "Source type")
                    color: typeSelector.activeFocus ? Theme.text : Theme.muted
                    font: Theme.titleMedium
                }
                SourceTypeSelector {
                    id: typeSelector
                    objectName: "source-type"
                    width: parent.width
                    enabled: !form.busy
                    model: ["Xtream Codes", page.t("M3U bağlantısı", "M3U URL"), page.t("M3U dosyası", "M3U file")]
                    currentIndex: form.kindIndex
                    onActivated: (index) => form.kindIndex = index
                    onMoveRequested: (step) => page.moveInput(objectName, step)
                    Accessible.name: page.t("Kaynak türü", "Source type")
                }
            }

            SourceField {
                id: nameField
                key: "source-name"
                width: parent.width
                enabled: !form.busy
                label: page.t("Kaynak adı", "Source name")
                hint: page.t("Örn. Ev kütüphanem", "e.g. Home library")
                errorText: form.nameError
                text: form.name
                input.field.maximumLength: 80
                onTextChanged: form.name = text
                onMoveRequested: (step) => page.moveInput(key, step)
            }

            SourceField {
                id: urlField
                key: "source-url"
                visible: form.showsAddress
                width: parent.width
                enabled: !form.busy
                label: form.showsCredentials ? page.t("Sunucu adresi", "Server URL") : page.t("M3U bağlantısı", "M3U URL")
                hint: page.t("Sağlayıcınızın tam URL’si", "Your provider’s full URL")
                errorText: form.urlError
                helperText: form.urlHint
                text: form.url
                input.field.inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                onTextChanged: form.url = text
                onMoveRequested: (step) => page.moveInput(key, step)
            }

            SourceButton {
                id: fileButton
                objectName: "source-file"
                visible: form.showsFile
                width: parent.width
                styleKind: ControlStyle.OutlinedButton
                maximumLineCount: 2
                enabled: !form.busy
                text: form.hasFile ? form.fileName : page.t("M3U dosyası seç", "Choose M3U file")
                onClicked: form.pick()
                onMoveRequested: (step) => page.moveInput(objectName, step)
            }

            SourceField {
                id: userField
                key: "source-user"
                visible: form.showsCredentials
                width: parent.width
                enabled: !form.busy
                label: page.t("Kullanıcı adı", "Username")
                errorText: form.usernameError
                text: form.username
                input.field.inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                onTextChanged: form.username = text
                onMoveRequested: (step) => page.moveInput(key, step)
            }

            SourceField {
                id: passwordField
                key: "source-password"
                visible: form.showsCredentials
                width: parent.width
                enabled: !form.busy
                label: page.t("Parola", "Password")
                errorText: form.passwordError
                text: form.password
                trailingWidth: passwordToggle.width
                input.echoMode: form.obscurePassword ? TextInput.Password : TextInput.Normal
                input.field.inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                onTextChanged: form.password = text
                onMoveRequested: (step) => page.moveInput(key, step)

                SourceButton {
                    id: passwordToggle
                    objectName: "source-password-toggle"
                    anchors.verticalCenter: parent.verticalCenter
                    styleKind: ControlStyle.IconButton
                    text: form.obscurePassword ? "\u25CE" : "\u25C9"
                    tooltip: form.obscurePassword ? page.t("Parolayı göster", "Show password")
                                                  : page.t("Parolayı gizle", "Hide password")
                    enabled: !form.busy
                    onClicked: form.togglePasswordVisibility()
                    onMoveRequested: (step) => page.moveInput(objectName, step)
                }
            }

            SourceField {
                id: epgField
                key: "source-epg"
                visible: form.showsGuide
                width: parent.width
                enabled: !form.busy
                label: page.t("XMLTV rehber adresi (isteğe bağlı)", "XMLTV guide URL (optional)")
                errorText: form.epgError
                text: form.epgUrl
                input.field.inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                onTextChanged: form.epgUrl = text
                onMoveRequested: (step) => page.moveInput(key, step)
            }

            InlineError {
                objectName: "source-error"
                visible: form.error.length > 0
                text: form.error
            }

            SourceSecureNote {
                width: parent.width
                text: page.t("Bilgiler cihazınızda güvenli depolama API’siyle saklanır. Kaynak eklenmeden önce bağlantı doğrulanır.",
                             "Details use the device secure storage API. The connection is checked before the source is saved.")
            }

            SourceButton {
                id: submitButton
                objectName: "source-submit"
                width: parent.width
                styleKind: ControlStyle.FilledButton
                enabled: !form.busy
                spinner: form.busy
                text: form.busy ? page.t("Bağlanıyor…", "Connecting…") : page.t("Bağlan ve ekle", "Connect and add")
                onClicked: page.submit()
                onMoveRequested: (step) => page.moveInput(objectName, step)
            }
        }
    }
}
