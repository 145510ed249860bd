import QtQuick
import Lumora

// Subtitles: text colour and shadow.
Column {
    id: section
    required property SettingsViewModel model
    width: parent ? parent.width : implicitWidth
    spacing: Theme.size.fieldPaddingV

    SettingsChoice { model: section.model; key: "subtitle-text-color" }
    SettingsToggle { model: section.model; key: "subtitle-shadow" }
    SettingsNote {
        text: AppServices.t("Dahili oynatıcıda altyazılar ekranın altına yerleşir. Uzun altyazılar okunabilmesi için alt satıra geçer.",
                            "Subtitles appear near the bottom in the internal player. Long captions wrap to keep all text readable.")
    }
}
