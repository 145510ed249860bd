import QtQuick
import Lumora

// Categories and sorting: clearing the history, the recently added rows, the default sorts and
// the category manager of each library section.
Column {
    id: section
    required property SettingsViewModel model
    // Asks the page to open the category manager for a kind (live 0, movie 1, series 2).
    signal organizeCategories(int kind)
    width: parent ? parent.width : implicitWidth
    spacing: Theme.size.fieldPaddingV

    SettingsButton {
        objectName: "clear-watch-history"
        glyph: "✕"
        text: AppServices.t("Son izlenenleri ve izleme konumlarını sil", "Clear watch history and playback positions")
        enabled: !section.model.clearingHistory
        onClicked: section.model.clearHistory()
    }
    SettingsToggle { model: section.model; key: "recent-movies" }
    SettingsToggle { model: section.model; key: "recent-series" }
    SettingsChoice { model: section.model; key: "recent-limit" }
    SettingsChoice { model: section.model; key: "live-sort" }
    SettingsChoice { model: section.model; key: "movie-sort" }
    SettingsChoice { model: section.model; key: "series-sort" }
    SettingsNote {
        text: AppServices.t("Ülke ve kanal kategorilerini kütüphanedeki düzenleme düğmesinden taşıyabilir, yeniden adlandırabilir veya gizleyebilirsiniz.",
                            "Use Organize categories in the library to move, rename or hide country and channel categories.")
    }
    Repeater {
        model: [
            { kind: 0, key: "organize-live", tr: "Kanal kategorilerini düzenle", en: "Organize channel categories" },
            { kind: 1, key: "organize-movie", tr: "Film kategorilerini düzenle", en: "Organize movie categories" },
            { kind: 2, key: "organize-series", tr: "Dizi kategorilerini düzenle", en: "Organize series categories" }
        ]
        delegate: SettingsButton {
            required property var modelData
            objectName: modelData.key
            glyph: "☰"
            text: AppServices.t(modelData.tr, modelData.en)
            enabled: section.model.hasActiveSource
            onClicked: section.organizeCategories(modelData.kind)
        }
    }
}
