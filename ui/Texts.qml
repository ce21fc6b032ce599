pragma Singleton
import QtQuick
import DunMarr

// Every text the window shows, from the message catalogue (English source,
// French and Polish translations in i18n/), and the rules that pick them.
// "%1", "%2"… are filled in order by fill(), in one pass, so an argument that
// itself contains "%1" stays as it is.
QtObject {
    function fill(pattern: string, args: list<string>): string {
        return pattern.replace(/%(\d)/g, (whole, n) => n >= 1 && n <= args.length ? args[n - 1] : whole)
    }

    // Buttons of the bottom panel.
    readonly property string play: qsTr("PLAY")
    readonly property string pause: qsTr("Pause")
    readonly property string resume: qsTr("Resume")
    readonly property string retry: qsTr("Retry")

    // Header buttons, named for assistive tools (they show icons).
    readonly property string tools: qsTr("Tools")
    readonly property string minimize: qsTr("Minimize")

    // Tools panel.
    readonly property string toolsTitle: qsTr("TOOLS")
    readonly property string checkFiles: qsTr("Check files")
    readonly property string checkFilesHint: qsTr("Checks every game file and downloads damaged ones again.")
    readonly property string clearCache: qsTr("Clear cache")
    readonly property string clearCacheHint: qsTr("Deletes %1 — the game rebuilds it on the next start.")
    readonly property string openGameFolder: qsTr("Open game folder")
    readonly property string openLog: qsTr("Open log")
    readonly property string about: qsTr("About")
    readonly property string settings: qsTr("Settings")
    readonly property string settingsHint: qsTr("Download speed, downloads at once, language.")
    readonly property string close: qsTr("Close")

    // Settings panel.
    readonly property string settingsTitle: qsTr("SETTINGS")
    readonly property string downloadLimit: qsTr("Download speed limit")
    readonly property string noLimit: qsTr("No limit")
    readonly property string megabytesPerSecond: qsTr("%1 MB/s")
    readonly property string kilobytesPerSecond: qsTr("%1 KB/s")
    readonly property string parallelDownloads: qsTr("Simultaneous downloads")
    readonly property string language: qsTr("Language")
    readonly property string systemLanguage: qsTr("System language")
    readonly property string uninstallEllipsis: qsTr("Uninstall…")

    // Clear-cache panel.
    readonly property string clearCacheTitle: qsTr("CLEAR CACHE")
    readonly property string clearCacheQuestion: qsTr("Delete %1? Nothing else in the game folder is touched.")
    readonly property string cancel: qsTr("Cancel")
    readonly property string deleteCache: qsTr("Delete")

    // Uninstall panel ("--uninstall").
    readonly property string uninstallTitle: qsTr("UNINSTALL")
    readonly property string uninstallQuestion: qsTr("Remove the DunMarr launcher, its shortcuts and its entry in the list of installed programs?")
    // Where the system keeps no list of installed programs (Linux).
    readonly property string uninstallQuestionUnlisted: qsTr("Remove the DunMarr launcher and its shortcuts?")
    readonly property string deleteGameFolder: qsTr("Also delete the game folder and everything in it:")
    readonly property string uninstall: qsTr("Uninstall")
    readonly property string uninstalling: qsTr("Uninstalling…")
    readonly property string uninstallFailed: qsTr("Some files could not be removed. The log names them.")

    // Install panel.
    readonly property string installTitle: qsTr("WHERE TO INSTALL")
    readonly property string installExplanation: qsTr("Choose a folder for the game. The launcher moves itself there and downloads the game files. A folder that already has the game is fine — only missing or outdated files are downloaded.")
    readonly property string gameFolderPlaceholder: qsTr("Game folder")
    readonly property string browse: qsTr("Browse…")
    readonly property string createShortcuts: qsTr("Create a shortcut on the desktop and in the menu")
    readonly property string install: qsTr("Install")

    // About and licences panels.
    readonly property string aboutTitle: qsTr("ABOUT")
    readonly property string licenses: qsTr("Licenses")
    readonly property string licensesTitle: qsTr("LICENSES")

    // The same in every language: the server's own French texts, never translated.
    readonly property string tabHome: "ACCUEIL"
    readonly property string tabNews: "ACTUALITÉS"
    readonly property string tabVote: "VOTE"
    readonly property string tabCommunity: "DISCORD"
    readonly property string vote: "Voter"
    readonly property string communityText: "Rejoins la communauté sur Discord\u202F: actus, entraide et vie du serveur."
    readonly property string communityButton: "REJOINDRE LE DISCORD"

    // Players online; empty (the line is hidden) when the count is unknown.
    function online(count: int): string {
        if (count < 0)
            return ""
        return count === 1 ? "1 joueur en ligne" : fill("%1 joueurs en ligne", [String(count)])
    }

    // The about panel's heading, not translated: "DUNMARR Launcher  0.1.0".
    function aboutHeading(version: string): string {
        return Theme.wordmark + " Launcher  " + version
    }

    // Text of the secondary button: Pause while downloading, Resume while paused, else Retry.
    function secondary(phase: int): string {
        return phase === LauncherWindow.Phase.Downloading ? pause
             : phase === LauncherWindow.Phase.Paused ? resume : retry
    }

    // Why a link, a folder or the log did not open (open-failure); "" when nothing failed.
    function openFailure(failure: int): string {
        switch (failure) {
        case LauncherWindow.OpenFailure.NoOpener:
            return qsTr("Could not open it: xdg-open is not installed.")
        case LauncherWindow.OpenFailure.Failed:
            return qsTr("Could not open it.")
        default:
            return ""
        }
    }

    // The uninstall panel's last word: what went, and what stayed of the game folder or why.
    function uninstallSummary(u: UninstallRegion): string {
        const launcher = u.uninstallState === LauncherWindow.UninstallState.Failed ? uninstallFailed
                       : u.removedAtTheEnd ? qsTr("The launcher is removed when you close this window.")
                       : qsTr("The launcher is removed.")
        let folder = ""
        switch (u.folderFate) {
        case LauncherWindow.UninstallFolder.Kept:
            folder = qsTr("The game folder stays as it was.")
            break
        case LauncherWindow.UninstallFolder.Deleted:
            folder = qsTr("The game folder is deleted.")
            break
        case LauncherWindow.UninstallFolder.PlayerFilesStay:
            folder = qsTr("The game's files are deleted; the game folder stays with your own files in it (the log names them).")
            break
        case LauncherWindow.UninstallFolder.NotAGameFolder:
            folder = qsTr("The game folder stays as it was: it holds no record of the game's files, so it may not be a game folder.")
            break
        case LauncherWindow.UninstallFolder.AtTheEnd:
            folder = qsTr("The game's files go with it; your own files stay in the game folder.")
            break
        }
        return folder === "" ? launcher : launcher + " " + folder
    }

    function installError(w: InstallRegion): string {
        switch (w.installError) {
        case LauncherWindow.InstallError.NotAbsolute:
            return fill(qsTr("Enter a full path, e.g. %1."), [w.examplePath])
        case LauncherWindow.InstallError.NoPermission:
            return qsTr("No permission to write to this folder. Choose another one.")
        case LauncherWindow.InstallError.InstallFailed:
            return qsTr("Could not install to this folder. Choose another one.")
        default:
            return ""
        }
    }

    // The downloading status with `fileName` in place of the current file's name.
    function downloading(w: StatusRegion, fileName: string): string {
        const figures = [String(w.fileIndex), String(w.fileCount), w.downloadedSize, w.totalSize, fileName]
        if (w.repairing)
            return fill(qsTr("Repairing %1/%2  (%3 / %4)  ·  %5"), figures)
        return fill(qsTr("Downloading %1/%2  (%3 / %4)  ·  %5"), figures)
    }

    // The coming release fetched ahead, beside Play while the game is
    // ready to play; "" when there is none. The time is the player's own.
    function nextRelease(w: StatusRegion): string {
        if (w.nextVersion === "")
            return ""
        //: The locale whose month names dates use: the catalogue's language and country.
        const locale = Qt.locale(qsTr("en_GB"))
        //: When the coming release applies, in Qt's date format (d MMMM, HH:mm: 10 January, 19:00).
        const when = new Date(w.nextAppliesAt * 1000).toLocaleString(locale, qsTr("d MMMM, HH:mm"))
        return fill(qsTr("Patch %1 is ready. It applies on %2."), [w.nextVersion, when])
    }

    // The status line: the first rule that applies gives the text.
    // `exeName` is the game's program, as the launch texts name it.
    function status(w: StatusRegion, exeName: string, canPlay: bool): string {
        if (w.launching && w.preparingWine)
            return qsTr("Wine is updating its configuration for the first start…")
        if (w.launching)
            return fill(qsTr("Starting %1…"), [exeName])
        switch (w.launchError) {
        case LauncherWindow.LaunchFailure.ExeMissing:
            return fill(qsTr("%1 is missing from the game folder. Use Check files in the tools."), [exeName])
        case LauncherWindow.LaunchFailure.WineMissing:
            return qsTr("The game needs Wine. Install it from your distribution's packages and try again.")
        case LauncherWindow.LaunchFailure.StartFailed:
            return fill(qsTr("Could not start %1."), [exeName])
        case LauncherWindow.LaunchFailure.ExitedEarly:
            return fill(qsTr("%1 closed right after starting. Try Check files in the tools."), [exeName])
        }
        if (canPlay && w.cacheResult === LauncherWindow.CacheResult.Cleared)
            return qsTr("Cache cleared.")
        if (canPlay && w.cacheResult === LauncherWindow.CacheResult.Failed)
            return qsTr("Could not clear the cache. Close the game and try again.")
        // A busy update service is waited out, whatever the run was doing.
        if (w.busySeconds > 0)
            return fill(qsTr("The update server is busy — trying again in %1 s."), [String(w.busySeconds)])
        switch (w.phase) {
        case LauncherWindow.Phase.Starting:
            return qsTr("Starting…")
        case LauncherWindow.Phase.UpdatingLauncher:
            return qsTr("Updating the launcher…")
        case LauncherWindow.Phase.CheckingUpdates:
            return qsTr("Checking for updates…")
        case LauncherWindow.Phase.CheckingFiles:
            return fill(qsTr("Checking files… %1/%2"), [String(w.fileIndex), String(w.fileCount)])
        case LauncherWindow.Phase.Downloading:
            return downloading(w, w.currentFile)
        case LauncherWindow.Phase.Paused:
            return fill(qsTr("Paused — %1 of %2 downloaded."), [w.downloadedSize, w.totalSize])
        case LauncherWindow.Phase.UpToDate:
            return qsTr("Up to date — ready to play.")
        case LauncherWindow.Phase.Updated:
            return fill(qsTr("Updated to %1 — ready to play."), [w.newVersion])
        }
        // The service failed, but the installed release may still be played.
        if (w.offlineVersion !== "") {
            if (w.updateFailure === LauncherWindow.UpdateFailure.Connection)
                return fill(qsTr("Could not reach the update server. You can still play version %1 as installed."), [w.offlineVersion])
            return fill(qsTr("The update server is not working right now. You can still play version %1 as installed."), [w.offlineVersion])
        }
        switch (w.updateFailure) {
        case LauncherWindow.UpdateFailure.MissingFile:
            return qsTr("The update server is missing a file. Try again later.")
        case LauncherWindow.UpdateFailure.ServerError:
            return qsTr("The update server is not working right now. Try again later.")
        case LauncherWindow.UpdateFailure.WriteFailed:
            return qsTr("Could not write to the game folder. Close the game and try again.")
        case LauncherWindow.UpdateFailure.FileInUse:
            return fill(qsTr("Another program is using %1. Close it and try again."), [w.heldFile])
        case LauncherWindow.UpdateFailure.BadFileList:
            return qsTr("The update server sent an invalid file list. Try again later.")
        case LauncherWindow.UpdateFailure.DiskSpace:
            return fill(qsTr("Not enough disk space: %1 more needed."), [w.spaceNeeded])
        case LauncherWindow.UpdateFailure.NotSigned:
            return qsTr("The update server sent a file list that is not signed by DunMarr. Nothing was changed.")
        case LauncherWindow.UpdateFailure.Rollback:
            return qsTr("The update server sent an older file list than this game folder has. Nothing was changed.")
        case LauncherWindow.UpdateFailure.Expired:
            return qsTr("The update server sent an expired file list. Check your computer's date. Nothing was changed.")
        default:
            return qsTr("Could not update. Check your connection and try again.")
        }
    }
}
