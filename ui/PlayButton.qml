import QtQuick

// The play button's style, also used by Delete, Install and the community button:
// a 135-degree gradient while enabled, solid on hover, dimmed while disabled.
Item {
    id: button
    property string label
    property int fontSize: 16
    property int fontWeight: Font.Bold
    property real letterSpacing: 1
    signal clicked()

    implicitWidth: Math.max(120, caption.implicitWidth + 36)
    implicitHeight: 42

    RoundedGradient {
        anchors.fill: parent
        radius: 6
        visible: button.enabled && !area.containsMouse
    }
    Rectangle {
        anchors.fill: parent
        radius: 6
        visible: !button.enabled || area.containsMouse
        color: button.enabled ? Theme.accentHover
                              : Qt.rgba(Theme.accentStrong.r, Theme.accentStrong.g, Theme.accentStrong.b, 0.33)
    }
    Text {
        id: caption
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: font.letterSpacing / 2  // spacing trails the last letter
        text: button.label
        color: button.enabled ? Theme.surfaceDark : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.53)
        font { pixelSize: button.fontSize; weight: button.fontWeight; letterSpacing: button.letterSpacing }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (button.enabled) button.clicked()
    }
}
