import QtQuick
import Lumora

// The favourite star: filled in the accent colour when set, outlined otherwise; `pointed` while
// the mouse is over it (a click there toggles the favourite).
Text {
    property bool favorite: false
    property bool pointed: false
    width: Theme.size.favoriteMark
    height: Theme.size.favoriteMark
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    text: favorite ? "\u2605" : "\u2606"
    color: favorite || pointed ? Theme.accent : Theme.text
    scale: pointed ? 1.2 : 1
    font.pixelSize: Theme.size.favoriteMark * 0.8
}
