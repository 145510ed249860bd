import QtQuick
import QtQuick.Controls.Basic
import Lumora

// The update page of builds whose package a native installer opens (Android): a view over the
// settings screen's UpdateController, which outlives the page. The desktop build never shows it.
Column {
    id: section
    // The settings screen's controller (set by its owner).
    property var controller: null
    readonly property alias model: vm
    signal focusWanted()
    width: parent ? parent.width : implicitWidth
    spacing: Theme.size.fieldPaddingV

    InstallerUpdateSectionModel {
        id: vm
        services: AppServices
        controller: section.controller
        onChanged: section.focusWanted()
    }

    // The control to focus when the focused one went away: the last action the state offers.
    function preferredControl() {
        for (let i = buttonRow.count - 1; i >= 0; --i) {
            const control = buttonRow.itemAt(i)
            if (control && control.visible && control.enabled)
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
        objectName: "update-status"
        width: parent.width
        text: vm.statusText
        color: vm.error ? Theme.errorText : Theme.text
        font: Theme.bodyLarge
        wrapMode: Text.Wrap
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    ProgressBar {
        objectName: "update-progress"
        visible: vm.progressVisible
        width: parent.width
        indeterminate: vm.progressIndeterminate
        from: 0
        to: 1
        value: vm.progress
        Accessible.name: vm.progressLabel
    }
    Text {
        objectName: "update-download-bytes"
        visible: text.length > 0
        width: parent.width
        text: vm.bytesText
        color: Theme.muted
        font: Theme.bodyMedium
    }
    SettingsNote {
        objectName: "update-permission-help"
        visible: text.length > 0
        text: vm.permissionHelp
    }
    Column {
        width: parent.width
        spacing: Theme.size.spacing
        Repeater {
            id: buttonRow
            model: vm.buttonKeys
            delegate: SettingsButton {
                required property string modelData
                objectName: modelData
                width: section.width
                visible: vm.shownKeys.indexOf(modelData) >= 0
                enabled: vm.enabledKeys.indexOf(modelData) >= 0
                labelLines: 2
                style: modelData === "update-check" ? ControlStyle.FilledButton : ControlStyle.OutlinedButton
                glyph: ({ "update-check": "↻", "update-download": "⇩", "update-cancel": "✕",
                          "update-permission": "⚷", "update-install": "⇪", "update-retry-install": "⇪" })[modelData]
                text: vm.labels[modelData] || ""
                onClicked: vm.press(modelData)
            }
        }
    }
    Text {
        objectName: "update-notes-heading"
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
            text: "•  " + modelData
            color: Theme.text
            font: Theme.bodyMedium
            wrapMode: Text.Wrap
        }
    }
}
