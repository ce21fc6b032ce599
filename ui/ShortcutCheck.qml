import QtQuick
import QtQuick.Shapes
import DunMarr

// The install panel's checkbox: a 20 × 20 box and its text, 10 apart. It shows
// `checked` and raises `clicked`; the owner of the setting flips it.
ButtonBase {
    id: check
    property string label

    objectName: "shortcutCheck"
    text: label
    radius: Theme.radiusS
    implicitWidth: box.width + Theme.spacingS + caption.implicitWidth
    implicitHeight: Math.max(20, caption.implicitHeight)
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked

    Item {
        id: box
        width: 20
        height: 20
        anchors.verticalCenter: parent.verticalCenter

        RoundedGradient {
            anchors.fill: parent
            radius: check.radius
            visible: check.checked
        }
        Rectangle {
            anchors.fill: parent
            radius: check.radius
            color: !check.checked && check.hovered ? Theme.accentAlpha(0.13) : "transparent"
            border { width: 1.5; color: Theme.accent }
        }
        SmoothShape {
            anchors.fill: parent
            visible: check.checked
            ShapePath {
                strokeColor: Theme.surfaceDark
                strokeWidth: 2.2
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: 5
                startY: 10.5
                PathLine { x: 8.5; y: 14 }
                PathLine { x: 15; y: 6.5 }
            }
        }
    }
    Text {
        id: caption
        anchors { left: box.right; leftMargin: Theme.spacingS; right: parent.right; verticalCenter: parent.verticalCenter }
        text: check.label
        color: Theme.text
        wrapMode: Text.Wrap
    }
}
