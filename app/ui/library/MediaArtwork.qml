import QtQuick
import QtQuick.Window
import Lumora

// An item's logo or poster from the network, with the letter or symbol fallback until (and
// unless) the picture arrives. Unusable addresses are never requested.
Rectangle {
    id: art
    property string name
    property string logoUrl
    property string kind: "live" // live, movie, series, episode
    property bool logo: false
    // The width to decode for when the layout gives none.
    property real givenWidth: 0
    readonly property string requestedSource: RemoteRules.artworkSource(logoUrl)
    readonly property bool pictureShown: picture.status === Image.Ready
    readonly property string fallbackText: logo ? RemoteRules.logoFallbackLetter(name)
                                                : (RemoteRules.posterFallbackSymbol(kind) === "series" ? "\u25A4" : "\u25B6")

    color: Theme.surface
    clip: true

    Image {
        id: picture
        objectName: "artwork-image"
        anchors.fill: parent
        anchors.margins: art.logo ? Theme.size.artworkLogoMargin : 0
        source: art.requestedSource
        asynchronous: true
        fillMode: art.logo ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        sourceSize.width: RemoteRules.artworkDecodeWidth(art.width, art.givenWidth, Screen.devicePixelRatio, art.logo)
        visible: art.pictureShown
        Accessible.role: Accessible.Graphic
        Accessible.name: art.name
    }

    Text {
        objectName: "artwork-fallback"
        anchors.centerIn: parent
        visible: !art.pictureShown
        text: art.fallbackText
        color: Theme.muted
        font.pixelSize: Math.max(1, Math.min(art.width, art.height) * 0.4)
        font.weight: Font.DemiBold
    }
}
