import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumora

// A searchable single-choice list in a bottom sheet. `options`: [{key, label, count?, leading?}];
// `selected` is marked. Choosing a row emits picked(key) and closes; Back or Close dismiss it.
Popup {
    id: sheet
    property var options: []
    property string title
    property string selected
    readonly property int maxSheetWidth: 640
    readonly property real heightShare: 0.86
    readonly property alias model: pickerModel
    signal picked(string key)
    signal dismissed()

    property bool pickedOne: false

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(maxSheetWidth, parent.width) : maxSheetWidth
    height: parent ? Math.round(parent.height * heightShare) : 400
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height - height : 0
    padding: Theme.size.spacing

    PickerSheetModel {
        id: pickerModel
        options: sheet.options
        selected: sheet.selected
    }

    function choose(key) {
        sheet.pickedOne = true
        sheet.close()
        sheet.picked(key)
    }

    onAboutToShow: {
        pickedOne = false
        search.text = ""
        list.currentIndex = Math.max(0, pickerModel.rowOf(sheet.selected))
        search.forceActiveFocus()
    }
    onClosed: if (!pickedOne) sheet.dismissed()

    background: Rectangle {
        color: Theme.surface
        radius: Theme.size.dialogRadius
        Rectangle {
            width: Theme.size.minControl
            height: Theme.size.focusBorder * 2
            radius: height / 2
            color: Theme.outline
            anchors.horizontalCenter: parent.horizontalCenter
            y: Theme.size.spacing / 2
        }
    }

    contentItem: FocusScope {
        id: content
        focus: true

        Back.onRequested: sheet.close()

        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.size.spacing

            RowLayout {
                Layout.fillWidth: true
                Text {
                    objectName: "picker-title"
                    Layout.fillWidth: true
                    text: sheet.title
                    font: Theme.titleLarge
                    color: Theme.text
                    elide: Text.ElideRight
                }
                CategoryManagerButton {
                    id: closeButton
                    objectName: "picker-close"
                    style: ControlStyle.IconButton
                    text: "✕"
                    ToolTip.visible: hovered || activeFocus
                    ToolTip.text: AppServices.t("Kapat", "Close")
                    Accessible.name: AppServices.t("Kapat", "Close")
                    KeyNavigation.down: search
                    onActivated: sheet.close()
                }
            }

            RemoteTextInput {
                id: search
                objectName: "picker-search"
                Layout.fillWidth: true
                focus: true
                placeholderText: AppServices.t("Listede ara…", "Search this list…")
                customMoveDown: true
                customMoveUp: true
                onTextChanged: pickerModel.query = text
                onMoveDownRequested: if (list.count > 0) { list.currentIndex = Math.max(0, list.currentIndex); list.forceActiveFocus() }
                onMoveUpRequested: closeButton.forceActiveFocus()
            }

            Text {
                objectName: "picker-empty"
                visible: pickerModel.empty
                Layout.fillWidth: true
                // Takes the list's room, so the title and the field stay at the top of the sheet.
                Layout.fillHeight: true
                text: AppServices.t("Eşleşme bulunamadı.", "No matching results.")
                font: Theme.bodyMedium
                color: Theme.muted
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignTop
            }

            ListView {
                id: list
                objectName: "picker-list"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                visible: !pickerModel.empty
                model: pickerModel
                keyNavigationEnabled: true
                boundsBehavior: Flickable.StopAtBounds
                Keys.priority: Keys.AfterItem
                Keys.onUpPressed: (event) => { event.accepted = true; search.forceActiveFocus() }

                delegate: FocusHighlight {
                    id: row
                    required property int index
                    required property string key
                    required property string label
                    required property string countText
                    required property string leading
                    required property bool isSelected
                    objectName: "picker-" + key
                    debugLabel: "picker-" + key
                    width: ListView.view.width
                    implicitHeight: Math.max(Theme.size.minControl, rowText.implicitHeight + Theme.size.spacing)
                    focus: ListView.isCurrentItem

                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                || event.key === Qt.Key_Select || event.key === Qt.Key_Space) {
                            event.accepted = true
                            if (!event.isAutoRepeat)
                                sheet.choose(row.key)
                        }
                    }
                    TapHandler { onTapped: sheet.choose(row.key) }

                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.size.tileRadius
                        color: row.isSelected ? Theme.raised : "transparent"
                        border.color: Theme.accent
                        border.width: row.highlighted ? Theme.size.focusBorder : 0
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: Theme.size.spacing
                        anchors.rightMargin: Theme.size.spacing
                        spacing: Theme.size.spacing
                        Text {
                            // The leading text (a flag), else a radio mark.
                            text: row.leading.length > 0 ? row.leading : (row.isSelected ? "◉" : "○")
                            color: row.leading.length > 0 ? Theme.text : (row.highlighted ? Theme.accent : Theme.muted)
                            font: Theme.titleMedium
                        }
                        Text {
                            id: rowText
                            Layout.fillWidth: true
                            text: row.label
                            color: Theme.text
                            font: Theme.bodyLarge
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        Text {
                            visible: row.countText.length > 0
                            text: row.countText
                            color: Theme.muted
                            font: Theme.bodyMedium
                        }
                        Text {
                            visible: row.isSelected
                            text: "✓"
                            color: Theme.text
                            font: Theme.titleMedium
                        }
                    }
                }
            }
        }
    }
}
