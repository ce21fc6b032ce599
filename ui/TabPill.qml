import QtQuick
import QtQuick.Window
import DunMarr

// One pill-shaped tab: outlined and bold when selected.
ButtonBase {
    id: pill
    property string label
    property bool selected

    text: label
    radius: height / 2
    width: caption.implicitWidth + 2 * Theme.spacingXL
    height: 30
    Accessible.role: Accessible.PageTab
    Accessible.selectable: true
    Accessible.selected: selected

    Rectangle {
        anchors.fill: parent
        radius: pill.radius
        color: pill.selected ? Theme.accentAlpha(0.18) : "transparent"
        border { width: pill.selected ? 1 : 0; color: Theme.accentAlpha(0.50) }
    }
    Text {
        id: caption
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: font.letterSpacing / 2
        text: pill.label
        color: pill.selected ? Theme.accent : pill.hovered ? Theme.accentHover : Theme.textMuted
        font { pointSize: Theme.points(11.5, Screen.logicalPixelDensity * 25.4); letterSpacing: 1.5; weight: pill.selected ? Font.Bold : Font.Normal }
    }
}
