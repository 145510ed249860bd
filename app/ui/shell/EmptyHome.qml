import QtQuick
import Lumora

// The first-run page: what the application is, "Add my first source" and "Explore the demo".
// Up from the buttons returns to the navigation bar.
FocusScope {
    id: home
    objectName: "empty-home"
    property AppShellModel shell
    property bool wide: false
    signal moveUp()
    readonly property var texts: shell ? shell.texts : ({})

    function focusFirst() { addButton.forceActiveFocus() }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * column.padding
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            readonly property real padding: home.wide ? 48 : 24
            width: Math.min(740, home.width - 2 * padding)
            x: (home.width - width) / 2
            y: padding
            spacing: home.wide ? 24 : 18

            Row {
                spacing: 6
                Text { text: "◎"; color: Theme.accent; font.pixelSize: 13 }
                Text {
                    objectName: "empty-home-tag"
                    text: home.texts.tag || ""
                    color: Theme.accent
                    font.pixelSize: 12
                    font.bold: true
                    font.letterSpacing: 1.2
                }
            }
            Text {
                objectName: "empty-home-heading"
                width: parent.width
                text: home.texts.heading || ""
                color: Theme.text
                font.pixelSize: home.wide ? 52 : 37
                font.bold: true
                font.letterSpacing: -1.5
                lineHeight: 1.1
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "empty-home-intro"
                width: parent.width
                text: home.texts.intro || ""
                color: Theme.muted
                font: Theme.bodyLarge
                lineHeight: 1.4
                wrapMode: Text.Wrap
            }
            Row {
                spacing: 12
                ShellButton {
                    id: addButton
                    objectName: "add-first-source"
                    style: ControlStyle.FilledButton
                    text: home.texts.addFirst || ""
                    enabled: !home.shell.loading
                    KeyNavigation.right: demoButton
                    Keys.onUpPressed: (event) => { event.accepted = true; home.moveUp() }
                    onClicked: home.shell.addSource()
                }
                ShellButton {
                    id: demoButton
                    objectName: "explore-demo"
                    style: ControlStyle.OutlinedButton
                    text: home.texts.exploreDemo || ""
                    enabled: !home.shell.loading
                    KeyNavigation.left: addButton
                    Keys.onUpPressed: (event) => { event.accepted = true; home.moveUp() }
                    onClicked: home.shell.loadDemo()
                }
            }
            Rectangle { width: parent.width; height: Theme.size.border; color: Theme.outline }
            Repeater {
                model: [["⌘", home.texts.featureXtream], ["↗", home.texts.featureM3uUrl], ["▤", home.texts.featureM3uFile]]
                Row {
                    required property var modelData
                    spacing: 10
                    Text { text: modelData[0]; color: Theme.muted; font: Theme.bodyMedium }
                    Text { text: modelData[1] || ""; color: Theme.text; font: Theme.bodyMedium }
                }
            }
            Text {
                objectName: "empty-home-note"
                width: parent.width
                text: home.texts.note || ""
                color: Theme.muted
                font: Theme.bodySmall
                wrapMode: Text.Wrap
            }
        }
    }
}
