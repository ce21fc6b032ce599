import QtQuick
import DunMarr

// An entry of the tools panel: a wide button with a title and a line under it.
ButtonBase {
    id: action
    property string title
    property string detail
    // The detail line's colour: an error shown in its place is in Theme.error.
    property color detailColor: Theme.textMuted

    text: title
    Accessible.description: detail
    width: parent ? parent.width : 0
    height: lines.implicitHeight + 2 * lines.y

    Rectangle {
        anchors.fill: parent
        radius: action.radius
        color: Theme.accentAlpha(action.hovered ? 0.20 : 0.08)
        border { width: 1; color: action.hovered ? Theme.accent : Theme.border }
    }
    Column {
        id: lines
        x: Theme.spacingXL
        y: Theme.spacingS
        width: parent.width - 2 * x
        spacing: Theme.spacingXXS
        Text {
            width: parent.width
            text: action.title
            color: Theme.accent
            wrapMode: Text.Wrap
            font { pixelSize: 15; weight: Font.Bold }
        }
        Text {
            width: parent.width
            text: action.detail
            color: action.detailColor
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSizeSmall
        }
    }
}
