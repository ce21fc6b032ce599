import QtQuick
import QtQuick.Shapes
import QtQuick.Window

// A Shape with smooth edges on every graphics backend: it is drawn into a
// texture at four times its size and filtered down, rather than relying on
// multisampling, which not every backend offers.
Shape {
    readonly property real supersampling: 4 * Screen.devicePixelRatio

    layer.enabled: true
    layer.smooth: true
    layer.mipmap: true
    layer.textureSize: Qt.size(Math.ceil(width * supersampling), Math.ceil(height * supersampling))
}
