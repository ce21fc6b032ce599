import QtQuick
import DunMarr

// A small text link with 4 of click area around it.
Item {
    id: link
    property string label
    signal clicked()

    implicitWidth: caption.implicitWidth + 8
    implicitHeight: caption.implicitHeight + 8

    Text {
        id: caption
        anchors.centerIn: parent
        text: link.label
        color: area.containsMouse ? Theme.accent : Theme.textMuted
        font.pixelSize: 12
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
