import QtQuick
import DunMarr

// A small text link with 4 of click area around it.
ButtonBase {
    id: link
    property string label

    text: label
    radius: Theme.radiusXS
    implicitWidth: caption.implicitWidth + 2 * Theme.spacingXS
    implicitHeight: caption.implicitHeight + 2 * Theme.spacingXS
    Accessible.role: Accessible.Link

    Text {
        id: caption
        anchors.centerIn: parent
        text: link.label
        color: link.hovered ? Theme.accent : Theme.textMuted
        font.pixelSize: Theme.fontSizeSmall
    }
}
