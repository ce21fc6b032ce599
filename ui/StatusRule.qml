pragma Singleton
import QtQuick
import DunMarr

// The status line: the first rule that applies gives the text.
QtObject {
    function text(w: LauncherWindow, canPlay: bool): string {
        if (w.launching)
            return qsTr("Starting %1…").arg(w.gameExeName)
        switch (w.launchError) {
        case LauncherWindow.LaunchFailure.ExeMissing:
            return qsTr("%1 is missing from the game folder. Use Check files in the tools.").arg(w.gameExeName)
        case LauncherWindow.LaunchFailure.WineMissing:
            return qsTr("The game needs Wine. Install it from your distribution's packages and try again.")
        case LauncherWindow.LaunchFailure.StartFailed:
            return qsTr("Could not start %1.").arg(w.gameExeName)
        case LauncherWindow.LaunchFailure.ExitedEarly:
            return qsTr("%1 closed right after starting. Try Check files in the tools.").arg(w.gameExeName)
        }
        if (canPlay && w.cacheResult === LauncherWindow.CacheResult.Cleared)
            return qsTr("Cache cleared.")
        if (canPlay && w.cacheResult === LauncherWindow.CacheResult.Failed)
            return qsTr("Could not clear the cache. Close the game and try again.")
        switch (w.phase) {
        case LauncherWindow.Phase.Starting:
            return qsTr("Starting…")
        case LauncherWindow.Phase.UpdatingLauncher:
            return qsTr("Updating the launcher…")
        case LauncherWindow.Phase.CheckingUpdates:
            return qsTr("Checking for updates…")
        case LauncherWindow.Phase.CheckingFiles:
            return qsTr("Checking files… %1/%2").arg(w.fileIndex).arg(w.fileCount)
        case LauncherWindow.Phase.Downloading:
            return qsTr("Downloading %1/%2  (%3 / %4)  ·  %5").arg(w.fileIndex).arg(w.fileCount)
                    .arg(w.downloadedSize).arg(w.totalSize).arg(w.currentFile)
        case LauncherWindow.Phase.Paused:
            return qsTr("Paused — %1 of %2 downloaded.").arg(w.downloadedSize).arg(w.totalSize)
        case LauncherWindow.Phase.UpToDate:
            return qsTr("Up to date — ready to play.")
        case LauncherWindow.Phase.Updated:
            return qsTr("Updated to %1 — ready to play.").arg(w.newVersion)
        }
        switch (w.updateFailure) {
        case LauncherWindow.UpdateFailure.MissingFile:
            return qsTr("The update server is missing a file. Try again later.")
        case LauncherWindow.UpdateFailure.WriteFailed:
            return qsTr("Could not write to the game folder. Close the game and try again.")
        case LauncherWindow.UpdateFailure.BadFileList:
            return qsTr("The update server sent an invalid file list. Try again later.")
        default:
            return qsTr("Could not update. Check your connection and try again.")
        }
    }
}
