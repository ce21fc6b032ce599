import QtQuick
import DunMarr

PanelFrame {
    id: panel
    required property LauncherWindow launcher
    // The game folder, shown under its button.
    required property string gameFolder

    objectName: "toolsPanel"
    title: Texts.toolsTitle
    contentWidth: 400
    defaultButton: close
    cancelButton: close

    Loader {
        width: parent.width
        active: panel.launcher.cacheFolderLabel !== ""
        visible: active
        sourceComponent: ActionButton {
            objectName: "clearCacheAction"
            title: Texts.clearCache
            detail: Texts.fill(Texts.clearCacheHint, [panel.launcher.cacheFolderLabel])
            onClicked: panel.navigate(LauncherWindow.Panel.ClearCache)
        }
    }
    ActionButton {
        objectName: "checkFilesAction"
        title: Texts.checkFiles
        detail: Texts.checkFilesHint
        onClicked: {
            panel.navigate(LauncherWindow.Panel.None)
            panel.launcher.checkFiles()
        }
    }
    ActionButton {
        objectName: "settingsAction"
        visible: panel.launcher.settingsAvailable
        title: Texts.settings
        detail: Texts.settingsHint
        onClicked: panel.navigate(LauncherWindow.Panel.Settings)
    }
    ActionButton {
        objectName: "openGameFolderAction"
        // A folder or log that did not open is said here, in place of the
        // folder (the panel has no room for another line).
        readonly property bool failed: panel.launcher.openFailure !== LauncherWindow.OpenFailure.None
        title: Texts.openGameFolder
        detail: failed ? Texts.openFailure(panel.launcher.openFailure) : panel.gameFolder
        detailColor: failed ? Theme.error : Theme.textMuted
        onClicked: panel.launcher.openGameFolder()
    }
    Item {
        width: parent.width
        height: Theme.spacingXS + close.height
        Row {
            anchors { left: parent.left; verticalCenter: close.verticalCenter }
            spacing: Theme.spacingL
            TextLink {
                objectName: "aboutLink"
                label: Texts.about
                onClicked: panel.navigate(LauncherWindow.Panel.About)
            }
            TextLink {
                objectName: "openLogLink"
                visible: panel.launcher.logAvailable
                label: Texts.openLog
                onClicked: panel.launcher.openLog()
            }
        }
        SecondaryButton {
            id: close
            objectName: "closeToolsButton"
            anchors { right: parent.right; bottom: parent.bottom }
            label: Texts.close
            onClicked: panel.navigate(LauncherWindow.Panel.None)
        }
    }
}
