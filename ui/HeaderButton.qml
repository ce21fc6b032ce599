import QtQuick
import DunMarr

// A 40 × 30 header button for an icon (its child, centred by the user);
// transparent until hovered. `text` names it for assistive tools.
ButtonBase {
    id: button
    property color hoverColor: Theme.accentAlpha(0.20)

    width: 40
    height: 30

    Rectangle {
        anchors.fill: parent
        radius: button.radius
        color: button.hovered ? button.hoverColor : "transparent"
    }
}
