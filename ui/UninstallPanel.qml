import QtQuick
import DunMarr

// "--uninstall": what goes, whether the game folder goes too (unticked until
// the player ticks it), Uninstall or Cancel, then how it went: what went and
// what stayed of the game folder, or why, and Close.
PanelFrame {
    id: panel
    required property LauncherWindow launcher
    required property UninstallRegion uninstall
    required property string gameFolder
    readonly property bool asking: uninstall.uninstallState === LauncherWindow.UninstallState.Asking
    readonly property bool working: uninstall.uninstallState === LauncherWindow.UninstallState.Working
    readonly property bool failed: uninstall.uninstallState === LauncherWindow.UninstallState.Failed

    objectName: "uninstallPanel"
    title: Texts.uninstallTitle
    contentWidth: 440
    defaultButton: asking ? uninstallButton : cancelButton
    cancelButton: cancelButton

    Text {
        objectName: "uninstallQuestion"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: panel.uninstall.programList ? Texts.uninstallQuestion : Texts.uninstallQuestionUnlisted
        color: Theme.text
    }
    Column {
        width: parent.width
        spacing: Theme.spacingS
        ShortcutCheck {
            objectName: "deleteGameFolderCheck"
            width: Math.min(parent.width, implicitWidth)
            enabled: panel.asking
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
        visible: !panel.asking
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: panel.working ? Texts.uninstalling : Texts.uninstallSummary(panel.uninstall)
        color: panel.failed ? Theme.error : panel.working ? Theme.textMuted : Theme.text
        font.pixelSize: Theme.fontSizeNote
    }
    TextLink {
        objectName: "uninstallLogLink"
        anchors.horizontalCenter: parent.horizontalCenter
        // The log names what could not go, or what stayed.
        visible: (panel.failed || panel.uninstall.folderFate === LauncherWindow.UninstallFolder.PlayerFilesStay)
                 && !panel.working && !panel.asking && panel.launcher.logAvailable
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
            label: panel.asking || panel.working ? Texts.cancel : Texts.close
            onClicked: panel.launcher.closeWindow()
        }
        PlayButton {
            id: uninstallButton
            objectName: "uninstallButton"
            width: 140
            label: Texts.uninstall
            usable: panel.asking
            onClicked: panel.uninstall.uninstall()
        }
    }
}
