import QtQuick
import QtQuick.Controls
import Lumora

// The settings page (sourcesOnly false) or the sources page (sourcesOnly true).
FocusScope {
    id: screen
    property bool sourcesOnly: false
    objectName: sourcesOnly ? "sources-home" : "settings-home"

    signal addSourceRequested()
    signal removeSourceRequested(string sourceId)
    signal playRecording(string url, string title)

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Column {
        anchors.fill: parent
        anchors.margins: Theme.size.fieldPaddingH
        spacing: Theme.size.spacing

        Text {
            text: screen.sourcesOnly ? AppServices.t("Kaynaklar", "Sources") : AppServices.t("Ayarlar", "Settings")
            color: Theme.text
            font: Theme.headlineMedium
        }
        Text {
            text: screen.sourcesOnly
                  ? AppServices.t("Listelerinizi ve güncellemelerini buradan yönetin.", "Manage your playlists and updates here.")
                  : AppServices.t("İzleme deneyiminizi kendinize göre ayarlayın.", "Make your viewing experience your own.")
            color: Theme.muted
            font: Theme.bodySmall
        }
    }
}
