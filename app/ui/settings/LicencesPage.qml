import QtQuick
import QtQuick.Controls.Basic
import Lumora

// The licences of the libraries the application ships, over the settings page. Back closes it.
FocusScope {
    id: page
    signal closed()
    objectName: "licences-page"
    anchors.fill: parent
    visible: false
    z: 50

    function open() {
        page.visible = true
        Qt.callLater(closeButton.forceActiveFocus)
    }
    function close() {
        if (!page.visible)
            return
        page.visible = false
        page.closed()
    }

    LicencesModel {
        id: licences
    }

    Back.onRequested: page.close()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
            event.accepted = true
            const step = Theme.size.minControl
            list.contentY = Math.max(0, Math.min(list.contentHeight - list.height,
                                                 list.contentY + (event.key === Qt.Key_Down ? step : -step)))
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
    }

    Text {
        id: heading
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.size.fieldPaddingH
        text: AppServices.t("Açık kaynak lisansları", "Open-source licenses")
        color: Theme.text
        font: Theme.headlineMedium
    }
    SettingsNote {
        id: lead
        anchors.left: heading.left
        anchors.right: heading.right
        anchors.top: heading.bottom
        anchors.topMargin: Theme.size.spacing
        width: heading.width
        text: AppServices.t("Uygulama aşağıdaki açık kaynak kütüphaneleri içerir. Qt sürümü: ",
                            "The application contains the following open-source libraries. Qt version: ")
              + licences.qtVersion
    }

    Flickable {
        id: list
        objectName: "licences-scroll"
        anchors.left: heading.left
        anchors.right: heading.right
        anchors.top: lead.bottom
        anchors.topMargin: Theme.size.fieldPaddingV
        anchors.bottom: closeButton.top
        anchors.bottomMargin: Theme.size.spacing
        clip: true
        contentHeight: rows.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: rows
            width: list.width
            spacing: Theme.size.spacing
            Repeater {
                model: licences.libraries
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    objectName: modelData.controlKey
                    width: rows.width
                    height: texts.implicitHeight + 2 * Theme.size.fieldPaddingV
                    radius: Theme.size.tileRadius
                    color: Theme.surface
                    Column {
                        id: texts
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.margins: Theme.size.fieldPaddingH
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            text: row.modelData.name
                            color: Theme.text
                            font: Theme.titleMedium
                        }
                        Text {
                            objectName: row.modelData.controlKey + "-name"
                            text: row.modelData.licence
                            color: Theme.text
                            font: Theme.bodyMedium
                        }
                        SettingsNote {
                            text: row.modelData.homepage
                        }
                    }
                }
            }
        }
    }

    SettingsButton {
        id: closeButton
        objectName: "licences-close"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.size.fieldPaddingH
        text: AppServices.t("Kapat", "Close")
        onClicked: page.close()
    }
}
