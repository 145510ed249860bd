import QtQuick
import Lumora

// Root view: the start-up gate around the application, the double-Back exit guard and its notice.
// The controller, the app lock and the shell are placed here as they arrive.
Rectangle {
    id: root
    objectName: "root-view"
    color: Theme.background
    focus: true

    property string language: "tr"
    // Until the controller is wired in, start-up counts as finished at once.
    property bool controllerReady: true
    property bool hasCatalog: false
    property bool startupAnimation: true
    readonly property url logoSource: typeof lumoraAssets === "string" && lumoraAssets.length > 0
                                      ? "file://" + lumoraAssets + "/branding/lumora-logo.webp" : ""

    AppExitGuard {
        id: exitGuard
        objectName: "exit-guard"
        language: root.language
        onCloseRequested: Qt.quit()
    }

    // Back that nothing inside handled: Escape, the remote's Back key, Backspace outside fields.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || event.key === Qt.Key_Backspace) {
            event.accepted = true
            exitGuard.back()
        }
    }

    TvSafeViewport {
        anchors.fill: parent

        StartupGateView {
            id: gate
            objectName: "startup-gate-view"
            anchors.fill: parent
            ready: root.controllerReady
            animate: root.startupAnimation
            hasCatalog: root.hasCatalog
            logoSource: root.logoSource

            Item {
                objectName: "home-placeholder"
                anchors.fill: parent

                BrandMark {
                    objectName: "brand-logo"
                    anchors.centerIn: parent
                    size: Math.min(root.width, root.height) * 0.22
                    source: root.logoSource
                }

                Text {
                    objectName: "brand-name"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.verticalCenter
                    anchors.topMargin: Math.min(root.width, root.height) * 0.14
                    text: "Lumora IPTV"
                    color: Theme.text
                    font: Theme.headlineMedium
                }
            }
        }
    }

    TransientNotice {
        text: exitGuard.notice
    }
}
