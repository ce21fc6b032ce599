import QtQuick

// Outlined button: Pause/Resume/Retry, Voter, and Cancel, Close, Licenses, Browse… in the panels.
Item {
    id: button
    property string label
    signal clicked()

    implicitWidth: caption.implicitWidth + 36
    implicitHeight: 42

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: area.containsMouse ? Theme.accentAlpha(0.13) : "transparent"
        border { width: 1.5; color: Theme.accent }
    }
    Text {
        id: caption
        anchors.centerIn: parent
        text: button.label
        color: area.containsMouse ? Theme.accentHover : Theme.accent
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
