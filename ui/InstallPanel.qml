import QtQuick
import QtQuick.Controls.Basic
import DunMarr

// Where to install, at first start: the folder, its check, shortcuts, Install or quit.
PanelFrame {
    id: panel
    required property LauncherWindow launcher
    required property InstallRegion install
    required property string installErrorText

    objectName: "installPanel"
    title: Texts.installTitle
    contentWidth: 440
    // Enter installs; Escape does nothing here, since Cancel quits the launcher.
    defaultButton: installButton
    initialFocus: pathField

    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Texts.installExplanation
        color: Theme.textMuted
    }
    Row {
        width: parent.width
        spacing: Theme.spacingS
        TextField {
            id: pathField
            objectName: "pathField"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - parent.spacing - browse.width
            height: Theme.controlHeight
            text: panel.install.installPath
            placeholderText: Texts.gameFolderPlaceholder
            placeholderTextColor: Theme.textMuted
            Accessible.name: Texts.gameFolderPlaceholder
            color: Theme.text
            selectionColor: Theme.accentStrong
            selectedTextColor: Theme.text
            font.pixelSize: Theme.fontSizeBody
            leftPadding: Theme.spacingS
            rightPadding: Theme.spacingS
            background: Rectangle {
                radius: Theme.radiusM
                color: Qt.rgba(0, 0, 0, 0.35)
                border { width: 1; color: pathField.activeFocus ? Theme.accent : Theme.border }
            }
            onTextEdited: panel.install.installPathEdited(text)
        }
        SecondaryButton {
            id: browse
            objectName: "browseButton"
            label: Texts.browse
            onClicked: panel.install.browseFolder()
        }
    }
    Loader {
        width: parent.width
        active: panel.install.installError !== LauncherWindow.InstallError.None
        visible: active  // the column keeps no room for it once it is gone
        sourceComponent: Text {
            objectName: "installErrorLine"
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            text: panel.installErrorText
            color: Theme.error
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSizeNote
        }
    }
    ShortcutCheck {
        width: Math.min(parent.width, implicitWidth)  // the box and its text, wrapped if need be
        checked: panel.install.createShortcuts
        label: Texts.createShortcuts
        onClicked: panel.install.createShortcuts = !panel.install.createShortcuts
    }
    ButtonRow {
        anchors.right: parent.right
        SecondaryButton {
            objectName: "cancelInstallButton"
            label: Texts.cancel
            onClicked: panel.launcher.closeWindow()
        }
        PlayButton {
            id: installButton
            objectName: "installButton"
            width: 120
            label: Texts.install
            usable: panel.install.installError === LauncherWindow.InstallError.None
                     && panel.install.installPath !== ""
            onClicked: panel.install.install()
        }
    }
}
