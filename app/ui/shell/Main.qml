import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Lumora

// Root view: theme and display mode from the settings, the start-up gate around the app lock and
// the page stack (the shell at its bottom), the parental check before the player, the desktop
// lifecycle (minimised or hidden = paused) and Back routing: root while locked or starting, then
// the page on top, then the shell's double-press exit. Every level down to the page on top is a
// focus scope, so focus given back to this root (a popup closing) lands on that page.
FocusScope {
    id: root
    objectName: "root-view"
    focus: true

    readonly property url logoSource: typeof lumoraAssets === "string" && lumoraAssets.length > 0
                                      ? "file://" + lumoraAssets + "/branding/lumora-logo.webp" : ""
    readonly property alias model: rootModel
    // The page stack lives inside the app lock: built at the first unlock, then kept.
    readonly property Item stack: lockGate.contentItem
    readonly property Item shellView: stack ? stack.get(0, StackView.DontLoad) : null
    readonly property int stackDepth: stack ? stack.depth : 0
    // The page on top finished its work and the program may end (the window close button).
    property bool exitPrepared: false
    readonly property bool contentShown: gate.model.done && !rootModel.locked && shellView !== null

    RootViewModel {
        id: rootModel
        objectName: "root-model"
        services: AppServices
        onCloseRequested: Qt.quit()
        onPausePlayback: {
            const page = stack ? stack.currentItem : null
            if (page && typeof page.pausePlayback === "function")
                page.pausePlayback()
        }
    }

    MotionPreference {
        id: motion
        objectName: "motion-preference"
    }

    Binding { target: Theme; property: "mode"; value: rootModel.themeMode }

    // Controls drawn in Qt's own style (the folder dialog, tooltips, progress bars) take the
    // window's palette: give it the theme's colours, so nothing opens in the light default look.
    function themeWindowPalette() {
        const window = root.Window.window
        if (!window || !window.palette)
            return
        const p = window.palette
        p.window = Theme.surface
        p.windowText = Theme.text
        p.base = Theme.background
        p.alternateBase = Theme.surface
        p.text = Theme.text
        p.placeholderText = Theme.muted
        p.button = Theme.outline
        p.buttonText = Theme.text
        p.brightText = Theme.text
        // The remote's focus, as everywhere else: the accent.
        p.highlight = Theme.accent
        p.highlightedText = Theme.text
        p.light = Theme.raised
        p.midlight = Theme.raised
        p.mid = Theme.outline
        p.dark = Theme.background
        p.shadow = Theme.background
        p.toolTipBase = Theme.surface
        p.toolTipText = Theme.text
        p.link = Theme.accent
    }
    Connections {
        target: Theme
        function onPaletteChanged() { root.themeWindowPalette() }
    }
    Window.onWindowChanged: themeWindowPalette()
    Binding { target: TvDisplay; property: "displayMode"; value: rootModel.displayMode }

    // The desktop lifecycle: only the window's visibility pauses or resumes; focus loss is inactive.
    Connections {
        target: root.Window.window
        function onVisibilityChanged(visibility) { rootModel.windowVisibilityChanged(visibility) }
        // The window's close button: the page on top finishes a recording and saves its place
        // first, with the window held open meanwhile.
        function onClosing(close) {
            if (root.exitPrepared)
                return
            const page = root.stack ? root.stack.currentItem : null
            if (page && typeof page.prepareExit === "function"
                    && page.prepareExit(() => { root.exitPrepared = true; Qt.quit() }))
                close.accepted = false
        }
        // A popup that held the focus hands it to the window's own root item as it closes (Qt
        // Quick does so outside an ApplicationWindow), where no key reaches anything.
        function onActiveFocusItemChanged() { Qt.callLater(root.regainFocus) }
    }
    // Back down the scopes to the control that had the focus before the popup opened: each scope
    // still names its focused child. A screen whose control went away moves it on from there.
    function regainFocus() {
        const window = root.Window.window
        if (window && window.activeFocusItem === window.contentItem)
            root.forceActiveFocus()
    }

    // --- pages --------------------------------------------------------------------------------
    function push(url, properties) {
        if (!stack)
            return null
        const page = stack.push(url, properties || {})
        if (page)
            page.forceActiveFocus()
        return page
    }
    function pop(page) {
        if (!stack || stack.depth <= 1)
            return
        if (page && stack.currentItem !== page) {
            stack.pop(page, StackView.Immediate)
        }
        stack.pop()
        if (stack.depth === 1 && shellView)
            shellView.restoreFocus()
    }
    function popTop() {
        const page = stack ? stack.currentItem : null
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
    // A programme from the archive, behind the same parental check as its channel.
    function playArchive(itemId, url, title) {
        const open = () => openPlayer({ url: url, title: title }, false, itemId)
        const outcome = rootModel.play(itemId)
        if (outcome === RootViewModel.PlayOpen)
            open()
        else if (outcome === RootViewModel.PlayNeedsParentPin)
            askPin("parent", false, (ok) => {
                if (rootModel.parentUnlockFinished(itemId, ok))
                    open()
            })
    }
    // The guide grid over a list of live channels; closed with Back.
    function showGuideGrid(results) {
        if (rootModel.locked || !results)
            return
        const page = push(Qt.resolvedUrl("ShellGatedPage.qml"),
                          { pageUrl: Qt.resolvedUrl("GuideGridPage.qml"),
                            pageProperties: { results: results, rootView: root } })
        if (page && page.closed)
            page.closed.connect(() => pop(page))
    }
    // A saved recording may hold anything: its page is covered whenever restricted content is.
    function playRecording(recordingId, title) {
        if (!rootModel.locked)
            openPlayer({ recordingId: recordingId, title: title }, true)
    }
    function openPlayer(properties, protectAll, gateItemId) {
        const page = push(Qt.resolvedUrl("ShellGatedPage.qml"),
                          { pageUrl: Qt.resolvedUrl("PlayerPage.qml"), pageProperties: properties,
                            itemId: properties.itemId || gateItemId || "", protectAll: protectAll === true })
        if (page && page.closed)
            page.closed.connect(() => pop(page))
    }

    // "Open with": files and addresses given at start or handed over by a second start, taken one
    // at a time once the library is on screen and nothing else is open over it. A playlist goes
    // through the source page (and its parental rule), media plays at once.
    readonly property var openWith: typeof lumoraOpenWith !== "undefined" ? lumoraOpenWith : null
    function takeOpenRequest() {
        if (!openWith || !openWith.pending || !contentShown || stackDepth !== 1 || pinCallback)
            return
        const request = openWith.take()
        if (request.kind === "playlist")
            shellView.addPlaylist(request)
        else if (request.kind === "media")
            openPlayer({ url: request.location, title: request.name }, request.file)
    }
    Connections {
        target: root.openWith
        function onPendingChanged() { Qt.callLater(root.takeOpenRequest) }
    }
    onStackDepthChanged: Qt.callLater(takeOpenRequest)

    // The guide of a channel, behind the parental gate of that channel.
    function showGuide(itemId) {
        if (!rootModel.locked)
            guide.show(itemId)
    }

    // --- PIN prompt ----------------------------------------------------------------------------
    property var pinCallback: null
    function askPin(kind, force, callback) {
        if (pinCallback) {
            callback(false)
            return
        }
        pinCallback = callback
        // The prompt answers at once when nothing needs asking (no PIN, or already unlocked).
        pinPrompt.ask(kind, force)
    }

    // --- Back ------------------------------------------------------------------------------------
    function back() {
        if (rootModel.back())
            return
        if (stackDepth > 1) {
            popTop()
            return
        }
        if (shellView)
            shellView.back()
    }
    // Reached when everything above the root declined Back.
    Back.onRequested: back()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    TvSafeViewport {
        anchors.fill: parent

        StartupGateView {
            id: gate
            objectName: "startup-gate-view"
            anchors.fill: parent
            ready: rootModel.ready
            animate: rootModel.startupAnimation
            reducedMotion: motion.reducedMotion
            hasCatalog: rootModel.hasCatalog
            logoSource: root.logoSource

            AppLockGate {
                id: lockGate
                anchors.fill: parent
                focus: true
                // Popups draw over the lock screen unless they go first: every popup, sheet and
                // dialog of the window closes (a question is answered "no") as the session locks.
                onLockedChanged: if (locked) PopupSweep.closeWithin(root)

                StackView {
                    objectName: "root-stack"
                    anchors.fill: parent
                    focus: true
                    initialItem: AppShell {
                        rootView: root
                        logoSource: root.logoSource
                    }
                }
            }
        }
    }

    onContentShownChanged: {
        if (contentShown && stackDepth === 1)
            shellView.restoreFocus()
        Qt.callLater(takeOpenRequest)
    }
    // Content that is shown from the first moment (nothing to wait for) never changes the property.
    Component.onCompleted: {
        themeWindowPalette()
        if (contentShown && stackDepth === 1)
            Qt.callLater(shellView.restoreFocus)
        Qt.callLater(takeOpenRequest)
    }

    Popup {
        id: guide
        objectName: "guide-popup"
        property string itemId
        function show(id) {
            itemId = id
            open()
        }
        // The whole window: the guide draws its own backdrop and panel, so it dims everything
        // below (the detail dialog it was opened from included), not a box of its own.
        x: 0
        y: 0
        width: root.width
        height: root.height
        modal: true
        dim: false
        focus: true
        padding: 0
        background: Item {}
        contentItem: Loader {
            active: guide.opened
            sourceComponent: ParentalContentGate {
                itemId: guide.itemId
                onCloseRequested: guide.close()
                Loader {
                    anchors.fill: parent
                    focus: true
                    source: Qt.resolvedUrl("GuideDialog.qml")
                    onLoaded: {
                        item.itemId = guide.itemId
                        item.closed.connect(guide.close)
                        item.forceActiveFocus()
                    }
                }
            }
        }
    }

    PinPrompt {
        id: pinPrompt
        onFinished: (ok) => {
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
