import QtQuick
import QtQuick.Controls
import Lumora

// A button of the source page: down/up ask the page to move the focus (key repeats included),
// OK presses it.
AbstractButton {
    id: button
    property int styleKind: ControlStyle.FilledButton
    property bool spinner: false
    property string tooltip
    property int maximumLineCount: 1
    property bool fullWidth: false
    signal moveRequested(int step)

    readonly property bool iconOnly: styleKind === ControlStyle.IconButton
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    leftPadding: iconOnly ? 0 : Theme.size.filledPaddingH
    rightPadding: leftPadding
    topPadding: iconOnly ? 0 : Theme.size.filledPaddingV
    bottomPadding: topPadding
    implicitWidth: Math.max(Theme.size.minControl, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Theme.size.minControl, implicitContentHeight + topPadding + bottomPadding)

    ControlStyle {
        id: style
        kind: button.styleKind
        enabled: button.enabled
        focused: button.activeFocus
    }

    // Measured from the label's own width: the laid-out row follows the button's width, so its
    // implicit width would feed the button's width back into itself.
    contentItem: Item {
        implicitWidth: label.implicitWidth + (button.spinner ? label.font.pixelSize + 2 * Theme.size.spacing : 0)
        implicitHeight: label.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: Theme.size.spacing
            BusyIndicator {
                objectName: button.objectName.length > 0 ? button.objectName + "-spinner" : ""
                visible: button.spinner
                running: button.spinner
                width: visible ? label.font.pixelSize + Theme.size.spacing : 0
                height: width
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                objectName: button.objectName.length > 0 ? button.objectName + "-label" : ""
                text: button.text
                color: style.foreground
                font: button.iconOnly ? Theme.titleLarge : Theme.labelBold
                wrapMode: Text.Wrap
                maximumLineCount: button.maximumLineCount
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                width: Math.min(implicitWidth, button.availableWidth - (button.spinner ? Theme.size.spacing * 3 : 0))
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        radius: button.iconOnly ? Theme.size.textButtonRadius : Theme.size.buttonRadius
        color: style.fill
        border.color: style.border
        border.width: style.borderWidth
    }

    ToolTip.visible: tooltip.length > 0 && (hovered || visualFocus)
    ToolTip.text: tooltip
    ToolTip.delay: 500
    Accessible.name: text.length > 0 ? text : tooltip

    Keys.onDownPressed: (event) => { event.accepted = true; button.moveRequested(1) }
    Keys.onUpPressed: (event) => { event.accepted = true; button.moveRequested(-1) }
    // OK acts on release, like a click: a dialog the button opens must not receive the release.
    property bool okHeld: false
    onActiveFocusChanged: if (!activeFocus) okHeld = false
    function isOk(event) {
        return event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
    }
    Keys.onPressed: (event) => {
        if (!isOk(event))
            return
        event.accepted = true
        if (!event.isAutoRepeat)
            button.okHeld = true
    }
    Keys.onReleased: (event) => {
        if (!isOk(event))
            return
        event.accepted = true
        if (event.isAutoRepeat || !button.okHeld)
            return
        button.okHeld = false
        if (button.enabled)
            button.clicked()
    }
}
