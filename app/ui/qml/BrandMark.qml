import QtQuick

// The brand mark: a rounded square in the accent gradient with a play glyph cut from it.
Item {
    id: mark
    property real size: 160
    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: mark.size * 0.22
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#3DA9FC" }
            GradientStop { position: 1.0; color: "#6246EA" }
        }
    }

    Canvas {
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const s = mark.size
            ctx.fillStyle = "#071329"
            ctx.beginPath()
            ctx.moveTo(s * 0.40, s * 0.30)
            ctx.lineTo(s * 0.72, s * 0.50)
            ctx.lineTo(s * 0.40, s * 0.70)
            ctx.closePath()
            ctx.fill()
        }
        onWidthChanged: requestPaint()
    }
}
