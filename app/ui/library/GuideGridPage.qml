import QtQuick
import QtQuick.Controls
import Lumora

// The guide grid: the list's live channels as rows, time as columns. Only the rows on screen are
// built (ListView), and each asks for the programmes of the shown window only; the window moves
// in time through the model (keys, drag, wheel), never by laying out a whole day.
FocusScope {
    id: page
    objectName: "guide-grid-page"
    property var results: null // the library's LibraryResultsModel
    property Item rootView: null
    signal closed()

    readonly property real channelWidth: 260
    readonly property real rowHeight: 64
    readonly property real pixelsPerMinute: 6
    readonly property int pageRows: Math.max(1, Math.floor(rows.height / rowHeight) - 1)
    function xOf(at) { return (at - grid.viewStart) / 60000 * pixelsPerMinute }

    GuideGridModel {
        id: grid
        services: AppServices
        results: page.results
        span: Math.max(1, timeBar.width) / page.pixelsPerMinute * 60000
        onSelectedRowChanged: rows.positionViewAtIndex(selectedRow, ListView.Contain)
    }

    function activate() {
        const outcome = grid.activateSelection()
        if (outcome.action === "play" && rootView)
            rootView.play(outcome.itemId)
        else if (outcome.action === "archive" && rootView)
            rootView.playArchive(outcome.itemId, outcome.url, grid.selectedChannel + " · " + grid.selectedTitle)
        else if (outcome.action === "details")
            details.show()
        else if (outcome.action === "notice")
            notice.show(outcome.message)
    }

    Back.onRequested: page.closed()
    Component.onCompleted: gridArea.forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // --- header: title, day, the selection's programme, close --------------------------------------
    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.size.spacing
        height: 128

        Column {
            anchors.left: parent.left
            anchors.right: closeButton.left
            anchors.rightMargin: Theme.size.spacing
            spacing: 4
            Row {
                spacing: Theme.size.spacing
                Text {
                    objectName: "guide-grid-title"
                    text: grid.texts.title
                    color: Theme.text
                    font: Theme.titleLarge
                }
                Text {
                    objectName: "guide-grid-day"
                    text: grid.dayText
                    color: Theme.muted
                    font: Theme.bodyMedium
                }
            }
            Text {
                objectName: "guide-grid-selected-title"
                width: parent.width
                elide: Text.ElideRight
                text: grid.selectedChannel.length > 0 ? grid.selectedChannel + "  ·  " + grid.selectedTitle : grid.texts.empty
                color: Theme.text
                font: Theme.titleMedium
            }
            Text {
                objectName: "guide-grid-selected-time"
                text: grid.selectedTime
                color: Theme.accent
                font: Theme.bodyMedium
            }
            Text {
                objectName: "guide-grid-selected-description"
                width: parent.width
                maximumLineCount: 2
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                text: grid.selectedDescription
                color: Theme.muted
                font: Theme.bodySmall
            }
        }
        LibraryButton {
            id: closeButton
            objectName: "guide-grid-close"
            anchors.right: parent.right
            anchors.top: parent.top
            kind: ControlStyle.IconButton
            text: "\u2715"
            tooltip: grid.texts.close
            Accessible.name: grid.texts.close
            onClicked: page.closed()
            Keys.onDownPressed: (event) => { event.accepted = true; gridArea.forceActiveFocus() }
        }
    }

    // --- time marks --------------------------------------------------------------------------------
    Item {
        id: timeBar
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.size.spacing + page.channelWidth
        anchors.rightMargin: Theme.size.spacing
        height: 32
        clip: true
        Repeater {
            model: grid.revision >= 0 ? grid.marks() : []
            Text {
                required property var modelData
                x: page.xOf(modelData.at) + 4
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.label
                color: Theme.muted
                font: Theme.bodySmall
            }
        }
    }

    // --- rows --------------------------------------------------------------------------------------
    FocusScope {
        id: gridArea
        objectName: "guide-grid"
        anchors.top: timeBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: hint.top
        anchors.leftMargin: Theme.size.spacing
        anchors.rightMargin: Theme.size.spacing
        focus: true
        Accessible.role: Accessible.Table
        Accessible.name: grid.texts.title

        Keys.onPressed: (event) => {
            const ctrl = (event.modifiers & Qt.ControlModifier) !== 0
            switch (event.key) {
            case Qt.Key_Left: ctrl ? grid.moveDays(-1) : grid.moveLeft(); break
            case Qt.Key_Right: ctrl ? grid.moveDays(1) : grid.moveRight(); break
            case Qt.Key_Up:
                // Above the first channel: the close button, so the focus has somewhere to go.
                if (!grid.moveUp())
                    closeButton.forceActiveFocus()
                break
            case Qt.Key_Down: grid.moveDown(); break
            case Qt.Key_PageUp: grid.moveByRows(-page.pageRows); break
            case Qt.Key_PageDown: grid.moveByRows(page.pageRows); break
            case Qt.Key_Home: grid.goToNow(); break
            case Qt.Key_Return:
            case Qt.Key_Enter:
            case Qt.Key_Select:
                if (!event.isAutoRepeat)
                    page.activate()
                break
            default:
                return
            }
            event.accepted = true
        }

        Rectangle {
            anchors.fill: parent
            color: Theme.surface
            radius: Theme.size.cardRadius
        }

        ListView {
            id: rows
            objectName: "guide-grid-rows"
            anchors.fill: parent
            clip: true
            interactive: false // the mouse area below pans both ways
            model: grid
            reuseItems: true
            cacheBuffer: 0
            delegate: Item {
                id: row
                required property int index
                required property string name
                required property string logoUrl
                required property string number
                required property bool hasGuide
                readonly property bool selected: index === grid.selectedRow
                width: rows.width
                height: page.rowHeight

                Rectangle {
                    width: page.channelWidth - 4
                    height: parent.height - 2
                    color: row.selected ? Theme.raised : Theme.surface
                    Row {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        spacing: 8
                        Text {
                            width: 40
                            anchors.verticalCenter: parent.verticalCenter
                            horizontalAlignment: Text.AlignRight
                            text: row.number
                            color: Theme.muted
                            font: Theme.bodySmall
                        }
                        MediaArtwork {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 56
                            height: 40
                            radius: 4
                            name: row.name
                            logoUrl: row.logoUrl
                            kind: "live"
                            logo: true
                        }
                        Text {
                            width: page.channelWidth - 40 - 56 - 40
                            anchors.verticalCenter: parent.verticalCenter
                            elide: Text.ElideRight
                            text: row.name
                            color: Theme.text
                            font: Theme.bodyMedium
                        }
                    }
                }

                Item {
                    id: cells
                    x: page.channelWidth
                    width: parent.width - page.channelWidth
                    height: parent.height - 2
                    clip: true
                    Text {
                        visible: !row.hasGuide
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        text: grid.texts.noGuide
                        color: Theme.muted
                        font: Theme.bodySmall
                    }
                    Repeater {
                        model: grid.revision >= 0 && row.hasGuide ? grid.programmes(row.index) : []
                        Rectangle {
                            required property var modelData
                            readonly property real leftEdge: Math.max(0, page.xOf(modelData.start))
                            x: leftEdge
                            width: Math.max(2, Math.min(cells.width, page.xOf(modelData.stop)) - leftEdge - 2)
                            height: cells.height
                            radius: 4
                            color: modelData.onAir ? Qt.darker(Theme.raised, 0.9) : Theme.raised
                            opacity: modelData.past ? 0.7 : 1
                            Text {
                                anchors.fill: parent
                                anchors.leftMargin: 8
                                anchors.rightMargin: 4
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                                text: modelData.title
                                color: Theme.text
                                font: Theme.bodySmall
                            }
                        }
                    }
                    // The selection (a programme or a gap).
                    Rectangle {
                        objectName: row.selected ? "guide-grid-selection" : ""
                        visible: row.selected
                        readonly property real leftEdge: Math.max(0, page.xOf(grid.selectedStart))
                        x: leftEdge
                        width: Math.max(8, Math.min(cells.width, page.xOf(grid.selectedStop)) - leftEdge - 2)
                        height: cells.height
                        radius: 4
                        color: "transparent"
                        border.color: gridArea.activeFocus ? Theme.accent : Theme.outline
                        border.width: Theme.size.cardFocusBorder
                    }
                }
            }
        }

        // The "now" line across the rows.
        Rectangle {
            objectName: "guide-grid-now-line"
            readonly property real at: page.xOf(grid.now)
            visible: grid.revision >= 0 && at >= 0 && at <= rows.width - page.channelWidth
            x: page.channelWidth + at
            width: 2
            height: rows.height
            color: Theme.accent
        }

        // Wheel scrolls (Shift or a sideways wheel moves in time), drag pans both ways, a click
        // selects, a double click acts as OK.
        MouseArea {
            anchors.fill: parent
            property real lastX
            property real lastY
            property bool dragged
            function timeAt(x) { return grid.viewStart + Math.max(0, x - page.channelWidth) / page.pixelsPerMinute * 60000 }
            function rowAt(y) { return rows.indexAt(10, y + rows.contentY) }
            function scrollRows(by) {
                rows.contentY = Math.max(0, Math.min(Math.max(0, rows.contentHeight - rows.height), rows.contentY + by))
            }
            onPressed: (mouse) => { lastX = mouse.x; lastY = mouse.y; dragged = false; gridArea.forceActiveFocus() }
            onPositionChanged: (mouse) => {
                const dx = mouse.x - lastX
                const dy = mouse.y - lastY
                if (!dragged && Math.abs(dx) + Math.abs(dy) < 8)
                    return
                dragged = true
                grid.pan(-dx / page.pixelsPerMinute * 60000)
                scrollRows(-dy)
                lastX = mouse.x
                lastY = mouse.y
            }
            onClicked: (mouse) => {
                if (!dragged && rowAt(mouse.y) >= 0)
                    grid.select(rowAt(mouse.y), timeAt(mouse.x))
            }
            onDoubleClicked: (mouse) => {
                if (rowAt(mouse.y) >= 0 && grid.select(rowAt(mouse.y), timeAt(mouse.x)))
                    page.activate()
            }
            onWheel: (wheel) => {
                const sideways = wheel.angleDelta.x !== 0 ? wheel.angleDelta.x
                               : (wheel.modifiers & Qt.ShiftModifier) ? wheel.angleDelta.y : 0
                if (sideways !== 0)
                    grid.pan(-sideways / 120 * 30 * 60000 / 2)
                else
                    scrollRows(-wheel.angleDelta.y / 120 * page.rowHeight)
            }
        }
    }

    Text {
        id: hint
        objectName: "guide-grid-keys"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: Theme.size.spacing
        text: grid.texts.keys
        color: Theme.muted
        font: Theme.bodySmall
    }

    // Details of a programme ahead; Back or OK closes them.
    FocusScope {
        id: details
        objectName: "guide-grid-details"
        anchors.fill: parent
        visible: false
        z: 10
        function show() { visible = true; detailsClose.forceActiveFocus() }
        function hide() { visible = false; gridArea.forceActiveFocus() }
        Back.onRequested: details.hide()
        Rectangle { anchors.fill: parent; color: "#a0000000" }
        MouseArea { anchors.fill: parent; onClicked: details.hide() }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 80, 640)
            height: detailsColumn.implicitHeight + 2 * Theme.size.spacing
            radius: Theme.size.cardRadius
            color: Theme.raised
            border.color: Theme.outline
            Column {
                id: detailsColumn
                anchors.fill: parent
                anchors.margins: Theme.size.spacing
                spacing: Theme.size.spacing / 2
                Text { text: grid.selectedChannel; color: Theme.muted; font: Theme.bodyMedium }
                Text {
                    objectName: "guide-grid-details-title"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: grid.selectedTitle
                    color: Theme.text
                    font: Theme.titleLarge
                }
                Text { text: grid.selectedTime; color: Theme.accent; font: Theme.bodyMedium }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: grid.selectedDescription
                    color: Theme.text
                    font: Theme.bodyMedium
                }
                LibraryButton {
                    id: detailsClose
                    objectName: "guide-grid-details-close"
                    text: grid.texts.close
                    onClicked: details.hide()
                }
            }
        }
    }

    TransientNotice {
        id: notice
        objectName: "guide-grid-notice"
        function show(message) { text = message; noticeTimer.restart() }
        Timer { id: noticeTimer; interval: 3000; onTriggered: notice.text = "" }
    }
}
