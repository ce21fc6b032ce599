import QtQuick
import DunMarr

// The progress bar: a rounded track with a gradient fill, either at `progress`
// or, while the run has no measure yet, a 30 % fill sweeping across every 1400 ms.
Rectangle {
    id: track
    property real progress
    property bool indeterminate
    // Position of the sweep, 0..1 over one crossing.
    property real sweep: 0

    height: 14
    radius: height / 2
    color: Theme.sunken

    NumberAnimation on sweep {
        from: 0
        to: 1
        duration: 1400
        loops: Animation.Infinite
        running: track.indeterminate
    }

    // The fill, cut to the track: its ends stay round where it meets the track's ends,
    // and the part that is shown keeps the colours it has in the whole fill.
    Rectangle {
        id: fill
        objectName: "progressFill"
        readonly property real span: track.indeterminate ? track.width * 0.3
                                                         : track.width * Math.max(0, Math.min(1, track.progress))
        readonly property real start: track.indeterminate ? track.sweep * (track.width + span) - span : 0
        readonly property real leftEdge: Math.max(0, start)
        readonly property real rightEdge: Math.min(track.width, start + span)
        readonly property color startColor: colourAt(leftEdge)
        readonly property color endColor: colourAt(rightEdge)

        // The colour of the whole fill's gradient at track position x.
        function colourAt(x: real): color {
            const t = span > 0 ? Math.max(0, Math.min(1, (x - start) / span)) : 0
            const a = Theme.accent, b = Theme.accentStrong
            return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1)
        }

        x: leftEdge
        width: Math.max(0, rightEdge - leftEdge)
        height: parent.height
        radius: Math.min(track.radius, width / 2)
        visible: width > 0
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: fill.startColor }
            GradientStop { position: 1; color: fill.endColor }
        }
    }
}
