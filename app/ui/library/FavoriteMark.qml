import QtQuick
import Lumora

// The favourite star: filled in the accent colour when set, outlined otherwise.
Text {
    property bool favorite: false
    width: Theme.size.favoriteMark
    height: Theme.size.favoriteMark
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    text: favorite ? "\u2605" : "\u2606"
    color: favorite ? Theme.accent : Theme.text
    font.pixelSize: Theme.size.favoriteMark * 0.8
}
