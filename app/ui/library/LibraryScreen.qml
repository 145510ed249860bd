import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Lumora

// One library section of the active source (or the favourites): category rail, header with
// search, country, sort, view and organize, and the results as a lazily built grid or list.
// All state and rules live in LibraryViewModel; this file lays out and routes keys.
FocusScope {
    id: screen
    property int kind: 0
    property bool favorites: false
    property Component sourceSwitcher: null
    signal openItem(string itemId)
    signal showGuide(string itemId)

    readonly property alias viewModel: vm
    readonly property alias layoutRules: rules

    LibraryViewModel {
        id: vm
        services: AppServices
        kind: screen.kind
        favorites: screen.favorites
        onResultsToTop: Qt.callLater(screen.scrollResultsToTop)
        onRailToTop: Qt.callLater(screen.scrollRailToTop)
        onDetailDismissed: detailDialog.dismiss()
        onNotice: (message) => notice.show(message)
    }

    LibraryLayout {
        id: rules
        screenWidth: screen.Window.window ? screen.Window.width : screen.width
        screenHeight: screen.Window.window ? screen.Window.height : screen.height
        tv: TvDisplay.enabled
        switcher: screen.sourceSwitcher !== null
        resultsWidth: resultsArea.width
    }

    function scrollResultsToTop() {
        const view = resultsLoader.item
        if (view) {
            view.currentIndex = view.count > 0 ? 0 : -1
            view.positionViewAtBeginning()
        }
        resultsFlick.contentY = 0
    }
    function scrollRailToTop() {
        railList.positionViewAtBeginning()
    }

    // Entering the screen from the navigation bar: the rail, else the results, else the search.
    function focusFirst() {
        if (!focusRail() && !focusResults())
            focusHeader()
    }

    // Focus targets used by the key routing between the regions.
    function focusRail() {
        if (!rail.visible)
            return false
        const row = vm.rail.selectedRow()
        railList.currentIndex = row >= 0 ? row : 0
        railList.forceActiveFocus()
        return true
    }
    function focusResults() {
        const view = resultsLoader.item
        if (view && view.count > 0) {
            if (view.currentIndex < 0)
                view.currentIndex = 0
            view.forceActiveFocus()
            return true
        }
        if (showAllButton.visible) {
            showAllButton.forceActiveFocus()
            return true
        }
        return false
    }
    function focusHeader() {
        search.field.forceActiveFocus()
    }

    property Item focusBeforeDetail: null
    function selectCard(itemId) {
        if (detailDialog.opened || !vm.openDetail(itemId))
            return
        focusBeforeDetail = screen.Window.activeFocusItem
        detailDialog.show(itemId)
    }

    Component.onCompleted: if (!favorites) focusRail(); else focusHeader()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Column {
        id: page
        anchors.fill: parent
        anchors.leftMargin: rules.sideMargin
        anchors.rightMargin: rules.sideMargin
        spacing: Theme.size.spacing

        // --- header ---------------------------------------------------------------------------
        Column {
            id: header
            width: parent.width
            spacing: Theme.size.spacing

            Row {
                id: titleRow
                width: parent.width
                height: Theme.size.minControl
                spacing: Theme.size.spacing

                Column {
                    id: titleBlock
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "library-title"
                        text: vm.title
                        color: Theme.text
                        font: Theme.titleLarge
                    }
                    Text {
                        objectName: "library-count"
                        text: vm.countText
                        color: Theme.muted
                        font: Theme.bodySmall
                    }
                }
                Item {
                    id: inlineSlot
                    height: parent.height
                    width: rules.horizontalHeader
                           ? Math.max(0, titleRow.width - titleBlock.width - buttonsRow.width - 2 * titleRow.spacing)
                           : Math.max(0, titleRow.width - titleBlock.width - buttonsRow.width - 2 * titleRow.spacing)
                }
                Row {
                    id: buttonsRow
                    spacing: Theme.size.spacing / 2
                    anchors.verticalCenter: parent.verticalCenter

                    LibraryButton {
                        id: sortButton
                        objectName: "library-sort"
                        kind: ControlStyle.IconButton
                        text: "\u21C5"
                        tooltip: vm.sortTooltip
                        Accessible.name: vm.sortTooltip
                        onClicked: sortMenu.popup(sortButton, 0, sortButton.height)
                        KeyNavigation.down: rules.horizontalHeader ? railOrResults() : search
                    }
                    LibraryButton {
                        id: viewToggle
                        objectName: "library-view-toggle"
                        kind: ControlStyle.IconButton
                        text: vm.listView ? "\u25A6" : "\u2630"
                        tooltip: vm.viewToggleTooltip
                        Accessible.name: vm.viewToggleTooltip
                        onClicked: vm.toggleView()
                    }
                    LibraryButton {
                        id: organizeButton
                        objectName: "manage-categories"
                        visible: !vm.favorites
                        kind: ControlStyle.IconButton
                        text: "\u2699"
                        tooltip: vm.text("organize")
                        Accessible.name: vm.text("organize")
                        onClicked: categoryManager.open()
                    }
                }
            }

            Row {
                id: searchRow
                width: parent.width
                height: rules.horizontalHeader ? 0 : Theme.size.minControl
                visible: !rules.horizontalHeader
                spacing: Theme.size.spacing
            }

            // Placed by hand: the country button and the switcher bind their x for the other
            // header forms, which a Row's own placing would fight (they ended up overlapping).
            Item {
                id: filterRow
                objectName: "library-filter-row"
                width: parent.width
                visible: !rules.horizontalHeader && screen.sourceSwitcher !== null
                height: visible ? Theme.size.minControl : 0
            }
        }

        // Search and country: in the title row (single-row header), else in their own row; the
        // country button and the switcher move to the filter row when a switcher is present.
        RemoteTextInput {
            id: search
            objectName: "library-search"
            parent: rules.horizontalHeader ? inlineSlot : searchRow
            width: rules.horizontalHeader
                   ? Math.max(120, inlineSlot.width - countryButton.width - switcherSlot.width - 2 * Theme.size.spacing)
                   : parent.width - (countryButton.parent === searchRow ? countryButton.width + Theme.size.spacing : 0)
            height: Theme.size.minControl
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            placeholderText: rules.wideSearchHint ? vm.text("searchHintWide") : vm.text("searchHint")
            customMoveDown: true
            onMoveDownRequested: { if (!screen.focusResults()) screen.focusRail() }
            onTextChanged: vm.query = text
            KeyNavigation.right: clearButton.visible ? clearButton : (countryButton.visible ? countryButton : sortButton)

            LibraryButton {
                id: clearButton
                objectName: "library-search-clear"
                visible: vm.query.length > 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                kind: ControlStyle.IconButton
                text: "\u2715"
                tooltip: vm.text("clearSearch")
                onClicked: { search.text = ""; search.field.forceActiveFocus() }
            }
        }

        LibraryButton {
            id: countryButton
            objectName: "country-picker"
            visible: !vm.favorites
            parent: rules.horizontalHeader ? inlineSlot
                    : (screen.sourceSwitcher !== null ? filterRow : searchRow)
            x: rules.horizontalHeader ? search.width + Theme.size.spacing : 0
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            kind: ControlStyle.OutlinedButton
            text: vm.text("countryCaption") + "  " + vm.countryValue
            Accessible.name: vm.text("countryAccessible")
            Accessible.description: vm.countryValue
            onClicked: countryPicker.open()
        }

        Item {
            id: switcherSlot
            parent: rules.horizontalHeader ? inlineSlot : filterRow
            x: rules.horizontalHeader || countryButton.parent === filterRow
               ? countryButton.x + (countryButton.visible ? countryButton.width + Theme.size.spacing : 0) : 0
            width: switcherLoader.item ? switcherLoader.item.implicitWidth : 0
            height: Theme.size.minControl
            visible: screen.sourceSwitcher !== null
            Loader {
                id: switcherLoader
                anchors.fill: parent
                sourceComponent: screen.sourceSwitcher
            }
        }

        // --- body: rail and results --------------------------------------------------------------
        Item {
            id: body
            width: parent.width
            height: page.height - header.height - page.spacing

            FocusScope {
                id: rail
                objectName: "category-rail"
                visible: !vm.favorites
                width: visible ? rules.railWidth : 0
                height: parent.height

                ListView {
                    id: railList
                    objectName: "category-list"
                    anchors.fill: parent
                    clip: true
                    model: vm.rail
                    focus: true
                    keyNavigationEnabled: true
                    spacing: 2
                    boundsBehavior: Flickable.StopAtBounds
                    Keys.onRightPressed: (event) => { event.accepted = screen.focusResults() }
                    Keys.onUpPressed: (event) => {
                        if (railList.currentIndex <= 0) { event.accepted = true; screen.focusHeader() }
                        else event.accepted = false
                    }
                    delegate: LibraryRailEntry {
                        width: railList.width
                        entryKey: model.key
                        label: model.label
                        countText: model.countText
                        tooltip: model.tooltip
                        accessibleName: model.accessibleName
                        selected: model.selected
                        onChosen: vm.chooseRailEntry(index)
                    }
                }
            }

            FocusScope {
                id: resultsArea
                objectName: "library-results"
                x: rail.width + (rail.visible ? Theme.size.spacing : 0)
                width: parent.width - x
                height: parent.height

                Flickable {
                    id: resultsFlick
                    anchors.fill: parent
                    // Only the notice and the empty state scroll here; the cards scroll in their view.
                    contentHeight: noticeColumn.height + (resultsLoader.active ? resultsLoader.height : emptyState.height)
                    interactive: !resultsLoader.active
                    clip: true

                    Column {
                        id: noticeColumn
                        objectName: "library-failure-notice"
                        width: resultsArea.width
                        visible: vm.failureLines.length > 0
                        height: visible ? implicitHeight + Theme.size.spacing : 0
                        spacing: Theme.size.spacing / 2
                        Text {
                            width: parent.width
                            text: vm.text("failureHeading")
                            color: Theme.text
                            font: Theme.titleMedium
                        }
                        Repeater {
                            model: vm.failureLines
                            Text {
                                width: noticeColumn.width
                                text: modelData
                                color: Theme.muted
                                font: Theme.bodySmall
                                wrapMode: Text.Wrap
                                maximumLineCount: 3
                                elide: Text.ElideRight
                            }
                        }
                    }

                    Column {
                        id: emptyState
                        objectName: vm.allHidden ? "all-categories-hidden" : "library-empty"
                        visible: vm.results.count === 0
                        y: noticeColumn.height
                        width: resultsArea.width
                        spacing: Theme.size.spacing
                        topPadding: Theme.size.spacing * 4
                        Text {
                            objectName: "library-empty-title"
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: vm.emptyTitle
                            color: Theme.text
                            font: Theme.titleLarge
                            wrapMode: Text.Wrap
                        }
                        Text {
                            objectName: "library-empty-message"
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: vm.emptyMessage
                            color: Theme.muted
                            font: Theme.bodyMedium
                            wrapMode: Text.Wrap
                        }
                        LibraryButton {
                            id: showAllButton
                            objectName: "show-all-categories"
                            visible: vm.allHidden
                            enabled: !vm.restoring
                            anchors.horizontalCenter: parent.horizontalCenter
                            kind: ControlStyle.FilledButton
                            text: vm.text("showAll")
                            onClicked: vm.showAll()
                            Keys.onLeftPressed: (event) => { event.accepted = screen.focusRail() }
                            Keys.onUpPressed: (event) => { event.accepted = true; screen.focusHeader() }
                        }
                    }
                }

                Loader {
                    id: resultsLoader
                    active: vm.results.count > 0
                    y: noticeColumn.height
                    width: parent.width
                    height: parent.height - y
                    focus: true
                    sourceComponent: vm.listView ? listComponent : gridComponent
                }
            }
        }
    }

    Component {
        id: gridComponent
        GridView {
            id: grid
            objectName: "library-catalog-view"
            model: vm.results
            clip: true
            focus: true
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            cellWidth: rules.tileWidth + rules.columnSpacing
            cellHeight: rules.tileHeight + rules.rowSpacing
            cacheBuffer: cellHeight * 2
            reuseItems: true
            Keys.onLeftPressed: (event) => {
                if (currentIndex % rules.columns === 0) event.accepted = screen.focusRail()
                else event.accepted = false
            }
            Keys.onUpPressed: (event) => {
                if (currentIndex < rules.columns) { event.accepted = true; screen.focusHeader() }
                else event.accepted = false
            }
            delegate: LibraryResultCell {
                width: rules.tileWidth
                height: rules.tileHeight
                listForm: false
                cardHint: vm.text("cardHint")
                onSelected: (itemId) => screen.selectCard(itemId)
                onToggleFavorite: (itemId) => vm.toggleFavorite(itemId)
            }
        }
    }

    Component {
        id: listComponent
        ListView {
            id: list
            objectName: "library-list-view"
            model: vm.results
            clip: true
            focus: true
            keyNavigationEnabled: true
            spacing: Theme.size.spacing
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: true
            Keys.onLeftPressed: (event) => { event.accepted = screen.focusRail() }
            Keys.onUpPressed: (event) => {
                if (currentIndex <= 0) { event.accepted = true; screen.focusHeader() }
                else event.accepted = false
            }
            delegate: LibraryResultCell {
                width: ListView.view.width
                listForm: true
                cardHint: vm.text("cardHint")
                onSelected: (itemId) => screen.selectCard(itemId)
                onToggleFavorite: (itemId) => vm.toggleFavorite(itemId)
            }
        }
    }

    function railOrResults() {
        return rail.visible ? railList : resultsArea
    }

    Menu {
        id: sortMenu
        objectName: "library-sort-menu"
        Instantiator {
            model: vm.sortOptions
            delegate: MenuItem {
                objectName: "library-sort-" + modelData.value
                text: modelData.label
                checkable: true
                checked: modelData.checked
                onTriggered: vm.chooseSort(modelData.value)
            }
            onObjectAdded: (index, object) => sortMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => sortMenu.removeItem(object)
        }
    }

    PickerSheet {
        id: countryPicker
        objectName: "country-picker-sheet"
        title: vm.text("countryPickerTitle")
        options: vm.countryOptions
        selected: vm.country.length > 0 ? vm.country : "__all__"
        onPicked: (key) => vm.chooseCountry(key)
        onClosed: countryButton.forceActiveFocus()
    }

    CategoryManagerDialog {
        id: categoryManager
        kind: screen.kind
        onClosed: organizeButton.forceActiveFocus()
    }

    LibraryDetailDialog {
        id: detailDialog
        onWatch: (itemId) => {
            if (!vm.allowed(detailDialog.itemId)) return
            detailDialog.leftByPlaying = true
            detailDialog.dismiss()
            screen.openItem(itemId)
        }
        onGuide: (itemId) => screen.showGuide(itemId)
        onDismissed: {
            const restore = !detailDialog.leftByPlaying && vm.allowed(detailDialog.itemId)
            vm.closeDetail()
            if (restore && screen.focusBeforeDetail)
                screen.focusBeforeDetail.forceActiveFocus()
            screen.focusBeforeDetail = null
        }
    }

    TransientNotice {
        id: notice
        function show(message) { text = message; noticeTimer.restart() }
        Timer { id: noticeTimer; interval: 3000; onTriggered: notice.text = "" }
    }
}
