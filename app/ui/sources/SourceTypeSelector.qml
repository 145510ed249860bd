import QtQuick
import QtQuick.Controls
import Lumora

// The source type drop-down. Closed, down/up move the focus instead of changing the value; OK
// opens the list, where up/down choose and OK takes the choice.
ComboBox {
    id: box
    signal moveRequested(int step)

    focusPolicy: Qt.StrongFocus
    implicitHeight: Math.max(Theme.size.minControl, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: Theme.size.fieldPaddingH
    rightPadding: Theme.size.fieldPaddingH
    topPadding: Theme.size.fieldPaddingV
    bottomPadding: Theme.size.fieldPaddingV
    font: Theme.bodyLarge

    ControlStyle {
        id: style
        kind: ControlStyle.MenuButton
        enabled: box.enabled
        focused: box.activeFocus && !box.popup.visible
    }

    contentItem: Text {
        objectName: box.objectName.length > 0 ? box.objectName + "-value" : ""
        text: box.displayText
        color: style.foreground
        font: box.font
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        rightPadding: arrow.width + Theme.size.spacing
    }

    indicator: Text {
        id: arrow
        x: box.width - width - Theme.size.fieldPaddingH
        anchors.verticalCenter: parent.verticalCenter
        text: "\u25BE"
        color: style.foreground
        font: Theme.titleMedium
    }

    background: Rectangle {
        radius: Theme.size.fieldRadius
        color: box.activeFocus && !box.popup.visible ? style.fill : Theme.background
        border.color: style.border
        border.width: style.borderWidth
    }

    delegate: ItemDelegate {
        id: option
        required property int index
        required property string modelData
        objectName: box.objectName.length > 0 ? box.objectName + "-option-" + index : ""
        width: box.width
        highlighted: box.highlightedIndex === index
        contentItem: Text {
            text: option.modelData
            color: option.highlighted ? Theme.accent : Theme.text
            font: Theme.bodyLarge
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: Theme.size.tileRadius
            color: box.currentIndex === option.index ? Theme.raised : "transparent"
            border.color: Theme.accent
            border.width: option.highlighted ? Theme.size.focusBorder : 0
        }
    }

    popup.background: Rectangle {
        radius: Theme.size.fieldRadius
        color: Theme.surface
        border.color: Theme.outline
        border.width: Theme.size.border
    }

    Keys.onDownPressed: (event) => {
        if (box.popup.visible) {
            event.accepted = false
            return
        }
        event.accepted = true
        box.moveRequested(1)
    }
    Keys.onUpPressed: (event) => {
        if (box.popup.visible) {
            event.accepted = false
            return
        }
        event.accepted = true
        box.moveRequested(-1)
    }
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Select)
            return
        event.accepted = true
        if (event.isAutoRepeat)
            return
        if (box.popup.visible) {
            if (box.highlightedIndex >= 0)
                box.activated(box.highlightedIndex)
            box.popup.close()
        } else {
            box.popup.open()
        }
    }
    // The control's own release handling would close the list again at once.
    Keys.onReleased: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select)
            event.accepted = true
    }
}
