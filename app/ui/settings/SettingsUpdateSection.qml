import QtQuick
import QtQuick.Controls.Basic
import Lumora

// The update page of the desktop build: installed and latest version, the live status line, the
// progress bar and size, the actions the state allows, help text and the release notes. The
// section owns its service through the model: leaving the page disposes it.
Column {
    id: section
    readonly property alias model: vm
    // Asked for when the control that held the focus went away (hidden or disabled).
    signal focusWanted()
    width: parent ? parent.width : implicitWidth
    spacing: Theme.size.fieldPaddingV

    DesktopUpdateSectionModel {
        id: vm
        services: AppServices
        onChanged: section.focusWanted()
    }

    // The control to focus when the focused one went away: the action the state offers.
    function preferredControl() {
        for (const control of [cancelButton, openButton, downloadButton, checkButton]) {
            if (control.visible && control.enabled)
                return control
        }
        return null
    }

    Text {
        objectName: "update-installed-version"
        width: parent.width
        text: vm.installedText
        color: Theme.text
        font: Theme.bodyMedium
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "update-latest-version"
        visible: text.length > 0
        width: parent.width
        text: vm.latestText
        color: Theme.text
        font: Theme.bodyMedium
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "windows-update-status"
        width: parent.width
        text: vm.statusText
        color: vm.status === "error" ? Theme.errorText : Theme.text
        font: Theme.bodyLarge
        wrapMode: Text.Wrap
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    ProgressBar {
        objectName: "windows-update-progress"
        visible: vm.checking || vm.downloading
        width: parent.width
        indeterminate: vm.checking
        from: 0
        to: 1
        value: vm.progress
        Accessible.name: vm.progressLabel
    }
    Text {
        objectName: "windows-update-size"
        visible: text.length > 0
        width: parent.width
        text: vm.sizeText
        color: Theme.muted
        font: Theme.bodyMedium
    }

    // Full-width buttons, as everywhere on the settings page (a label may take two lines).
    Column {
        width: parent.width
        spacing: Theme.size.spacing
        SettingsButton {
            id: checkButton
            objectName: "windows-update-check"
            width: parent.width
            labelLines: 2
            style: ControlStyle.FilledButton
            glyph: "↻"
            text: vm.checkLabel
            enabled: vm.canCheck
            onClicked: vm.check()
        }
        SettingsButton {
            id: downloadButton
            objectName: "windows-update-download"
            width: parent.width
            visible: vm.showDownload
            labelLines: 2
            glyph: "⇩"
            text: vm.downloadLabel
            enabled: vm.canDownload
            onClicked: vm.download()
        }
        SettingsButton {
            id: cancelButton
            objectName: "windows-update-cancel"
            width: parent.width
            visible: vm.showCancel
            labelLines: 2
            glyph: "✕"
            text: vm.cancelLabel
            enabled: vm.canCancel
            onClicked: vm.cancel()
        }
        SettingsButton {
            id: openButton
            objectName: "windows-update-open-folder"
            width: parent.width
            visible: vm.showOpenFolder
            labelLines: 2
            glyph: "⌂"
            text: vm.openFolderLabel
            enabled: vm.canOpenFolder
            onClicked: vm.openFolder()
        }
    }

    SettingsNote {
        objectName: "windows-update-help"
        text: vm.helpText
    }
    Text {
        objectName: "windows-update-notes-heading"
        visible: vm.notes.length > 0
        width: parent.width
        text: vm.notesHeading
        color: Theme.text
        font: Theme.titleMedium
    }
    Repeater {
        model: vm.notes
        delegate: Text {
            required property string modelData
            width: section.width
            text: "• " + modelData
            color: Theme.text
            font: Theme.bodyMedium
            wrapMode: Text.Wrap
        }
    }
}
