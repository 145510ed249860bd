import QtQuick
import QtQuick.Controls
import Lumora

// The security section of the settings screen: the app entry PIN and parental control, each
// with its state, its editor and its removal behind the current PIN; with parental control on,
// the category locks, the session lock/unlock and the session status.
FocusScope {
    id: section
    readonly property var security: AppServices.security
    readonly property bool hasAppPin: security !== null && security.hasAppPin
    readonly property bool hasParentalPin: security !== null && security.hasParentalPin
    readonly property bool parentUnlocked: security !== null && security.parentUnlocked
    // What the prompt is running for: "", "removeApp", "removeParent", "unlockParent", "categories".
    property string pendingFlow: ""

    implicitWidth: 480
    implicitHeight: column.implicitHeight

    function t(tr, en) { return AppServices.t(tr, en) }
    readonly property string changeMessage: t("Bu değişiklik için mevcut PIN’inizi girin.",
                                              "Enter the current PIN to make this change.")

    function removeAppPin() {
        pendingFlow = "removeApp"
        prompt.run(t("Giriş PIN’ini kaldır", "Remove app PIN"), changeMessage, "app", "removeAppPin")
    }
    function turnOffParental() {
        pendingFlow = "removeParent"
        prompt.run(t("Ebeveyn kontrolünü kapat", "Turn off parental control"), changeMessage, "parent", "removeParentalPin")
    }
    function unlockRestricted() {
        pendingFlow = "unlockParent"
        prompt.requestParentUnlock(false)
    }
    function editCategoryLocks() {
        pendingFlow = "categories"
        prompt.run(t("Kategori kilitlerini düzenle", "Edit category locks"),
                   t("Kategorileri görüntülemek ve düzenlemek için ebeveyn PIN’inizi girin.",
                     "Enter the parental PIN to view and edit the categories."),
                   "parent", "verifyParentalPin")
    }

    Column {
        id: column
        width: parent.width
        spacing: Theme.size.spacing * 2

        Text {
            objectName: "security-heading"
            text: section.t("Güvenlik", "Security")
            color: Theme.text
            font: Theme.titleLarge
        }

        Rectangle {
            id: card
            width: parent.width
            height: cardColumn.implicitHeight + 2 * Theme.size.fieldPaddingH
            radius: Theme.size.buttonRadius
            color: Theme.surface
            border.color: Theme.outline
            border.width: Theme.size.border

            Column {
                id: cardColumn
                x: Theme.size.fieldPaddingH
                y: Theme.size.fieldPaddingH
                width: parent.width - 2 * Theme.size.fieldPaddingH
                spacing: Theme.size.spacing * 1.5

                Text {
                    text: section.t("Uygulama giriş PIN’i", "App entry PIN")
                    color: Theme.text
                    font: Theme.titleMedium
                }
                Text {
                    objectName: "security-app-state"
                    width: parent.width
                    wrapMode: Text.Wrap
                    color: Theme.muted
                    font: Theme.bodyMedium
                    text: section.hasAppPin
                          ? section.t("Açık · Uygulamaya her dönüşte 4 haneli PIN istenir.",
                                      "On · A 4-digit PIN is required whenever you return to the app.")
                          : section.t("Kapalı · İsterseniz uygulama açılışına 4 haneli PIN ekleyin.",
                                      "Off · You can add a 4-digit PIN to protect app entry.")
                }
                Flow {
                    width: parent.width
                    spacing: Theme.size.spacing
                    SecurityButton {
                        id: appPinButton
                        objectName: "security-app-pin"
                        form: "outlined"
                        glyph: "lock"
                        focus: true
                        text: section.hasAppPin ? section.t("PIN’i değiştir", "Change PIN")
                                                : section.t("PIN oluştur", "Set PIN")
                        KeyNavigation.right: removeAppButton.visible ? removeAppButton : null
                        KeyNavigation.down: parentalButton
                        onClicked: editor.openFor("app", section.hasAppPin)
                    }
                    SecurityButton {
                        id: removeAppButton
                        objectName: "security-app-remove"
                        form: "text"
                        visible: section.hasAppPin
                        text: section.t("Giriş PIN’ini kaldır", "Remove app PIN")
                        KeyNavigation.left: appPinButton
                        KeyNavigation.down: parentalButton
                        onClicked: section.removeAppPin()
                    }
                }

                Rectangle { width: parent.width; height: Theme.size.border; color: Theme.divider }

                Text {
                    text: section.t("Ebeveyn kontrolü", "Parental control")
                    color: Theme.text
                    font: Theme.titleMedium
                }
                Text {
                    objectName: "security-parental-state"
                    width: parent.width
                    wrapMode: Text.Wrap
                    color: Theme.muted
                    font: Theme.bodyMedium
                    text: section.hasParentalPin
                          ? section.t("Açık · Kilitli kategoriler, favoriler ve geçmiş dahil tüm listelerde korunur.",
                                      "On · Locked categories are protected across lists, favorites and history.")
                          : section.t("Kapalı · Yetişkin ve seçtiğiniz kategorileri ayrı bir PIN ile koruyun.",
                                      "Off · Protect adult categories and categories you choose with a separate PIN.")
                }
                Flow {
                    width: parent.width
                    spacing: Theme.size.spacing
                    SecurityButton {
                        id: parentalButton
                        objectName: "security-parental-pin"
                        form: "outlined"
                        glyph: "family"
                        text: section.hasParentalPin ? section.t("Ebeveyn PIN’ini değiştir", "Change parental PIN")
                                                     : section.t("Ebeveyn kontrolünü aç", "Enable parental control")
                        KeyNavigation.up: appPinButton
                        KeyNavigation.right: categoriesButton.visible ? categoriesButton : null
                        onClicked: editor.openFor("parent", section.hasParentalPin)
                    }
                    SecurityButton {
                        id: categoriesButton
                        objectName: "security-category-locks"
                        form: "outlined"
                        glyph: "lock"
                        visible: section.hasParentalPin
                        text: section.t("Kategori kilitleri", "Category locks")
                        KeyNavigation.left: parentalButton
                        KeyNavigation.right: sessionButton
                        KeyNavigation.up: appPinButton
                        onClicked: section.editCategoryLocks()
                    }
                    SecurityButton {
                        id: sessionButton
                        objectName: "security-parent-session"
                        form: "outlined"
                        visible: section.hasParentalPin
                        glyph: section.parentUnlocked ? "lock" : "unlock"
                        text: section.parentUnlocked ? section.t("Kısıtlı içerikleri kilitle", "Lock restricted content")
                                                     : section.t("Kısıtlı içerikleri aç", "Unlock restricted content")
                        KeyNavigation.left: categoriesButton
                        KeyNavigation.right: turnOffButton
                        KeyNavigation.up: appPinButton
                        onClicked: section.parentUnlocked ? section.security.lockParentSession() : section.unlockRestricted()
                    }
                    SecurityButton {
                        id: turnOffButton
                        objectName: "security-parental-remove"
                        form: "text"
                        visible: section.hasParentalPin
                        text: section.t("Ebeveyn kontrolünü kapat", "Turn off parental control")
                        KeyNavigation.left: sessionButton
                        KeyNavigation.up: appPinButton
                        onClicked: section.turnOffParental()
                    }
                }
                Text {
                    objectName: "security-parent-status"
                    visible: section.hasParentalPin
                    width: parent.width
                    wrapMode: Text.Wrap
                    color: Theme.muted
                    font: Theme.bodySmall
                    text: section.parentUnlocked
                          ? section.t("Kısıtlı içerikler bu oturum için açık. Uygulamadan çıkınca yeniden kilitlenir.",
                                      "Restricted content is unlocked for this session. It locks again when you leave the app.")
                          : section.t("Kısıtlı içerikler kilitli.", "Restricted content is locked.")
                }
            }
        }
    }

    PinEditor {
        id: editor
    }

    CategoryLocksDialog {
        id: categoryLocks
        onClosed: categoriesButton.forceActiveFocus()
    }

    PinPrompt {
        id: prompt
        onFinished: (ok) => {
            const flow = section.pendingFlow
            section.pendingFlow = ""
            if (flow !== "categories")
                return
            // Only a successful verification leaves a PIN; it goes straight to the dialog.
            if (!ok || !section.visible || !categoryLocks.openWithVerifiedPin(prompt.model))
                prompt.model.forgetVerifiedPin()
        }
    }
}
