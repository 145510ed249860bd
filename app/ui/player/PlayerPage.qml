import QtQuick
import QtQuick.Window
import Lumora

// The full-window player page. The root view pushes it for a catalog item (`itemId`) or a saved
// recording (`url` + `title`) and pops it on `closed()`. Back stops playback, saves progress and
// then reports `closed()`.
FocusScope {
    id: page
    objectName: "player-page"

    property string itemId
    property string url
    property string title

    signal closed()

    focus: true

    PlayerPageModel {
        id: model
        objectName: "player-model"
        services: AppServices
        itemId: page.itemId
        url: page.url
        title: page.title
        surfaceReady: video.ready
        onClosed: page.closed()
        onNotice: (message) => notice.show(message)
        onFullscreenRequested: (fullscreen) => {
            const window = page.Window.window
            if (window)
                window.visibility = fullscreen ? Window.FullScreen : Window.Windowed
        }
        // The questions the model waits on open here.
        onStateChanged: {
            if (resumeQuestionOpen && !resumePrompt.visible)
                resumePrompt.ask()
            if (closeQuestionOpen && !closeQuestion.visible)
                closeQuestion.ask()
        }
    }

    // Leaving full screen by other means (the window manager) is full screen left too.
    Connections {
        target: page.Window.window
        function onVisibilityChanged(visibility) {
            model.windowFullscreenChanged(visibility === Window.FullScreen)
        }
    }

    Component.onCompleted: {
        model.start()
        if (model.resumeQuestionOpen)
            resumePrompt.ask()
    }

    // The root view calls this when the window leaves the foreground.
    function pausePlayback() { model.pause() }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    PlayerRenderItem {
        id: video
        objectName: "player-video-surface"
        anchors.fill: parent
        engine: model.engine
    }

    // The display stays awake while the picture moves.
    ScreenKeepAwake {
        active: model.playing
    }

    // While the stream opens: the title and "Opening stream…".
    Column {
        objectName: "player-opening"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 12
        visible: !model.started && !model.failed

        Text {
            objectName: "player-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: model.title
            color: "white"
            font: Theme.titleLarge
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "player-status"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: model.statusText.length > 0 ? model.statusText
                                              : AppServices.t("Yayın açılıyor…", "Opening stream…")
            color: "white"
            font: Theme.bodyMedium
            wrapMode: Text.Wrap
        }
    }

    // A terminal failure: the text and "Try again".
    Column {
        objectName: "player-failure"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 16
        visible: model.failed

        InlineError {
            objectName: "player-error"
            text: model.statusText
        }

        Rectangle {
            id: retryButton
            objectName: "player-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            width: retryLabel.implicitWidth + 2 * Theme.size.fieldPaddingH
            height: retryLabel.implicitHeight + 2 * Theme.size.fieldPaddingV
            radius: Theme.size.buttonRadius
            color: activeFocus ? Theme.focusColor : Theme.raised
            border.color: Theme.outline
            border.width: Theme.size.border
            activeFocusOnTab: true
            focus: model.failed

            Text {
                id: retryLabel
                anchors.centerIn: parent
                text: AppServices.t("Tekrar dene", "Try again")
                color: Theme.text
                font: Theme.labelBold
            }

            MouseArea {
                anchors.fill: parent
                onClicked: model.retry()
            }

            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
                        || event.key === Qt.Key_Space) {
                    event.accepted = true
                    model.retry()
                }
            }
        }
    }

    // Held: a plain mark in the middle until OK continues.
    Text {
        objectName: "player-paused"
        anchors.centerIn: parent
        visible: model.paused && model.started
        text: "\u275A\u275A"
        color: "white"
        font: Theme.displaySmall
    }

    ResumePrompt {
        id: resumePrompt
        title: model.title
        position: model.resumePosition
        onAnswered: (choice) => model.answerResume(choice)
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
            page.forceActiveFocus()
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

    Back.onRequested: model.close()
    Keys.onPressed: (event) => {
        if (!event.isAutoRepeat && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                           || event.key === Qt.Key_Select || event.key === Qt.Key_Space)) {
            // OK holds or continues the picture.
            event.accepted = true
            if (model.paused)
                model.resume()
            else if (model.opened)
                model.pause()
        }
    }
}
