import QtQuick
import QtQuick.Window
import Lumora

// The top bar: the logo, then the six section buttons (order Sources, Live TV, Movies, Series,
// Favorites, Settings) of equal width in a scrollable row. Left/Right move between buttons,
// OK selects, Down leaves the bar for the content.
Rectangle {
    id: bar
    objectName: "shell-top-navigation"
    property AppShellModel shell
    property url logoSource
    readonly property bool roomy: width >= 720
    signal moveDown()

    height: roomy ? 60 : 56
    color: Theme.surface

    // Focus the button of a section (the selected one by default).
    function focusSection(index) {
        const target = index === undefined ? shell.section : index
        for (let i = 0; i < buttons.count; ++i) {
            const b = buttons.itemAt(i)
            if (b && b.section === target) {
                b.forceActiveFocus()
                return
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Theme.size.border
        color: Theme.outline
    }

    BrandMark {
        id: logo
        objectName: "app-brand-logo"
        size: bar.roomy ? 50 : 46
        source: bar.logoSource
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
    }

    Flickable {
        id: scroller
        objectName: "shell-navigation-scroll"
        anchors.left: logo.right
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(Math.max(bar.width - logo.width - 24, 500), 800, bar.width - logo.width - 24)
        height: 48
        contentWidth: row.width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.HorizontalFlick

        Row {
            id: row
            height: parent.height
            Repeater {
                id: buttons
                model: bar.shell ? bar.shell.navigationOrder : []
                delegate: ShellButton {
                    id: navButton
                    required property int modelData
                    required property int index
                    readonly property int section: modelData
                    objectName: "shell-nav-" + modelData
                    width: Math.max(500, scroller.width) / 6
                    height: 48
                    style: ControlStyle.SegmentedButton
                    selectedState: bar.shell.section === section
                    glyph: ["◉", "▶", "▤", "♡", "☰", "▦"][section]
                    text: bar.shell.sectionLabels[section] || ""
                    font.pixelSize: Theme.size.navLabel + 2
                    font.bold: selectedState
                    foregroundColor: activeFocus ? Theme.accent : (selectedState ? Theme.text : Theme.muted)
                    background: Rectangle {
                        radius: Theme.size.textButtonRadius
                        color: navButton.selectedState ? Theme.raised : "transparent"
                        border.color: navButton.activeFocus ? Theme.accent : "transparent"
                        border.width: navButton.activeFocus ? Theme.size.focusBorder : 0
                    }
                    onActiveFocusChanged: if (activeFocus) {
                        // Keep the focused button in view inside the scrolling row.
                        if (x < scroller.contentX)
                            scroller.contentX = x
                        else if (x + width > scroller.contentX + scroller.width)
                            scroller.contentX = x + width - scroller.width
                    }
                    Keys.onLeftPressed: (event) => {
                        if (index > 0) buttons.itemAt(index - 1).forceActiveFocus()
                        event.accepted = true
                    }
                    Keys.onRightPressed: (event) => {
                        if (index < buttons.count - 1) buttons.itemAt(index + 1).forceActiveFocus()
                        event.accepted = true
                    }
                    Keys.onDownPressed: (event) => {
                        event.accepted = true
                        bar.moveDown()
                    }
                    onClicked: {
                        forceActiveFocus()
                        bar.shell.navigate(section)
                    }
                }
            }
        }
    }
}
