import QtQuick
import DunMarr

PanelFrame {
    id: panel
    required property LauncherWindow launcher

    objectName: "clearCachePanel"
    title: Texts.clearCacheTitle
    contentWidth: 370
    defaultButton: deleteButton
    cancelButton: cancelButton

    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        text: Texts.fill(Texts.clearCacheQuestion, [panel.launcher.cacheFolderLabel])
        color: Theme.text
        textFormat: Text.PlainText
    }
    ButtonRow {
        anchors.horizontalCenter: parent.horizontalCenter
        SecondaryButton {
            id: cancelButton
            objectName: "cancelClearButton"
            label: Texts.cancel
            onClicked: panel.navigate(LauncherWindow.Panel.Tools)
        }
        PlayButton {
            id: deleteButton
            objectName: "deleteButton"
            width: 120
            label: Texts.deleteCache
            onClicked: {
                panel.launcher.clearCache()
                panel.navigate(LauncherWindow.Panel.None)
            }
        }
    }
}
