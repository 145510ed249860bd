import QtQuick
import Lumora

// The one way inline errors are shown: a full-width dark red panel with light red text.
Rectangle {
    id: panel
    property string text
    objectName: "inline-error"
    width: parent ? parent.width : implicitWidth
    implicitWidth: label.implicitWidth + 2 * Theme.size.errorPadding
    implicitHeight: label.implicitHeight + 2 * Theme.size.errorPadding
    height: implicitHeight
    radius: Theme.size.errorRadius
    color: Theme.errorFill

    Text {
        id: label
        objectName: "inline-error-text"
        x: Theme.size.errorPadding
        y: Theme.size.errorPadding
        width: panel.width - 2 * Theme.size.errorPadding
        text: panel.text
        color: Theme.errorText
        font.pixelSize: Theme.size.errorText
        wrapMode: Text.Wrap
    }
}
