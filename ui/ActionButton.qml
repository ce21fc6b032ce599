import QtQuick
import DunMarr

// An entry of the tools panel: a wide button with a title and a line under it.
Rectangle {
    id: action
    property string title
    property string detail
    signal clicked()

    width: parent ? parent.width : 0
    height: lines.implicitHeight + 20
    radius: 6
    color: Theme.accentAlpha(area.containsMouse ? 0.20 : 0.08)
    border { width: 1; color: area.containsMouse ? Theme.accent : Theme.border }

    Column {
        id: lines
        x: 16
        y: 10
        width: parent.width - 32
        spacing: 3
        Text {
            width: parent.width
            text: action.title
            color: Theme.accent
            wrapMode: Text.Wrap
            font { pixelSize: 15; weight: Font.Bold }
        }
        Text {
            width: parent.width
            text: action.detail
            color: Theme.textMuted
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            textFormat: Text.PlainText
            font.pixelSize: 12
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: action.clicked()
    }
}
