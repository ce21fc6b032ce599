import QtQuick
import DunMarr

// The play button's style, also used by Delete, Install and the community button:
// a 135-degree gradient while usable, solid on hover, dimmed while not.
ButtonBase {
    id: button
    property string label
    // Whether the button can be clicked. Its look follows this alone, so that a
    // panel over the main screen, which takes the controls beneath out of reach,
    // does not dim it.
    property bool usable: true
    property int fontSize: Theme.fontSizeButton
    property int fontWeight: Font.Bold
    property real letterSpacing: 1

    text: label
    enabled: usable
    implicitWidth: Math.max(120, caption.implicitWidth + 2 * Theme.controlPadding)
    implicitHeight: Theme.controlHeight

    RoundedGradient {
        anchors.fill: parent
        radius: button.radius
        visible: button.usable && !button.hovered
    }
    Rectangle {
        anchors.fill: parent
        radius: button.radius
        visible: !button.usable || button.hovered
        color: button.usable ? Theme.accentHover
                             : Qt.rgba(Theme.accentStrong.r, Theme.accentStrong.g, Theme.accentStrong.b, 0.33)
    }
    Text {
        id: caption
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: font.letterSpacing / 2  // spacing trails the last letter
        text: button.label
        color: button.usable ? Theme.surfaceDark : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.53)
        font { pixelSize: button.fontSize; weight: button.fontWeight; letterSpacing: button.letterSpacing }
    }
}
