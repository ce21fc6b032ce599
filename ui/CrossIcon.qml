import QtQuick
import QtQuick.Shapes

// Two diagonal strokes corner to corner of an 11 × 11 box.
SmoothShape {
    id: icon
    property color color: Theme.accent

    width: 11
    height: 11

    ShapePath {
        strokeColor: icon.color
        strokeWidth: 1.6
        fillColor: "transparent"
        capStyle: ShapePath.FlatCap
        startX: 0
        startY: 0
        PathLine { x: icon.width; y: icon.height }
        PathMove { x: icon.width; y: 0 }
        PathLine { x: 0; y: icon.height }
    }
}
