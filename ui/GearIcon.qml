import QtQuick
import QtQuick.Shapes

// A filled cog with a round hole, drawn on a 24 × 24 grid and shown at 13 × 13.
SmoothShape {
    id: icon
    property color color: Theme.accent

    width: 13
    height: 13

    ShapePath {
        fillColor: icon.color
        strokeColor: "transparent"
        fillRule: ShapePath.OddEvenFill
        scale: Qt.size(icon.width / 24, icon.height / 24)
        PathSvg { path: gearPath.value }
    }

    // Eight teeth around a ring (outer radius 11, body radius 8), hole radius 3.5.
    QtObject {
        id: gearPath
        readonly property string value: {
            const teeth = 8, rOut = 11, rIn = 8.2, hole = 3.5
            const step = 2 * Math.PI / teeth, half = step * 0.22, flank = step * 0.08
            const pt = (r, a) => (12 + r * Math.cos(a)).toFixed(3) + " " + (12 + r * Math.sin(a)).toFixed(3)
            let d = ""
            for (let i = 0; i < teeth; ++i) {
                const a = i * step - Math.PI / 2
                d += (i === 0 ? "M " : "L ") + pt(rIn, a - half - flank)
                d += " L " + pt(rOut, a - half) + " L " + pt(rOut, a + half)
                d += " L " + pt(rIn, a + half + flank)
                d += " A " + rIn + " " + rIn + " 0 0 1 " + pt(rIn, a + step - half - flank) + " "
            }
            d += "Z M " + (12 + hole) + " 12 A " + hole + " " + hole + " 0 1 0 " + (12 - hole) + " 12"
            d += " A " + hole + " " + hole + " 0 1 0 " + (12 + hole) + " 12 Z"
            return d
        }
    }
}
