import QtQuick
import QtQuick.Window
import Lumora

// The home page: navigation bar, progress line, error banner and the selected section's content.
// The rules live in AppShellModel; this file lays them out and connects the screens' signals.
// `rootView` offers askPin(kind, force, callback), push(url, properties), play(itemId),
// playRecording(recordingId, title) and stackDepth.
FocusScope {
    id: shellView
    objectName: "app-shell"
    property var rootView
    property url logoSource
    readonly property alias model: shell
    readonly property alias exitGuard: exitGuard
    readonly property bool wide: shell.isWide(width, TvDisplay.displayMode, TvDisplay.enabled)

    AppShellModel {
        id: shell
        objectName: "shell-model"
        services: AppServices
        onParentPinRequested: shellView.rootView.askPin("parent", true, (ok) => {
            if (!ok)
                shellView.sourcePrefill = null // an opened playlist that was not let through
            shell.parentPinFinished(ok)
        })
        onOpenSourcePage: shellView.openSourcePage()
        onConfirmRemoveRequested: (sourceId, title, text) => {
            confirm.title = title
            confirm.text = text
            confirm.ask()
        }
        onNotice: (text) => shellView.showNotice(text)
        onPlayRequested: (itemId) => shellView.rootView.play(itemId)
        onStateChanged: Qt.callLater(shellView.loadContent)
        onSectionChanged: Qt.callLater(shellView.loadContent)
    }

    AppExitGuard {
        id: exitGuard
        objectName: "shell-exit-guard"
        language: AppServices.language
        onCloseRequested: Qt.quit()
    }

    // Back that nothing on the page handled: the double-press exit.
    function back() { return exitGuard.back() }
    // The shell is the current page again (start-up done, a page popped, the app unlocked): the
    // control that had the focus gets it back, so a remote user keeps their place; when it is gone,
    // the model says where to land.
    function restoreFocus() {
        if (focusMemory.restoreItem())
            return
        if (shell.initialFocus(TvDisplay.enabled) === AppShellModel.FocusFirstRun && content.item
                && typeof content.item.focusFirst === "function")
            content.item.focusFirst()
        else
            nav.focusSection()
    }
    // The last control inside the shell that had the focus.
    FocusMemory {
        id: focusMemory
        scope: shellView
    }
    function showNotice(text) {
        notice.text = text
        noticeTimer.restart()
    }

    // "Open with" a playlist: the next source page opens with it filled in.
    property var sourcePrefill: null
    function addPlaylist(request) {
        if (shell.addingSource)
            return
        sourcePrefill = request
        shell.addSource()
    }
    function openSourcePage() {
        const prefill = sourcePrefill
        sourcePrefill = null
        const page = rootView.push(Qt.resolvedUrl("ShellGatedPage.qml"),
                                   { pageUrl: Qt.resolvedUrl("SourcePage.qml"),
                                     pageProperties: { services: AppServices, prefill: prefill }, protectAll: true })
        if (!page) {
            shell.sourcePageClosed()
            return
        }
        if (page.closed)
            page.closed.connect(() => rootView.pop(page))
    }

    // The source page leaves the stack by its own close or by Back: either way it is closed.
    Connections {
        target: shellView.rootView
        ignoreUnknownSignals: true
        function onStackDepthChanged() {
            if (shellView.rootView.stackDepth <= 1 && shell.addingSource)
                shell.sourcePageClosed()
        }
    }

    NavigationBar {
        id: nav
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        shell: shellView.model
        logoSource: shellView.logoSource
        onMoveDown: shellView.focusContent()
    }

    ProgressLine {
        id: progress
        anchors.top: nav.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        visible: shell.loading
    }

    ErrorBanner {
        id: banner
        anchors.top: progress.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: shell.errorText.length > 0 ? 12 : 0
        visible: shell.errorText.length > 0
        height: visible ? implicitHeight : 0
        text: shell.errorText
        showRetry: shell.showRetry
        retryEnabled: !shell.loading
        retryLabel: shell.texts.retry || ""
        dismissLabel: shell.texts.dismiss || ""
        onRetry: shell.retry()
        onDismiss: shell.dismissError()
    }

    FocusScope {
        id: contentArea
        objectName: "shell-content"
        anchors.top: banner.bottom
        anchors.topMargin: banner.visible ? 8 : 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // Up that the section did not use goes back to the navigation bar.
        Keys.onUpPressed: (event) => { event.accepted = true; nav.focusSection() }

        Loader {
            id: content
            anchors.fill: parent
            focus: true
        }
    }

    function focusContent() {
        const item = content.item
        if (!item)
            return
        if (typeof item.focusFirst === "function")
            item.focusFirst()
        else
            item.forceActiveFocus()
    }

    property int loadedContent: -1
    property string loadedKey
    function loadContent() {
        const kind = shell.content
        const key = shell.libraryKey
        if (kind === loadedContent && (kind !== AppShellModel.LibraryContent || key === loadedKey))
            return
        const hadFocus = contentArea.activeFocus
        loadedContent = kind
        loadedKey = key
        switch (kind) {
        case AppShellModel.SourcesContent:
        case AppShellModel.SettingsContent:
            content.setSource(Qt.resolvedUrl("SettingsScreen.qml"),
                              { sourcesOnly: kind === AppShellModel.SourcesContent })
            break
        case AppShellModel.LibraryContent:
            content.setSource(Qt.resolvedUrl("LibraryScreen.qml"),
                              { kind: shell.libraryKind, favorites: shell.libraryFavorites,
                                sourceSwitcher: shell.hasSources ? switcherComponent : null })
            break
        case AppShellModel.EmptyHomeContent:
            content.sourceComponent = emptyHomeComponent
            break
        default:
            content.sourceComponent = loadingComponent
        }
        if (hadFocus)
            Qt.callLater(shellView.focusContent)
    }
    Component.onCompleted: loadContent()

    // Screens that are not built yet: say so plainly instead of leaving a blank page.
    Text {
        objectName: "shell-missing-screen"
        anchors.centerIn: contentArea
        visible: content.status === Loader.Error
        text: AppServices.t("Bu bölüm henüz hazır değil.", "This section is not available yet.")
        color: Theme.muted
        font: Theme.bodyMedium
    }

    Connections {
        target: content.item
        ignoreUnknownSignals: true
        function onAddSourceRequested() { shell.addSource() }
        function onRemoveSourceRequested(sourceId) { shell.remove(sourceId) }
        function onPlayRecording(recordingId, title) { shellView.rootView.playRecording(recordingId, title) }
        function onOpenItem(itemId) { shell.open(itemId) }
        function onShowGuide(itemId) { shellView.showGuide(itemId) }
        function onShowGuideGrid(results) { shellView.rootView.showGuideGrid(results) }
        function onMoveUp() { nav.focusSection() }
    }

    function showGuide(itemId) {
        rootView.showGuide(itemId)
    }

    Component {
        id: emptyHomeComponent
        EmptyHome {
            shell: shellView.model
            wide: shellView.wide
        }
    }
    Component {
        id: loadingComponent
        LoadingView {
            text: shell.texts.loading || ""
        }
    }
    Component {
        id: switcherComponent
        SourceSwitcher {
            shell: shellView.model
        }
    }

    ConfirmDialog {
        id: confirm
        parent: shellView
        protectAll: true
        cancelLabel: shell.texts.cancel || ""
        acceptLabel: shell.texts.remove || ""
        onAnswered: (yes) => shell.answerRemove(yes)
    }

    TransientNotice {
        id: notice
        text: ""
        Timer {
            id: noticeTimer
            interval: 3000
            onTriggered: notice.text = ""
        }
    }
    TransientNotice {
        objectName: "shell-exit-notice"
        text: exitGuard.notice
    }
}
