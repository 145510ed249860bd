import QtQuick
import Lumora

// A small secondary text of the settings page.
Text {
    width: parent ? parent.width : implicitWidth
    color: Theme.muted
    font: Theme.bodySmall
    lineHeight: Theme.lineHeight.bodySmall
    wrapMode: Text.Wrap
}
