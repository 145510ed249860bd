import QtQuick
import QtQuick.Controls
import Lumora

// The programme guide of one channel: at most 580 wide and 80 % of the window high, the guide
// request's state, and the entries with local times and the on-air marker. Back closes it.
FocusScope {
    id: dialog
    property string itemId
    signal closed()

    objectName: "guide-dialog"
    anchors.fill: parent
    focus: true
    readonly property alias model: guide

    GuideModel {
        id: guide
        services: AppServices
        itemId: dialog.itemId
    }

    function close() { dialog.closed() }
    Component.onCompleted: closeButton.forceActiveFocus()

    Back.onRequested: dialog.close()

    // Modal backdrop: swallows pointer input below the panel.
    Rectangle {
        objectName: "guide-backdrop"
        anchors.fill: parent
        color: "#99000000"
        MouseArea { anchors.fill: parent; onClicked: dialog.close() }
    }

    Rectangle {
        id: panel
        objectName: "guide-panel"
        width: Math.min(580, dialog.width * 0.92)
        height: Math.min(dialog.height * 0.8, content.implicitHeight + 2 * Theme.size.spacing * 2)
        anchors.centerIn: parent
        radius: Theme.size.dialogRadius
        color: Theme.surface
        MouseArea { anchors.fill: parent } // clicks on the panel do not close it

        Column {
            id: content
            x: Theme.size.spacing * 2
            y: Theme.size.spacing * 2
            width: panel.width - 2 * x
            spacing: Theme.size.spacing

            Item {
                width: parent.width
                height: Theme.size.minControl
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: guide.texts.title
                    color: Theme.text
                    font: Theme.titleLarge
                }
                LibraryButton {
                    id: closeButton
                    objectName: "guide-close"
                    anchors.right: parent.right
                    kind: ControlStyle.IconButton
                    text: "\u2715"
                    tooltip: guide.texts.close
                    onClicked: dialog.close()
                    KeyNavigation.down: guide.state === GuideModel.Failed ? retryButton : entriesView
                }
            }
            Text {
                objectName: "guide-channel"
                width: parent.width
                text: guide.channelName
                color: Theme.muted
                font: Theme.bodyMedium
                elide: Text.ElideRight
            }

            BusyIndicator {
                objectName: "guide-loading"
                visible: guide.state === GuideModel.Loading
                running: visible
                anchors.horizontalCenter: parent.horizontalCenter
            }

            Column {
                visible: guide.state === GuideModel.Failed
                width: parent.width
                spacing: Theme.size.spacing
                InlineError { objectName: "guide-error"; text: guide.texts.failed }
                LibraryButton {
                    id: retryButton
                    objectName: "guide-retry"
                    text: guide.texts.retry
                    onClicked: guide.retry()
                    KeyNavigation.up: closeButton
                }
            }

            Text {
                objectName: "guide-cut"
                visible: guide.cutNote.length > 0
                         && (guide.state === GuideModel.Ready || guide.state === GuideModel.Empty)
                width: parent.width
                text: guide.cutNote
                color: Theme.muted
                font: Theme.bodySmall
                wrapMode: Text.Wrap
            }

            Text {
                objectName: "guide-empty"
                visible: guide.state === GuideModel.Empty
                width: parent.width
                text: guide.texts.empty
                color: Theme.muted
                font: Theme.bodyMedium
                wrapMode: Text.Wrap
            }

            ListView {
                id: entriesView
                objectName: "guide-entries"
                visible: guide.state === GuideModel.Ready
                width: parent.width
                height: Math.min(contentHeight, dialog.height * 0.8 - y - 4 * Theme.size.spacing)
                clip: true
                model: guide.entries
                keyNavigationEnabled: true
                Keys.onUpPressed: (event) => {
                    if (currentIndex <= 0) { event.accepted = true; closeButton.forceActiveFocus() }
                    else event.accepted = false
                }
                delegate: FocusHighlight {
                    id: entry
                    objectName: "guide-entry-" + index
                    width: ListView.view.width
                    height: entryColumn.implicitHeight + Theme.size.spacing * 2
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.size.tileRadius
                        color: "transparent"
                        border.color: Theme.accent
                        border.width: entry.activeFocus ? Theme.size.focusBorder : 0
                    }
                    Column {
                        id: entryColumn
                        x: Theme.size.spacing
                        y: Theme.size.spacing
                        width: parent.width - 2 * x
                        Text {
                            objectName: "guide-time"
                            text: modelData.time
                            color: modelData.current ? Theme.accent : Theme.muted
                            font: Theme.bodySmall
                        }
                        Text {
                            width: parent.width
                            text: modelData.title
                            color: Theme.text
                            font: Theme.titleMedium
                            wrapMode: Text.Wrap
                        }
                        Text {
                            width: parent.width
                            visible: modelData.description.length > 0
                            text: modelData.description
                            color: Theme.muted
                            font: Theme.bodySmall
                            wrapMode: Text.Wrap
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.divider
                        visible: index < entriesView.count - 1
                    }
                }
            }
        }
    }
}
