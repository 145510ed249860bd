import QtQuick
import QtQuick.Controls.Basic
import Lumora

// The layer over the video: header (back, title, favourite, LIVE / REC), top actions (player,
// audio, subtitles, picture), the bottom panel (transport, timeline, record, volume, options,
// full screen) adapting to its width, the status panel with "Try again", the seek chip and the
// option sheets. Its state lives in PlayerControlsModel; commands go to the page model.
// Remote, keyboard and mouse at once: every control is focusable and carries its stable key.
FocusScope {
    id: controls
    objectName: "player-controls"

    required property PlayerPageModel player
    readonly property alias overlay: overlay
    readonly property var s: player.controls
    readonly property var wiring: player.wiring
    signal backRequested()

    function t(tr, en) { return wiring.language === "en" ? en : tr }

    component TopAction: ShellButton {
        style: ControlStyle.TextButton
        foregroundColor: "white"
    }

    PlayerControlsModel {
        id: overlay
        objectName: "player-controls-model"
        state: controls.player.controls
        autoHideDelayMs: controls.wiring.autoHideDelayMs
        language: controls.wiring.language
        panelWidth: bottomPanel.width
        areaWidth: controls.width
        areaHeight: controls.height
        onShownChanged: controls.player.controlsVisible = shown
        onSeekRequested: (seconds) => controls.player.seek(seconds)
        onPlayPauseRequested: controls.player.togglePlaying()
        onBackRequested: controls.backRequested()
        onFullscreenToggleRequested: controls.player.toggleFullscreen()
        onVolumeRequested: (volume) => controls.player.setVolume(volume)
        onFocusTransportRequested: Qt.callLater(() => { if (overlay.shown) playPause.forceActiveFocus() })
        onFocusSurfaceRequested: surfaceFocus.forceActiveFocus()
    }

    function run(action) {
        overlay.showControls()
        action()
    }

    // The overlay's own focus ("player-video-surface"): keys of every control pass through here
    // to the key table. A plain item, so that focusing it takes the focus from the controls.
    Item {
        id: surfaceFocus
        objectName: "player-video-surface"
        anchors.fill: parent
        focus: true
        activeFocusOnTab: false

        Keys.onPressed: (event) => {
            if (overlay.handleKey(event.key, surfaceFocus.activeFocus))
                event.accepted = true
        }

        // The mouse over the video: moving shows, a click toggles, a double click toggles full
        // screen, the wheel changes the volume (the back button comes as Back to the page).
        MouseArea {
            id: videoMouse
            objectName: "player-video-mouse"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton
            cursorShape: overlay.shown ? Qt.ArrowCursor : Qt.BlankCursor
            onPositionChanged: overlay.showControls()
            onPressed: overlay.pointerPressed()
            onReleased: overlay.pointerReleased()
            onCanceled: overlay.pointerReleased()
            onClicked: (mouse) => { if (mouse.button === Qt.LeftButton) clickTimer.restart() }
            onDoubleClicked: {
                clickTimer.stop()
                controls.player.toggleFullscreen()
            }
            onWheel: (wheel) => {
                const step = wheel.angleDelta.y > 0 ? 5 : (wheel.angleDelta.y < 0 ? -5 : 0)
                if (step !== 0)
                    controls.player.setVolume(Math.max(0, Math.min(100, controls.s.volume + step)))
            }
            // A single click waits to be sure it is not the first of a double click.
            Timer {
                id: clickTimer
                interval: Qt.styleHints.mouseDoubleClickInterval
                onTriggered: overlay.tapVideo()
            }
        }

        // --- shown ----------------------------------------------------------------------------
        Item {
            id: layer
            anchors.fill: parent
            visible: overlay.shown
            opacity: overlay.shown ? 1 : 0

            // Arrows along the header and along the bottom panel, skipping what is hidden or
            // disabled; Up from the panel reaches the header. The timeline keeps Left and Right
            // for its preview while seeking is possible, so Down leaves it for the buttons after it.
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Down && timeline.activeFocus) {
                    const after = [recordButton, volumeButton, optionsButton, fullscreenButton]
                        .find(item => item.visible && item.enabled)
                    if (after)
                        after.forceActiveFocus()
                    event.accepted = true
                    return
                }
                const rows = [[backButton, favorite].concat(Array.from(topActions.children)),
                              [seekBack, playPause, seekForward, timeline, recordButton, volumeButton, optionsButton,
                               fullscreenButton]]
                for (let r = 0; r < rows.length; ++r) {
                    const row = rows[r]
                    const at = row.findIndex(item => item.activeFocus)
                    if (at < 0)
                        continue
                    if (event.key === Qt.Key_Up && r === 1) {
                        backButton.forceActiveFocus()
                        event.accepted = true
                    } else if (event.key === Qt.Key_Left || event.key === Qt.Key_Right) {
                        const step = event.key === Qt.Key_Right ? 1 : -1
                        for (let i = at + step; i >= 0 && i < row.length; i += step) {
                            if (row[i].visible && row[i].enabled && row[i].activeFocusOnTab) {
                                row[i].forceActiveFocus()
                                break
                            }
                        }
                        event.accepted = true // the row's end holds the focus
                    }
                    return
                }
            }

            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "#B0000000" }
                    GradientStop { position: 0.35; color: "#00000000" }
                    GradientStop { position: 0.7; color: "#00000000" }
                    GradientStop { position: 1.0; color: "#C0000000" }
                }
            }

            // Header: title row and top actions, side by side when wide.
            Flow {
                id: header
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 16
                spacing: 8

                Row {
                    id: titleRow
                    width: overlay.headerSideBySide ? header.width - topActions.width - 8 : header.width
                    spacing: 8
                    ShellButton {
                        id: backButton
                        objectName: "player-back"
                        style: ControlStyle.IconButton
                        glyph: "\u2190"
                        ToolTip.visible: hovered
                        ToolTip.text: controls.t("Geri", "Back")
                        Accessible.name: ToolTip.text
                        KeyNavigation.right: favorite.visible ? favorite : topActions.children[0]
                        KeyNavigation.down: playPause
                        onClicked: controls.run(() => controls.backRequested())
                    }
                    Column {
                        width: titleRow.width - backButton.width - (favorite.visible ? favorite.width + 8 : 0)
                               - badge.width - 24
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            objectName: "player-title"
                            width: parent.width
                            text: controls.s.title
                            color: "white"
                            font: Theme.titleMedium
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Text {
                            objectName: "player-category"
                            width: parent.width
                            visible: text.length > 0
                            text: controls.s.categoryLabel
                            color: "#DDFFFFFF"
                            font: Theme.bodySmall
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        ChannelNowNext {
                            id: liveGuide
                            services: AppServices
                            itemId: controls.s.isLive ? controls.player.itemId : ""
                        }
                        NowNextLines {
                            objectName: "player-now-next"
                            width: Math.min(parent.width, 420)
                            topPadding: 4
                            visible: liveGuide.nowTitle.length > 0 || liveGuide.nextTitle.length > 0
                            nowTitle: liveGuide.nowTitle
                            nowProgress: liveGuide.nowProgress
                            nextTitle: liveGuide.nextTitle
                            textColor: "white"
                            mutedColor: "#DDFFFFFF"
                        }
                    }
                    ShellButton {
                        id: favorite
                        objectName: "player-favorite"
                        visible: controls.wiring.favoriteAvailable
                        style: ControlStyle.IconButton
                        glyph: controls.s.favorite ? "\u2605" : "\u2606"
                        selectedState: controls.s.favorite
                        ToolTip.visible: hovered
                        ToolTip.text: controls.t("Favori", "Favorite")
                        Accessible.name: ToolTip.text
                        KeyNavigation.left: backButton
                        KeyNavigation.down: playPause
                        onClicked: controls.run(() => controls.player.toggleFavorite())
                    }
                    Item {
                        id: badge
                        width: recChip.visible ? recChip.width : (liveBadge.visible ? liveBadge.width : 0)
                        height: 24
                        anchors.verticalCenter: parent.verticalCenter
                        RecordingChip { id: recChip; visible: controls.s.recordingActive; elapsed: controls.s.recordingElapsed }
                        LiveBadge { id: liveBadge; visible: !controls.s.recordingActive && controls.s.isLive; label: controls.t("CANLI", "LIVE") }
                    }
                }

                Row {
                    id: topActions
                    objectName: "player-top-actions"
                    spacing: 4
                    TopAction {
                        objectName: "player-backend"
                        text: controls.t("Oynatıcı", "Player")
                        KeyNavigation.down: playPause
                        onClicked: controls.run(() => controls.openSheet("backend"))
                    }
                    TopAction {
                        objectName: "player-audio"
                        text: controls.t("Ses", "Audio")
                        KeyNavigation.down: playPause
                        onClicked: controls.run(() => controls.openSheet("audio"))
                    }
                    TopAction {
                        objectName: "player-subtitles"
                        text: controls.t("Altyazı", "Subtitles")
                        KeyNavigation.down: playPause
                        onClicked: controls.run(() => controls.openSheet("subtitles"))
                    }
                    TopAction {
                        objectName: "player-fit"
                        text: controls.t("Görüntü", "Picture")
                        KeyNavigation.down: playPause
                        onClicked: controls.run(() => controls.openSheet("fit"))
                    }
                }
            }

            // Status: a spinner and the line, or the failure with "Try again".
            Rectangle {
                id: statusPanel
                objectName: "player-status-panel"
                visible: controls.s.status.length > 0
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: bottomPanel.top
                anchors.bottomMargin: 24
                width: Math.min(420, parent.width - 32)
                height: statusContent.implicitHeight + 32
                radius: Theme.size.dialogRadius
                color: "#CC101520"
                Column {
                    id: statusContent
                    anchors.centerIn: parent
                    width: parent.width - 32
                    spacing: 12
                    // Two glyphs: the warning must stand upright, not at the spinner's last angle.
                    Text {
                        objectName: "player-status-spinner"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: !controls.s.failed
                        text: "\u21BB"
                        color: "white"
                        font: Theme.titleLarge
                        RotationAnimator on rotation {
                            running: !controls.s.failed && statusPanel.visible
                            from: 0; to: 360; duration: 1200; loops: Animation.Infinite
                        }
                    }
                    Text {
                        objectName: "player-status-warning"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: controls.s.failed
                        text: "\u26A0"
                        color: "white"
                        font: Theme.titleLarge
                    }
                    Text {
                        objectName: "player-error"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: controls.s.status
                        color: "white"
                        font: Theme.bodyMedium
                        wrapMode: Text.Wrap
                    }
                    ShellButton {
                        id: retryButton
                        objectName: "player-retry"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: controls.s.failed
                        style: ControlStyle.FilledButton
                        text: controls.t("Tekrar dene", "Try again")
                        onClicked: controls.run(() => controls.player.retry())
                        KeyNavigation.down: playPause
                    }
                }
                onVisibleChanged: if (visible && controls.s.failed) Qt.callLater(() => retryButton.forceActiveFocus())
            }

            // Bottom panel.
            Rectangle {
                id: bottomPanel
                objectName: "player-bottom-panel"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 16
                height: 60
                radius: Theme.size.dialogRadius
                color: "#99101520"

                Row {
                    id: panelRow
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 4

                    ShellButton {
                        id: seekBack
                        objectName: "player-seek-back"
                        visible: overlay.wideTransport && controls.s.canSeek
                        anchors.verticalCenter: parent.verticalCenter
                        style: ControlStyle.IconButton
                        glyph: "\u27F2"
                        foregroundColor: "white"
                        ToolTip.visible: hovered
                        ToolTip.text: controls.t("10 saniye geri", "Back 10 seconds")
                        Accessible.name: ToolTip.text
                        onClicked: overlay.seekRelative(-10, false)
                    }
                    ShellButton {
                        id: playPause
                        objectName: "player-play-pause"
                        anchors.verticalCenter: parent.verticalCenter
                        style: ControlStyle.IconButton
                        glyph: controls.s.playing ? "\u275A\u275A" : "\u25B6"
                        foregroundColor: "white"
                        font.pixelSize: 22
                        ToolTip.visible: hovered
                        ToolTip.text: controls.s.playing ? controls.t("Duraklat", "Pause") : controls.t("Oynat", "Play")
                        Accessible.name: ToolTip.text
                        KeyNavigation.up: backButton
                        onClicked: controls.run(() => controls.player.togglePlaying())
                        BusyIndicator {
                            anchors.centerIn: parent
                            width: parent.width + 8
                            height: parent.height + 8
                            running: controls.s.loading
                            visible: running
                        }
                    }
                    ShellButton {
                        id: seekForward
                        objectName: "player-seek-forward"
                        visible: overlay.wideTransport && controls.s.canSeek
                        anchors.verticalCenter: parent.verticalCenter
                        style: ControlStyle.IconButton
                        glyph: "\u27F3"
                        foregroundColor: "white"
                        ToolTip.visible: hovered
                        ToolTip.text: controls.t("10 saniye ileri", "Forward 10 seconds")
                        Accessible.name: ToolTip.text
                        onClicked: overlay.seekRelative(10, false)
                    }

                    // Timeline: focusable only while seeking is possible.
                    FocusScope {
                        id: timeline
                        objectName: "player-timeline"
                        height: parent.height
                        width: panelRow.width - x - trailing.width - 8
                        activeFocusOnTab: controls.s.canSeek
                        focus: false
                        onActiveFocusChanged: if (!activeFocus) overlay.timelineFocusLost()
                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: 6
                            color: "transparent"
                            radius: Theme.size.buttonRadius
                            border.color: Theme.focusColor
                            border.width: timeline.activeFocus ? 2 : 0
                        }
                        Keys.onPressed: (event) => {
                            if (!controls.s.canSeek)
                                return
                            if (event.key === Qt.Key_Left || event.key === Qt.Key_Right) {
                                event.accepted = true
                                overlay.stepTimeline(event.key === Qt.Key_Right ? 1 : -1)
                            } else if (!event.isAutoRepeat && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                       || event.key === Qt.Key_Select || event.key === Qt.Key_Space)) {
                                event.accepted = true
                                overlay.commitTimeline()
                            }
                        }

                        Row {
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            spacing: 8
                            visible: controls.s.isLive
                            LiveBadge { anchors.verticalCenter: parent.verticalCenter; label: controls.t("CANLI", "LIVE") }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: controls.t("Canlı yayın izleniyor", "Watching live")
                                color: "white"
                                font: Theme.bodyMedium
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.left: parent.left
                            anchors.leftMargin: 8
                            visible: !controls.s.isLive && !(controls.s.duration >= 0.000001)
                            text: controls.t("Süre bilgisi bekleniyor", "Waiting for duration")
                            color: "white"
                            font: Theme.bodyMedium
                        }
                        Row {
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            spacing: 8
                            visible: !controls.s.isLive && controls.s.duration >= 0.000001
                            Text {
                                id: elapsed
                                objectName: "player-current-time"
                                anchors.verticalCenter: parent.verticalCenter
                                text: PlayerFormat.time(overlay.timelineValue)
                                color: "white"
                                font: Theme.labelBold
                                Accessible.name: controls.t("İzlenen süre", "Elapsed time") + ": " + text
                            }
                            Slider {
                                id: seekbar
                                objectName: "player-seekbar"
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - elapsed.width - remaining.width - 16
                                focusPolicy: Qt.NoFocus
                                enabled: controls.s.canSeek
                                from: 0
                                to: Math.max(0.001, controls.s.duration)
                                value: overlay.timelineValue
                                live: true
                                Accessible.name: Math.round(value) + " / " + Math.round(controls.s.duration)
                                onMoved: overlay.dragTimeline(value)
                                onPressedChanged: {
                                    if (pressed)
                                        overlay.pointerPressed()
                                    else {
                                        overlay.pointerReleased()
                                        overlay.releaseTimeline(value)
                                    }
                                }
                            }
                            Text {
                                id: remaining
                                objectName: "player-remaining-time"
                                anchors.verticalCenter: parent.verticalCenter
                                text: "-" + PlayerFormat.time(controls.s.duration - overlay.timelineValue)
                                color: "white"
                                font: Theme.labelBold
                                Accessible.name: controls.t("Kalan süre", "Remaining time") + ": " + text.substring(1)
                            }
                        }
                    }

                    Row {
                        id: trailing
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        ShellButton {
                            id: recordButton
                            objectName: "player-record"
                            visible: overlay.recordInPanel && controls.wiring.recordAvailable
                            enabled: !controls.s.recordingBusy
                            style: ControlStyle.IconButton
                            glyph: controls.s.recordingBusy ? "\u2026" : (controls.s.recordingActive ? "\u25A0" : "\u25CF")
                            foregroundColor: controls.s.recordingActive ? PlayerFormat.recordingColor : "white"
                            ToolTip.visible: hovered
                            ToolTip.text: controls.recordLabel()
                            Accessible.name: ToolTip.text
                            onClicked: controls.run(() => controls.player.toggleRecording())
                        }
                        ShellButton {
                            id: volumeButton
                            objectName: "player-volume"
                            visible: overlay.volumeInPanel
                            style: ControlStyle.IconButton
                            glyph: controls.s.volume <= 0 ? "\u2715" : "\u266A"
                            foregroundColor: "white"
                            ToolTip.visible: hovered
                            ToolTip.text: controls.t("Ses düzeyi", "Volume") + " · " + Math.round(Math.max(0, Math.min(100, controls.s.volume))) + "%"
                            Accessible.name: ToolTip.text
                            onClicked: controls.run(() => controls.openSheet("volume"))
                        }
                        ShellButton {
                            id: optionsButton
                            objectName: "player-options"
                            style: ControlStyle.IconButton
                            glyph: "\u22EE"
                            foregroundColor: "white"
                            ToolTip.visible: hovered
                            ToolTip.text: controls.t("Seçenekler", "Options")
                            Accessible.name: ToolTip.text
                            onClicked: controls.run(() => controls.openSheet("options"))
                        }
                        ShellButton {
                            id: fullscreenButton
                            objectName: "player-fullscreen"
                            visible: overlay.fullscreenInPanel
                            style: ControlStyle.IconButton
                            glyph: controls.s.fullscreen ? "\u21F2" : "\u21F1"
                            foregroundColor: "white"
                            ToolTip.visible: hovered
                            ToolTip.text: controls.s.fullscreen ? controls.t("Tam ekrandan çık", "Exit full screen")
                                                                : controls.t("Tam ekran", "Full screen")
                            Accessible.name: ToolTip.text
                            onClicked: controls.run(() => controls.player.toggleFullscreen())
                        }
                    }
                }
            }
        }

        // --- hidden: the recording chip and the seek chip --------------------------------------
        RecordingChip {
            objectName: "player-recording-status-hidden"
            visible: !overlay.shown && controls.s.recordingActive
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 16
            elapsed: controls.s.recordingElapsed
        }
        Rectangle {
            objectName: "player-seek-feedback"
            visible: overlay.feedbackText.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.verticalCenter
            anchors.topMargin: 48
            width: feedbackRow.implicitWidth + 24
            height: feedbackRow.implicitHeight + 12
            radius: height / 2
            color: "#CC101520"
            Row {
                id: feedbackRow
                anchors.centerIn: parent
                spacing: 8
                Text {
                    text: overlay.feedbackBackward ? "\u27F2" : "\u27F3"
                    color: "white"
                    font: Theme.bodyMedium
                }
                Text {
                    objectName: "player-seek-feedback-text"
                    text: overlay.feedbackText
                    color: "white"
                    font: Theme.labelBold
                }
            }
        }
    }

    function recordLabel() {
        if (s.recordingBusy)
            return t("Kayıt işleniyor…", "Processing recording…")
        if (s.recordingActive)
            return t("Kaydı durdur", "Stop recording")
        return t("Kaydet", "Record")
    }

    // --- sheets ------------------------------------------------------------------------------
    PlayerSheet {
        id: sheet
        itemId: controls.player.itemId
        protectAll: !controls.s.isNetwork
        property var handler: null
        onOpened: overlay.setSheetOpen(true)
        onChosen: (value) => {
            overlay.setSheetOpen(false)
            if (handler)
                handler(value)
        }
        onDismissed: overlay.setSheetOpen(false)
        onClosed: Qt.callLater(() => { if (!sheet.visible && overlay.shown) playPause.forceActiveFocus() })
    }

    function showSheet(title, options, handler, extra) {
        sheet.handler = handler
        sheet.show(title, options, extra)
    }

    function openSheet(which) {
        if (which === "fit") {
            const fits = [["contain", t("Sığdır", "Fit")], ["cover", t("Doldur", "Crop to fill")],
                          ["fill", t("Esnet", "Stretch")], ["ratio16x9", "16:9"], ["ratio4x3", "4:3"]]
            showSheet(t("Görüntü boyutu", "Picture size"),
                      fits.map(f => ({ label: f[1], value: f[0], selected: s.fit === f[0] })),
                      (value) => player.selectFit(value))
        } else if (which === "audio" || which === "subtitles") {
            const subtitles = which === "subtitles"
            const tracks = subtitles ? s.subtitleTracks : s.audioTracks
            const current = subtitles ? s.subtitleTrackId : s.audioTrackId
            let options = []
            if (tracks.length === 0) {
                options.push({ label: subtitles ? t("Bu yayında altyazı bulunmuyor.", "No subtitle tracks are available for this stream.")
                                                : t("Bu yayında seçilebilir ses dili bulunmuyor.", "No selectable audio languages are available for this stream."),
                               key: "player-track-none", enabled: false })
            } else {
                if (subtitles)
                    options.push({ key: "player-track-no", label: t("Kapalı", "Off"), value: "no",
                                   selected: current === "", focused: true })
                options.push({ key: "player-track-auto", label: t("Otomatik", "Automatic"), value: "auto",
                               focused: !subtitles })
                for (const track of tracks)
                    options.push({ key: "player-track-" + track.id, label: track.label, value: track.id,
                                   subtitle: track.language !== track.label ? track.language : "",
                                   selected: track.id === current })
            }
            showSheet(subtitles ? t("Altyazı", "Subtitles") : t("Ses dili", "Audio language"), options,
                      (value) => subtitles ? player.selectSubtitle(value) : player.selectAudio(value))
        } else if (which === "backend") {
            const installed = t("Uygulamanın cihazda yüklü olması gerekir.", "Requires an installed player app.")
            const all = {
                automatic: [t("Dahili · Otomatik", "Internal · Automatic"), t("Uygun olduğunda donanım çözme kullanır.", "Uses hardware decoding when available.")],
                software: [t("Dahili · Yazılım", "Internal · Software"), t("Varsayılan mod. Seçiminiz sonraki videolar için kaydedilir.", "Default mode. Your choice is saved for future videos.")],
                system: [t("Başka uygulamada aç", "Open in another app"), installed],
                vlc: ["VLC", installed]
            }
            showSheet(t("Oynatıcı", "Player"),
                      wiring.playerModes.map(m => ({ key: "player-mode-" + m, label: all[m][0], subtitle: all[m][1],
                                                     value: m, selected: s.playbackMode === m,
                                                     enabled: !s.recordingBusy })),
                      (value) => player.selectPlayer(value))
        } else if (which === "rate") {
            let rates = [0.5, 1.0, 1.25, 1.5, 2.0]
            if (rates.indexOf(s.rate) < 0)
                rates.push(s.rate)
            showSheet(t("Oynatma hızı", "Playback speed"),
                      rates.map(r => ({ label: PlayerFormat.rate(r), value: r, selected: r === s.rate })),
                      (value) => player.setRate(value))
        } else if (which === "volume") {
            showSheet(t("Ses düzeyi", "Volume"), [], null, volumeSheet)
        } else if (which === "options") {
            const includeSeek = !overlay.wideTransport
            let options = []
            if (!s.isLive && s.duration > 0)
                options.push({ key: "player-total-duration", label: t("Toplam süre", "Total duration") + ": " + PlayerFormat.time(s.duration), enabled: false })
            if (!s.isLive)
                options.push({ key: "player-rate", label: t("Oynatma hızı", "Playback speed"), subtitle: PlayerFormat.rate(s.rate), value: "rate" })
            if (includeSeek && s.canSeek) {
                options.push({ key: "player-seek-back", label: t("10 saniye geri", "Back 10 seconds"), value: "seekBack" })
                options.push({ key: "player-seek-forward", label: t("10 saniye ileri", "Forward 10 seconds"), value: "seekForward" })
            }
            if ((s.canRecord || s.recordingActive || s.recordingBusy) && !(overlay.recordInPanel && wiring.recordAvailable) && wiring.recordAvailable)
                options.push({ key: "player-record", label: recordLabel(), value: "recording", enabled: !s.recordingBusy })
            if (!overlay.volumeInPanel)
                options.push({ key: "player-volume", label: t("Ses düzeyi", "Volume"), subtitle: Math.round(s.volume) + "%", value: "volume" })
            options.push({ key: "player-mute", label: s.volume > 0 ? t("Sesi kapat", "Mute") : t("Sesi aç", "Unmute"), value: "mute" })
            if (!overlay.fullscreenInPanel)
                options.push({ key: "player-fullscreen", label: s.fullscreen ? t("Tam ekrandan çık", "Exit full screen") : t("Tam ekran", "Full screen"), value: "fullscreen" })
            showSheet(t("Oynatma seçenekleri", "Playback options"), options, (value) => {
                if (value === "rate") Qt.callLater(() => openSheet("rate"))
                else if (value === "seekBack") overlay.seekRelative(-10, false)
                else if (value === "seekForward") overlay.seekRelative(10, false)
                else if (value === "recording") player.toggleRecording()
                else if (value === "volume") Qt.callLater(() => openSheet("volume"))
                else if (value === "mute") player.setVolume(overlay.muteTarget())
                else if (value === "fullscreen") player.toggleFullscreen()
            })
        }
    }

    Component {
        id: volumeSheet
        FocusScope {
            implicitHeight: volumeColumn.implicitHeight
            Column {
                id: volumeColumn
                width: parent.width
                spacing: 12
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Math.round(controls.s.volume) + "%"
                    color: Theme.text
                    font: Theme.displaySmall
                }
                Row {
                    width: parent.width
                    spacing: 8
                    Text { text: "\u2715"; color: Theme.text; font: Theme.titleMedium; anchors.verticalCenter: parent.verticalCenter }
                    Slider {
                        id: volumeSlider
                        objectName: "player-volume-slider"
                        width: parent.width - 80
                        focus: true
                        from: 0
                        to: 100
                        stepSize: 1
                        value: controls.s.volume
                        Accessible.name: Math.round(value) + "%"
                        onMoved: controls.player.setVolume(value)
                        Component.onCompleted: forceActiveFocus()
                        Rectangle {
                            anchors.fill: parent
                            color: "transparent"
                            radius: Theme.size.buttonRadius
                            border.color: Theme.focusColor
                            border.width: volumeSlider.activeFocus ? 2 : 0
                        }
                    }
                    Text { text: "\u266A"; color: Theme.text; font: Theme.titleMedium; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }
}
