import QtQuick
import QtQuick.Controls.Basic
import Lumora

// My sources: one row per configured source (choosing it makes it active) with its remove
// button, then "Add source". Removing is the shell's, after its confirmation.
Column {
    id: section
    required property SettingsViewModel model
    signal addSource()
    signal removeSource(string sourceId)
    width: parent ? parent.width : implicitWidth
    spacing: Theme.size.spacing

    SettingsNote {
        objectName: "sources-empty"
        visible: section.model.sources.length === 0
        text: AppServices.t("Henüz bir kaynak eklemediniz.", "You have not added a source yet.")
    }
    Repeater {
        model: section.model.sourceModel
        delegate: Item {
            id: row
            required property var modelData
            width: section.width
            implicitHeight: Math.max(pick.implicitHeight, remove.implicitHeight)

            SettingsButton {
                id: pick
                objectName: "source-" + row.modelData.id
                anchors.left: parent.left
                anchors.right: remove.left
                anchors.rightMargin: Theme.size.spacing
                style: ControlStyle.TextButton
                selectedState: row.modelData.active
                glyph: row.modelData.active ? "◉" : "○"
                // The name, then what its list held and when it came.
                text: row.modelData.detail.length > 0 ? row.modelData.name + "\n" + row.modelData.detail
                                                      : row.modelData.name
                labelLines: 3
                enabled: !section.model.loading
                Accessible.name: row.modelData.name
                KeyNavigation.right: remove
                onClicked: section.model.selectSource(row.modelData.id)
            }
            SettingsButton {
                id: remove
                objectName: "source-remove-" + row.modelData.id
                anchors.right: parent.right
                style: ControlStyle.IconButton
                leftPadding: Theme.size.spacing
                rightPadding: Theme.size.spacing
                glyph: "✕"
                enabled: !section.model.loading
                Accessible.name: tip.text
                KeyNavigation.left: pick
                onClicked: section.removeSource(row.modelData.id)
                ToolTip {
                    id: tip
                    visible: remove.hovered || remove.activeFocus
                    text: AppServices.t("Kaynağı kaldır", "Remove source")
                }
            }
        }
    }
    SettingsButton {
        objectName: "source-add"
        style: ControlStyle.FilledButton
        glyph: "+"
        text: AppServices.t("Kaynak ekle", "Add source")
        enabled: !section.model.loading
        onClicked: section.addSource()
    }
}
