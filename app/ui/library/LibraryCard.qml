import QtQuick
import Lumora

// A library item: a short OK press selects it, holding OK for 550 ms toggles the favourite; with
// the mouse, a click on the star toggles it.
FocusHighlight {
    id: card
    property string itemId
    property string name
    property string logoUrl
    property string kind: "live"
    property bool favorite: false
    property bool list: false
    property bool square: false
    property string subtitle
    // A channel's programme on now (with how far it is, 0–1, or -1) and the next one.
    property string nowTitle
    property real nowProgress: -1
    property string nextTitle
    readonly property bool airing: kind === "live" && (nowTitle.length > 0 || nextTitle.length > 0)
    property string hint
    signal selected()
    signal toggleFavorite()

    objectName: "media-focus-" + itemId
    debugLabel: "media-" + itemId
    implicitWidth: list ? 360 : 160
    implicitHeight: list ? rowLayout.implicitHeight + 2 * Theme.size.spacing
                         : poster.height + posterName.implicitHeight + 2 * Theme.size.spacing

    Accessible.role: Accessible.Button
    Accessible.name: airing && nowTitle.length > 0 ? name + ", " + nowTitle : name
    Accessible.description: hint

    CardHold {
        id: hold
        onSelectRequested: card.selected()
        onToggleFavoriteRequested: card.toggleFavorite()
    }

    Keys.onPressed: (event) => { event.accepted = hold.keyPressed(event.key, event.isAutoRepeat) }
    Keys.onReleased: (event) => { event.accepted = hold.keyReleased(event.key, event.isAutoRepeat) }
    onActiveFocusChanged: if (!activeFocus) hold.cancel()
    Component.onDestruction: hold.cancel()

    // One handler for the card and its star: a tap on the star toggles the favourite, anywhere
    // else it selects the card (two nested handlers would both see the same tap).
    TapHandler {
        onTapped: (eventPoint) => {
            card.forceActiveFocus()
            if (card.onStar(eventPoint.position))
                card.toggleFavorite()
            else
                card.selected()
        }
        onLongPressed: { card.forceActiveFocus(); card.toggleFavorite() }
    }
    HoverHandler {
        id: hover
    }
    // The star's round place (poster form) or the mark itself (row form), in card coordinates.
    function onStar(point) {
        const mark = card.list ? listMark : posterMark
        const local = card.mapToItem(mark, point.x, point.y)
        return local.x >= 0 && local.y >= 0 && local.x < mark.width && local.y < mark.height
    }

    Rectangle {
        id: surface
        objectName: "media-" + card.itemId
        anchors.fill: parent
        radius: Theme.size.cardRadius
        color: card.list ? Theme.surface : Theme.background
        border.color: Theme.accent
        border.width: card.activeFocus ? Theme.size.cardFocusBorder : 0

        // Row form: artwork, name and subtitle, favourite mark.
        Row {
            id: rowLayout
            visible: card.list
            x: Theme.size.spacing
            y: Theme.size.spacing
            width: parent.width - 2 * Theme.size.spacing
            spacing: Theme.size.spacing * 1.5

            MediaArtwork {
                width: Theme.size.rowArtworkWidth
                height: card.kind === "live" ? Theme.size.rowArtworkLiveHeight : Theme.size.rowArtworkHeight
                radius: Theme.size.rowArtworkRadius
                name: card.name
                logoUrl: card.logoUrl
                kind: card.kind
                logo: card.kind === "live"
                visible: card.list
            }

            Column {
                width: rowLayout.width - Theme.size.rowArtworkWidth - Theme.size.favoriteMark - 2 * rowLayout.spacing
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    text: card.name
                    color: Theme.text
                    font: Theme.titleMedium
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    visible: card.subtitle.length > 0 && !card.airing
                    text: card.subtitle
                    color: Theme.muted
                    font: Theme.bodySmall
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                NowNextLines {
                    width: parent.width
                    visible: card.list && card.airing
                    nowTitle: card.nowTitle
                    nowProgress: card.nowProgress
                    nextTitle: card.nextTitle
                }
            }

            FavoriteMark {
                id: listMark
                objectName: card.list ? "favorite-" + card.itemId : ""
                anchors.verticalCenter: parent.verticalCenter
                favorite: card.favorite
                pointed: hover.hovered && card.onStar(hover.point.position)
            }
        }

        // Poster form: square or 2:3 artwork with the mark on a dark circle, name below.
        MediaArtwork {
            id: poster
            visible: !card.list
            x: Theme.size.spacing
            y: Theme.size.spacing
            width: parent.width - 2 * Theme.size.spacing
            height: card.square ? width : width * 1.5
            radius: Theme.size.cardRadius
            name: card.name
            logoUrl: card.logoUrl
            kind: card.kind
            logo: card.square

            // Now and next over the logo's lower part, on a dark band so any logo stays readable.
            Rectangle {
                objectName: "now-next-" + card.itemId
                visible: !card.list && card.airing
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: posterLines.implicitHeight + Theme.size.spacing
                radius: Theme.size.cardRadius
                color: Qt.rgba(0.03, 0.07, 0.16, 0.86)
                NowNextLines {
                    id: posterLines
                    x: Theme.size.spacing / 2
                    y: Theme.size.spacing / 2
                    width: parent.width - Theme.size.spacing
                    nowTitle: card.nowTitle
                    nowProgress: card.nowProgress
                    nextTitle: card.nextTitle
                }
            }

            Rectangle {
                id: posterMark
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: Theme.size.spacing / 2
                width: Theme.size.favoriteMark + Theme.size.spacing
                height: width
                radius: width / 2
                color: Theme.background

                FavoriteMark {
                    objectName: card.list ? "" : "favorite-" + card.itemId
                    anchors.centerIn: parent
                    favorite: card.favorite
                    pointed: hover.hovered && card.onStar(hover.point.position)
                }
            }
        }

        Text {
            id: posterName
            visible: !card.list
            anchors.top: poster.bottom
            anchors.topMargin: Theme.size.spacing / 2
            x: Theme.size.spacing
            width: poster.width
            text: card.name
            color: Theme.text
            font: Theme.bodyMedium
            maximumLineCount: card.square ? 2 : 4
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
    }
}
