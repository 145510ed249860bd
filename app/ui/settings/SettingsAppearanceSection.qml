import QtQuick
import Lumora

// Appearance and device: theme, layout, the start-up animation and the language.
Column {
    id: section
    required property SettingsViewModel model
    width: parent ? parent.width : implicitWidth
    spacing: Theme.size.fieldPaddingV

    SettingsChoice { model: section.model; key: "theme" }
    SettingsChoice { model: section.model; key: "display-mode" }
    SettingsToggle { model: section.model; key: "startup-animation" }
    SettingsChoice { model: section.model; key: "app-language" }
    SettingsNote {
        text: AppServices.t("Turuncu vurgu kumandanın bulunduğu öğeyi gösterir. Seçili seçenekler işaret ve dolgu ile ayrılır.",
                            "Orange shows the current remote focus. Checkmarks and neutral fills show selected options.")
    }
}
