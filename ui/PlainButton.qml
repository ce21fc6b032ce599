import QtQuick

Rectangle {
    id: button
    property string label
    signal clicked()

    implicitWidth: Math.max(36, caption.implicitWidth + 24)
    implicitHeight: 32
    radius: 4
    color: !enabled ? "#1a2236" : area.pressed ? "#2d3d63" : "#22304f"
    opacity: enabled ? 1 : 0.5

    Text {
        id: caption
        anchors.centerIn: parent
        text: button.label
        color: "#e0e0e0"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
