import QtQuick
import Lumora

// About and licences: the brand mark, the version, where streams and credentials live, the demo
// film's credit and the licences of the libraries the application ships.
Column {
    id: section
    required property SettingsViewModel model
    property url logoSource: typeof lumoraAssets === "string" && lumoraAssets.length > 0
                             ? "file://" + lumoraAssets + "/branding/lumora-logo.webp" : ""
    signal openLicences()
    width: parent ? parent.width : implicitWidth
    spacing: Theme.size.fieldPaddingV

    BrandMark {
        anchors.horizontalCenter: parent.horizontalCenter
        size: section.model.layout.aboutLogo
        source: section.logoSource
    }
    Text {
        objectName: "about-version"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: section.model.versionText
        color: Theme.text
        font: Theme.titleLarge
    }
    SettingsNote {
        text: AppServices.t("Yayınlar doğrudan seçtiğiniz sağlayıcıdan gelir. Giriş bilgileri güvenli depolamada, liste ve kişisel tercihler cihazda saklanır. Uygulama kanal paketi sağlamaz.",
                            "Streams come directly from your chosen provider. Credentials use secure storage; the list and preferences stay on this device. This app does not supply channel packages.")
    }
    SettingsNote {
        objectName: "about-demo-credit"
        text: section.model.demoCredit
    }
    SettingsButton {
        objectName: "open-licenses"
        glyph: "ℹ"
        text: AppServices.t("Açık kaynak lisansları", "Open-source licenses")
        onClicked: section.openLicences()
    }
}
