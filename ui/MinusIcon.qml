import QtQuick
import QtQuick.Shapes

// One horizontal stroke across a 12 × 12 box.
SmoothShape {
    id: icon
    property color color: Theme.accent

    width: 12
    height: 12

    ShapePath {
        strokeColor: icon.color
        strokeWidth: 1.6
        fillColor: "transparent"
        capStyle: ShapePath.FlatCap
        startX: 0
        startY: icon.height / 2
        PathLine { x: icon.width; y: icon.height / 2 }
    }
}
