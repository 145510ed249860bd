import QtQuick
import Lumora

// Playlist and program guide: the refresh frequency, the largest guide read, the last updates and
// the two refresh actions.
Column {
    id: section
    required property SettingsViewModel model
    width: parent ? parent.width : implicitWidth
    spacing: Theme.size.fieldPaddingV

    SettingsChoice { model: section.model; key: "refresh-policy" }
    SettingsNote {
        text: AppServices.t("Başarılı yüklemeden sonra liste cihazda saklanır. Günlük seçimde aynı gün yeniden indirilmez. Yenile düğmesi bu süreyi beklemez.",
                            "A successfully loaded list is saved on this device. Daily refresh reuses it during the same day. Refresh now bypasses the schedule.")
    }
    SettingsNote {
        objectName: "last-catalog-update"
        text: AppServices.t("Son liste güncellemesi", "Last playlist update") + ": " + section.model.lastCatalogUpdateText
    }
    SettingsButton {
        objectName: "refresh-catalog"
        glyph: "↻"
        text: section.model.refreshCatalogText
        enabled: section.model.canRefreshCatalog
        onClicked: section.model.refreshCatalog()
    }
    SettingsChoice { model: section.model; key: "guide-limit" }
    SettingsNote {
        text: AppServices.t("Daha büyük EPG dosyaları daha uzun sürede okunur ve daha çok bellek kullanır. Sıkıştırılmış dosyalar açılmış boyutlarıyla sayılır.",
                            "Larger EPG files take longer to read and use more memory. Compressed files count at their unpacked size.")
    }
    SettingsNote {
        objectName: "last-epg-update"
        text: AppServices.t("Son EPG güncellemesi", "Last EPG update") + ": " + section.model.lastEpgUpdateText
    }
    SettingsButton {
        objectName: "refresh-epg"
        glyph: section.model.refreshingEpg ? "◔" : "▦"
        text: AppServices.t("EPG verilerini güncelle", "Update EPG data")
        enabled: section.model.canRefreshEpg
        onClicked: section.model.refreshEpg()
    }
    SettingsNote {
        text: AppServices.t("Program bilgileri kaynağınızın sağladığı EPG verilerine bağlıdır.",
                            "Program information depends on the EPG data provided by your source.")
    }
}
