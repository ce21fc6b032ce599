import QtQuick
import QtQuick.Window

// One pill-shaped tab: outlined and bold when selected.
Rectangle {
    id: pill
    property string label
    property bool selected
    signal clicked()

    width: caption.implicitWidth + 32
    height: 30
    radius: 15
    color: selected ? Theme.accentAlpha(0.18) : "transparent"
    border { width: selected ? 1 : 0; color: Theme.accentAlpha(0.50) }

    Text {
        id: caption
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: font.letterSpacing / 2
        text: pill.label
        color: pill.selected ? Theme.accent : area.containsMouse ? Theme.accentHover : Theme.textMuted
        font { pointSize: Theme.points(11.5, Screen.logicalPixelDensity * 25.4); letterSpacing: 1.5; weight: pill.selected ? Font.Bold : Font.Normal }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: pill.clicked()
    }
}
