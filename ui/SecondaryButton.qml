import QtQuick
import DunMarr

// Outlined button: Pause/Resume/Retry, Voter, and Cancel, Close, Licenses, Browse… in the panels.
ButtonBase {
    id: button
    property string label

    text: label
    implicitWidth: caption.implicitWidth + 2 * Theme.controlPadding
    implicitHeight: Theme.controlHeight

    Rectangle {
        anchors.fill: parent
        radius: button.radius
        color: button.hovered ? Theme.accentAlpha(0.13) : "transparent"
        border { width: 1.5; color: Theme.accent }
    }
    Text {
        id: caption
        anchors.centerIn: parent
        text: button.label
        color: button.hovered ? Theme.accentHover : Theme.accent
    }
}
