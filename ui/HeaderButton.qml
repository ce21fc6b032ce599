import QtQuick

// A 40 × 30 header button with a centred icon; transparent until hovered.
Rectangle {
    id: button
    property color hoverColor: Theme.accentAlpha(0.20)
    default property alias icon: holder.data
    signal clicked()

    width: 40
    height: 30
    radius: 6
    color: area.containsMouse ? hoverColor : "transparent"

    Item {
        id: holder
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
