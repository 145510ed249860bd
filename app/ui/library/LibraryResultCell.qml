import QtQuick
import Lumora

// One result (grid cell or list row) around a LibraryCard, keyed "library-card-" + item id.
// Reads its row from the results model's roles.
FocusScope {
    id: cell
    required property string itemId
    required property string name
    required property string logoUrl
    required property string kind
    required property bool favorite
    required property string subtitle
    required property string nowTitle
    required property real nowProgress
    required property string nextTitle
    property bool listForm: false
    property string cardHint
    signal selected(string itemId)
    signal toggleFavorite(string itemId)

    property bool posters: false
    objectName: "library-card-" + itemId
    implicitHeight: card.implicitHeight

    LibraryCard {
        id: card
        anchors.fill: parent
        focus: true
        itemId: cell.itemId
        name: cell.name
        logoUrl: cell.logoUrl
        kind: cell.kind
        favorite: cell.favorite
        list: cell.listForm
        // Films and series keep their 2:3 posters; channels (and the mixed favourites) are square.
        square: !cell.listForm && !cell.posters
        subtitle: cell.subtitle
        nowTitle: cell.nowTitle
        nowProgress: cell.nowProgress
        nextTitle: cell.nextTitle
        hint: cell.cardHint
        onSelected: cell.selected(cell.itemId)
        onToggleFavorite: cell.toggleFavorite(cell.itemId)
    }
}
