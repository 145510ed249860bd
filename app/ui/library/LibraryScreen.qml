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
    // The guide grid over the live channels shown (in their order).
    signal showGuideGrid(var results)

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
    // The header's controls in reading order: Left and Right walk them, Down leaves for the
    // results (or the rail).
    function toolbarControls() {
        const all = [search.field, clearButton, countryButton, switcherLoader.item, sortButton, viewToggle,
                     guideGridButton, organizeButton]
        return all.filter((control) => control && control.visible && control.enabled)
    }
    function toolbarStep(from, forward) {
        const list = toolbarControls()
        const at = list.indexOf(from)
        const next = at < 0 ? null : list[at + (forward ? 1 : -1)]
        if (next)
            next.forceActiveFocus()
        return next !== null && next !== undefined
    }
    function leaveToolbar() {
        return screen.focusResults() || screen.focusRail()
    }

    property Item focusBeforeDetail: null
    function selectCard(itemId) {
        if (detailDialog.opened || !vm.openDetail(itemId))
            return
        focusBeforeDetail = screen.Window.activeFocusItem
        detailDialog.show(itemId)
    }

    Component.onCompleted: if (!favorites) focusRail(); else focusHeader()

    // A printable key anywhere on the screen starts a search with it; Ctrl+F and "/" go to the
    // search field. Keys the field itself takes never get here.
    function focusSearch(typed) {
        search.field.forceActiveFocus()
        if (typed.length > 0) {
            search.text = search.text + typed
            search.field.cursorPosition = search.text.length
        } else {
            search.field.selectAll()
        }
    }
    Keys.onPressed: (event) => {
        const command = (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) !== 0
        if ((event.key === Qt.Key_F && (event.modifiers & Qt.ControlModifier)) || (event.key === Qt.Key_Slash && !command)) {
            event.accepted = true
            screen.focusSearch("")
        } else if (!command && event.text.length === 1 && event.text.trim().length === 1 && event.text !== "/"
                   && event.text.charCodeAt(0) >= 0x20 && event.text.charCodeAt(0) !== 0x7f) {
            event.accepted = true
            screen.focusSearch(event.text)
        }
    }
    // Home and End in the results: the first and the last item.
    function jump(view, key) {
        if (view.count === 0 || (key !== Qt.Key_Home && key !== Qt.Key_End))
            return false
        view.currentIndex = key === Qt.Key_Home ? 0 : view.count - 1
        view.positionViewAtIndex(view.currentIndex, key === Qt.Key_Home ? ListView.Beginning : ListView.End)
        positionTimer.restart()
        return true
    }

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
                        Keys.onLeftPressed: (event) => { event.accepted = screen.toolbarStep(sortButton, false) }
                        Keys.onRightPressed: (event) => { event.accepted = screen.toolbarStep(sortButton, true) }
                        Keys.onDownPressed: (event) => { event.accepted = screen.leaveToolbar() }
                    }
                    LibraryButton {
                        id: viewToggle
                        objectName: "library-view-toggle"
                        kind: ControlStyle.IconButton
                        text: vm.listView ? "\u25A6" : "\u2630"
                        tooltip: vm.viewToggleTooltip
                        Accessible.name: vm.viewToggleTooltip
                        onClicked: vm.toggleView()
                        Keys.onLeftPressed: (event) => { event.accepted = screen.toolbarStep(viewToggle, false) }
                        Keys.onRightPressed: (event) => { event.accepted = screen.toolbarStep(viewToggle, true) }
                        Keys.onDownPressed: (event) => { event.accepted = screen.leaveToolbar() }
                    }
                    LibraryButton {
                        id: guideGridButton
                        objectName: "library-guide-grid"
                        visible: screen.kind === 0 && !vm.favorites
                        enabled: vm.results.count > 0
                        kind: ControlStyle.IconButton
                        text: "\u25A4"
                        tooltip: vm.texts.guideGrid
                        Accessible.name: vm.texts.guideGrid
                        onClicked: screen.showGuideGrid(vm.results)
                        Keys.onLeftPressed: (event) => { event.accepted = screen.toolbarStep(guideGridButton, false) }
                        Keys.onRightPressed: (event) => { event.accepted = screen.toolbarStep(guideGridButton, true) }
                        Keys.onDownPressed: (event) => { event.accepted = screen.leaveToolbar() }
                    }
                    LibraryButton {
                        id: organizeButton
                        objectName: "manage-categories"
                        visible: !vm.favorites
                        kind: ControlStyle.IconButton
                        text: "\u2699"
                        tooltip: vm.texts.organize
                        Accessible.name: vm.texts.organize
                        onClicked: categoryManager.open()
                        Keys.onLeftPressed: (event) => { event.accepted = screen.toolbarStep(organizeButton, false) }
                        Keys.onRightPressed: (event) => { event.accepted = screen.toolbarStep(organizeButton, true) }
                        Keys.onDownPressed: (event) => { event.accepted = screen.leaveToolbar() }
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
            placeholderText: rules.wideSearchHint ? vm.texts.searchHintWide : vm.texts.searchHint
            customMoveDown: true
            onMoveDownRequested: { if (!screen.focusResults()) screen.focusRail() }
            onTextChanged: vm.query = text
            // Reached once the field leaves the key (the cursor at the end of the text).
            Keys.onRightPressed: (event) => { event.accepted = screen.toolbarStep(search.field, true) }

            LibraryButton {
                id: clearButton
                objectName: "library-search-clear"
                visible: vm.query.length > 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                kind: ControlStyle.IconButton
                text: "\u2715"
                tooltip: vm.texts.clearSearch
                onClicked: { search.text = ""; search.field.forceActiveFocus() }
                Keys.onLeftPressed: (event) => { event.accepted = screen.toolbarStep(clearButton, false) }
                Keys.onRightPressed: (event) => { event.accepted = screen.toolbarStep(clearButton, true) }
                Keys.onDownPressed: (event) => { event.accepted = screen.leaveToolbar() }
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
            text: vm.texts.countryCaption + "  " + vm.countryValue
            Accessible.name: vm.texts.countryAccessible
            Accessible.description: vm.countryValue
            onClicked: countryPicker.open()
            Keys.onLeftPressed: (event) => { event.accepted = screen.toolbarStep(countryButton, false) }
            Keys.onRightPressed: (event) => { event.accepted = screen.toolbarStep(countryButton, true) }
            Keys.onDownPressed: (event) => { event.accepted = screen.leaveToolbar() }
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
                // Keys the switcher leaves reach its loader.
                Keys.onLeftPressed: (event) => { event.accepted = screen.toolbarStep(switcherLoader.item, false) }
                Keys.onRightPressed: (event) => { event.accepted = screen.toolbarStep(switcherLoader.item, true) }
                Keys.onDownPressed: (event) => { event.accepted = screen.leaveToolbar() }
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
                            text: vm.texts.failureHeading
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
                            text: vm.texts.showAll
                            onClicked: vm.showAll()
                            Keys.onLeftPressed: (event) => { event.accepted = screen.focusRail() }
                            Keys.onUpPressed: (event) => { event.accepted = true; screen.focusHeader() }
                        }
                    }
                }

                // Where the user is in a long list ("1,234 / 48,365"), while it moves.
                Rectangle {
                    id: positionBadge
                    objectName: "library-position"
                    readonly property Item view: resultsLoader.item
                    readonly property bool moving: view !== null && (view.moving || positionTimer.running)
                    z: 2
                    visible: opacity > 0
                    opacity: moving && view.count > 2 * rules.columns ? 0.92 : 0
                    Behavior on opacity { NumberAnimation { duration: 150 } }
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: Theme.size.spacing
                    width: positionText.implicitWidth + 2 * Theme.size.spacing
                    height: positionText.implicitHeight + Theme.size.spacing
                    radius: height / 2
                    color: Theme.raised
                    border.color: Theme.outline
                    border.width: Theme.size.border
                    Text {
                        id: positionText
                        objectName: "library-position-text"
                        anchors.centerIn: parent
                        readonly property int shown: !positionBadge.view ? 0
                            : (positionBadge.view.moving
                               ? positionBadge.view.indexAt(positionBadge.view.width / 2, positionBadge.view.contentY + 1)
                               : positionBadge.view.currentIndex)
                        text: positionBadge.view ? vm.number(Math.max(0, shown) + 1) + " / " + vm.number(positionBadge.view.count) : ""
                        color: Theme.text
                        font: Theme.bodySmall
                    }
                    Timer {
                        id: positionTimer
                        interval: 1200
                    }
                }

                Loader {
                    id: resultsLoader
                    active: vm.results.count > 0
                    y: noticeColumn.height
                    width: parent.width + (vm.listView ? 0 : rules.columnSpacing)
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
            // Films and series: a 2:3 poster above the name instead of a square.
            readonly property bool posters: !vm.favorites && screen.kind !== 0
            readonly property real tileHeight: posters
                ? (rules.tileWidth - 2 * Theme.size.spacing) * 1.5 + 2 * Theme.size.spacing + (rules.tileHeight - rules.tileWidth)
                : rules.tileHeight
            // The columns' widths and gaps add up to the results' width plus one gap: the view
            // is one gap wider than its area (its loader), so the last column fits.
            cellWidth: rules.tileWidth + rules.columnSpacing
            cellHeight: tileHeight + rules.rowSpacing
            cacheBuffer: cellHeight * 2
            reuseItems: true
            onCurrentIndexChanged: positionTimer.restart()
            Keys.onPressed: (event) => { event.accepted = screen.jump(grid, event.key) }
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
                height: grid.tileHeight
                posters: grid.posters
                listForm: false
                cardHint: vm.texts.cardHint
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
            onCurrentIndexChanged: positionTimer.restart()
            Keys.onPressed: (event) => { event.accepted = screen.jump(list, event.key) }
            Keys.onLeftPressed: (event) => { event.accepted = screen.focusRail() }
            Keys.onUpPressed: (event) => {
                if (currentIndex <= 0) { event.accepted = true; screen.focusHeader() }
                else event.accepted = false
            }
            delegate: LibraryResultCell {
                width: ListView.view.width
                listForm: true
                cardHint: vm.texts.cardHint
                onSelected: (itemId) => screen.selectCard(itemId)
                onToggleFavorite: (itemId) => vm.toggleFavorite(itemId)
            }
        }
    }

    Menu {
        id: sortMenu
        objectName: "library-sort-menu"
        padding: Theme.size.spacing / 2
        background: Rectangle {
            implicitWidth: 240
            color: Theme.surface
            radius: Theme.size.buttonRadius
            border.color: Theme.outline
            border.width: Theme.size.border
        }
        Instantiator {
            model: vm.sortOptions
            delegate: MenuItem {
                id: sortItem
                objectName: "library-sort-" + modelData.value
                text: modelData.label
                checkable: true
                checked: modelData.checked
                implicitHeight: Theme.size.minControl
                indicator: Text {
                    x: Theme.size.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    text: sortItem.checked ? "\u2713" : ""
                    color: Theme.accent
                    font: Theme.labelBold
                }
                contentItem: Text {
                    leftPadding: Theme.size.spacing * 2
                    text: sortItem.text
                    color: Theme.text
                    font: Theme.bodyMedium
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: Theme.size.tileRadius
                    color: sortItem.highlighted ? Theme.focusColor : "transparent"
                    border.color: sortItem.highlighted ? Theme.accent : "transparent"
                    border.width: Theme.size.focusBorder
                }
                // Closed before the choice: the choice rebuilds the options, this item included.
                onTriggered: {
                    const value = modelData.value
                    sortMenu.close()
                    vm.chooseSort(value)
                }
            }
            onObjectAdded: (index, object) => sortMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => sortMenu.removeItem(object)
        }
    }

    PickerSheet {
        id: countryPicker
        objectName: "country-picker-sheet"
        title: vm.texts.countryPickerTitle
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
        onToggleFavorite: (itemId) => vm.toggleFavorite(itemId)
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
        objectName: "library-notice"
        function show(message) { text = message; noticeTimer.restart() }
        Timer { id: noticeTimer; interval: 3000; onTriggered: notice.text = "" }
    }
}
