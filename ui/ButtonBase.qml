import QtQuick
import QtQuick.Templates as T
import DunMarr

// What every button of the window shares: a click by the pointer, by Space or
// by Enter while it has the focus; a place in the Tab order, with a ring around
// it while the focus came from the keyboard; the hand cursor; `text` as its
// accessible name. The look is the deriving button's.
T.AbstractButton {
    id: control
    // Corner radius of the button's shape, followed by the focus ring.
    property real radius: Theme.radiusM

    Accessible.role: Accessible.Button
    Accessible.name: text
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 0

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    Rectangle {
        objectName: "focusRing"
        z: 1
        anchors { fill: parent; margins: -3 }
        radius: control.radius + 3
        color: "transparent"
        border { width: 2; color: Theme.accentHover }
        visible: control.visualFocus
    }
}
