import QtQuick
import QtQuick.Window
import Lumora

// The full-window player page. The root view pushes it for a catalog item (`itemId`), a saved
// recording (`recordingId` + `title`) or something opened with the program (`url` + `title`) and
// pops it on `closed()`. Back hides the controls first, then
// leaves (asking first while recording): playback stops, progress is saved, then `closed()`.
FocusScope {
    id: page
    objectName: "player-page"

    property string itemId
    property string recordingId
    property string url
    property string title

    signal closed()

    focus: true

    PlayerPageModel {
        id: model
        objectName: "player-model"
        services: AppServices
        itemId: page.itemId
        recordingId: page.recordingId
        url: page.url
        title: page.title
        surfaceReady: video.ready
        onClosed: page.closed()
        onNotice: (message) => notice.show(message)
        onFullscreenRequested: (fullscreen) => {
            const window = page.Window.window
            if (window)
                window.visibility = fullscreen ? Window.FullScreen : Window.Windowed
            // The focus stays on the player, unless it is leaving.
            Qt.callLater(() => { if (!model.closed && !model.closing) controlsLayer.forceActiveFocus() })
        }
        // The questions the model waits on open here (again after a lock closed them).
        onStateChanged: {
            if (resumeQuestionOpen && !resumePrompt.visible)
                resumePrompt.ask()
            if (closeQuestionOpen && !closeQuestion.visible)
                closeQuestion.ask()
        }
    }

    // A question the page waits on keeps the keys: focus that lands on the page while it is open
    // (the push that shows the page, the controls hiding) goes back to the question. Focus in another
    // popup (a PIN prompt over it) is not the page's and stays where it is.
    onActiveFocusChanged: if (activeFocus) Qt.callLater(keepQuestionFocus)
    function keepQuestionFocus() {
        if (!page.activeFocus)
            return
        if (resumePrompt.opened)
            resumePrompt.takeFocus()
        else if (closeQuestion.opened)
            closeQuestion.forceActiveFocus()
    }

    Component.onCompleted: {
        model.start()
        if (model.resumeQuestionOpen)
            resumePrompt.ask()
    }

    // Leaving full screen by other means (the window manager) is full screen left too.
    Connections {
        target: page.Window.window
        function onVisibilityChanged(visibility) {
            model.windowFullscreenChanged(visibility === Window.FullScreen)
        }
    }

    // The root view calls this when the window leaves the foreground.
    function pausePlayback() { model.pause() }

    // The root view calls this when the window is closing: a running recording is finished and
    // the place saved before `done` lets the program end.
    property var exitDone: null
    function prepareExit(done) {
        exitDone = done
        model.prepareForExit()
        return true
    }
    Connections {
        target: model
        function onExitPrepared() {
            const done = page.exitDone
            page.exitDone = null
            if (done)
                done()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    PlayerRenderItem {
        id: video
        objectName: "player-video"
        anchors.fill: parent
        engine: model.engine
    }

    // The display stays awake while the picture moves.
    ScreenKeepAwake {
        active: model.playing
    }

    // The startup backdrop: artwork, title, description and "Opening stream…" until the picture
    // first moves. A failure shows its own panel instead.
    Rectangle {
        id: backdrop
        objectName: "player-opening"
        anchors.fill: parent
        color: Theme.background
        visible: !(model.everProgressed && video.framesRendered > 0) && !model.failed
        readonly property bool compact: height < 250
        Flickable {
            anchors.fill: parent
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            anchors.topMargin: 88
            anchors.bottomMargin: 88
            contentHeight: Math.max(height, backdropColumn.implicitHeight)
            interactive: contentHeight > height
            Column {
                id: backdropColumn
                width: parent.width
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: backdrop.compact ? 74 : 136
                    height: backdrop.compact ? 92 : 172
                    radius: 12
                    color: Theme.raised
                    clip: true
                    Image {
                        anchors.fill: parent
                        source: RemoteRules.artworkSource(model.artwork)
                        fillMode: model.isLive ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                        asynchronous: true
                        sourceSize.width: 272
                    }
                }
                Text {
                    objectName: "player-title"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: model.title
                    color: Theme.text
                    font: Theme.titleLarge
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "player-description"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width, 520)
                    visible: !backdrop.compact && text.length > 0
                    horizontalAlignment: Text.AlignHCenter
                    text: model.description
                    color: Theme.muted
                    font: Theme.bodyMedium
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "player-status"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: AppServices.t("Yayın açılıyor…", "Opening stream…")
                    color: Theme.text
                    font: Theme.bodyMedium
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    PlayerControls {
        id: controlsLayer
        anchors.fill: parent
        player: model
        focus: true
        onBackRequested: model.close()
    }

    // Subtitles drawn by the page (the engine draws none), raised while the controls show; above
    // the controls' shade so that it never dims them, below the questions and the notice.
    Text {
        id: subtitles
        objectName: "player-subtitle-text"
        readonly property real margin: PlayerFormat.subtitleMargin(page.width, page.height)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: margin + (model.controlsVisible ? 72 : 0)
        width: parent.width - 2 * margin
        visible: text.length > 0
        text: model.subtitleText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: model.subtitleBlack ? "black" : "white"
        font.pixelSize: PlayerFormat.subtitleFontSize(page.width, page.height)
        font.weight: Font.Medium
        lineHeight: 1.2
        style: model.subtitleShadow ? Text.Outline : Text.Normal
        styleColor: model.subtitleBlack ? "white" : "black"
    }

    ResumePrompt {
        id: resumePrompt
        title: model.title
        position: model.resumePosition
        itemId: page.itemId
        protectAll: !model.controls.isNetwork
        onAnswered: (choice) => {
            model.answerResume(choice)
            controlsLayer.forceActiveFocus()
        }
    }

    ConfirmDialog {
        id: closeQuestion
        objectName: "player-close-question"
        title: AppServices.t("Kaydı tamamlayıp çık?", "Finish recording and leave?")
        text: AppServices.t("Kayıt seçtiğiniz klasöre kaydedilecek.", "The recording will be saved to your chosen folder.")
        cancelLabel: AppServices.t("İzlemeye devam et", "Keep watching")
        acceptLabel: AppServices.t("Kaydet ve çık", "Save and leave")
        onAnswered: (yes) => {
            model.answerClose(yes)
            controlsLayer.forceActiveFocus()
        }
    }

    TransientNotice {
        id: notice
        objectName: "player-notice"
        function show(message) {
            text = message
            noticeTimer.restart()
        }
        Timer {
            id: noticeTimer
            interval: 4000
            onTriggered: notice.text = ""
        }
    }

    // Back that no sheet or question took: the controls go first, then the page. The mouse's
    // back button leaves at once (moving the mouse to reach it shows the controls anyway).
    Back.onRequested: (event) => {
        if (event.fromMouse)
            model.close()
        else
            controlsLayer.overlay.back()
    }
}
