import QtQuick
import DunMarr

// The player's settings, each applied and kept as soon as it changes: the
// download speed limit, the downloads at once, the language; then the log
// and the uninstall.
PanelFrame {
    id: panel
    required property LauncherWindow launcher
    required property SettingsRegion settings
    // Speed limits offered, in MB/s; 0 is none. Slow links get 256 and 512 KB/s.
    readonly property var limits: [0, 0.25, 0.5, 1, 2, 5, 10, 20, 50, 100]
    readonly property var languageCodes: ["", "en", "fr", "pl"]

    objectName: "settingsPanel"
    title: Texts.settingsTitle
    contentWidth: 470
    defaultButton: close
    cancelButton: close

    // Below 1 MB/s in KB/s (of 1024 bytes), as the downloads' speed is shown.
    function limitText(megabytes: real): string {
        if (megabytes <= 0)
            return Texts.noLimit
        if (megabytes < 1)
            return Texts.fill(Texts.kilobytesPerSecond, [String(Math.round(megabytes * 1024))])
        return Texts.fill(Texts.megabytesPerSecond, [String(Math.round(megabytes * 10) / 10)])
    }
    // The offered limits nearest below and above a limit set elsewhere (-1: none).
    function limitBelow(megabytes: real): int {
        let found = -1
        for (let i = 0; i < limits.length; ++i)
            if (limits[i] < megabytes) found = i
        return found
    }
    function limitAbove(megabytes: real): int {
        return limits.findIndex(l => l > megabytes)
    }

    Column {
        width: parent.width
        spacing: Theme.spacingS
        ChoiceStepper {
            id: limit
            objectName: "downloadLimitSetting"
            label: Texts.downloadLimit
            values: panel.limits.map(panel.limitText)
            index: panel.limits.indexOf(panel.settings.downloadLimit)
            valueText: panel.limitText(panel.settings.downloadLimit)
            below: panel.limitBelow(panel.settings.downloadLimit)
            above: panel.limitAbove(panel.settings.downloadLimit)
            onChosen: i => panel.settings.chooseDownloadLimit(panel.limits[i])
        }
        ChoiceStepper {
            objectName: "parallelDownloadsSetting"
            label: Texts.parallelDownloads
            values: ["1", "2", "3", "4", "5", "6", "7", "8"]
            index: panel.settings.parallelDownloads - 1
            onChosen: i => panel.settings.chooseParallelDownloads(i + 1)
        }
        ChoiceStepper {
            objectName: "languageSetting"
            label: Texts.language
            // Each language by its own name, whatever the window's language.
            values: [Texts.systemLanguage, "English", "Français", "Polski"]
            index: Math.max(0, panel.languageCodes.indexOf(panel.settings.language))
            onChosen: i => panel.settings.chooseLanguage(panel.languageCodes[i])
        }
    }
    OpenFailureNote {
        objectName: "settingsOpenFailure"
        failure: panel.launcher.openFailure
    }
    Item {
        width: parent.width
        height: Theme.spacingXS + close.height
        Row {
            anchors { left: parent.left; verticalCenter: close.verticalCenter }
            spacing: Theme.spacingL
            TextLink {
                objectName: "settingsLogLink"
                visible: panel.launcher.logAvailable
                label: Texts.openLog
                onClicked: panel.launcher.openLog()
            }
            TextLink {
                objectName: "uninstallLink"
                visible: panel.launcher.uninstallAvailable
                label: Texts.uninstallEllipsis
                onClicked: panel.launcher.startUninstall()
            }
        }
        SecondaryButton {
            id: close
            objectName: "closeSettingsButton"
            anchors { right: parent.right; bottom: parent.bottom }
            label: Texts.close
            onClicked: panel.navigate(LauncherWindow.Panel.Tools)
        }
    }
}
