import QtQuick
import QtQuick.Shapes

// A rounded rectangle filled with a two-colour linear gradient at 135 degrees
// (top-left to bottom-right, as the play button's background).
SmoothShape {
    id: box
    property real radius: Theme.radiusM
    property color startColor: Theme.accent
    property color endColor: Theme.accentStrong


    ShapePath {
        id: outline
        readonly property real r: Math.min(box.radius, box.width / 2, box.height / 2)
        // The gradient line of a 135-degree gradient spans (w + h) / √2 through the centre.
        readonly property real reach: (box.width + box.height) / 4

        strokeColor: "transparent"
        fillGradient: LinearGradient {
            x1: box.width / 2 - outline.reach
            y1: box.height / 2 - outline.reach
            x2: box.width / 2 + outline.reach
            y2: box.height / 2 + outline.reach
            GradientStop { position: 0; color: box.startColor }
            GradientStop { position: 1; color: box.endColor }
        }
        startX: r
        startY: 0
        PathLine { x: box.width - outline.r; y: 0 }
        PathArc { x: box.width; y: outline.r; radiusX: outline.r; radiusY: outline.r }
        PathLine { x: box.width; y: box.height - outline.r }
        PathArc { x: box.width - outline.r; y: box.height; radiusX: outline.r; radiusY: outline.r }
        PathLine { x: outline.r; y: box.height }
        PathArc { x: 0; y: box.height - outline.r; radiusX: outline.r; radiusY: outline.r }
        PathLine { x: 0; y: outline.r }
        PathArc { x: outline.r; y: 0; radiusX: outline.r; radiusY: outline.r }
    }
}
