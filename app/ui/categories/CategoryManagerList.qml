import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumora

// The rows of the category manager's current tab. Up/Down move between rows, Left/Right between
// a row's controls (switch, "Name & country" on categories, move up, move down); the column is
// kept from row to row and the focused entry is found again after a move reorders the list.
ListView {
    id: list
    property CategoryManagerModel manager
    // 0 switch, 1 edit (categories only), 2 move up, 3 move down.
    property int column: 0
    property string focusKey
    property bool hadFocus: false
    signal leaveUp()
    signal editRequested(string key)

    model: manager
    clip: true
    keyNavigationEnabled: true
    boundsBehavior: Flickable.StopAtBounds
    spacing: Theme.size.spacing / 2
    reuseItems: false

    // Reached only when the list did not move (at the first row).
    Keys.priority: Keys.AfterItem
    Keys.onUpPressed: (event) => { event.accepted = true; list.leaveUp() }

    function enter() {
        if (count === 0)
            return
        if (currentIndex < 0)
            currentIndex = 0
        forceActiveFocus()
        focusCurrent()
    }
    function refocus() {
        if (count === 0) {
            forceActiveFocus()
            return
        }
        enter()
    }
    function refocusOn(key) {
        const row = manager.rowOf(key)
        if (row >= 0) {
            currentIndex = row
            positionViewAtIndex(row, ListView.Contain)
        }
        refocus()
    }
    function focusCurrent() {
        if (currentItem)
            currentItem.focusColumn()
    }
    function restoreCurrent() {
        const row = manager.rowOf(focusKey)
        if (row >= 0) {
            currentIndex = row
            positionViewAtIndex(row, ListView.Contain)
        } else if (count > 0 && currentIndex < 0) {
            currentIndex = 0
        }
        if (hadFocus)
            enter()
    }

    onCurrentIndexChanged: if (currentIndex >= 0) focusKey = manager.keyAt(currentIndex)

    // Rows that change their contents in place (or a reorder that moved the entry): follow the
    // focused entry.
    function followFocusKey() {
        const row = manager.rowOf(focusKey)
        if (row < 0 || row === currentIndex)
            return
        const focused = activeFocus
        currentIndex = row
        positionViewAtIndex(row, ListView.Contain)
        if (focused)
            enter()
    }

    Connections {
        target: list.manager
        function onModelAboutToBeReset() { list.hadFocus = list.activeFocus }
        function onDataChanged() { list.followFocusKey() }
        function onModelReset() { list.restoreCurrent() }
        function onTabChanged() { list.column = 0; list.focusKey = ""; list.currentIndex = list.count > 0 ? 0 : -1 }
    }

    delegate: FocusScope {
        id: row
        required property int index
        required property string key
        required property string title
        required property string subtitle
        required property string leading
        required property bool visibleOn
        required property bool isFirst
        required property bool isLast
        readonly property bool categoryRow: list.manager.tab === 1
        readonly property string prefix: categoryRow ? "category-" : "country-"

        objectName: prefix + "row-" + key
        width: ListView.view.width
        implicitHeight: Math.max(Theme.size.minControl, texts.implicitHeight) + Theme.size.spacing
        focus: ListView.isCurrentItem

        function control(column) {
            switch (column) {
            case 0: return visibleSwitch
            case 1: return categoryRow ? editButton : upButton
            case 2: return upButton
            default: return downButton
            }
        }
        function focusColumn() {
            if (!categoryRow && list.column === 1)
                list.column = 2
            control(list.column).forceActiveFocus()
        }
        function step(delta) {
            let next = list.column + delta
            if (!categoryRow && next === 1)
                next += delta
            if (next < 0 || next > 3)
                return
            list.column = next
            control(next).forceActiveFocus()
        }

        Keys.onLeftPressed: (event) => { event.accepted = true; row.step(-1) }
        Keys.onRightPressed: (event) => { event.accepted = true; row.step(1) }
        onActiveFocusChanged: {
            if (activeFocus && !visibleSwitch.activeFocus && !editButton.activeFocus
                    && !upButton.activeFocus && !downButton.activeFocus)
                focusColumn()
        }

        Rectangle {
            anchors.fill: parent
            radius: Theme.size.tileRadius
            color: row.activeFocus ? Theme.raised : "transparent"
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.size.spacing
            anchors.rightMargin: Theme.size.spacing
            spacing: Theme.size.spacing

            Text {
                text: row.leading
                font: Theme.titleLarge
                color: Theme.text
            }
            ColumnLayout {
                id: texts
                Layout.fillWidth: true
                spacing: 0
                Text {
                    objectName: row.prefix + "title-" + row.key
                    Layout.fillWidth: true
                    text: row.title
                    font: Theme.titleMedium
                    color: Theme.text
                    elide: Text.ElideRight
                }
                Text {
                    objectName: row.prefix + "subtitle-" + row.key
                    Layout.fillWidth: true
                    text: row.subtitle
                    font: Theme.bodySmall
                    color: Theme.muted
                    elide: Text.ElideRight
                }
            }
            CategoryManagerSwitch {
                id: visibleSwitch
                objectName: (row.categoryRow ? "category-visible-" : "country-visible-") + row.key
                checked: row.visibleOn
                available: !list.manager.busy
                onActiveFocusChanged: if (activeFocus) list.column = 0
                onActivated: list.manager.toggleVisible(row.key)
            }
            CategoryManagerButton {
                id: editButton
                objectName: "category-edit-" + row.key
                visible: row.categoryRow
                style: ControlStyle.TextButton
                available: !list.manager.busy
                text: AppServices.t("Ad ve ülke", "Name & country")
                onActiveFocusChanged: if (activeFocus) list.column = 1
                onActivated: list.editRequested(row.key)
            }
            CategoryManagerButton {
                id: upButton
                objectName: row.prefix + "move-up-" + row.key
                style: ControlStyle.IconButton
                text: "▲"
                available: list.manager.movesEnabled && !row.isFirst
                ToolTip.visible: hovered || activeFocus
                ToolTip.text: AppServices.t("Yukarı taşı", "Move up")
                Accessible.name: AppServices.t("Yukarı taşı", "Move up")
                onActiveFocusChanged: if (activeFocus) list.column = 2
                onActivated: list.manager.move(row.key, -1)
            }
            CategoryManagerButton {
                id: downButton
                objectName: row.prefix + "move-down-" + row.key
                style: ControlStyle.IconButton
                text: "▼"
                available: list.manager.movesEnabled && !row.isLast
                ToolTip.visible: hovered || activeFocus
                ToolTip.text: AppServices.t("Aşağı taşı", "Move down")
                Accessible.name: AppServices.t("Aşağı taşı", "Move down")
                onActiveFocusChanged: if (activeFocus) list.column = 3
                onActivated: list.manager.move(row.key, 1)
            }
        }
    }
}
