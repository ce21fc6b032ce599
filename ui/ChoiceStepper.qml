import QtQuick
import QtQuick.Templates as T
import DunMarr

// A setting with a few values in order: its name on the left, the value
// between two arrows on the right. The arrows (or Left and Right, Down and Up
// while it has the focus, Home and End for the ends, or an assistive tool's
// decrease and increase) raise `chosen` with the index of the
// neighbouring value; the owner of the setting changes `index`. An index of -1
// (a value set elsewhere, between two of the list) shows `valueText`, and the
// arrows go to the nearest values on either side (`below`, `above`).
T.Control {
    id: stepper
    property string label
    property var values: []
    property int index: 0
    // When index is -1: what is shown, and the indices on either side.
    property string valueText
    property int below: -1
    property int above: -1
    signal chosen(int index)

    readonly property int previous: index >= 0 ? index - 1 : below
    readonly property int next: index >= 0 ? (index + 1 < values.length ? index + 1 : -1) : above

    function step(to: int): void {
        if (to >= 0 && to < values.length)
            chosen(to)
    }

    width: parent ? parent.width : 0
    implicitHeight: 36
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.SpinBox
    Accessible.name: label
    Accessible.description: shown.text

    Keys.onLeftPressed: step(previous)
    Keys.onRightPressed: step(next)
    Keys.onDownPressed: step(previous)
    Keys.onUpPressed: step(next)
    Accessible.onDecreaseAction: step(previous)
    Accessible.onIncreaseAction: step(next)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
            step(event.key === Qt.Key_Home ? 0 : values.length - 1)
            event.accepted = true
        }
    }

    Text {
        anchors { left: parent.left; right: box.left; rightMargin: Theme.spacingS; verticalCenter: parent.verticalCenter }
        text: stepper.label
        color: Theme.text
        elide: Text.ElideRight
    }
    Rectangle {
        objectName: "focusRing"
        z: 1
        anchors { fill: box; margins: -3 }
        radius: box.radius + 3
        color: "transparent"
        border { width: 2; color: Theme.accentHover }
        visible: stepper.visualFocus
    }
    Rectangle {
        id: box
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: 220
        radius: Theme.radiusM
        color: Theme.sunken
        border { width: 1; color: stepper.hovered ? Theme.accent : Theme.border }

        Repeater {
            model: [{ "to": -1, "left": true }, { "to": 1, "left": false }]
            delegate: MouseArea {
                id: arrow
                required property var modelData
                readonly property int target: modelData.left ? stepper.previous : stepper.next
                objectName: modelData.left ? "stepDown" : "stepUp"
                width: 30
                height: box.height
                x: modelData.left ? 0 : box.width - width
                enabled: target >= 0
                hoverEnabled: true
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: stepper.step(target)
                Text {
                    anchors.centerIn: parent
                    text: arrow.modelData.left ? "‹" : "›"
                    color: !arrow.enabled ? Theme.textMuted
                           : arrow.containsMouse ? Theme.accentHover : Theme.accent
                    opacity: arrow.enabled ? 1 : 0.4
                    font { pixelSize: 22; weight: Font.Bold }
                }
            }
        }
        Text {
            id: shown
            objectName: "stepperValue"
            anchors { fill: parent; leftMargin: 30; rightMargin: 30 }
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: stepper.index >= 0 && stepper.index < stepper.values.length
                  ? stepper.values[stepper.index] : stepper.valueText
            color: Theme.accent
            elide: Text.ElideRight
            font.weight: Font.Bold
        }
    }
}
