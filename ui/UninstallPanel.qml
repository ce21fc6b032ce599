import QtQuick
import DunMarr

// "--uninstall": what goes, whether the game folder goes too (unticked until
// the player ticks it), Uninstall or Cancel, then how it went.
PanelFrame {
    id: panel
    required property LauncherWindow launcher
    required property UninstallRegion uninstall
    required property string gameFolder
    readonly property bool working: uninstall.uninstallState === LauncherWindow.UninstallState.Working

    objectName: "uninstallPanel"
    title: Texts.uninstallTitle
    contentWidth: 440
    defaultButton: uninstallButton
    cancelButton: cancelButton

    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Texts.uninstallQuestion
        color: Theme.text
    }
    Column {
        width: parent.width
        spacing: Theme.spacingS
        ShortcutCheck {
            objectName: "deleteGameFolderCheck"
            width: Math.min(parent.width, implicitWidth)
            enabled: !panel.working
            checked: panel.uninstall.deleteGameFolder
            label: Texts.deleteGameFolder
            onClicked: panel.uninstall.deleteGameFolder = !panel.uninstall.deleteGameFolder
        }
        Text {
            objectName: "uninstallFolder"
            width: parent.width
            leftPadding: 20 + Theme.spacingS  // under the check box's text
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            text: panel.gameFolder
            color: Theme.textMuted
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSizeNote
        }
    }
    Text {
        objectName: "uninstallStatus"
        width: parent.width
        visible: panel.uninstall.uninstallState !== LauncherWindow.UninstallState.Asking
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: panel.working ? Texts.uninstalling : Texts.uninstallFailed
        color: panel.working ? Theme.textMuted : Theme.error
        font.pixelSize: Theme.fontSizeNote
    }
    TextLink {
        objectName: "uninstallLogLink"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: panel.uninstall.uninstallState === LauncherWindow.UninstallState.Failed
                 && panel.launcher.logAvailable
        label: Texts.openLog
        onClicked: panel.launcher.openLog()
    }
    OpenFailureNote {
        objectName: "uninstallOpenFailure"
        failure: panel.launcher.openFailure
    }
    ButtonRow {
        anchors.right: parent.right
        SecondaryButton {
            id: cancelButton
            objectName: "cancelUninstallButton"
            enabled: !panel.working
            label: panel.uninstall.uninstallState === LauncherWindow.UninstallState.Failed ? Texts.close : Texts.cancel
            onClicked: panel.launcher.closeWindow()
        }
        PlayButton {
            id: uninstallButton
            objectName: "uninstallButton"
            width: 140
            label: Texts.uninstall
            usable: panel.uninstall.uninstallState === LauncherWindow.UninstallState.Asking
            onClicked: panel.uninstall.uninstall()
        }
    }
}
