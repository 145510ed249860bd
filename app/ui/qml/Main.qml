import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Lumora

// Root view: theme and display mode from the settings, the start-up gate around the app lock and
// the page stack (the shell at its bottom), the parental check before the player, the desktop
// lifecycle (minimised or hidden = paused) and Back routing: root while locked or starting, then
// the page on top, then the shell's double-press exit.
Rectangle {
    id: root
    objectName: "root-view"
    color: Theme.background
    focus: true

    readonly property url logoSource: typeof lumoraAssets === "string" && lumoraAssets.length > 0
                                      ? "file://" + lumoraAssets + "/branding/lumora-logo.webp" : ""
    readonly property alias model: rootModel
    readonly property alias stack: stack
    readonly property int stackDepth: stack.depth
    readonly property bool contentShown: gate.model.done && !rootModel.locked

    RootViewModel {
        id: rootModel
        objectName: "root-model"
        services: AppServices
        onCloseRequested: Qt.quit()
        onPausePlayback: {
            const page = stack.currentItem
            if (page && typeof page.pausePlayback === "function")
                page.pausePlayback()
        }
    }

    Binding { target: Theme; property: "mode"; value: rootModel.themeMode }
    Binding { target: TvDisplay; property: "displayMode"; value: rootModel.displayMode }

    // The desktop lifecycle: only the window's visibility pauses or resumes; focus loss is inactive.
    Connections {
        target: root.Window.window
        function onVisibilityChanged(visibility) { rootModel.windowVisibilityChanged(visibility) }
    }

    // --- pages --------------------------------------------------------------------------------
    function push(url, properties) {
        const page = stack.push(url, properties || {})
        if (page)
            page.forceActiveFocus()
        return page
    }
    function pop(page) {
        if (stack.depth <= 1)
            return
        if (page && stack.currentItem !== page) {
            stack.pop(page, StackView.Immediate)
        }
        stack.pop()
        if (stack.depth === 1 && shellView)
            shellView.focusNavigation()
    }
    function popTop() {
        const page = stack.currentItem
        if (page && typeof page.requestClose === "function")
            page.requestClose()
        else
            pop()
    }

    // Every screen opens items through here: the parental check, then the player page.
    function play(itemId) {
        const outcome = rootModel.play(itemId)
        if (outcome === RootViewModel.PlayOpen)
            openPlayer({ itemId: itemId })
        else if (outcome === RootViewModel.PlayNeedsParentPin)
            askPin("parent", false, (ok) => {
                if (rootModel.parentUnlockFinished(itemId, ok))
                    openPlayer({ itemId: itemId })
            })
    }
    function playRecording(url, title) {
        if (!rootModel.locked)
            openPlayer({ url: url, title: title })
    }
    function openPlayer(properties) {
        const page = push(Qt.resolvedUrl("PlayerPage.qml"), properties)
        if (page && page.closed)
            page.closed.connect(() => pop(page))
    }

    function showGuide(itemId) {
        const outcome = rootModel.play(itemId)
        if (outcome === RootViewModel.PlayOpen)
            guide.show(itemId)
        else if (outcome === RootViewModel.PlayNeedsParentPin)
            askPin("parent", false, (ok) => {
                if (rootModel.parentUnlockFinished(itemId, ok))
                    guide.show(itemId)
            })
    }

    // --- PIN prompt ----------------------------------------------------------------------------
    property var pinCallback: null
    function askPin(kind, force, callback) {
        if (pinCallback) {
            callback(false)
            return
        }
        if (pinPrompt.status !== Loader.Ready || typeof pinPrompt.item.ask !== "function") {
            callback(false)
            return
        }
        pinCallback = callback
        pinPrompt.item.ask(kind, force)
    }

    // --- Back ------------------------------------------------------------------------------------
    function isBackKey(event) {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back)
            return true
        if (event.key !== Qt.Key_Backspace)
            return false
        const focused = root.Window.activeFocusItem
        return !(focused && focused.hasOwnProperty("cursorPosition"))
    }
    function back() {
        if (rootModel.back())
            return
        if (stack.depth > 1) {
            popTop()
            return
        }
        shellView.back()
    }
    Keys.onPressed: (event) => {
        if (isBackKey(event)) {
            event.accepted = true
            back()
        }
    }

    TvSafeViewport {
        anchors.fill: parent

        StartupGateView {
            id: gate
            objectName: "startup-gate-view"
            anchors.fill: parent
            ready: rootModel.ready
            animate: rootModel.startupAnimation
            hasCatalog: rootModel.hasCatalog
            logoSource: root.logoSource

            StackView {
                id: stack
                objectName: "root-stack"
                anchors.fill: parent
                focus: true
                visible: !rootModel.locked
                initialItem: AppShell {
                    id: shellView
                    rootView: root
                    logoSource: root.logoSource
                }
            }

            // Held until the app lock screen is built: the content stays hidden while locked.
            Rectangle {
                objectName: "app-lock-cover"
                anchors.fill: parent
                visible: rootModel.locked
                color: Theme.background
                BrandMark {
                    anchors.centerIn: parent
                    size: 120
                    source: root.logoSource
                }
            }
        }
    }

    onContentShownChanged: if (contentShown && stack.depth === 1) shellView.focusNavigation()

    Popup {
        id: guide
        objectName: "guide-popup"
        property string itemId
        function show(id) {
            itemId = id
            open()
        }
        anchors.centerIn: Overlay.overlay
        width: Math.min(root.width - 48, 900)
        height: Math.min(root.height - 48, 640)
        modal: true
        focus: true
        padding: 0
        background: Rectangle { color: Theme.surface; radius: Theme.size.dialogRadius }
        contentItem: Loader {
            active: guide.opened
            source: active ? Qt.resolvedUrl("GuideDialog.qml") : ""
            onLoaded: {
                item.itemId = guide.itemId
                if (item.closed)
                    item.closed.connect(guide.close)
                item.forceActiveFocus()
            }
        }
    }

    Loader {
        id: pinPrompt
        objectName: "pin-prompt-host"
        anchors.fill: parent
        z: 500
        source: Qt.resolvedUrl("PinPrompt.qml")
    }
    Connections {
        target: pinPrompt.item
        ignoreUnknownSignals: true
        function onFinished(ok) {
            const callback = root.pinCallback
            root.pinCallback = null
            if (callback)
                callback(ok)
        }
    }

    TransientNotice {
        objectName: "root-exit-notice"
        text: rootModel.exitNotice
    }
}
