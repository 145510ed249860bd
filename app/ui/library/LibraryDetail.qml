import QtQuick
import QtQuick.Controls
import Lumora

// The detail content: summary (artwork, name, description), the guide button for channels, the
// season/episode browser for series, and the Watch area below the scrolling column. Empty when
// the item is no longer allowed.
FocusScope {
    id: detail
    property string itemId
    property bool compact: false
    property real screenHeight: 600
    property bool expanded: false
    readonly property alias model: vm
    signal watch(string itemId)
    signal guide(string itemId)
    signal moveUp()

    LibraryDetailModel {
        id: vm
        services: AppServices
        itemId: detail.itemId
        onWatchRequested: (id) => detail.watch(id)
        onGuideRequested: (id) => detail.guide(id)
    }
    onItemIdChanged: expanded = false

    function focusWatch() {
        if (watchButton.visible)
            watchButton.forceActiveFocus()
    }
    function firstControl() {
        if (guideButton.visible) return guideButton
        if (moreButton.visible) return moreButton
        if (retryButton.visible) return retryButton
        if (seasonsView.visible && seasonsView.count > 0) return seasonsView
        if (watchButton.visible) return watchButton
        return null
    }
    onActiveFocusChanged: {
        if (activeFocus && Window.activeFocusItem === detail) {
            const first = firstControl()
            if (first) first.forceActiveFocus()
        }
    }

    Flickable {
        id: scroll
        objectName: "detail-scroll"
        width: parent.width
        height: parent.height - watchArea.height
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        visible: vm.allowed

        Column {
            id: column
            width: scroll.width
            spacing: Theme.size.spacing * 2

            // Summary: artwork beside or above the text.
            Grid {
                id: summary
                readonly property bool beside: vm.artworkBeside(column.width, detail.compact)
                columns: beside ? 2 : 1
                spacing: Theme.size.spacing * 2
                width: parent.width
                horizontalItemAlignment: beside ? Grid.AlignLeft : Grid.AlignHCenter

                MediaArtwork {
                    id: artwork
                    readonly property real artWidth: vm.artworkWidth(column.width, detail.compact)
                    width: artWidth
                    height: vm.live ? artWidth : artWidth * 4 / 3
                    radius: Theme.size.cardRadius
                    name: vm.name
                    logoUrl: vm.logoUrl
                    kind: vm.kind.length > 0 ? vm.kind : "live"
                    logo: vm.live
                }
                Column {
                    width: summary.beside ? column.width - artwork.width - summary.spacing : column.width
                    spacing: Theme.size.spacing
                    Text {
                        objectName: "detail-name"
                        width: parent.width
                        text: vm.name
                        color: Theme.text
                        font: Theme.titleLarge
                        wrapMode: Text.Wrap
                    }
                    Text {
                        id: measure
                        visible: false
                        width: parent.width
                        text: vm.description
                        font: Theme.bodyMedium
                        wrapMode: Text.Wrap
                    }
                    Text {
                        id: descriptionText
                        objectName: "detail-description"
                        readonly property bool isLong: vm.series && vm.hasDescription && measure.lineCount > 2
                        width: parent.width
                        text: vm.description
                        color: vm.hasDescription ? Theme.text : Theme.muted
                        font: Theme.bodyMedium
                        wrapMode: Text.Wrap
                        maximumLineCount: isLong && !detail.expanded ? 4 : 100000
                        elide: Text.ElideRight
                    }
                    LibraryButton {
                        id: moreButton
                        objectName: "detail-more"
                        visible: descriptionText.isLong
                        kind: ControlStyle.TextButton
                        text: detail.expanded ? vm.texts.showLess : vm.texts.showMore
                        onClicked: detail.expanded = !detail.expanded
                        Keys.onUpPressed: detail.moveUp()
                        KeyNavigation.down: seasonsView.visible ? seasonsView : (retryButton.visible ? retryButton : watchButton)
                    }
                }
            }

            LibraryButton {
                id: guideButton
                objectName: "detail-guide"
                visible: vm.live
                kind: ControlStyle.OutlinedButton
                text: vm.texts.guide
                onClicked: vm.openGuide()
                Keys.onUpPressed: detail.moveUp()
                KeyNavigation.down: watchButton
            }

            // Episodes of a series.
            Column {
                id: episodeArea
                visible: vm.series
                width: parent.width
                spacing: Theme.size.spacing

                Column {
                    visible: vm.episodesState === LibraryDetailModel.Loading
                    width: parent.width
                    spacing: Theme.size.spacing
                    ProgressBar { width: parent.width; indeterminate: true }
                    Text {
                        objectName: "detail-episodes-loading"
                        text: vm.texts.loadingEpisodes
                        color: Theme.muted
                        font: Theme.bodyMedium
                    }
                }
                Column {
                    visible: vm.episodesState === LibraryDetailModel.Failed
                    spacing: Theme.size.spacing
                    Text {
                        objectName: "detail-episodes-failed"
                        text: vm.texts.episodesFailed
                        color: Theme.text
                        font: Theme.bodyMedium
                    }
                    LibraryButton {
                        id: retryButton
                        objectName: "detail-episodes-retry"
                        text: vm.texts.retry
                        onClicked: vm.retry()
                        Keys.onUpPressed: detail.moveUp()
                    }
                }
                Text {
                    objectName: "detail-no-episodes"
                    visible: vm.episodesState === LibraryDetailModel.Ready && vm.seasons.length === 0
                    text: vm.texts.noEpisodes
                    color: Theme.muted
                    font: Theme.bodyMedium
                }

                // Season browser: seasons on the left, the chosen season's episodes on the right.
                Item {
                    id: browser
                    visible: vm.episodesState === LibraryDetailModel.Ready && vm.seasons.length > 0
                    width: parent.width
                    height: visible ? vm.seasonBrowserHeight(detail.screenHeight) : 0

                    ListView {
                        id: seasonsView
                        objectName: "detail-seasons-scroll"
                        width: vm.seasonColumnWidth(browser.width)
                        height: parent.height
                        clip: true
                        model: vm.seasons
                        keyNavigationEnabled: true
                        spacing: Theme.size.spacing / 2
                        Keys.onRightPressed: (event) => {
                            event.accepted = episodesLoader.item !== null && episodesLoader.item.count > 0
                            if (event.accepted) episodesLoader.item.forceActiveFocus()
                        }
                        Keys.onUpPressed: (event) => {
                            if (currentIndex <= 0) { event.accepted = true; moreButton.visible ? moreButton.forceActiveFocus() : detail.moveUp() }
                            else event.accepted = false
                        }
                        Keys.onDownPressed: (event) => {
                            if (currentIndex >= count - 1 && watchButton.visible) { event.accepted = true; watchButton.forceActiveFocus() }
                            else event.accepted = false
                        }
                        delegate: FocusHighlight {
                            objectName: "season-focus-" + modelData.number
                            width: ListView.view.width
                            height: Theme.size.minControl
                            LibraryButton {
                                objectName: "detail-season-" + modelData.number
                                anchors.fill: parent
                                focus: true
                                kind: ControlStyle.SegmentedButton
                                selected: modelData.selected
                                text: modelData.label
                                onClicked: vm.chooseSeason(modelData.number)
                            }
                        }
                    }

                    Text {
                        objectName: "detail-choose-season"
                        visible: vm.season < 0
                        x: seasonsView.width + Theme.size.spacing * 2
                        width: browser.width - x
                        text: vm.texts.chooseSeason
                        color: Theme.muted
                        font: Theme.bodyMedium
                        wrapMode: Text.Wrap
                    }

                    Loader {
                        id: episodesLoader
                        active: vm.season >= 0
                        x: seasonsView.width + Theme.size.spacing * 2
                        width: browser.width - x
                        height: browser.height
                        sourceComponent: ListView {
                            objectName: "detail-episodes-scroll-" + vm.season
                            clip: true
                            model: vm.episodes
                            keyNavigationEnabled: true
                            spacing: Theme.size.spacing / 2
                            Keys.onLeftPressed: (event) => { event.accepted = true; seasonsView.forceActiveFocus() }
                            Keys.onDownPressed: (event) => {
                                if (currentIndex >= count - 1 && watchButton.visible) { event.accepted = true; watchButton.forceActiveFocus() }
                                else event.accepted = false
                            }
                            delegate: FocusHighlight {
                                objectName: "episode-focus-" + modelData.id
                                width: ListView.view.width
                                height: Theme.size.minControl
                                LibraryButton {
                                    objectName: "detail-" + modelData.id
                                    anchors.fill: parent
                                    focus: true
                                    enabled: modelData.enabled
                                    kind: ControlStyle.OutlinedButton
                                    selected: modelData.selected
                                    text: modelData.name
                                    onClicked: if (vm.chooseEpisode(modelData.id)) Qt.callLater(detail.focusWatch)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // Watch area: the item itself, or for series the chosen episode.
    Column {
        id: watchArea
        anchors.bottom: parent.bottom
        width: parent.width
        spacing: Theme.size.spacing / 2
        visible: vm.watchVisible
        height: visible ? implicitHeight : 0
        Text {
            objectName: "detail-watch-episode"
            visible: vm.watchTargetName.length > 0
            width: parent.width
            text: vm.watchTargetName
            color: Theme.muted
            font: Theme.bodyMedium
            elide: Text.ElideRight
        }
        LibraryButton {
            id: watchButton
            objectName: "detail-watch"
            visible: vm.watchVisible
            kind: ControlStyle.FilledButton
            text: vm.texts.watch
            onClicked: vm.watch()
            Keys.onUpPressed: {
                const first = detail.firstControl()
                if (first && first !== watchButton) first.forceActiveFocus()
                else detail.moveUp()
            }
        }
    }
}
