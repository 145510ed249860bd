import QtQuick
import Lumora

// Recordings: the folder recordings are saved into and the list of recordings.
Column {
    id: section
    required property SettingsViewModel model
    signal openRecordings()
    width: parent ? parent.width : implicitWidth
    spacing: Theme.size.fieldPaddingV

    Text {
        objectName: "recording-folder-label"
        width: parent.width
        text: section.model.recordingFolderText
        color: Theme.text
        font: Theme.titleMedium
        wrapMode: Text.WrapAnywhere
    }
    SettingsButton {
        objectName: "choose-recording-folder"
        glyph: "⌂"
        text: section.model.chooseFolderText
        enabled: !section.model.choosingFolder && !section.model.saving
        onClicked: section.model.chooseFolder()
    }
    SettingsButton {
        objectName: "open-recordings"
        glyph: "●"
        text: AppServices.t("Kayıtlarımı aç", "My recordings")
        onClicked: section.openRecordings()
    }
    SettingsNote {
        text: AppServices.t("Klasörü bir kez seçmeniz yeterli. İzlerken alt çubuktan kaydı başlatıp durdurabilirsiniz. Kayıt durunca dosya seçilen klasöre aktarılır; aktarım yarım kalırsa buradan yeniden deneyebilirsiniz.",
                            "Choose a folder once. Start and stop recording in the playback bar. The recording is moved to your folder when stopped; retry an interrupted save here.")
    }
    SettingsNote {
        text: AppServices.t("Kayıt sırasında cihazda boş alan gerekir. Uygulamadan ayrılırken veya videoyu kapatırken kayıt sonlandırılır. Kaydın sonunda önceden yüklenen yaklaşık 30 saniyeye kadar görüntü bulunabilir.",
                            "Recording requires free device storage. Leaving the app or closing the video finishes the recording. The recording may include up to about 30 seconds of prefetched video at the end.")
    }
}
