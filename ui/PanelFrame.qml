import QtQuick
import DunMarr

// What every overlay panel shares: a window-sized backdrop that swallows every
// click (the header included), and a centred box with the title and the rows.
// The panel takes the keyboard focus when it opens (or gives it to
// `initialFocus`); Enter clicks `defaultButton` and Escape `cancelButton`,
// unless a focused control takes the key itself. A panel asks the window for
// another panel (or none) through `navigate`.
MouseArea {
    id: frame
    signal navigate(int to)
    property string title
    property int contentWidth
    property ButtonBase defaultButton
    property ButtonBase cancelButton
    property Item initialFocus: frame
    default property alias rows: stack.data

    function press(button: ButtonBase): void {
        if (button && button.enabled)
            button.clicked()
    }

    anchors.fill: parent
    acceptedButtons: Qt.AllButtons
    hoverEnabled: true
    preventStealing: true
    onWheel: wheel => wheel.accepted = true

    Component.onCompleted: initialFocus.forceActiveFocus()
    Keys.onReturnPressed: press(defaultButton)
    Keys.onEnterPressed: press(defaultButton)
    Keys.onEscapePressed: press(cancelButton)

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
    }
    Rectangle {
        objectName: "panelBox"
        Accessible.role: Accessible.Dialog
        Accessible.name: frame.title
        anchors.centerIn: parent
        width: frame.contentWidth + 2 * column.x
        height: column.implicitHeight + 2 * column.y
        radius: Theme.radiusL
        color: Theme.surface
        border { width: 1; color: Theme.border }

        Column {
            id: column
            x: 30
            y: Theme.spacingXXL
            width: frame.contentWidth
            spacing: Theme.spacingXL
            Text {
                objectName: "panelTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                leftPadding: font.letterSpacing  // the spacing trails the last letter
                text: frame.title
                color: Theme.accent
                font { family: Theme.displayFont; pixelSize: Theme.fontSizeTitle; weight: Font.Bold; letterSpacing: 3 }
            }
            Column {
                id: stack
                width: parent.width
                spacing: Theme.spacingXL
            }
        }
    }
}
