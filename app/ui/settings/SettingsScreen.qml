import QtQuick
import QtQuick.Controls.Basic
import Lumora

// The settings page (sourcesOnly false) or the sources page (sourcesOnly true, key
// "sources-home"). The first level lists one button per section of the mode; a section page
// shows that section alone under a title bar, and Back returns to the first level. The rules
// live in SettingsViewModel; recordings and licences open over the page.
FocusScope {
    id: screen
    property bool sourcesOnly: false
    readonly property alias model: vm
    readonly property alias recordingsDialog: recordings
    readonly property alias licencesPage: licences
    property bool recordingsAsked: false
    property var pinPrompt: null
    property var categoryManager: null

    signal addSourceRequested()
    signal removeSourceRequested(string sourceId)
    signal playRecording(string recordingId, string title)
    // Up on the first control: the shell moves the focus to its navigation bar.
    signal moveUp()

    objectName: sourcesOnly ? "sources-home" : "settings-home"

    SettingsViewModel {
        id: vm
        services: AppServices
        sourcesMode: screen.sourcesOnly
        onNotice: (text) => notice.show(text)
        onSectionsChanged: Qt.callLater(screen.keepFocus)
        onSourcesChanged: Qt.callLater(screen.keepFocus)
    }

    SettingsFocusChain {
        id: chain
        scope: content
    }

    function openSection(key) {
        vm.section = key
        scroll.contentY = 0
        Qt.callLater(screen.focusPage)
    }
    function focusPage() {
        const list = chain.controls()
        // The first control after the title bar's back button.
        const start = vm.section.length > 0 && list.length > 1 ? 1 : 0
        if (list.length > start)
            list[start].forceActiveFocus()
    }
    // Down from the shell's bar lands on the first control, not on the page as a whole.
    function focusFirst() {
        if (!chain.focusFirst())
            screen.forceActiveFocus()
    }
    function backToFirstLevel() {
        const key = vm.section
        vm.section = ""
        scroll.contentY = 0
        focusMemory.lastKey = "settings-section-" + key
        Qt.callLater(screen.keepFocus)
    }
    function keepFocus() {
        if (!screen.activeFocus || recordings.visible || licences.visible)
            return
        const list = chain.controls()
        if (chain.currentIndex(list) >= 0)
            return
        if (focusMemory.restoreIn(list))
            return
        // A page whose control went away (a button its state no longer offers) names the next one;
        // while it offers none (an operation runs) the focus waits on the page for its next change.
        if (page.item && page.item.preferredControl) {
            const preferred = page.item.preferredControl()
            if (preferred)
                preferred.forceActiveFocus()
            return
        }
        chain.focusFirst()
    }
    // The last focused control of the page, restored when rows are rebuilt.
    FocusMemory {
        id: focusMemory
        scope: content
    }

    // On the first level Back belongs to the shell.
    Back.onRequested: (event) => {
        event.accepted = vm.section.length > 0
        if (event.accepted)
            screen.backToFirstLevel()
    }
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Down) {
            event.accepted = true
            chain.step(true)
        } else if (event.key === Qt.Key_Up) {
            event.accepted = true
            if (!chain.step(false))
                screen.moveUp()
        }
    }

    // My recordings, behind the parental PIN when restricted content is locked.
    function openRecordings() {
        if (screen.pinPrompt) {
            screen.recordingsAsked = true
            screen.pinPrompt.requestParentUnlock(false)
        } else if (!recordings.model.parentUnlockNeeded()) {
            recordings.open()
        }
    }
    function organizeCategories(kind) {
        if (!screen.categoryManager)
            return
        screen.categoryManager.kind = kind
        screen.categoryManager.open()
    }

    // Screens of other owners, made by name so that the page stands without them.
    function make(file, properties) {
        const component = Qt.createComponent(file)
        if (component.status !== Component.Ready)
            return null
        return component.createObject(screen, properties)
    }
    Component.onCompleted: {
        screen.pinPrompt = screen.make("PinPrompt.qml", {})
        screen.categoryManager = screen.make("CategoryManagerDialog.qml", {})
    }
    Connections {
        target: screen.pinPrompt
        ignoreUnknownSignals: true
        function onFinished(ok) {
            if (!screen.recordingsAsked)
                return
            screen.recordingsAsked = false
            if (ok)
                recordings.open()
        }
    }
    Connections {
        target: screen.categoryManager
        ignoreUnknownSignals: true
        function onClosed() { Qt.callLater(screen.keepFocus) }
    }

    // Back from the player: the list is fetched again.
    onVisibleChanged: if (visible && recordings.visible) recordings.model.reload()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Flickable {
        id: scroll
        objectName: "settings-scroll"
        anchors.fill: parent
        contentHeight: content.implicitHeight + 2 * Theme.size.fieldPaddingH
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            x: Math.round((scroll.width - width) / 2)
            y: Theme.size.fieldPaddingH
            width: Math.min(scroll.width - 2 * Theme.size.fieldPaddingH, vm.layout.pageMaxWidth)
            spacing: Theme.size.fieldPaddingV

            Item {
                objectName: "settings-title-bar"
                visible: vm.section.length > 0
                width: parent.width
                implicitHeight: back.implicitHeight
                SettingsButton {
                    id: back
                    objectName: "settings-back"
                    style: ControlStyle.IconButton
                    leftPadding: Theme.size.spacing
                    rightPadding: Theme.size.spacing
                    glyph: "‹"
                    Accessible.name: AppServices.t("Geri", "Back")
                    onClicked: screen.backToFirstLevel()
                }
                Text {
                    objectName: "settings-page-title"
                    anchors.left: back.right
                    anchors.leftMargin: Theme.size.spacing
                    anchors.right: parent.right
                    anchors.verticalCenter: back.verticalCenter
                    text: vm.sectionTitle
                    color: Theme.text
                    font: Theme.titleLarge
                    elide: Text.ElideRight
                }
            }
            Text {
                objectName: "settings-title"
                visible: text.length > 0
                width: parent.width
                text: vm.title
                color: Theme.text
                font: Theme.headlineMedium
            }
            SettingsNote {
                objectName: "settings-subtitle"
                text: vm.subtitle
            }

            SettingsButton {
                objectName: "shell-add-source"
                visible: screen.sourcesOnly && vm.section.length === 0
                style: ControlStyle.FilledButton
                glyph: "+"
                text: AppServices.t("Kaynak ekle", "Add source")
                enabled: !vm.loading
                onClicked: screen.addSourceRequested()
            }
            Text {
                objectName: "settings-selected-source"
                visible: screen.sourcesOnly && vm.section.length === 0 && text.length > 0
                width: parent.width
                text: vm.selectedSourceText
                color: Theme.text
                font: Theme.bodyMedium
                wrapMode: Text.Wrap
            }

            Repeater {
                model: vm.section.length === 0 ? vm.sections : []
                delegate: SettingsButton {
                    required property var modelData
                    objectName: modelData.controlKey
                    width: content.width
                    glyph: ({ player: "▶", subtitles: "≡", appearance: "◐", catalog: "☰", library: "⇅",
                              recording: "●", security: "⚷", update: "⇩", sources: "◉", about: "ℹ" })[modelData.key] || ""
                    trailingGlyph: "›"
                    text: modelData.title
                    onClicked: screen.openSection(modelData.key)
                }
            }

            Loader {
                id: page
                objectName: "settings-page"
                width: content.width
                active: vm.section.length > 0
                sourceComponent: {
                    switch (vm.section) {
                    case "player": return playerSection
                    case "subtitles": return subtitlesSection
                    case "appearance": return appearanceSection
                    case "catalog": return catalogSection
                    case "library": return librarySection
                    case "recording": return recordingSection
                    case "security": return securitySection
                    case "update": return updateSection
                    case "sources": return sourcesSection
                    case "about": return aboutSection
                    }
                    return null
                }
            }
        }
    }

    Component {
        id: playerSection
        SettingsPlayerSection { model: vm }
    }
    Component {
        id: subtitlesSection
        SettingsSubtitlesSection { model: vm }
    }
    Component {
        id: appearanceSection
        SettingsAppearanceSection { model: vm }
    }
    Component {
        id: catalogSection
        SettingsCatalogSection { model: vm }
    }
    Component {
        id: librarySection
        SettingsLibrarySection {
            model: vm
            onOrganizeCategories: (kind) => screen.organizeCategories(kind)
        }
    }
    Component {
        id: recordingSection
        SettingsRecordingSection {
            model: vm
            onOpenRecordings: screen.openRecordings()
        }
    }
    Component {
        id: securitySection
        // The security owner's section; nothing is shown while it cannot be loaded.
        Loader {
            objectName: "settings-security"
            source: Qt.resolvedUrl("SecuritySettingsSection.qml")
            onLoaded: item.width = Qt.binding(() => width)
        }
    }
    Component {
        id: updateSection
        SettingsUpdateSection {
            onFocusWanted: Qt.callLater(screen.keepFocus)
        }
    }
    Component {
        id: sourcesSection
        SettingsSourcesSection {
            model: vm
            onAddSource: screen.addSourceRequested()
            onRemoveSource: (sourceId) => screen.removeSourceRequested(sourceId)
        }
    }
    Component {
        id: aboutSection
        SettingsAboutSection {
            model: vm
            onOpenLicences: licences.open()
        }
    }

    RecordingsDialog {
        id: recordings
        panelWidth: vm.layout.recordingsDialogWidth
        heightShare: vm.layout.recordingsDialogHeight
        onPlayRecording: (recordingId, title) => screen.playRecording(recordingId, title)
        onClosed: {
            focusMemory.lastKey = "open-recordings"
            Qt.callLater(screen.keepFocus)
        }
    }
    LicencesPage {
        id: licences
        onClosed: {
            focusMemory.lastKey = "open-licenses"
            Qt.callLater(screen.keepFocus)
        }
    }

    TransientNotice {
        id: notice
        objectName: "settings-notice"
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
