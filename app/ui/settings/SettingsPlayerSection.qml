import QtQuick
import Lumora

// Player: the media player, the internal playback mode, full screen, the controls' duration,
// resuming, the picture fit and the speed of movies and series.
Column {
    id: section
    required property SettingsViewModel model
    width: parent ? parent.width : implicitWidth
    spacing: Theme.size.fieldPaddingV

    SettingsChoice { model: section.model; key: "player-backend" }
    SettingsChoice { model: section.model; key: "software-decoding" }
    SettingsToggle { model: section.model; key: "auto-fullscreen" }
    SettingsChoice { model: section.model; key: "controls-duration" }
    SettingsChoice { model: section.model; key: "resume-behavior" }
    SettingsChoice { model: section.model; key: "video-fit" }
    SettingsChoice { model: section.model; key: "playback-speed" }
}
